/*
 * Drives the international information window from one shared controller made on first use. The
 * controller holds the country, the held reply, the chosen topic and the text; FloaterWindow only
 * mirrors that state through showState. A validated-address notification or a pick in the country
 * pop-up goes through viewCountry, which normalises the name and, when the window is loaded and
 * visible, fetches the country's reply in syncCountry. fieldChange then copies the chosen topic's
 * value from the held reply into the text, and updateWindow pushes it to the window. Nothing is
 * fetched until showWindow has built and shown the window.
 */
#include "app/windows/QVIntlFloaterController.h"

#include "app/mainwindow/MasterController.h"
#include "model/QVAddress.h"
#include "model/QVCountry.h"
#include "rates/QVUSPSIntlRateClass.h"
#include "services/usps/QVUSPSCommandCenter.h"

#include "app/shell/ShellWindows.h"

#include <QApplication>
#include <QComboBox>
#include <QGuiApplication>
#include <QHideEvent>
#include <QKeyEvent>
#include <QScreen>
#include <QTextBrowser>
#include <QVBoxLayout>

namespace {

// Holder of the shared controller, empty until intlFloater first fills it; resetForTesting empties
// it again.
std::unique_ptr<QVIntlFloaterController> &shared()
{
    static std::unique_ptr<QVIntlFloaterController> floater;
    return floater;
}

// Set by the first showWindow, which skips the fetch; every later show fetches when no good reply
// is held.
bool &firstShowDone()
{
    static bool done = false;
    return done;
}

// The floating window: a country pop-up, a topic pop-up and the text. It
// closes as the program's other windows do: Escape or the Close keys
// (Ctrl+W), wherever the keyboard is in it.
class FloaterWindow : public QWidget
{
public:
    // The topic pop-up stores each topic's index in fieldTags as item data, so fieldChange
    // receives that index rather than a row number.
    explicit FloaterWindow(QVIntlFloaterController &controller)
        : QWidget(nullptr, Qt::Tool), m_controller(controller), m_countries(new QComboBox(this)),
          m_fields(new QComboBox(this)), m_text(new QTextBrowser(this))
    {
        setWindowTitle(QStringLiteral("International Information"));
        m_countries->addItems(QVCountry::displayNames());
        for (qsizetype i = 0; i < QVIntlFloaterController::fieldTags().size(); ++i)
            m_fields->addItem(QVIntlFloaterController::fieldTags().at(i), int(i));
        auto *layout = new QVBoxLayout(this);
        layout->addWidget(m_countries);
        layout->addWidget(m_fields);
        layout->addWidget(m_text);
        resize(380, 420);
        connect(m_countries, &QComboBox::activated, this,
                [this](int index) { m_controller.countryChange(m_countries->itemText(index)); });
        connect(m_fields, &QComboBox::activated, this,
                [this](int index) { m_controller.fieldChange(m_fields->itemData(index).toInt()); });
        // Installed on the whole application so keys aimed at any child of this window are seen;
        // eventFilter keeps only those whose window is this one.
        qApp->installEventFilter(this);
    }

    void showState()
    {
        // A title missing from the country list leaves the current pick as it is rather than
        // clearing it.
        const int country = m_countries->findText(m_controller.selectedCountryTitle());
        if (country >= 0)
            m_countries->setCurrentIndex(country);
        m_fields->setCurrentIndex(m_fields->findData(m_controller.selectedField()));
        m_text->setPlainText(m_controller.text());
    }

protected:
    // ShortcutOverride is accepted as well so that no program shortcut bound to the same keys
    // fires; only the KeyPress closes, so one keystroke closes once.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::KeyPress || type == QEvent::ShortcutOverride) && watched->isWidgetType() &&
            static_cast<QWidget *>(watched)->window() == this) {
            const auto *key = static_cast<QKeyEvent *>(event);
            if (key->matches(QKeySequence::Close) ||
                (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier)) {
                // Taken before any shortcut of the program; an open pop-up
                // list is a window of its own and closes first.
                event->accept();
                if (type == QEvent::KeyPress)
                    close();
                return true;
            }
        }
        return QWidget::eventFilter(watched, event);
    }

    void hideEvent(QHideEvent *event) override
    {
        QWidget::hideEvent(event);
        // A hide sent by the window system on its own (spontaneous) leaves the visible flag set,
        // so country changes still fetch.
        if (!event->spontaneous())
            m_controller.windowDidHide();
    }

private:
    QVIntlFloaterController &m_controller;
    QComboBox *m_countries;
    QComboBox *m_fields;
    QTextBrowser *m_text;
};

// A topic whose value is a nested map or list shows as empty text; any other value shows as its
// string.
QString replyText(const QVariant &value)
{
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return QString();
    return value.toString();
}

// Where the window opens: over the window the command came from (the
// customs form's Restrictions…, the main window's menu), else in the middle
// of the screen.
void placeOverActiveWindow(QWidget *window)
{
    QWidget *over = QApplication::activeWindow();
    if (over && over != window && over->isVisible()) {
        SecondaryWindowKeeper::placeOverWindow(window, over);
        return;
    }
    // Once the window has been moved or placed it keeps that position. Otherwise it is centred: a
    // 380×420 window (rect centre 189,209) on an available area centred at 960,540 goes to
    // 771,331.
    if (window->testAttribute(Qt::WA_Moved))
        return;
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        window->move(screen->availableGeometry().center() - window->rect().center());
}

} // namespace

QVIntlFloaterController::QVIntlFloaterController()
{
    // A notification without "country" passes nullopt, which viewCountry ignores.
    m_observer = NotificationCenter::defaultCenter().addObserver(
        QVDidValidateInternationalAddressNotification, [this](const Notification &n) {
            const QVariant country = n.userInfo.value(QStringLiteral("country"));
            viewCountry(country.isValid() ? std::optional<QString>(country.toString()) : std::nullopt);
        });
}

// The window has no parent, so the controller deletes it; if it is already gone, the QPointer is
// null and nothing is deleted.
QVIntlFloaterController::~QVIntlFloaterController() { delete m_window.data(); }

QVIntlFloaterController &QVIntlFloaterController::intlFloater()
{
    if (!shared())
        shared() = std::make_unique<QVIntlFloaterController>();
    return *shared();
}

void QVIntlFloaterController::resetForTesting()
{
    shared().reset();
    firstShowDone() = false;
}

const QStringList &QVIntlFloaterController::fieldTags()
{
    static const QStringList tags = {QStringLiteral("Prohibitions"), QStringLiteral("Restrictions"),
                                     QStringLiteral("Observations"), QStringLiteral("CustomsForms"),
                                     QStringLiteral("ExpressMail")};
    return tags;
}

// A country named before the first show gets its title here, so the new window's pop-up can select
// it.
void QVIntlFloaterController::windowDidLoad()
{
    m_loaded = true;
    m_text.clear();
    if (!m_country.isEmpty())
        m_countryTitle = capitalizedWords(m_country);
    m_window = new FloaterWindow(*this);
}

void QVIntlFloaterController::showWindow()
{
    if (!m_loaded)
        windowDidLoad();
    m_visible = true;
    if (m_window) {
        updateWindow();
        // Placement happens only when the window is not on screen, so a window already shown stays
        // where it is.
        if (!m_window->isVisible())
            placeOverActiveWindow(m_window);
        m_window->show();
        m_window->raise();
    }
    if (firstShowDone() && !m_reply)
        syncCountry();
    firstShowDone() = true;
}

void QVIntlFloaterController::windowDidHide() { m_visible = false; }

// The country is kept as its rate name when QVCountry knows it, else as given, upper-cased. An
// unknown "Freedonia" becomes "FREEDONIA". The same name again changes nothing, so repeated
// notifications do not fetch again. A new name drops the held reply; if the window is hidden, the
// fetch waits for the next showWindow.
void QVIntlFloaterController::viewCountry(const std::optional<QString> &country)
{
    if (!country)
        return;
    const std::optional<QVCountry> known = QVCountry::countryWithAnyName(*country);
    const QString name = (known ? known->rateName() : *country).toUpper();
    if (name == m_country)
        return;
    m_country = name;
    m_reply.reset();
    if (m_loaded && m_visible)
        syncCountry();
}

void QVIntlFloaterController::countryChange(const QString &title) { viewCountry(title); }

// A topic that is not one of fieldTags is ignored.
void QVIntlFloaterController::showField(const QString &topic)
{
    const qsizetype tag = fieldTags().indexOf(topic);
    if (tag < 0)
        return;
    m_field = int(tag);
    fieldChange(m_field);
}

// An out-of-range tag keeps the previous topic. With no reply held the text is left alone, so the
// not-fetched text stays when the topic changes.
void QVIntlFloaterController::fieldChange(int tag)
{
    if (tag >= 0 && tag < fieldTags().size())
        m_field = tag;
    if (m_reply)
        m_text = replyText(m_reply->value(fieldTags().at(m_field)));
    updateWindow();
}

// The request is made in the calling thread and returns before this continues, with the progress
// panel shown around it; the capitalised name sent is also the pop-up's title.
void QVIntlFloaterController::syncCountry()
{
    const QString country = capitalizedWords(m_country);
    m_countryTitle = country;
    if (showProgress)
        showProgress(QStringLiteral("Waiting For Response…"));
    const std::shared_ptr<QVUSPSCommandCenter> client = QVUSPSCommandCenter::commandCenter();
    const std::optional<QVariantMap> reply =
        client->internationalRateResponseForCountry(country, 1, QVUSPSIntlEnvelopeSize);
    if (hideProgress)
        hideProgress();
    // The topics sit under IntlRateResponse → Package; a Package with an "Error" key or no Package
    // at all ends with no reply and the not-fetched text.
    const QVariant package =
        reply ? reply->value(QStringLiteral("IntlRateResponse")).toMap().value(QStringLiteral("Package")) : QVariant();
    if (package.typeId() == QMetaType::QVariantMap && !package.toMap().contains(QStringLiteral("Error"))) {
        m_reply = package.toMap();
    } else if (package.typeId() == QMetaType::QVariantMap) {
        m_reply.reset();
        m_text = notFetchedText(
            country,
            replyText(package.toMap().value(QStringLiteral("Error")).toMap().value(QStringLiteral("Description"))));
    } else {
        m_reply.reset();
        m_text = notFetchedText(country, client->lastErrorDescription());
    }
    fieldChange(m_field);
}

// An empty country reads as "this country"; a reason that is blank after trimming adds nothing.
QString QVIntlFloaterController::notFetchedText(const QString &country, const QString &reason)
{
    // Said in the window's own words; what the service answered (its words,
    // not ours) follows for whoever looks into it.
    QString text = QStringLiteral("The Postal Service's information for %1 (its prohibitions, restrictions, "
                                  "observations and customs forms) could not be fetched, so none can be shown "
                                  "here. Check them with the Postal Service before you mail to %1.")
                       .arg(country.isEmpty() ? QStringLiteral("this country") : country);
    if (!reason.trimmed().isEmpty())
        text += QStringLiteral("\n\nWhat the service answered: %1").arg(reason.trimmed());
    return text;
}

void QVIntlFloaterController::updateWindow()
{
    // Null until the first show builds the window, or after it is deleted; then nothing is
    // updated.
    if (auto *window = dynamic_cast<FloaterWindow *>(m_window.data()))
        window->showState();
}
