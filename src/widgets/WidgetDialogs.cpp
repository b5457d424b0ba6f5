#include "widgets/WidgetDialogs.h"

#include "widgets/PrinterDialogsPlugin.h"

#include "platform/HttpClient.h"
#include "platform/ProgramExit.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QShowEvent>
#include <QStandardPaths>
#include <QTimer>

#include <algorithm>
#include <limits>

namespace tolvane {

namespace {

const char kAnswerProperty[] = "tolvaneAlertAnswer";
// The alert's informative text as it was given (the label shows it with its
// paths kept whole).
const char kInformativeProperty[] = "tolvaneAlertInformativeText";

// The informative text as the box shows it: a run of the text that holds an
// absolute path, quoted or standing alone (with what sticks to it, "),"),
// is never broken, where the box would break it at each "/" and "-", so
// that the path reads whole; *widest gets the widest such run. A run wider
// than `room` is left to break as before.
QString withUnbrokenPaths(const QString &text, const QFontMetrics &metrics, int room, int *widest)
{
    static const QRegularExpression path(QStringLiteral("\"/[^\"\\n]+\"|(?<![^\\s(])/[^\\s\"]+"));
    QList<std::pair<qsizetype, qsizetype>> runs;
    for (auto found = path.globalMatch(text); found.hasNext();) {
        const QRegularExpressionMatch match = found.next();
        qsizetype start = match.capturedStart();
        qsizetype end = match.capturedEnd();
        while (start > 0 && !text.at(start - 1).isSpace())
            --start;
        while (end < text.size() && !text.at(end).isSpace())
            ++end;
        if (!runs.isEmpty() && start < runs.last().second)
            runs.last().second = std::max(runs.last().second, end);
        else
            runs.append({start, end});
    }
    QString shown = text;
    // From the last run on, so that the places of the ones before stay.
    for (auto run = runs.crbegin(); run != runs.crend(); ++run) {
        const QString piece = text.mid(run->first, run->second - run->first);
        const int width = metrics.horizontalAdvance(piece);
        if (width > room)
            continue;
        *widest = std::max(*widest, width);
        // A word joiner between each two characters (never inside one
        // beyond the first plane) leaves no place to break.
        QString joined;
        for (qsizetype i = 0; i < piece.size(); ++i) {
            joined += piece.at(i);
            if (i + 1 < piece.size() && !piece.at(i).isHighSurrogate())
                joined += QChar(0x2060);
        }
        shown.replace(run->first, piece.size(), joined);
    }
    return shown;
}

QString suppressionTitle(const Alert &alert)
{
    return alert.suppressionButtonTitle.isEmpty() ? QStringLiteral("Do not show this message again")
                                                  : alert.suppressionButtonTitle;
}

// A message box that fits its screen: one whose informative text would make
// it taller than the screen's free area shows that text in a scroll area
// of the height left, so that the box and its buttons stay on the screen.
class ScreenFittingMessageBox final : public QMessageBox
{
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        // The box sizes itself to its texts (and is placed) here.
        QMessageBox::showEvent(event);
        if (!event->spontaneous() && fitToScreen())
            adjustPosition(parentWidget());
    }

private:
    // Answers whether the box was made shorter.
    bool fitToScreen()
    {
        const QScreen *shown = screen();
        auto *informative = findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"));
        if (!shown || !informative || m_scroller)
            return false;
        const int frame = frameGeometry().height() - height();
        const int room = shown->availableGeometry().height() - frame;
        const int excess = height() - room;
        if (excess <= 0)
            return false;
        const int lines = informative->fontMetrics().lineSpacing();
        const int textHeight = informative->height();
        m_scroller = new QScrollArea(this);
        m_scroller->setObjectName(QStringLiteral("tolvane_alert_informative_scroller"));
        m_scroller->setFrameShape(QFrame::NoFrame);
        m_scroller->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_scroller->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        m_scroller->setWidgetResizable(true);
        m_scroller->setFixedSize(informative->width(), std::max(textHeight - excess, 3 * lines));
        delete layout()->replaceWidget(informative, m_scroller);
        informative->setParent(nullptr);
        // The text wraps beside the scroll bar, never under it.
        informative->setMinimumSize(0, 0);
        informative->setFixedWidth(m_scroller->width() - m_scroller->verticalScrollBar()->sizeHint().width());
        m_scroller->setWidget(informative);
        m_scroller->viewport()->setAutoFillBackground(false);
        informative->setAutoFillBackground(false);
        setFixedSize(width(), height() - (textHeight - m_scroller->height()));
        return true;
    }

    QScrollArea *m_scroller = nullptr;
};

} // namespace

QMessageBox *makeMessageBox(const Alert &alert, QWidget *parent)
{
    auto *box = new ScreenFittingMessageBox(parent);
    box->setWindowTitle(QApplication::applicationDisplayName());
    box->setIcon(alert.style == Alert::Style::Informational ? QMessageBox::Information : QMessageBox::Warning);
    // Alert texts may hold what a user typed or a server answered: they are
    // shown as they are, never read as markup (the box reads its
    // informative text as markup when it looks like some).
    box->setTextFormat(Qt::PlainText);
    box->setText(alert.messageText);
    box->setInformativeText(alert.informativeText);
    if (auto *message = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        message->setTextFormat(Qt::PlainText);
        QFont bold = message->font();
        bold.setBold(true);
        message->setFont(bold);
    }
    box->setProperty(kInformativeProperty, alert.informativeText);
    if (auto *informative = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel"))) {
        informative->setTextFormat(Qt::PlainText);
        // The box breaks its text within a width of its own choosing (a
        // path at each "/"): a line kept whole, and a path in the text,
        // widen the text to their own width, up to half the screen's (a
        // longer one is broken as before).
        const QScreen *shown = box->screen();
        const int room = shown ? shown->availableGeometry().width() / 2 : std::numeric_limits<int>::max();
        int whole = 0;
        for (const QString &line : alert.wholeLines)
            whole = std::max(whole, informative->fontMetrics().horizontalAdvance(line));
        const QString text = withUnbrokenPaths(alert.informativeText, informative->fontMetrics(), room, &whole);
        if (text != alert.informativeText)
            informative->setText(text);
        if (whole > 0)
            informative->setMinimumWidth(std::min(whole + informative->fontMetrics().averageCharWidth(), room));
    }
    QList<AlertButton> buttons = alert.buttons;
    if (buttons.isEmpty())
        buttons.append({QStringLiteral("OK"), 1});
    QPushButton *escape = nullptr;
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        const bool cancels = buttons[i].answer == alert.cancelAnswer && i > 0;
        QPushButton *button = box->addButton(buttons[i].title,
                                             i == 0        ? QMessageBox::AcceptRole
                                                 : cancels ? QMessageBox::RejectRole
                                                           : QMessageBox::ActionRole);
        button->setProperty(kAnswerProperty, buttons[i].answer);
        if (i == 0)
            box->setDefaultButton(button);
        if (cancels && !escape)
            escape = button;
    }
    box->setEscapeButton(escape ? escape : box->defaultButton());
    if (alert.showsSuppressionButton)
        box->setCheckBox(new QCheckBox(suppressionTitle(alert), box));
    return box;
}

int answerOfClickedButton(const QMessageBox &box, const Alert &alert)
{
    const QAbstractButton *clicked = box.clickedButton();
    if (!clicked)
        return alert.cancelAnswer;
    const QVariant answer = clicked->property(kAnswerProperty);
    return answer.isValid() ? answer.toInt() : alert.cancelAnswer;
}

int WidgetDialogs::runAlert(const Alert &alert) { return runAlertWithSuppression(alert).answer; }

AlertOutcome WidgetDialogs::runAlertWithSuppression(const Alert &alert)
{
    QPointer<QMessageBox> box = makeMessageBox(alert, QApplication::activeWindow());
    box->setWindowModality(Qt::ApplicationModal);
    box->exec();
    if (!box)
        return {alert.cancelAnswer, false};
    AlertOutcome outcome;
    outcome.answer = answerOfClickedButton(*box, alert);
    outcome.suppressionChecked = box->checkBox() && box->checkBox()->isChecked();
    delete box;
    return outcome;
}

namespace {

// Keeps the alerts shown without waiting in front of the program's other
// windows: nothing holds them, so the window the next document brings
// forward (the main window) would otherwise cover them before anyone read
// them.
class AlertsInFront final : public QObject
{
public:
    static AlertsInFront &shared()
    {
        static AlertsInFront *keeper = new AlertsInFront; // lives with the program
        return *keeper;
    }

    // The one still open that shows the alert's texts; none: nullptr.
    QMessageBox *showing(const Alert &alert)
    {
        for (const QPointer<QMessageBox> &box : std::as_const(m_boxes)) {
            if (box && box->isVisible() && box->text() == alert.messageText &&
                box->property(kInformativeProperty).toString() == alert.informativeText)
                return box;
        }
        return nullptr;
    }

    void add(QMessageBox *box)
    {
        m_boxes.removeAll(nullptr);
        if (m_boxes.isEmpty())
            qApp->installEventFilter(this);
        m_boxes.append(box);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if ((type == QEvent::ZOrderChange || type == QEvent::WindowActivate || type == QEvent::Show) && !m_raiseAsked &&
            coversAlerts(watched)) {
            m_raiseAsked = true;
            QTimer::singleShot(0, this, [this] { raiseAll(); });
        }
        return false;
    }

private:
    // A window of the program's that came forward and may cover the alerts:
    // not a pop-up, a tool tip or a modal window (a question that waits
    // for its answer stays in front).
    bool coversAlerts(QObject *object) const
    {
        if (!object->isWidgetType() || holds(object))
            return false;
        const auto *window = static_cast<QWidget *>(object);
        const Qt::WindowType kind = window->windowType();
        return window->isWindow() && (kind == Qt::Window || kind == Qt::Dialog) && !window->isModal();
    }

    bool holds(const QObject *object) const
    {
        for (const QPointer<QMessageBox> &box : m_boxes) {
            if (box && box == object)
                return true;
        }
        return false;
    }

    void raiseAll()
    {
        m_raiseAsked = false;
        m_boxes.removeAll(nullptr);
        for (const QPointer<QMessageBox> &box : std::as_const(m_boxes)) {
            if (box->isVisible())
                box->raise();
        }
        if (m_boxes.isEmpty())
            qApp->removeEventFilter(this);
    }

    QList<QPointer<QMessageBox>> m_boxes;
    bool m_raiseAsked = false;
};

} // namespace

void WidgetDialogs::showAlertWithoutWaiting(const Alert &alert)
{
    // The same alert again (another refused document) brings the one still
    // open forward instead of opening one more window.
    if (QMessageBox *open = AlertsInFront::shared().showing(alert)) {
        open->raise();
        return;
    }
    QMessageBox *box = makeMessageBox(alert, nullptr);
    box->setWindowModality(Qt::NonModal);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
    box->raise();
    AlertsInFront::shared().add(box);
}

int closeDialogsWaitingForAPerson()
{
    // Every modal dialog (alerts, panels, the sign-in and purchase panels,
    // sheets) is a wait of the main thread that only a person ends; windows
    // that are not modal stay as they are.
    int closed = 0;
    for (QWidget *window : QApplication::topLevelWidgets()) {
        auto *dialog = qobject_cast<QDialog *>(window);
        if (dialog && dialog->isVisible() && dialog->isModal()) {
            dialog->reject();
            ++closed;
        }
    }
    return closed;
}

QString savePanelPathWithExtension(const QString &chosen, const QStringList &allowedExtensions)
{
    if (chosen.isEmpty() || allowedExtensions.isEmpty())
        return chosen;
    const QString suffix = QFileInfo(chosen).suffix();
    for (const QString &extension : allowedExtensions) {
        if (suffix.compare(extension, Qt::CaseInsensitive) == 0)
            return chosen;
    }
    return chosen + QLatin1Char('.') + allowedExtensions.first();
}

namespace {

// Runs a file dialog modally; the first selected file, or nothing when
// cancelled.
std::optional<QString> runFileDialog(const QString &title, const QString &folder, const QStringList &extensions,
                                     bool save, const QString &suggestedFileName)
{
    QPointer<QFileDialog> dialog = new QFileDialog(QApplication::activeWindow(), title, folder);
    dialog->setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog->setFileMode(save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    dialog->setWindowModality(Qt::ApplicationModal);
    if (!extensions.isEmpty()) {
        QStringList patterns;
        for (const QString &extension : extensions)
            patterns.append(QStringLiteral("*.") + extension);
        dialog->setNameFilter(title + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) + QLatin1Char(')'));
        if (save)
            dialog->setDefaultSuffix(extensions.first());
    }
    if (!suggestedFileName.isEmpty())
        dialog->selectFile(suggestedFileName);
    const int result = dialog->exec();
    if (!dialog)
        return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    delete dialog;
    if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return files.first();
}

} // namespace

std::optional<QString> WidgetDialogs::runSavePanel(const SavePanel &panel)
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    const std::optional<QString> chosen =
        runFileDialog(panel.title, folder, panel.allowedExtensions, true, panel.suggestedFileName);
    if (!chosen)
        return std::nullopt;
    return savePanelPathWithExtension(*chosen, panel.allowedExtensions);
}

std::optional<QString> WidgetDialogs::runOpenPanel(const OpenPanel &panel)
{
    return runFileDialog(panel.title, QDir::homePath(), panel.allowedExtensions, false, QString());
}

namespace {

const char kChoiceProperty[] = "tolvanePanelChoice";

QList<QComboBox *> choicePopUps(const QFileDialog &dialog)
{
    QList<QComboBox *> popUps;
    for (QComboBox *box : dialog.findChildren<QComboBox *>()) {
        if (box->property(kChoiceProperty).isValid())
            popUps.append(box);
    }
    std::sort(popUps.begin(), popUps.end(), [](QComboBox *a, QComboBox *b) {
        return a->property(kChoiceProperty).toInt() < b->property(kChoiceProperty).toInt();
    });
    return popUps;
}

} // namespace

QList<PanelChoice> choicesOf(const QFileDialog &dialog, const QList<PanelChoice> &shown)
{
    QList<PanelChoice> choices = shown;
    const QList<QComboBox *> popUps = choicePopUps(dialog);
    for (qsizetype i = 0; i < choices.size() && i < popUps.size(); ++i)
        choices[i].selected = popUps[i]->currentIndex();
    return choices;
}

QFileDialog *makeOpenPanelWithChoices(const OpenPanelWithChoices &panel, QWidget *parent)
{
    auto *dialog = new QFileDialog(parent, panel.panel.title, QDir::homePath());
    dialog->setOption(QFileDialog::DontUseNativeDialog, true);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setFileMode(QFileDialog::ExistingFile);
    if (!panel.panel.allowedExtensions.isEmpty()) {
        QStringList patterns;
        for (const QString &extension : panel.panel.allowedExtensions)
            patterns.append(QStringLiteral("*.") + extension);
        dialog->setNameFilter(panel.panel.title + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                              QLatin1Char(')'));
    }
    auto *grid = qobject_cast<QGridLayout *>(dialog->layout());
    if (!grid)
        return dialog;
    int row = grid->rowCount();
    for (qsizetype i = 0; i < panel.choices.size(); ++i, ++row) {
        const PanelChoice &choice = panel.choices.at(i);
        auto *popUp = new QComboBox(dialog);
        popUp->addItems(choice.items);
        popUp->setCurrentIndex(choice.selected);
        popUp->setProperty(kChoiceProperty, int(i));
        grid->addWidget(new QLabel(choice.title, dialog), row, 0);
        grid->addWidget(popUp, row, 1, 1, grid->columnCount() - 1);
    }
    if (panel.selectionDidChange) {
        const auto changed = panel.selectionDidChange;
        const QList<PanelChoice> shown = panel.choices;
        QObject::connect(dialog, &QFileDialog::currentChanged, dialog, [dialog, changed, shown](const QString &path) {
            QList<PanelChoice> choices = choicesOf(*dialog, shown);
            changed(path, choices);
            const QList<QComboBox *> popUps = choicePopUps(*dialog);
            for (qsizetype i = 0; i < choices.size() && i < popUps.size(); ++i)
                popUps[i]->setCurrentIndex(choices[i].selected);
        });
    }
    return dialog;
}

std::optional<OpenPanelResult> WidgetDialogs::runOpenPanelWithChoices(const OpenPanelWithChoices &panel)
{
    QPointer<QFileDialog> dialog = makeOpenPanelWithChoices(panel, QApplication::activeWindow());
    dialog->setWindowModality(Qt::ApplicationModal);
    const int result = dialog->exec();
    if (!dialog)
        return std::nullopt;
    const QStringList files = dialog->selectedFiles();
    const QList<PanelChoice> choices = choicesOf(*dialog, panel.choices);
    delete dialog;
    if (result != QDialog::Accepted || files.isEmpty() || files.first().isEmpty())
        return std::nullopt;
    return OpenPanelResult{files.first(), choices};
}

namespace {

// The print system's dialog from its plug-in; a plug-in that cannot be
// loaded is told in an alert, and nothing is chosen.
std::optional<PrintInfo> runPrinterDialog(WidgetDialogs &dialogs, bool print, const PrintInfo &printInfo,
                                          PageSetupAccessory *accessory)
{
    QString error;
    std::optional<PrintInfo> chosen = runPrinterDialogFromPlugin(print, printInfo, accessory, &error);
    if (!chosen && !error.isEmpty())
        dialogs.runAlert(alertWithText(print ? QStringLiteral("The print dialog could not be opened.")
                                             : QStringLiteral("The page setup dialog could not be opened."),
                                       error));
    return chosen;
}

} // namespace

std::optional<PrintInfo> WidgetDialogs::runPageSetup(const PrintInfo &printInfo, PageSetupAccessory *accessory)
{
    return runPrinterDialog(*this, false, printInfo, accessory);
}

std::optional<PrintInfo> WidgetDialogs::runPrintPanel(const PrintInfo &printInfo, PageSetupAccessory *accessory)
{
    return runPrinterDialog(*this, true, printInfo, accessory);
}

void registerWidgetDialogs()
{
    setDialogs(std::make_shared<WidgetDialogs>());
    // A server wait holds the input of the windows open when it began: a
    // widget's input goes by the window it lies in.
    setHttpWaitWindowOfObject([](QObject *object) -> QWindow * {
        if (!object->isWidgetType())
            return nullptr;
        const QWidget *window = static_cast<QWidget *>(object)->window();
        return window ? window->windowHandle() : nullptr;
    });
    // Its Quit command's keys, pressed in whichever window has the focus:
    // the actions of every window (the main window's menus, the sign-in
    // panel's own Quit).
    setQuitActionsFinder([] {
        QList<QAction *> actions;
        for (QWidget *window : QApplication::topLevelWidgets())
            actions += window->findChildren<QAction *>();
        return actions;
    });
}

} // namespace tolvane
