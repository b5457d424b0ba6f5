/*
 * Runs the store manager's web window as that window's policy. wizardWithURL makes the controller,
 * asks makeWebPageWindow for a window, stores it and its close callback, then starts loading; the
 * window deletes itself on close. Each navigation callback passes the main frame's address through
 * setURLStringWithCaveats, which blanks it on the vendor domain and then signals urlStringChanged.
 * Pages reach the controller through scriptCall, and only closeWizardViewWindow acts. The didClose
 * callback runs at most once, from windowWillClose, and is dropped when the controller is
 * destroyed while its window still exists.
 */
#include "sources/QVBrandleWizardWindowController.h"

#include "platform/Bundle.h"
#include "platform/Dialogs.h"
#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "services/QVRHOCommandCenter.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

const QString kStyleSheetName = QStringLiteral("webstore-wizard.css");

// Matches against the whole URL text, not only its host. An empty domain matches nothing, so an
// unset setting never adds the close button.
bool containsDomain(const QUrl &url, const QString &domain)
{
    return !domain.isEmpty() && url.toString().contains(domain, Qt::CaseInsensitive);
}

} // namespace

std::shared_ptr<QVBrandleWizardWindowController>
QVBrandleWizardWindowController::wizardWithURL(const QUrl &url, std::function<void()> didClose)
{
    // Built with new because the default constructor is private, which std::make_shared cannot
    // reach.
    std::shared_ptr<QVBrandleWizardWindowController> wizard(new QVBrandleWizardWindowController());
    QString why;
    WebPageWindow *window = makeWebPageWindow(wizard, &why);
    if (!window) {
        // Never handed to a browser: the address signs the user in.
        runAlert(alertWithText(QStringLiteral("The Web Store Manager cannot be opened."), why));
        return nullptr;
    }
    // m_window is a QPointer, so it becomes null once the window is deleted; showWindow and the
    // destructor rely on that.
    wizard->m_window = window;
    wizard->m_didClose = std::move(didClose);
    // Closing the window deletes it, and that deletion releases the wizard it holds.
    window->setAttribute(Qt::WA_DeleteOnClose);
    // Loading starts only after the window and callback are stored, so load callbacks find both in
    // place.
    window->loadURL(url);
    return wizard;
}

QVBrandleWizardWindowController::~QVBrandleWizardWindowController()
{
    // The window holds this wizard (its policy), so the wizard usually goes
    // while its window is being deleted: the window is then only asked to go
    // later, which its own deletion cancels. A window still shown without
    // its wizard goes with it.
    if (m_window) {
        m_didClose = nullptr;
        m_window->deleteLater();
    }
}

void QVBrandleWizardWindowController::showWindow()
{
    if (!m_window)
        return;
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void QVBrandleWizardWindowController::closeWizardViewWindow()
{
    // Does nothing when no closeWindow callback has been set.
    if (closeWindow)
        closeWindow();
}

void QVBrandleWizardWindowController::setUrlString(const QString &text)
{
    m_urlString = text;
    // The signal fires after the text is stored, so a handler reading urlString() sees the new
    // value.
    if (urlStringChanged)
        urlStringChanged();
}

void QVBrandleWizardWindowController::setURLStringWithCaveats(const QString &text)
{
    // The domain is read on every call, so a changed setting applies from the next navigation.
    const QString vendor = vendorDomain();
    setUrlString(!vendor.isEmpty() && text.contains(vendor, Qt::CaseInsensitive) ? QString() : text);
}

QString QVBrandleWizardWindowController::vendorDomain()
{
    const QString domain =
        UserDefaults::standardUserDefaults().stringForKey(QVWebStoreWizardVendorDomainDefaultsKey).trimmed();
    if (!domain.isEmpty())
        return domain;
    // The web site's host, without a port.
    const QString site = QVRHOCommandCenter::websiteServerName().trimmed();
    return site.isEmpty() ? QString() : QUrl(QStringLiteral("https://") + site).host();
}

QString QVBrandleWizardWindowController::developmentDomain()
{
    return UserDefaults::standardUserDefaults().stringForKey(QVWebStoreWizardDevelopmentDomainDefaultsKey).trimmed();
}

QString QVBrandleWizardWindowController::closeButtonScript()
{
    // Uses jQuery when the page defines $ as a function, else plain DOM calls. The button's
    // handler calls back into closeWizardViewWindow through scriptCall.
    return QStringLiteral("(function () {"
                          " var button = document.createElement('input');"
                          " button.type = 'button'; button.value = 'Close Web Store Manager';"
                          " button.name = 'Close'; button.id = 'closeButton';"
                          " button.onclick = function () { brandleController.closeWizardViewWindow(); };"
                          " var holder = document.createElement('div'); holder.id = 'closeButtonHolder';"
                          " if (typeof $ === 'function') { $('body').append(holder); $(holder).append(button); }"
                          " else { document.body.appendChild(holder); holder.appendChild(button); }"
                          "})();");
}

QString QVBrandleWizardWindowController::userStyleSheetPath() const
{
    // No support folder (none known, or the data folder was lost): never a
    // file of the current folder by the same name.
    const QString folder = applicationSupportDirectory();
    const QString support = folder.isEmpty() ? QString() : QDir(folder).filePath(kStyleSheetName);
    // The support copy wins only when it is a regular file; otherwise the bundled style sheet is
    // used.
    if (!support.isEmpty() && QFileInfo(support).isFile())
        return support;
    return Bundle::pathForResource(QStringLiteral("webstore-wizard"), QStringLiteral("css"));
}

void QVBrandleWizardWindowController::scriptCall(const QString &name, const QVariantList &arguments)
{
    // The name must match exactly; anything else is only logged.
    if (name == QLatin1String("closeWizardViewWindow")) {
        closeWizardViewWindow();
        return;
    }
    qInfo().noquote() << QStringLiteral("%1, %2").arg(name, scriptArgumentTexts(arguments).join(QStringLiteral(", ")));
}

void QVBrandleWizardWindowController::scriptAlert(const QString &message)
{
    ::runAlert(alertWithText(message, QString()));
}

bool QVBrandleWizardWindowController::scriptConfirm(const QString &message)
{
    Alert alert = alertWithText(message, QString());
    alert.buttons = {{QStringLiteral("OK"), 1}, {QStringLiteral("Cancel"), 0}};
    // Cancel and the cancel key both answer 0, so only OK confirms.
    alert.cancelAnswer = 0;
    return ::runAlert(alert) == 1;
}

void QVBrandleWizardWindowController::provisionalLoadStarted(const QUrl &url)
{
    if (lockChanged)
        lockChanged(url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0);
    setURLStringWithCaveats(url.toString());
}

void QVBrandleWizardWindowController::serverRedirected(const QUrl &url) { setURLStringWithCaveats(url.toString()); }

void QVBrandleWizardWindowController::mainFrameLoadFinished(const QUrl &url)
{
    setURLStringWithCaveats(url.toString());
}

QString QVBrandleWizardWindowController::scriptAfterLoad(const QUrl &url) const
{
    // Either domain adds the button; an unset domain never matches.
    if (containsDomain(url, vendorDomain()) || containsDomain(url, developmentDomain()))
        return closeButtonScript();
    return QString();
}

void QVBrandleWizardWindowController::windowWillClose()
{
    // The callback is cleared before it runs, so a reentrant close or the later destructor cannot
    // run it again.
    if (const std::function<void()> didClose = std::exchange(m_didClose, nullptr))
        didClose();
}

void registerBrandleWizard()
{
    // The factory answers nullptr when no window could be made, in which case wizardWithURL has
    // already shown an alert.
    setWebStoreWizardFactory([](const QUrl &url, std::function<void()> didClose) -> std::shared_ptr<QVWebStoreWizard> {
        return QVBrandleWizardWindowController::wizardWithURL(url, std::move(didClose));
    });
}
