/*
 * Implements the guide window's controller and the one guide window of the process. choiceForGuide
 * turns the page's class and mailpiece names into pop-up tags, setMailClassTo applies them to the
 * bound stamp window, and scriptCall routes the page's bridge calls to those two functions or to
 * unknownCall. showGuideMeWindow makes the shared window only when none exists, loading the page
 * from guideMeURL. Every call then rebinds the controller to the given stamp window and handler,
 * clears any pending close request, and brings the window forward.
 */
#include "stamps/TessaroGuide.h"

#include "platform/Dialogs.h"
#include "platform/UserDefaults.h"
#include "services/QVRHOCommandCenter.h"
#include "stamps/TessaroController.h"
#include "stamps/TessaroTags.h"

#include <QDebug>
#include <QPointer>

// The mailpiece name picks the branch and the class name only changes the class tag. For example,
// ("Priority", "Package") gives FirstClassParcel with 201, while ("Express", "Package") gives -1,
// which leaves the class pop-up as it is. An unknown mailpiece gives -1 for both.
TessaroGuideMeWindowController::Choice TessaroGuideMeWindowController::choiceForGuide(const QString &mailClass,
                                                                                      const QString &mailpiece)
{
    const bool priority = mailClass == QLatin1String("Priority");
    const bool firstClass = mailClass == QLatin1String("FirstClass");
    const bool express = mailClass == QLatin1String("Express");
    if (mailpiece == QLatin1String("LetterEnvelope"))
        return {tessaro::FirstClassLetter, 100};
    if (mailpiece == QLatin1String("Postcard"))
        return {tessaro::Postcard, 114};
    if (mailpiece == QLatin1String("Package"))
        return {tessaro::FirstClassParcel, priority ? 201 : (firstClass ? 140 : -1)};
    if (mailpiece == QLatin1String("LargeEnvelope"))
        return {tessaro::FirstClassFlat, priority ? 201 : (firstClass ? 120 : -1)};
    if (mailpiece == QLatin1String("FlatRateEnvelope"))
        return {tessaro::PriorityMailEnvelope, express ? 501 : (priority ? 203 : -1)};
    if (mailpiece == QLatin1String("FlatRateBox"))
        return {tessaro::PriorityMailBox, 202};
    if (mailpiece == QLatin1String("LargeFlatRateBox"))
        return {tessaro::PriorityMailLargeBox, 204};
    if (mailpiece == QLatin1String("SmallFlatRateBox"))
        return {tessaro::PriorityMailSmallBox, 205};
    return {};
}

std::optional<QUrl> TessaroGuideMeWindowController::guideMeURL() const
{
    // A stored address wins over the website host. If the stored address is invalid, the result is
    // nothing; there is no fallback to the host page.
    const QString stored = UserDefaults::standardUserDefaults().stringForKey(GuideMeURLDefaultsKey);
    QUrl url;
    if (!stored.isEmpty()) {
        url = QUrl(stored, QUrl::StrictMode);
    } else {
        const QString host = QVRHOCommandCenter::websiteServerName();
        if (host.isEmpty())
            return std::nullopt;
        url = QUrl(QStringLiteral("https://%1/mac/guideme/").arg(host), QUrl::StrictMode);
    }
    // A relative address or one that does not parse gives nothing, so the caller warns instead of
    // loading it.
    if (!url.isValid() || url.scheme().isEmpty())
        return std::nullopt;
    return url;
}

void TessaroGuideMeWindowController::setMailClassTo(const QString &mailClass, const QString &mailpiece)
{
    const Choice choice = choiceForGuide(mailClass, mailpiece);
    // Without a bound stamp window nothing is set and the change handler is not called.
    if (!m_window)
        return;
    m_window->setMailpieceToTag(choice.mailpieceTag, choice.classTag);
    if (m_changed)
        m_changed();
}

void TessaroGuideMeWindowController::closeGuideMeWindow()
{
    // The flag is set even when no closeWindow callback exists, so the view can still see the
    // request.
    m_closeRequested = true;
    if (closeWindow)
        closeWindow();
}

QStringList TessaroGuideMeWindowController::scriptFunctions() const
{
    return {QStringLiteral("setMailPieceTypePopUp"), QStringLiteral("closeGuideMeWindow")};
}

void TessaroGuideMeWindowController::scriptCall(const QString &name, const QVariantList &arguments)
{
    // A missing argument reads as an empty text through value().
    const QStringList texts = scriptArgumentTexts(arguments);
    if (name == QLatin1String("setMailPieceTypePopUp"))
        setMailClassTo(texts.value(0), texts.value(1));
    else if (name == QLatin1String("closeGuideMeWindow"))
        closeGuideMeWindow();
    else
        unknownCall(name, texts);
}

QString TessaroGuideMeWindowController::unknownCall(const QString &name, const QStringList &arguments)
{
    const QString line = QStringLiteral("%1, %2").arg(name, arguments.join(QStringLiteral(", ")));
    m_unknownCalls << line;
    qInfo().noquote() << line;
    // This empty text is the answer the page receives.
    return QString(QLatin1String(""));
}

void TessaroGuideMeWindowController::scriptAlert(const QString &message)
{
    Alert alert = alertWithText(QStringLiteral("JavaScript"), message);
    alert.buttons = {{QStringLiteral("OK"), 1}};
    // Dismissing the alert answers the same as OK.
    alert.cancelAnswer = 1;
    if (const auto shown = dialogs())
        shown->runAlert(alert);
}

bool TessaroGuideMeWindowController::scriptConfirm(const QString &message)
{
    Alert alert = alertWithText(QStringLiteral("JavaScript"), message);
    alert.buttons = {{QStringLiteral("OK"), 1}, {QStringLiteral("Cancel"), 0}};
    alert.cancelAnswer = 0;
    const auto shown = dialogs();
    // With no dialogs interface, the confirmation answers false.
    return shown && shown->runAlert(alert) == 1;
}

namespace {

QPointer<WebPageWindow> &sharedGuide()
{
    // QPointer becomes null when the window is destroyed, so the next showGuideMeWindow makes a
    // new one.
    static QPointer<WebPageWindow> window;
    return window;
}

} // namespace

WebPageWindow *showGuideMeWindow(TessaroController *stampWindow, std::function<void()> changed)
{
    if (!sharedGuide()) {
        // The address is checked before any window is made, so a missing address leaves no window
        // behind.
        auto controller = std::make_shared<TessaroGuideMeWindowController>(stampWindow);
        const std::optional<QUrl> url = controller->guideMeURL();
        if (!url) {
            qWarning().noquote() << "The guide has no address: set" << GuideMeURLDefaultsKey << "or"
                                 << QVRHOWebSiteDefaultsKey << ".";
            return nullptr;
        }
        QString why;
        WebPageWindow *window = makeWebPageWindow(controller, &why);
        if (!window) {
            // The page needs the stamp window (its calls on "external"): it
            // is not handed to a browser.
            runAlert(alertWithText(QStringLiteral("The guide cannot be shown."), why));
            return nullptr;
        }
        sharedGuide() = window;
        window->loadURL(*url);
    }
    // Closing only hides the window: the same page comes back.
    WebPageWindow *window = sharedGuide();
    // This cast holds because the only window ever stored here was made with a
    // TessaroGuideMeWindowController as its policy.
    auto &controller = static_cast<TessaroGuideMeWindowController &>(window->policy());
    controller.setWindow(stampWindow);
    controller.setChangeHandler(std::move(changed));
    // This clears a close request left over from the previous showing, so the window is not closed
    // again at once.
    controller.clearCloseRequest();
    window->show();
    window->raise();
    window->activateWindow();
    return window;
}

// Returns null when no guide window exists or the one made was destroyed.
WebPageWindow *guideMeWindow() { return sharedGuide(); }
