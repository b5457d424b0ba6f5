// CupsLibrary: libcups loaded on first use, the print system's clean
// failure when it (or a function of it) is missing, and the default queue
// asked once for asks that follow closely.
#include "platform/CupsLibrary.h"
#include "platform/PrintSystem.h"

#include <QElapsedTimer>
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

http_t *fakeConnect(const char *, int, http_addrlist_t *, int, http_encryption_t, int, int, int *)
{
    return reinterpret_cast<http_t *>(&g_connection);
}
void fakeClose(http_t *) {}
const char *fakeGetDefault(http_t *)
{
    ++g_defaultAsks;
    return g_defaultName;
}

} // namespace

TEST(CupsLibrary, TheDefaultQueueIsAskedOnceForTheAsksThatFollowClosely)
{
    // The window's refreshes ask for the default queue many times in a row;
    // the scheduler is asked once, and again once the answer has aged.
    CupsLibrary cups = cupsLibrary();
    ASSERT_TRUE(cups.usable()) << cups.failure.toStdString();
    cups.httpConnect2 = &fakeConnect;
    cups.httpClose = &fakeClose;
    cups.cupsGetDefault2 = &fakeGetDefault;
    const std::shared_ptr<PrintSystem> system = cupsPrintSystem(cups);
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
