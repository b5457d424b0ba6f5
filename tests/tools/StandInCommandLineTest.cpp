// tolvane-standins' command line, run as make run and a user run it: --help
// prints the usage and makes nothing; a wrong command line is refused with
// the usage and makes nothing; --serve takes --run-dir wherever it stands; a
// job that the program hands to the demo's printer just before it ends is
// printed all the same; interrupted while the program starts, the stand-ins
// end in order and leave no program behind.
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <thread>

#include <unistd.h>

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
        {"help after a printer limit",
         {QStringLiteral("--max-jobs"), QStringLiteral("2"), QStringLiteral("--help")},
         0,
         true},
        {"a printer limit of no jobs",
         {QStringLiteral("--max-jobs"), QStringLiteral("0"), QStringLiteral("--serve")},
         2,
         false},
        {"a printer limit not named", {QStringLiteral("--max-jobs")}, 2, false},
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

// The program the stand-ins run hands a job to the demo's printer and ends
// at once (as the program does when it is quit while the vendor holds a
// piece's reply: the piece prints, then the program ends): the job is
// printed into the run folder before the stand-ins stop, as a printer's
// queue goes on printing once the program is gone.
TEST(StandInCommandLineTest, AJobHandedOverJustBeforeTheProgramEndsIsPrinted)
{
    if (!QFile::exists(QStringLiteral("/usr/sbin/cupsd")) || !QFile::exists(QStringLiteral("/usr/bin/lp")))
        GTEST_SKIP() << "cupsd or lp is not installed";
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray pdf = "%PDF-1.4\n1 0 obj <</Type /Catalog /Pages 2 0 R>> endobj\n"
                           "2 0 obj <</Type /Pages /Kids [3 0 R] /Count 1>> endobj\n"
                           "3 0 obj <</Type /Page /Parent 2 0 R /MediaBox [0 0 612 792]>> endobj\n"
                           "trailer <</Root 1 0 R>>\n%%EOF\n";
    const QString document = folder.filePath(QStringLiteral("piece.pdf"));
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly) && file.write(pdf) == pdf.size());
    file.close();
    const QString runDir = folder.filePath(QStringLiteral("run"));
    const Finished run = runIn(folder.path(),
                               {QStringLiteral("--run-dir"), runDir, QStringLiteral("/usr/bin/lp"),
                                QStringLiteral("-d"), QStringLiteral("Tolvane_PDF"), document});
    ASSERT_EQ(run.status, 0) << run.out.toStdString() << run.err.toStdString();
    if (run.out.contains(QStringLiteral("No printer for the demo")))
        GTEST_SKIP() << "the stand-ins run no printer here: " << run.out.toStdString();
    QFile printed(runDir + QStringLiteral("/pdf/job-1.pdf"));
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly)) << "the job was not printed: " << run.out.toStdString();
    EXPECT_EQ(printed.readAll(), pdf);
}

// The stand-ins and the program they start, interrupted while the program is
// being started (as a walk that starts them again at once does, or Ctrl+C in
// make run): the stand-ins end in order, never by a crash, and leave no
// program behind. An interrupt that came in the child before its exec ran
// the stand-ins' handler there, which crashed them and left the program
// running, never told to stop.
TEST(StandInCommandLineTest, AnInterruptWhileTheProgramStartsEndsItAndTheStandIns)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString pidFile = folder.filePath(QStringLiteral("program.pid"));
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        QFile::remove(pidFile);
        QProcess standIns;
        // A group of their own, which the interrupts are sent to.
        standIns.setChildProcessModifier([] { ::setsid(); });
        standIns.setProcessChannelMode(QProcess::MergedChannels);
        standIns.start(kStandIns,
                       {QStringLiteral("--run-dir"), folder.filePath(QStringLiteral("run")), QStringLiteral("/bin/sh"),
                        QStringLiteral("-c"), QStringLiteral("echo $$ > '%1'; exec sleep 120").arg(pidFile)});
        ASSERT_TRUE(standIns.waitForStarted(30000));
        QByteArray banner;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        // The program is started right after the printer's line.
        while (!banner.contains("Printer \"") && !banner.contains("No printer for the demo") &&
               std::chrono::steady_clock::now() < end && standIns.state() != QProcess::NotRunning) {
            standIns.waitForReadyRead(100);
            banner += standIns.readAll();
        }
        ASSERT_TRUE(banner.contains("Printer \"") || banner.contains("No printer for the demo"))
            << banner.toStdString();
        // Interrupts one after another across the program's start.
        const pid_t group = pid_t(standIns.processId());
        for (int sent = 0; sent < 200 && ::kill(-group, SIGTERM) == 0; ++sent)
            std::this_thread::sleep_for(std::chrono::microseconds(100 + round * 50));
        ASSERT_TRUE(standIns.waitForFinished(30000));
        // An interrupt that comes before their handler is in place (before
        // the program is started) ends them as it ends any process.
        if (standIns.exitStatus() == QProcess::CrashExit) {
            EXPECT_EQ(standIns.exitCode(), SIGTERM) << "the stand-ins crashed";
        }
        QFile written(pidFile);
        // The shell may have been ended before it wrote its number.
        const QByteArray number = written.open(QIODevice::ReadOnly) ? written.readAll().trimmed() : QByteArray();
        if (!number.isEmpty()) {
            const pid_t program = pid_t(number.toInt());
            ASSERT_GT(program, 0);
            QFile stat(QStringLiteral("/proc/%1/stat").arg(program));
            const bool alive = stat.open(QIODevice::ReadOnly) && !stat.readAll().contains(") Z ");
            EXPECT_FALSE(alive) << "the program runs on after the stand-ins ended";
            if (alive)
                ::kill(program, SIGKILL);
        }
    }
}

} // namespace
