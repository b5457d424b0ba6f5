// tolvane-standins' command line, run as make run and a user run it: --help
// prints the usage and makes nothing; a wrong command line is refused with
// the usage and makes nothing; --serve takes --run-dir wherever it stands.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>

namespace {

const QString kStandIns = QStringLiteral(TOLVANE_BINARY_DIR "/tools/tolvane-standins");

struct Finished {
    int status = -1;
    QString out;
    QString err;
};

Finished runIn(const QString &folder, const QStringList &arguments)
{
    QProcess process;
    process.setWorkingDirectory(folder);
    process.start(kStandIns, arguments);
    Finished run;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromLocal8Bit(process.readAllStandardOutput());
    run.err = QString::fromLocal8Bit(process.readAllStandardError());
    return run;
}

TEST(StandInCommandLineTest, HelpAndWrongCommandLinesMakeNothing)
{
    const struct {
        const char *name;
        QStringList arguments;
        int status;
        bool usageOnStdout;
    } cases[] = {
        {"help", {QStringLiteral("--help")}, 0, true},
        {"help after an option", {QStringLiteral("--control"), QStringLiteral("--help")}, 0, true},
        {"nothing", {}, 2, false},
        {"an unknown option", {QStringLiteral("--bogus")}, 2, false},
        {"a run folder not named", {QStringLiteral("--run-dir")}, 2, false},
        {"a program after --serve", {QStringLiteral("--serve"), QStringLiteral("/bin/true")}, 2, false},
        {"two run folders",
         {QStringLiteral("--run-dir"), QStringLiteral("a"), QStringLiteral("--run-dir"), QStringLiteral("b"),
          QStringLiteral("--serve")},
         2,
         false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir folder;
        ASSERT_TRUE(folder.isValid());
        const Finished run = runIn(folder.path(), c.arguments);
        EXPECT_EQ(run.status, c.status) << run.err.toStdString();
        EXPECT_TRUE((c.usageOnStdout ? run.out : run.err).contains(QStringLiteral("usage: tolvane-standins")))
            << run.out.toStdString() << run.err.toStdString();
        EXPECT_TRUE(QDir(folder.path()).isEmpty()) << "nothing is made in the current folder";
    }
}

TEST(StandInCommandLineTest, ServeKeepsItsFilesInTheRunFolderGivenWhereverItStands)
{
    const QList<QStringList> orders{
        {QStringLiteral("--serve"), QStringLiteral("--run-dir"), QStringLiteral("RUN")},
        {QStringLiteral("--control"), QStringLiteral("--serve"), QStringLiteral("--run-dir"), QStringLiteral("RUN")},
        {QStringLiteral("--run-dir"), QStringLiteral("RUN"), QStringLiteral("--control"), QStringLiteral("--serve")},
    };
    for (QStringList arguments : orders) {
        SCOPED_TRACE(arguments.join(u' ').toStdString());
        QTemporaryDir current;
        QTemporaryDir elsewhere;
        ASSERT_TRUE(current.isValid() && elsewhere.isValid());
        const QString runDir = elsewhere.filePath(QStringLiteral("run"));
        arguments.replace(arguments.indexOf(QStringLiteral("RUN")), runDir);

        QProcess process;
        process.setWorkingDirectory(current.path());
        process.start(kStandIns, arguments);
        QByteArray banner;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!banner.contains("Serving until interrupted") && std::chrono::steady_clock::now() < end &&
               process.state() != QProcess::NotRunning) {
            process.waitForReadyRead(1000);
            banner += process.readAllStandardOutput();
        }
        ASSERT_TRUE(banner.contains("Serving until interrupted")) << banner.toStdString();
        EXPECT_TRUE(banner.contains(runDir.toLocal8Bit())) << banner.toStdString();
        EXPECT_TRUE(QFile::exists(runDir + QStringLiteral("/config/Tolvane/Tolvane.ini")));
        EXPECT_TRUE(QFile::exists(runDir + QStringLiteral("/vendor-accounts.json")));
        EXPECT_TRUE(QDir(current.path()).isEmpty()) << "nothing is made in the current folder";
        process.terminate();
        EXPECT_TRUE(process.waitForFinished(30000));
    }
}

} // namespace
