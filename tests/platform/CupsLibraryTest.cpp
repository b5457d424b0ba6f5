// CupsLibrary: libcups loaded on first use, the print system's clean
// failure when it (or a function of it) is missing, the default queue (the
// environment's, else the scheduler's, asked for its name alone) asked once
// for asks that follow closely, and a scheduler that takes the connection
// and never answers: each ask gives up within its bound, or at once when the
// print system is told to stop waiting.
#include "ConsoleCapture.h"
#include "platform/CupsLibrary.h"
#include "platform/PrintSystem.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

TEST(CupsLibrary, ResolvesEveryFunctionToTheLinkedLibcups)
{
    // This test links libcups, so the loaded library is that same one.
    const CupsLibrary &cups = cupsLibrary();
    ASSERT_TRUE(cups.usable()) << cups.failure.toStdString();
#define TOLVANE_EXPECT_LINKED(name)                                                                                    \
    EXPECT_EQ(reinterpret_cast<void *>(cups.name), reinterpret_cast<void *>(&::name)) << #name;
    TOLVANE_CUPS_FUNCTIONS(TOLVANE_EXPECT_LINKED)
#undef TOLVANE_EXPECT_LINKED
    EXPECT_EQ(&cupsLibrary(), &cups);
}

TEST(CupsLibrary, MissingLibraryOrFunctionsFailEveryPrintCallCleanly)
{
    struct Case {
        const char *library;
        int majorVersion;
        const char *failure;
    };
    const Case cases[] = {
        {"tolvane-no-such-cups", 2, "The CUPS library can't be loaded"},
        // Present, but without any libcups function.
        {"z", 1, "lacks cupsServer, cupsEncryption"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.library);
        const CupsLibrary missing = loadCupsLibrary(QString::fromLatin1(c.library), c.majorVersion);
        EXPECT_FALSE(missing.usable());
        EXPECT_TRUE(missing.failure.contains(QString::fromLatin1(c.failure))) << missing.failure.toStdString();
#define TOLVANE_EXPECT_UNSET(name) EXPECT_EQ(missing.name, nullptr) << #name;
        TOLVANE_CUPS_FUNCTIONS(TOLVANE_EXPECT_UNSET)
#undef TOLVANE_EXPECT_UNSET

        const std::shared_ptr<PrintSystem> system = cupsPrintSystem(missing);
        QString error;
        EXPECT_FALSE(system->queues(&error));
        EXPECT_EQ(error, QStringLiteral("The printing system can't be reached: ") + missing.failure);
        EXPECT_FALSE(system->queue(QStringLiteral("zebra")));
        EXPECT_TRUE(system->defaultQueueName().isEmpty());
        error.clear();
        EXPECT_EQ(system->submitJob(QStringLiteral("zebra"), "data", PrintDocumentFormatRaw, QStringLiteral("Job"),
                                    {{QStringLiteral("copies"), 2}}, &error),
                  0);
        EXPECT_EQ(error, QStringLiteral("The printing system can't be reached: ") + missing.failure);
    }
}

namespace {

int g_defaultAsks = 0;
const char *g_defaultName = "first";
int g_connection = 0;
// What the last request asked for.
QStringList g_requestedAttributes;
// Whether the scheduler takes requests and never answers them.
bool g_silent = false;
// The time-out callback set on the connection, as libcups keeps it.
http_timeout_cb_t g_timeoutCallback = nullptr;
void *g_timeoutData = nullptr;

http_t *fakeConnect(const char *, int, http_addrlist_t *, int, http_encryption_t, int, int, int *)
{
    g_timeoutCallback = nullptr;
    g_timeoutData = nullptr;
    return reinterpret_cast<http_t *>(&g_connection);
}
void fakeClose(http_t *) {}
void fakeSetTimeout(http_t *, double, http_timeout_cb_t callback, void *data)
{
    g_timeoutCallback = callback;
    g_timeoutData = data;
}
// The scheduler: its default queue (and, to be read past, another
// attribute of it before the name) for CUPS-Get-Default; the request is
// freed as libcups frees it. Silent, it answers nothing: the wait goes on
// while the connection's time-out callback says so, as libcups's does (or
// for libcups's own minute, here five seconds, without one).
ipp_t *fakeDoRequest(http_t *connection, ipp_t *request, const char *)
{
    ++g_defaultAsks;
    if (g_silent) {
        ippDelete(request);
        QElapsedTimer waited;
        waited.start();
        while (!waited.hasExpired(5000)) {
            QThread::msleep(20);
            if (g_timeoutCallback && !g_timeoutCallback(connection, g_timeoutData))
                break;
        }
        return nullptr;
    }
    g_requestedAttributes.clear();
    if (ipp_attribute_t *asked = ippFindAttribute(request, "requested-attributes", IPP_TAG_KEYWORD)) {
        for (int i = 0; i < ippGetCount(asked); ++i)
            g_requestedAttributes << QString::fromUtf8(ippGetString(asked, i, nullptr));
    }
    const bool getDefault = ippGetOperation(request) == IPP_OP_CUPS_GET_DEFAULT;
    ippDelete(request);
    if (!getDefault)
        return nullptr;
    ipp_t *response = ippNew();
    ippSetStatusCode(response, IPP_STATUS_OK);
    ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_TEXT, "printer-info", nullptr, "A queue");
    ippAddString(response, IPP_TAG_PRINTER, IPP_TAG_NAME, "printer-name", nullptr, g_defaultName);
    return response;
}

CupsLibrary fakeScheduler()
{
    CupsLibrary cups = cupsLibrary();
    cups.httpConnect2 = &fakeConnect;
    cups.httpClose = &fakeClose;
    cups.cupsDoRequest = &fakeDoRequest;
    cups.httpSetTimeout = &fakeSetTimeout;
    return cups;
}

// Sets an environment variable (or unsets it: nullptr) for its lifetime.
class ScopedVariable
{
public:
    ScopedVariable(const char *name, const char *value)
        : m_name(name), m_before(qgetenv(name)), m_had(qEnvironmentVariableIsSet(name))
    {
        if (value)
            qputenv(name, value);
        else
            qunsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_had)
            qputenv(m_name, m_before);
        else
            qunsetenv(m_name);
    }

private:
    const char *m_name;
    QByteArray m_before;
    bool m_had;
};

} // namespace

TEST(CupsLibrary, TheDefaultQueueIsTheEnvironmentsElseTheSchedulersAskedForItsNameAlone)
{
    ASSERT_TRUE(cupsLibrary().usable()) << cupsLibrary().failure.toStdString();
    struct Case {
        const char *lpdest;
        const char *printer;
        const char *expected;
        bool asksScheduler;
    } const cases[] = {
        {nullptr, nullptr, "first", true},  {"desk", nullptr, "desk", false}, {"desk", "lp", "desk", false},
        {nullptr, "label", "label", false}, {nullptr, "lp", "first", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.lpdest ? c.lpdest : "-") + " " + (c.printer ? c.printer : "-"));
        const ScopedVariable lpdest("LPDEST", c.lpdest);
        const ScopedVariable printer("PRINTER", c.printer);
        g_defaultAsks = 0;
        g_defaultName = "first";
        g_requestedAttributes.clear();
        EXPECT_EQ(cupsPrintSystem(fakeScheduler())->defaultQueueName(), QString::fromLatin1(c.expected));
        EXPECT_EQ(g_defaultAsks, c.asksScheduler ? 1 : 0);
        if (c.asksScheduler) {
            EXPECT_EQ(g_requestedAttributes, QStringList{QStringLiteral("printer-name")});
        }
    }
}

TEST(CupsLibrary, TheDefaultQueueIsAskedOnceForTheAsksThatFollowClosely)
{
    // The window's refreshes ask for the default queue many times in a row;
    // the scheduler is asked once, and again once the answer has aged.
    ASSERT_TRUE(cupsLibrary().usable()) << cupsLibrary().failure.toStdString();
    const ScopedVariable lpdest("LPDEST", nullptr);
    const ScopedVariable printer("PRINTER", nullptr);
    const std::shared_ptr<PrintSystem> system = cupsPrintSystem(fakeScheduler());
    g_defaultAsks = 0;
    for (int ask = 0; ask < 12; ++ask)
        EXPECT_EQ(system->defaultQueueName(), QStringLiteral("first"));
    EXPECT_EQ(g_defaultAsks, 1);

    g_defaultName = "second";
    QElapsedTimer waited;
    waited.start();
    while (system->defaultQueueName() != QStringLiteral("second") && waited.elapsed() < 10000)
        QThread::msleep(100);
    EXPECT_EQ(system->defaultQueueName(), QStringLiteral("second"));
    EXPECT_GE(waited.elapsed(), 1000) << "the first answer was not kept at all";
    EXPECT_EQ(g_defaultAsks, 2);
}

namespace {

// A scheduler that takes connections and never answers: a socket listening
// on 127.0.0.1 whose connections are never read. CUPS_SERVER names it for
// the threads that first ask while it lives, cupsSetServer() for this one.
class SilentScheduler
{
public:
    SilentScheduler()
        : m_before(qgetenv("CUPS_SERVER")), m_had(qEnvironmentVariableIsSet("CUPS_SERVER")),
          m_socket(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0))
    {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (m_socket < 0 || ::bind(m_socket, reinterpret_cast<sockaddr *>(&address), length) != 0 ||
            ::listen(m_socket, 16) != 0 ||
            ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0)
            return;
        m_server = "127.0.0.1:" + QByteArray::number(ntohs(address.sin_port));
        qputenv("CUPS_SERVER", m_server);
        cupsSetServer(m_server.constData());
    }
    ~SilentScheduler()
    {
        for (const int taken : m_taken)
            ::close(taken);
        if (m_socket >= 0)
            ::close(m_socket);
        if (m_had)
            qputenv("CUPS_SERVER", m_before);
        else
            qunsetenv("CUPS_SERVER");
        cupsSetServer(nullptr);
    }
    SilentScheduler(const SilentScheduler &) = delete;
    SilentScheduler &operator=(const SilentScheduler &) = delete;

    // Its address, as CUPS_SERVER names it; empty when it could not listen.
    QByteArray server() const { return m_server; }
    // Waits (bounded) for a connection and takes it, never to answer it;
    // false when none came.
    bool takeConnection(int timeoutMs)
    {
        pollfd waiting{m_socket, POLLIN, 0};
        if (::poll(&waiting, 1, timeoutMs) != 1)
            return false;
        const int taken = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (taken < 0)
            return false;
        m_taken.push_back(taken);
        return true;
    }
    // How many connections were made to it since the last look.
    int takeConnectionsMade()
    {
        int made = 0;
        while (takeConnection(0))
            ++made;
        return made;
    }

private:
    QByteArray m_before;
    bool m_had;
    int m_socket;
    QByteArray m_server;
    std::vector<int> m_taken;
};

QStringList silenceLines(const tolvane::test::ConsoleCapture &console)
{
    return console.lines().filter(QStringLiteral("The printing system did not answer"));
}

// libcups waits a minute for an answer; a bounded ask ends long before.
constexpr qint64 WellWithinLibcupsWaitMs = 30000;

} // namespace

TEST(CupsLibrary, ASilentSchedulerGivesNoDefaultQueueAndNoQueuesWithinTheBound)
{
    ASSERT_TRUE(cupsLibrary().usable()) << cupsLibrary().failure.toStdString();
    const ScopedVariable lpdest("LPDEST", nullptr);
    const ScopedVariable printer("PRINTER", nullptr);
    SilentScheduler scheduler;
    ASSERT_FALSE(scheduler.server().isEmpty());
    const tolvane::test::ConsoleCapture console;
    const std::shared_ptr<PrintSystem> system = cupsPrintSystem(cupsLibrary());

    QElapsedTimer asked;
    asked.start();
    EXPECT_EQ(system->defaultQueueName(), QString());
    EXPECT_LT(asked.elapsed(), WellWithinLibcupsWaitMs);
    EXPECT_GE(scheduler.takeConnectionsMade(), 1) << "the scheduler was not asked";
    // The asks that follow closely take that answer rather than waiting again.
    EXPECT_EQ(system->defaultQueueName(), QString());
    EXPECT_EQ(scheduler.takeConnectionsMade(), 0);

    QString error;
    asked.restart();
    EXPECT_FALSE(system->queues(&error));
    EXPECT_LT(asked.elapsed(), WellWithinLibcupsWaitMs);
    EXPECT_TRUE(error.startsWith(QStringLiteral("The print queues can't be listed: the printing system did not "
                                                "answer within ")))
        << error.toStdString();

    const QStringList said = silenceLines(console);
    ASSERT_EQ(said.size(), 1) << console.lines().join(u'\n').toStdString();
    EXPECT_TRUE(said.first().contains(QStringLiteral("(CUPS at ") + QString::fromLatin1(scheduler.server()) +
                                      QStringLiteral("): no default printer is named until it answers.")))
        << said.first().toStdString();
}

TEST(CupsLibrary, AnAskOfASilentSchedulerEndsWhenThePrintSystemStopsWaiting)
{
    // As at the program's end: the start's ask is under way on its thread.
    ASSERT_TRUE(cupsLibrary().usable()) << cupsLibrary().failure.toStdString();
    const ScopedVariable lpdest("LPDEST", nullptr);
    const ScopedVariable printer("PRINTER", nullptr);
    SilentScheduler scheduler;
    ASSERT_FALSE(scheduler.server().isEmpty());
    const tolvane::test::ConsoleCapture console;
    // A bound far past the test's deadline: only being told to stop ends
    // the ask in time.
    const std::shared_ptr<PrintSystem> system = cupsPrintSystem(cupsLibrary(), 120000);

    std::atomic<bool> ended{false};
    QString answer = QStringLiteral("not answered");
    std::thread asking([&] {
        answer = system->defaultQueueName();
        ended = true;
    });
    EXPECT_TRUE(scheduler.takeConnection(20000)) << "the scheduler was not asked";
    EXPECT_FALSE(ended.load());
    system->stopWaiting();
    QElapsedTimer waited;
    waited.start();
    while (!ended.load() && !waited.hasExpired(20000))
        QThread::msleep(20);
    EXPECT_TRUE(ended.load()) << "the ask went on after the print system was told to stop waiting";
    asking.join();
    EXPECT_EQ(answer, QString());

    // What is asked afterwards is answered at once, without the scheduler.
    QElapsedTimer asked;
    asked.start();
    EXPECT_EQ(system->defaultQueueName(), QString());
    QString error;
    EXPECT_FALSE(system->queues(&error));
    EXPECT_LT(asked.elapsed(), WellWithinLibcupsWaitMs);
    EXPECT_EQ(error,
              QStringLiteral("The printing system can't be reached: the program stopped waiting for the "
                             "printing system."));
    EXPECT_EQ(scheduler.takeConnectionsMade(), 0);

    const QStringList said = silenceLines(console);
    ASSERT_EQ(said.size(), 1) << console.lines().join(u'\n').toStdString();
    EXPECT_TRUE(said.first().startsWith(QStringLiteral("The printing system did not answer before the program "
                                                       "stopped waiting for it")))
        << said.first().toStdString();
}

TEST(CupsLibrary, ASilentAnswerIsKeptTenBoundsLongAndSaidOnceWhileTheSilenceLasts)
{
    ASSERT_TRUE(cupsLibrary().usable()) << cupsLibrary().failure.toStdString();
    const ScopedVariable lpdest("LPDEST", nullptr);
    const ScopedVariable printer("PRINTER", nullptr);
    const tolvane::test::ConsoleCapture console;
    // A bound of 400 ms: a silence is kept for 4 s, twice an answer's 2 s.
    const std::shared_ptr<PrintSystem> system = cupsPrintSystem(fakeScheduler(), 400);
    g_defaultName = "first";
    g_defaultAsks = 0;
    g_silent = true;
    // Asks the way the window does, every tenth of a second, until the
    // condition holds (at most ten seconds).
    auto askUntil = [&](auto condition) {
        QElapsedTimer waited;
        waited.start();
        QString name = system->defaultQueueName();
        while (!condition(name) && !waited.hasExpired(10000)) {
            QThread::msleep(100);
            name = system->defaultQueueName();
        }
        return name;
    };

    // Started before the silence is heard: the silence is never older than
    // this timer.
    QElapsedTimer sinceSilence;
    sinceSilence.start();
    EXPECT_EQ(system->defaultQueueName(), QString());
    EXPECT_EQ(system->defaultQueueName(), QString());
    EXPECT_EQ(g_defaultAsks, 1);
    EXPECT_EQ(silenceLines(console).size(), 1);
    // Past an answer's two seconds the silence still stands without a new
    // ask: a window refreshing meanwhile does not wait the bound again. (On
    // a loaded machine the sleep can run past the four seconds; the ask is
    // then rightly made again, and only the later steps are checked.)
    QThread::msleep(2300);
    EXPECT_EQ(system->defaultQueueName(), QString());
    if (sinceSilence.elapsed() < 3800) {
        EXPECT_EQ(g_defaultAsks, 1);
    }
    // Asked again once the silence has aged; still silent, it is not said
    // again.
    EXPECT_EQ(askUntil([](const QString &) { return g_defaultAsks == 2; }), QString());
    EXPECT_EQ(g_defaultAsks, 2);
    EXPECT_EQ(silenceLines(console).size(), 1);

    // It answers again: its name shows...
    g_silent = false;
    EXPECT_EQ(askUntil([](const QString &name) { return !name.isEmpty(); }), QStringLiteral("first"));
    // ...and a new silence is said again.
    g_silent = true;
    EXPECT_EQ(askUntil([](const QString &name) { return name.isEmpty(); }), QString());
    g_silent = false;
    const QStringList said = silenceLines(console);
    ASSERT_EQ(said.size(), 2) << console.lines().join(u'\n').toStdString();
    EXPECT_TRUE(said.last().startsWith(QStringLiteral("The printing system did not answer within ")))
        << said.last().toStdString();
}
