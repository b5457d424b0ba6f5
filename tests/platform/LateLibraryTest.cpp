// Libraries loaded on first use: LateLibrary's table filling and its
// failures, and the tables of libzint and libusb, which must resolve
// completely where the libraries are installed (the program does not link
// them, so nothing else would tell a missing function before a user needs
// it).
#include "platform/LateLibrary.h"
#include "platform/PDF417.h"
#include "platform/UsbTransport.h"

#include <gtest/gtest.h>

TEST(LateLibrary, ResolvedFunctionsOfAnInstalledLibraryAreCallable)
{
    LateLibrary library(QStringLiteral("m"), QStringLiteral("6"));
    double (*cosine)(double) = nullptr;
    double (*squareRoot)(double) = nullptr;
    library.resolve(cosine, "cos");
    library.resolve(squareRoot, "sqrt");
    EXPECT_EQ(library.failure(), QString());
    ASSERT_NE(cosine, nullptr);
    ASSERT_NE(squareRoot, nullptr);
    EXPECT_EQ(cosine(0.0), 1.0);
    EXPECT_EQ(squareRoot(6.25), 2.5);
}

TEST(LateLibrary, AMissingLibraryOrFunctionIsAFailureNamingIt)
{
    struct Case {
        const char *name;
        const char *version;
        const char *function;
        const char *named; // in the failure
    };
    const Case cases[] = {
        {"tolvane-no-such-library", "1", "cos", "tolvane-no-such-library"},
        {"m", "6", "tolvane_no_such_function", "tolvane_no_such_function"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.named);
        LateLibrary library(QLatin1String(c.name), QLatin1String(c.version));
        double (*function)(double) = reinterpret_cast<double (*)(double)>(1);
        library.resolve(function, c.function);
        EXPECT_EQ(function, nullptr);
        EXPECT_TRUE(library.failure().contains(QLatin1String(c.named))) << library.failure().toStdString();
        // The first failure stays, whatever is resolved after it.
        const QString first = library.failure();
        double (*cosine)(double) = nullptr;
        library.resolve(cosine, "cos");
        EXPECT_EQ(library.failure(), first);
    }
}

TEST(LateLibrary, ZintAndLibusbTablesResolveCompletely)
{
    EXPECT_EQ(pdf417LibraryFailure(), QString());
    EXPECT_EQ(libusbFailure(), QString());
}
