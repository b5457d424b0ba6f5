#pragma once
// The web-page windows from the web-view plug-in, loaded when the first one
// is made.
//
// The web view (Qt WebEngine with the Qt Quick, QML, web channel and
// positioning libraries it brings, and the GL driver it starts) is a large
// part of the program that most runs never show. It is built as a plug-in,
// "tolvane-webview.so", which the program does not link: installWebViewPlugin()
// installs a window maker (setWebPageWindowMaker) that loads the plug-in on
// its first call and makes every window through the plug-in's entry point
// kWebViewPluginEntry, a function
//     WebPageWindow *(std::shared_ptr<WebViewPolicy> *policy)
// that takes the policy out of *policy and answers a new top-level window
// (not shown).
//
// The plug-in is looked for, in this order, in the folder "../lib/tolvane"
// beside the program's folder (the installed layout), in the program's own
// folder, and in the folder where this build puts it. A plug-in that cannot
// be found or loaded is reported once on the console; the maker then answers
// nothing and says why (setWebPageWindowMakerProblem). Nor does it load the
// plug-in or make a window when the web engine cannot start in this process
// (WebEngineStart.h): the engine would end the program.
#include <QString>
#include <QStringList>

inline constexpr char kWebViewPluginEntry[] = "tolvaneMakeWebPageWindow";
// The plug-in holds an HTTP client's settings of its own: when it is loaded
// its function kWebViewPluginAuthorityEntry,
//     void (HttpTestAuthorityRule *rule)
// is given the program's test-authority rule (platform/HttpClient.h), so
// that its pages trust the stand-ins' authority for the hosts the program's
// requests trust it for, and for no other.
inline constexpr char kWebViewPluginAuthorityEntry[] = "tolvaneTakeTestAuthorityRule";

// The file name of the plug-in.
QString webViewPluginFileName();
// The folders searched for it, in order (existing or not).
QStringList webViewPluginSearchPaths();
// The path of the first plug-in file found; empty when there is none.
QString webViewPluginPath();

void installWebViewPlugin();
