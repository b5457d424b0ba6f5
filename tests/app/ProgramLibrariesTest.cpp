// The application binary loads the libraries that nothing needs before the
// first window (libcurl, libzint, libusb, libudev) when they are first used:
// it links none of them, directly or through another library, so the
// dynamic loader does not map them at start-up.
#include <QProcess>
#include <gtest/gtest.h>

TEST(ProgramLibraries, NoLibraryLoadedOnFirstUseIsMappedAtStart)
{
    QProcess ldd;
    ldd.start(QStringLiteral("ldd"), {QStringLiteral(TOLVANE_BINARY_DIR "/src/app/tolvane")});
    ASSERT_TRUE(ldd.waitForFinished(30000)) << "ldd is needed";
    ASSERT_EQ(ldd.exitCode(), 0) << ldd.readAllStandardError().toStdString();
    const QString mapped = QString::fromLocal8Bit(ldd.readAllStandardOutput());
    ASSERT_TRUE(mapped.contains(QLatin1String("libQt6Core.so"))) << mapped.toStdString();
    for (const char *library : {"libcurl.so", "libzint.so", "libusb-1.0.so", "libudev.so"})
        EXPECT_FALSE(mapped.contains(QLatin1String(library))) << library << " is linked:\n" << mapped.toStdString();
}
