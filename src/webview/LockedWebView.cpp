/*
 * Locks a Qt WebEngine page and view so that a WebViewPolicy decides navigations, new windows,
 * dialogs, the context menu and calls from page scripts. The view builds an off-the-record profile
 * with a local-file request interceptor and a download refuser, then creates the page. The page's
 * constructor turns off risky settings, routes load, title and certificate signals to the policy,
 * and installs the injected scripts. A call on the page's script object goes from a main-world
 * shim, as a DOM event, to an application-world script that holds the web channel, then to
 * ExternalBridge::call and the policy. The interceptor and the page's navigation check both allow
 * a local address only when it equals the URL that loadOwn set.
 */
#include "webview/LockedWebView.h"

#include "platform/HttpClient.h"

#include <QChildEvent>
#include <QContextMenuEvent>
#include <QDebug>
#include <QDropEvent>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMenu>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEngineDownloadRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInterceptor>

#include <openssl/x509.h>

#include <algorithm>
#include <memory>

namespace {

// The event by which the page's shim hands a call to the bridge's world.
const QString kCallEvent = QStringLiteral("tolvane-external-call");

// The page's world: "external" forwards every call and answers undefined
// for the policy's functions, "" for any other.
const char kExternalShim[] = R"JS(
(function () {
  'use strict';
  var known = %1;
  var send = function (name, args) {
    var detail;
    try { detail = JSON.stringify({name: name, args: args}); }
    catch (e) { detail = JSON.stringify({name: name, args: []}); }
    document.dispatchEvent(new CustomEvent('%2', {detail: detail}));
  };
  var external = new Proxy(Object.create(null), {
    get: function (target, name) {
      if (typeof name !== 'string') return undefined;
      return function () {
        send(name, Array.prototype.slice.call(arguments));
        return known.indexOf(name) >= 0 ? undefined : '';
      };
    },
    set: function () { return true; },
    defineProperty: function () { return true; }
  });
  try {
    Object.defineProperty(window, '%3', {value: external, writable: false, configurable: false});
  } catch (e) {
    window['%3'] = external;
  }
})();
)JS";

// The bridge's world: the web channel, fed by the shim's events (calls that
// come before the channel is up wait for it).
const char kBridgeScript[] = R"JS(
(function () {
  'use strict';
  var waiting = [], bridge = null, tries = 0;
  document.addEventListener('%1', function (event) {
    if (typeof event.detail !== 'string') return;
    if (bridge) bridge.call(event.detail); else waiting.push(event.detail);
  }, true);
  var connect = function () {
    if (typeof qt === 'undefined' || !qt.webChannelTransport) {
      if (++tries < 200) setTimeout(connect, 10);
      return;
    }
    new QWebChannel(qt.webChannelTransport, function (channel) {
      bridge = channel.objects.bridge;
      waiting.forEach(function (detail) { bridge.call(detail); });
      waiting = [];
    });
  };
  connect();
})();
)JS";

// The user style sheet, added to the page's head once the document is there.
const char kStyleSheetScript[] = R"JS(
(function () {
  var style = document.createElement('style');
  style.textContent = %1;
  (document.head || document.documentElement).appendChild(style);
})();
)JS";

// Every frame: nothing is dragged out of the page or dropped into it.
const char kDragGuard[] = R"JS(
(function () {
  var refuse = function (event) { event.preventDefault(); event.stopImmediatePropagation(); };
  var noDrop = function (event) { if (event.dataTransfer) event.dataTransfer.dropEffect = 'none'; };
  window.addEventListener('dragstart', refuse, true);
  window.addEventListener('drop', refuse, true);
  window.addEventListener('dragenter', noDrop, true);
  window.addEventListener('dragover', noDrop, true);
})();
)JS";

// Every script starts at DocumentCreation; a caller may move the injection point afterwards, as
// the style sheet does.
QWebEngineScript makeScript(const QString &name, const QString &source, quint32 world, bool subFrames)
{
    QWebEngineScript script;
    script.setName(name);
    script.setSourceCode(source);
    script.setWorldId(world);
    // Creation time means the shim defines its object and the drag guard registers its listeners
    // before any script of the page runs.
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setRunsOnSubFrames(subFrames);
    return script;
}

// The one object the bridge's world sees.
// Whether the issuer's key verifies the certificate's signature.
bool isSignedBy(const QSslCertificate &certificate, const QSslCertificate &issuer)
{
    // Converts a Qt certificate to an OpenSSL X509 through DER. The result is null when parsing
    // fails. d2i_X509 advances the pointer it is given, which is why a local copy is passed.
    const auto read = [](const QSslCertificate &from) {
        const QByteArray der = from.toDer();
        const auto *bytes = reinterpret_cast<const unsigned char *>(der.constData());
        return std::unique_ptr<X509, decltype(&X509_free)>(d2i_X509(nullptr, &bytes, long(der.size())), &X509_free);
    };
    const auto subject = read(certificate);
    const auto signer = read(issuer);
    // The key belongs to the signer's X509 and is not freed here, so signer must stay alive until
    // the verify call below.
    EVP_PKEY *key = signer ? X509_get0_pubkey(signer.get()) : nullptr;
    // Only a return of 1 counts as signed. Both 0 (a bad signature) and a negative value (an
    // error) give false. Only the signature is checked here.
    return subject && key && X509_verify(subject.get(), key) == 1;
}

// Registered on the channel as "bridge", the name that kBridgeScript looks up in channel.objects.
// Its call slot receives the shim's JSON detail string, {name, args}.
class ExternalBridge : public QObject
{
    Q_OBJECT
public:
    ExternalBridge(WebViewPolicy *policy, QObject *parent) : QObject(parent), m_policy(policy) {}

public slots:
    void call(const QString &json)
    {
        // A string that does not parse gives an empty optional. The call is then dropped with a
        // warning and the policy never sees it.
        const std::optional<ScriptCall> call = scriptCallFromJson(json.toUtf8());
        if (!call) {
            qWarning().noquote() << "A page's call on \"external\" was not understood and is ignored.";
            return;
        }
        m_policy->scriptCall(call->name, call->arguments);
    }

private:
    // Not owned; the page passes its own policy.
    WebViewPolicy *m_policy;
};

// Requests for local files are refused unless they load the program's own
// page.
class LocalFileInterceptor : public QWebEngineUrlRequestInterceptor
{
public:
    LocalFileInterceptor(QObject *parent) : QWebEngineUrlRequestInterceptor(parent) {}
    // A callback rather than a copy, so requests see the URL that loadOwn sets after the
    // interceptor is installed. When it is unset or returns an empty URL, every local request is
    // blocked.
    std::function<QUrl()> ownURL;

    void interceptRequest(QWebEngineUrlRequestInfo &info) override
    {
        if (!LockedWebPage::isLocalURL(info.requestUrl()))
            return;
        // Only a main-frame request for exactly the own URL passes. Local subresources and
        // subframes are blocked, even when the own page asks for them.
        if (info.resourceType() == QWebEngineUrlRequestInfo::ResourceTypeMainFrame && ownURL &&
            info.requestUrl() == ownURL())
            return;
        qWarning().noquote() << "A page's request for" << info.requestUrl().toString() << "was refused.";
        info.block(true);
    }
};

// A page's request for a new window: the address goes to the policy, the
// window never opens.
class NewWindowCatcher : public QWebEnginePage
{
public:
    // createWindow returns one of these, and the engine then navigates it to the requested
    // address. The ten-second timer frees it when no navigation comes; its parent is the page, so
    // it also goes with the page.
    NewWindowCatcher(QWebEngineProfile *profile, WebViewPolicy *policy, QObject *parent)
        : QWebEnginePage(profile, parent), m_policy(policy)
    {
        // Nothing may come: let go of the page in any case.
        QTimer::singleShot(10000, this, &QObject::deleteLater);
    }

protected:
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override
    {
        // The blank initial document is let through so that the engine goes on to the real
        // address.
        if (url == QUrl(QStringLiteral("about:blank")))
            return true;
        // m_decided makes the policy hear about a window at most once, even if more requests
        // arrive before deleteLater runs. Local addresses and subframe navigations are dropped
        // without telling the policy.
        if (!m_decided && isMainFrame && !LockedWebPage::isLocalURL(url)) {
            m_decided = true;
            m_policy->newWindowPolicy(LockedWebPage::navigationTypeFor(type), url);
        }
        // Any navigation other than about:blank ends the catcher.
        deleteLater();
        return false;
    }

private:
    WebViewPolicy *m_policy;
    bool m_decided = false;
};

} // namespace

// ---- The page ----------------------------------------------------------------------

LockedWebPage::LockedWebPage(QWebEngineProfile *profile, WebViewPolicy *policy, QObject *parent)
    : QWebEnginePage(profile, parent), m_policy(policy)
{
    // These are per-page settings, applied before anything loads.
    QWebEngineSettings *s = settings();
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, false);
    s->setAttribute(QWebEngineSettings::ScreenCaptureEnabled, false);
    s->setAttribute(QWebEngineSettings::HyperlinkAuditingEnabled, false);
    s->setAttribute(QWebEngineSettings::NavigateOnDropEnabled, false);
    // The engine's own page for a load that failed spells out the address,
    // which for some of the program's pages carries the account's password:
    // a failed load leaves the page empty, and the window says why.
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // A link with a scheme the engine does not handle, for example mailto:, launches no outside
    // handler.
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    // Permission requests (camera, location, notifications…) are refused.
    connect(this, &QWebEnginePage::featurePermissionRequested, this, [this](const QUrl &origin, Feature feature) {
        // Every feature request is answered as denied, whatever the origin.
        setFeaturePermission(origin, feature, PermissionDeniedByUser);
    });
    // Stopped and failed loads both report loadFailed. On success, loadFinished comes before
    // mainFrameLoadFinished, and both run before the after-load script.
    connect(this, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo &info) {
        switch (info.status()) {
        case QWebEngineLoadingInfo::LoadStartedStatus:
            m_policy->provisionalLoadStarted(info.url());
            break;
        case QWebEngineLoadingInfo::LoadSucceededStatus: {
            m_policy->loadFinished();
            // Uses the page's current url(), not info.url(), so it reports where the load actually
            // ended.
            m_policy->mainFrameLoadFinished(url());
            // An empty string means there is no script to run. A non-empty script runs in the main
            // world, beside the page's own scripts.
            const QString script = m_policy->scriptAfterLoad(url());
            if (!script.isEmpty())
                runJavaScript(script, QWebEngineScript::MainWorld);
            break;
        }
        case QWebEngineLoadingInfo::LoadStoppedStatus:
        case QWebEngineLoadingInfo::LoadFailedStatus:
            m_policy->loadFailed();
            break;
        }
    });
    connect(this, &QWebEnginePage::titleChanged, this,
            [this](const QString &title) { m_policy->titleReceived(title); });
    // Only an unknown-authority error whose chain leads to the extra authority is accepted. Any
    // other error type, such as an expired certificate or a wrong host, is rejected even for that
    // chain.
    connect(this, &QWebEnginePage::certificateError, this, [](QWebEngineCertificateError error) {
        if (error.type() == QWebEngineCertificateError::CertificateAuthorityInvalid &&
            isChainOfExtraAuthority(error.certificateChain(), error.url().host()))
            error.acceptCertificate();
        else
            error.rejectCertificate();
    });
    // Runs last, after the settings and connections, and reads the policy, so the policy must
    // already be able to answer.
    installScripts();
}

// The drag guard is always installed. The style sheet is installed only when the policy names a
// readable file. The script object is installed only when the policy lists functions and the
// channel's script resource exists.
void LockedWebPage::installScripts()
{
    // runsOnSubFrames is true so that every frame, including iframes, gets the guard. It runs in
    // the application world, apart from the page's scripts.
    scripts().insert(makeScript(QStringLiteral("tolvane-drag-guard"), QString::fromLatin1(kDragGuard),
                                QWebEngineScript::ApplicationWorld, true));
    const QString styleSheetPath = m_policy->userStyleSheetPath();
    if (!styleSheetPath.isEmpty()) {
        QFile styleSheet(styleSheetPath);
        // Files that cannot be opened, or that are larger than 1,048,576 bytes, are skipped
        // without a warning.
        if (styleSheet.open(QIODevice::ReadOnly) && styleSheet.size() <= 1024 * 1024) {
            const QString css = QString::fromUtf8(styleSheet.readAll());
            // Wrapping the CSS in a one-element JSON array lets QJsonDocument escape it. Dropping
            // the first and last character then leaves a string literal: a{color:"red"} becomes
            // ["a{color:\"red\"}"], then "a{color:\"red\"}".
            const QString quoted = QString::fromUtf8(QJsonDocument(QJsonArray{css}).toJson(QJsonDocument::Compact));
            QWebEngineScript script =
                makeScript(QStringLiteral("tolvane-user-style"),
                           QString::fromLatin1(kStyleSheetScript).arg(quoted.mid(1, quoted.size() - 2)),
                           QWebEngineScript::ApplicationWorld, false);
            // Moved to DocumentReady so that document.head normally exists; the script falls back
            // to documentElement otherwise.
            script.setInjectionPoint(QWebEngineScript::DocumentReady);
            scripts().insert(script);
        }
    }
    // With no functions, no channel, shim or bridge is made, and the page has no such object.
    const QStringList functions = m_policy->scriptFunctions();
    if (functions.isEmpty())
        return;
    // The resource path under which Qt WebChannel bundles its client script. When it is absent,
    // the object stays unset.
    QFile channelScript(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    if (!channelScript.open(QIODevice::ReadOnly)) {
        qWarning().noquote() << "The web channel's script is missing: the page's \"external\" stays unset.";
        return;
    }
    m_channel = new QWebChannel(this);
    // The bridge is owned by the channel, and the channel by the page.
    m_channel->registerObject(QStringLiteral("bridge"), new ExternalBridge(m_policy, m_channel));
    // The channel's transport, qt.webChannelTransport, exists only in the application world, which
    // is where the bridge script runs.
    setWebChannel(m_channel, QWebEngineScript::ApplicationWorld);
    // A compact JSON array, for example ["a","b"], which becomes the shim's known list. Listed
    // names answer undefined and any other name answers an empty string.
    const QString known =
        QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(functions)).toJson(QJsonDocument::Compact));
    // The multi-argument arg fills %1, %2 and %3 in one pass, so a "%2" inside a function name is
    // not substituted again.
    scripts().insert(makeScript(QStringLiteral("tolvane-external"),
                                QString::fromLatin1(kExternalShim).arg(known, kCallEvent, m_policy->scriptObjectName()),
                                QWebEngineScript::MainWorld, false));
    // qwebchannel.js is prepended in the same source so that QWebChannel is defined before the
    // bridge code runs. The bridge polls for the transport up to 200 times, 10 ms apart, and
    // queues calls until the channel answers.
    scripts().insert(
        makeScript(QStringLiteral("tolvane-bridge"),
                   QString::fromUtf8(channelScript.readAll()) + QString::fromLatin1(kBridgeScript).arg(kCallEvent),
                   QWebEngineScript::ApplicationWorld, false));
}

void LockedWebPage::loadOwn(const QUrl &url)
{
    // Set before load so that the interceptor and acceptNavigationRequest already see it for the
    // first request. A later call replaces it, so only the latest own URL stays allowed.
    m_ownURL = url;
    load(url);
}

WebViewPolicy::NavigationType LockedWebPage::navigationTypeFor(NavigationType type)
{
    switch (type) {
    case NavigationTypeLinkClicked:
        return WebViewPolicy::NavigationType::LinkClicked;
    case NavigationTypeFormSubmitted:
        return WebViewPolicy::NavigationType::FormSubmitted;
    case NavigationTypeBackForward:
        return WebViewPolicy::NavigationType::BackForward;
    case NavigationTypeReload:
        return WebViewPolicy::NavigationType::Reload;
    case NavigationTypeTyped:
    // Typed, other and redirect navigations have no type of their own in the policy and fall
    // through to Other.
    case NavigationTypeOther:
    case NavigationTypeRedirect:
        break;
    }
    return WebViewPolicy::NavigationType::Other;
}

bool LockedWebPage::isLocalURL(const QUrl &url)
{
    static const QStringList local = {QStringLiteral("file"),        QStringLiteral("qrc"),
                                      QStringLiteral("view-source"), QStringLiteral("filesystem"),
                                      QStringLiteral("chrome"),      QStringLiteral("devtools")};
    // The scheme is compared in lower case, so "QRC" counts the same as "qrc".
    return url.isLocalFile() || local.contains(url.scheme().toLower());
}

bool LockedWebPage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    // A local URL passes only as a main-frame navigation to exactly m_ownURL. While no own URL is
    // set, no local navigation passes, because an empty QUrl is not local.
    if (isLocalURL(url) && !(isMainFrame && url == m_ownURL)) {
        qWarning().noquote() << "A page's navigation to" << url.toString() << "was refused.";
        return false;
    }
    // Any answer from the policy other than Use refuses the navigation.
    if (m_policy->navigationPolicy(navigationTypeFor(type), url) != WebViewPolicy::Policy::Use)
        return false;
    // The policy hears about a redirect only after it has accepted it, and only for the main
    // frame.
    if (type == NavigationTypeRedirect && isMainFrame)
        m_policy->serverRedirected(url);
    return true;
}

QWebEnginePage *LockedWebPage::createWindow(WebWindowType type)
{
    (void)type;
    // The window type is ignored. Each request gets a fresh catcher that is parented to this page,
    // and no real window appears.
    return new NewWindowCatcher(profile(), m_policy, this);
}

void LockedWebPage::javaScriptAlert(const QUrl &securityOrigin, const QString &message)
{
    (void)securityOrigin;
    // The message goes to the policy; the origin is not passed on.
    m_policy->scriptAlert(message);
}

bool LockedWebPage::javaScriptConfirm(const QUrl &securityOrigin, const QString &message)
{
    (void)securityOrigin;
    // The policy's answer becomes the page's confirm() result.
    return m_policy->scriptConfirm(message);
}

bool LockedWebPage::javaScriptPrompt(const QUrl &securityOrigin, const QString &message, const QString &defaultValue,
                                     QString *result)
{
    (void)securityOrigin;
    (void)message;
    (void)defaultValue;
    (void)result;
    // Returning false makes the page's prompt() behave as if the user cancelled it, so no text
    // comes back.
    return false;
}

void LockedWebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                             int lineNumber, const QString &sourceID)
{
    (void)level;
    (void)lineNumber;
    (void)sourceID;
    // Only the message text is logged; its level, line and source are dropped.
    qInfo().noquote() << message;
}

QStringList LockedWebPage::chooseFiles(FileSelectionMode mode, const QStringList &oldFiles,
                                       const QStringList &acceptedMimeTypes)
{
    (void)mode;
    (void)oldFiles;
    (void)acceptedMimeTypes;
    // An empty list acts as a cancelled chooser, so no file reaches the page.
    return {};
}

// ---- The view ----------------------------------------------------------------------

LockedWebView::LockedWebView(WebViewPolicy *policy, QWidget *parent)
    : QWebEngineView(parent), m_policy(policy), m_profile(new QWebEngineProfile(this)), m_page(nullptr)
{
    // The memory cache is set first; the next step replaces it with no cache when the policy
    // declines page caching.
    m_profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    m_profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    if (!m_policy->usesPageCache())
        m_profile->setHttpCacheType(QWebEngineProfile::NoCache);
    const QString applicationName = m_policy->userAgentApplicationName();
    if (!applicationName.isEmpty())
        m_profile->setHttpUserAgent(m_profile->httpUserAgent() + u' ' + applicationName);
    // The interceptor is owned by the profile and installed before the page exists, so it sees the
    // first request.
    auto *interceptor = new LocalFileInterceptor(m_profile);
    m_profile->setUrlRequestInterceptor(interceptor);
    connect(m_profile, &QWebEngineProfile::downloadRequested, this, [](QWebEngineDownloadRequest *download) {
        qWarning().noquote() << "A page's download of" << download->url().toString() << "was refused.";
        // Cancelled at once, so nothing is written to disk.
        download->cancel();
    });
    m_page = new LockedWebPage(m_profile, m_policy, this);
    // The QPointer makes the callback return an empty URL once the page is gone, which refuses
    // every local request.
    interceptor->ownURL = [page = QPointer<LockedWebPage>(m_page)] { return page ? page->ownURL() : QUrl(); };
    setPage(m_page);
    setAcceptDrops(false);
    // Covers the widgets that exist now; widgets added later are handled through ChildPolished in
    // eventFilter.
    refuseDrops(this);
}

// The profile is a child of the view and is destroyed by QObject only after this body runs.
// Detaching the page and deleting it here therefore frees the page first.
LockedWebView::~LockedWebView()
{
    // The page goes before its profile.
    setPage(nullptr);
    delete m_page;
}

// The three open-link actions share tag 1, so the policy keeps or drops them together. An action
// with no design tag maps to 1000 plus its value, for example 20 becomes 1020.
int LockedWebView::contextMenuTag(QWebEnginePage::WebAction action)
{
    switch (action) {
    case QWebEnginePage::OpenLinkInNewWindow:
    case QWebEnginePage::OpenLinkInNewTab:
    case QWebEnginePage::OpenLinkInNewBackgroundTab:
        return 1;
    case QWebEnginePage::DownloadLinkToDisk:
    case QWebEnginePage::SavePage:
        return 2;
    case QWebEnginePage::CopyLinkToClipboard:
        return 3;
    case QWebEnginePage::DownloadImageToDisk:
    case QWebEnginePage::DownloadMediaToDisk:
        return 5;
    case QWebEnginePage::CopyImageToClipboard:
        return 6;
    case QWebEnginePage::ViewSource:
    case QWebEnginePage::InspectElement:
        return 7;
    case QWebEnginePage::Copy:
        return 8;
    case QWebEnginePage::Back:
        return 9;
    case QWebEnginePage::Forward:
        return 10;
    case QWebEnginePage::Stop:
        return 11;
    case QWebEnginePage::Reload:
        return 12;
    case QWebEnginePage::Cut:
        return 13;
    case QWebEnginePage::Paste:
        return 14;
    default:
        break;
    }
    return 1000 + int(action);
}

// Builds the default menu, tags each item, asks the policy which tags to keep, removes the rest
// and tidies the separators. The caller owns the result. It is null when there was no request, no
// menu, or nothing left to show.
QMenu *LockedWebView::trimmedMenu()
{
    if (!lastContextMenuRequest())
        return nullptr;
    QMenu *menu = createStandardContextMenu();
    if (!menu)
        return nullptr;
    QHash<QAction *, int> tags;
    // Items are matched to actions by pointer, so an item must be the page's own action object to
    // get a tag.
    for (int i = 0; i < QWebEnginePage::WebActionCount; ++i) {
        const auto action = QWebEnginePage::WebAction(i);
        tags.insert(pageAction(action), contextMenuTag(action));
    }
    QList<int> defaultTags;
    for (QAction *item : menu->actions())
        if (tags.contains(item))
            defaultTags << tags.value(item);
    // Matching uses contains, so the order of the kept list and any duplicates in it do not
    // matter.
    const QList<int> kept = m_policy->trimmedContextMenu(defaultTags);
    // Trace with kept tags {9,12} and the menu Back, -, Copy, -, Reload. Back stays; the first
    // separator is held; Copy goes; the second separator goes, since no item came after the first;
    // Reload stays. The result is Back, -, Reload.
    bool separatorAllowed = false;
    QAction *lastSeparator = nullptr;
    // actions() returns a copy, so removing items inside the loop does not disturb the iteration.
    for (QAction *item : menu->actions()) {
        if (item->isSeparator()) {
            if (separatorAllowed) {
                lastSeparator = item;
                separatorAllowed = false;
            } else {
                menu->removeAction(item);
            }
            continue;
        }
        // An untagged item, or one whose tag the policy did not keep, is removed.
        if (!tags.contains(item) || !kept.contains(tags.value(item))) {
            menu->removeAction(item);
            continue;
        }
        separatorAllowed = true;
        lastSeparator = nullptr;
    }
    // A separator that ends the menu has no item after it and is removed.
    if (lastSeparator)
        menu->removeAction(lastSeparator);
    if (menu->actions().isEmpty()) {
        delete menu;
        return nullptr;
    }
    return menu;
}

QStringList LockedWebView::trimmedMenuTexts()
{
    QStringList texts;
    // Builds the same menu that a right-click would show, reads its texts and frees it without
    // showing it.
    if (QMenu *menu = trimmedMenu()) {
        for (QAction *item : menu->actions())
            texts << (item->isSeparator() ? QStringLiteral("-") : item->text());
        delete menu;
    }
    return texts;
}

void LockedWebView::contextMenuEvent(QContextMenuEvent *event)
{
    QMenu *menu = trimmedMenu();
    if (!menu)
        return;
    // The menu frees itself when it closes; popup does not block.
    menu->setAttribute(Qt::WA_DeleteOnClose, true);
    menu->popup(event->globalPos());
}

// These refuse drags on the view itself; the event filter handles its child widgets.
void LockedWebView::dragEnterEvent(QDragEnterEvent *event) { event->ignore(); }
void LockedWebView::dragMoveEvent(QDragMoveEvent *event) { event->ignore(); }
void LockedWebView::dropEvent(QDropEvent *event) { event->ignore(); }

// Turns off drops on the object and every widget below it, and filters each one. Non-widget
// children are skipped.
void LockedWebView::refuseDrops(QObject *object)
{
    if (auto *widget = qobject_cast<QWidget *>(object))
        widget->setAcceptDrops(false);
    object->installEventFilter(this);
    for (QObject *child : object->children())
        if (child->isWidgetType())
            refuseDrops(child);
}

// Drag and drop events on any filtered widget are ignored and consumed, so they never reach the
// engine.
bool LockedWebView::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        event->ignore();
        return true;
    case QEvent::ChildPolished:
        // A widget added after construction gets the same treatment once it is polished.
        if (QObject *child = static_cast<QChildEvent *>(event)->child(); child && child->isWidgetType())
            refuseDrops(child);
        break;
    default:
        break;
    }
    // Every other event is passed on unchanged.
    return QWebEngineView::eventFilter(watched, event);
}

bool LockedWebPage::isChainOfExtraAuthority(const QList<QSslCertificate> &chain, const QString &host)
{
    // Without a CA file for the host, or with an empty chain, the answer is false.
    const QString caFile = httpCAFileForHost(host);
    if (caFile.isEmpty() || chain.isEmpty())
        return false;
    // Each certificate must verify against the next one. With a single certificate the loop does
    // not run, and that certificate is checked directly against the authorities below.
    for (qsizetype i = 0; i + 1 < chain.size(); ++i) {
        if (!isSignedBy(chain.at(i), chain.at(i + 1)))
            return false;
    }
    // Read from disk on every call. An unreadable file gives an empty list, and any_of is then
    // false.
    const QList<QSslCertificate> authorities = QSslCertificate::fromPath(caFile, QSsl::Pem);
    return std::any_of(authorities.cbegin(), authorities.cend(), [&chain](const QSslCertificate &authority) {
        // The top of the chain passes when it equals an authority from the file or is signed by
        // one.
        return chain.last() == authority || isSignedBy(chain.last(), authority);
    });
}

#include "LockedWebView.moc"
