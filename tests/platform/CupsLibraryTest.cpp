// CupsLibrary: libcups loaded on first use, and the print system's clean
// failure when it (or a function of it) is missing.
#include "platform/CupsLibrary.h"
#include "platform/PrintSystem.h"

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
