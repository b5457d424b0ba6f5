// The calls a web page's "external" hands over, as the page's side of the
// bridge writes them: what is read, what is refused (the page writes any
// bytes it likes), and the arguments as console text; the window maker; a
// web engine that cannot start in this process (it would end the program):
// the program's maker makes no window and says why.
#include "widgets/WebEngineStart.h"
#include "widgets/WebViewPlugin.h"
#include "widgets/WebViewPolicy.h"

#include <QtGlobal>
#include <gtest/gtest.h>

namespace {

TEST(WebViewPolicy, ScriptCallsAreReadOnlyInTheirOwnShape)
{
    struct Good {
        const char *json;
        const char *name;
        QVariantList arguments;
    };
    const Good good[] = {
        {R"({"name":"setMailPieceTypePopUp","args":["Priority","Package"]})",
         "setMailPieceTypePopUp",
         {QStringLiteral("Priority"), QStringLiteral("Package")}},
        {R"({"name":"closeGuideMeWindow","args":[]})", "closeGuideMeWindow", {}},
        {R"({"name":"x"})", "x", {}},
        {R"({"args":[1,null,true,{"a":[2]}],"name":"f","other":1})",
         "f",
         {1.0, QVariant(), true, QVariantMap{{QStringLiteral("a"), QVariantList{2.0}}}}},
    };
    for (const Good &g : good) {
        const std::optional<ScriptCall> call = scriptCallFromJson(QByteArray(g.json));
        ASSERT_TRUE(call) << g.json;
        EXPECT_EQ(call->name, QString::fromLatin1(g.name)) << g.json;
        EXPECT_EQ(call->arguments, g.arguments) << g.json;
    }
    const char *bad[] = {"",
                         "null",
                         "[]",
                         R"("name")",
                         R"({"name":""})",
                         R"({"name":3,"args":[]})",
                         R"({"name":"f","args":"x"})",
                         R"({"name":"f","args":{}})",
                         R"({"args":[]})",
                         R"({"name":"f","args":[)"};
    for (const char *json : bad)
        EXPECT_FALSE(scriptCallFromJson(QByteArray(json))) << json;

    // A call above the size limit is refused whole.
    const QByteArray padding(kMaxScriptCallSize, 'a');
    EXPECT_FALSE(scriptCallFromJson(R"({"name":"f","args":[")" + padding + R"("]})"));
    EXPECT_TRUE(scriptCallFromJson(R"({"name":"f","args":[")" + padding.left(kMaxScriptCallSize - 30) + R"("]})"));
}

TEST(WebViewPolicy, ArgumentsAsTheScriptWritesThem)
{
    const std::pair<QVariant, const char *> cases[] = {
        {QStringLiteral("Priority"), "Priority"},
        {QString(), ""},
        {2.0, "2"},
        {0.1, "0.1"},
        {-1.5e21, "-1.5e+21"},
        {true, "true"},
        {false, "false"},
        {QVariant(), "null"},
        {QVariantList{1.0, QStringLiteral("a"), QVariant()}, R"([1,"a",null])"},
        {QVariantMap{{QStringLiteral("k"), QStringLiteral("v")}}, R"({"k":"v"})"},
    };
    for (const auto &[argument, text] : cases)
        EXPECT_EQ(scriptArgumentText(argument), QString::fromUtf8(text)) << text;
}

class PlainPolicy : public WebViewPolicy
{
public:
    void scriptAlert(const QString &) override {}
    bool scriptConfirm(const QString &) override { return false; }
};

TEST(WebViewPolicy, WindowsOnlyFromAnInstalledMakerAndTheDefaultsRefuse)
{
    auto policy = std::make_shared<PlainPolicy>();
    setWebPageWindowMaker(nullptr);
    EXPECT_EQ(makeWebPageWindow(policy), nullptr);
    std::shared_ptr<WebViewPolicy> given;
    setWebPageWindowMaker([&](std::shared_ptr<WebViewPolicy> p) -> WebPageWindow * {
        given = std::move(p);
        return nullptr;
    });
    makeWebPageWindow(policy);
    EXPECT_EQ(given, policy);
    EXPECT_EQ(makeWebPageWindow(nullptr), nullptr);
    setWebPageWindowMaker(nullptr);

    // A policy that says nothing: no new window, no context menu, no
    // script functions, no lock; navigations are used.
    const QUrl url(QStringLiteral("https://www.example.test/"));
    EXPECT_EQ(policy->newWindowPolicy(WebViewPolicy::NavigationType::LinkClicked, url), WebViewPolicy::Policy::Ignore);
    EXPECT_EQ(policy->navigationPolicy(WebViewPolicy::NavigationType::LinkClicked, url), WebViewPolicy::Policy::Use);
    EXPECT_TRUE(policy->trimmedContextMenu({3, 8, 12}).isEmpty());
    EXPECT_TRUE(policy->scriptFunctions().isEmpty());
    EXPECT_FALSE(policy->showsLock());
}

// What keeps the engine from starting, told in words a user can act on;
// a sandbox turned off lets it start as root and without user namespaces,
// never without its helper program.
TEST(WebEngineStart, TheProblemSaysWhatKeepsTheEngineFromStarting)
{
    const QString helper = QStringLiteral("/usr/lib/qt6/libexec/QtWebEngineProcess");
    struct Case {
        const char *name;
        WebEngineStartConditions conditions;
        const char *said; // nullptr: no problem
    };
    const Case cases[] = {
        {"an ordinary user", {false, false, true, helper, helper}, nullptr},
        {"root with the sandbox on", {true, false, true, helper, helper}, "runs as root"},
        {"root with the sandbox off", {true, true, true, helper, helper}, nullptr},
        {"no user namespaces", {false, false, false, helper, helper}, "user namespaces"},
        {"no user namespaces, the sandbox off", {false, true, false, helper, helper}, nullptr},
        {"no helper program",
         {false, true, true, QString(), QStringLiteral("/nowhere/QtWebEngineProcess")},
         "QtWebEngineProcess is not installed (looked for in /nowhere/QtWebEngineProcess)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString problem = webEngineStartProblem(c.conditions);
        if (!c.said)
            EXPECT_TRUE(problem.isEmpty()) << problem.toStdString();
        else
            EXPECT_TRUE(problem.contains(QLatin1String(c.said))) << problem.toStdString();
    }
}

// The process's own conditions as the engine reads its environment: the
// sandbox is off by QTWEBENGINE_DISABLE_SANDBOX or a "--no-sandbox" flag,
// and the helper program is looked for where QTWEBENGINEPROCESS_PATH says.
TEST(WebEngineStart, TheProcessConditionsFollowTheEnvironment)
{
    const QByteArray names[] = {"QTWEBENGINE_DISABLE_SANDBOX", "QTWEBENGINE_CHROMIUM_FLAGS", "QTWEBENGINEPROCESS_PATH"};
    QList<std::optional<QByteArray>> saved;
    for (const QByteArray &name : names)
        saved << (qEnvironmentVariableIsSet(name.constData()) ? std::optional(qgetenv(name.constData()))
                                                              : std::nullopt);
    for (const QByteArray &name : names)
        qunsetenv(name.constData());

    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    EXPECT_FALSE(currentWebEngineStartConditions().sandboxDisabled);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --no-sandbox");
    EXPECT_TRUE(currentWebEngineStartConditions().sandboxDisabled);
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    const WebEngineStartConditions off = currentWebEngineStartConditions();
    EXPECT_TRUE(off.sandboxDisabled);
    EXPECT_TRUE(off.userNamespaces); // not asked: the sandbox needs none
    qputenv("QTWEBENGINEPROCESS_PATH", "/nowhere/QtWebEngineProcess");
    const WebEngineStartConditions missing = currentWebEngineStartConditions();
    EXPECT_TRUE(missing.helperProgram.isEmpty());
    EXPECT_EQ(missing.helperSearched, QStringLiteral("/nowhere/QtWebEngineProcess"));

    for (qsizetype i = 0; i < saved.size(); ++i) {
        if (saved[i])
            qputenv(names[i].constData(), *saved[i]);
        else
            qunsetenv(names[i].constData());
    }
}

// The program's maker (the web-view plug-in's) makes no window where the
// engine cannot start, and says why; it goes on making none, each time
// saying why.
TEST(WebEngineStart, TheProgramsMakerMakesNoWindowWhereTheEngineCannotStart)
{
    const QString helper = QStringLiteral("/usr/lib/qt6/libexec/QtWebEngineProcess");
    installWebViewPlugin();
    const struct {
        const char *name;
        WebEngineStartConditions conditions;
        const char *said;
    } cases[] = {
        {"root", {true, false, true, helper, helper}, "runs as root"},
        {"no helper", {false, true, true, QString(), QStringLiteral("/nowhere")}, "QtWebEngineProcess"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        setWebEngineStartConditionsForTesting(c.conditions);
        for (int attempt = 0; attempt < 2; ++attempt) {
            QString why;
            EXPECT_EQ(makeWebPageWindow(std::make_shared<PlainPolicy>(), &why), nullptr);
            EXPECT_TRUE(why.contains(QLatin1String(c.said))) << why.toStdString();
        }
    }
    setWebEngineStartConditionsForTesting(std::nullopt);
    setWebPageWindowMaker(nullptr);
}

} // namespace
