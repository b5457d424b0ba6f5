// CupsLibrary: libcups loaded on first use, the print system's clean
// failure when it (or a function of it) is missing, and the default queue
// (the environment's, else the scheduler's, asked for its name alone) asked
// once for asks that follow closely.
#include "platform/CupsLibrary.h"
#include "platform/PrintSystem.h"

#include <QElapsedTimer>
#include <QStringList>
#include <QThread>

#include <gtest/gtest.h>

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

http_t *fakeConnect(const char *, int, http_addrlist_t *, int, http_encryption_t, int, int, int *)
{
    return reinterpret_cast<http_t *>(&g_connection);
}
void fakeClose(http_t *) {}
// The scheduler: its default queue (and, to be read past, another
// attribute of it before the name) for CUPS-Get-Default; the request is
// freed as libcups frees it.
ipp_t *fakeDoRequest(http_t *, ipp_t *request, const char *)
{
    ++g_defaultAsks;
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
