// The entry point of the web-view plug-in (widgets/WebViewPlugin.h): a
// locked web window for the policy.
#include "platform/HttpClient.h"
#include "webview/LockedWebWindow.h"
#include "widgets/WebViewPlugin.h"

#include <QtGlobal>

#include <string_view>

static_assert(std::string_view(kWebViewPluginEntry) == "tolvaneMakeWebPageWindow");
static_assert(std::string_view(kWebViewPluginAuthorityEntry) == "tolvaneTakeTestAuthorityRule");

extern "C" Q_DECL_EXPORT WebPageWindow *tolvaneMakeWebPageWindow(std::shared_ptr<WebViewPolicy> *policy)
{
    return new LockedWebWindow(std::move(*policy));
}

extern "C" Q_DECL_EXPORT void tolvaneTakeTestAuthorityRule(HttpTestAuthorityRule *rule)
{
    setHttpTestAuthorityRule(std::move(*rule));
}
