// tolvane-standins: runs the application against the project's own
// stand-in servers (make run).
//
//   tolvane-standins [--run-dir DIR] [--control] [--partner] [--max-jobs N] PROGRAM [ARGUMENTS...]
//   tolvane-standins [--run-dir DIR] [--control] [--partner] [--max-jobs N] --serve
//   tolvane-standins --help
//
// The options come before PROGRAM (or --serve) in any order; --help prints
// the usage and makes nothing.
// --control opens the stand-ins' control road (StandInFaultRoad.h: faults
// on purpose; StandInVendor.h: the demo account); make run asks for it, and
// it is off unless asked for.
// --partner turns the partner label service on in the demo's settings
// ("briskoOneEnabled", make run PARTNER=1); without it the settings turn it
// off, as a fresh install has it.
// --max-jobs N makes the demo's printer small: its scheduler holds at most N
// jobs that have not ended (cupsd's MaxJobs) and refuses more with "Too many
// active jobs", as a busy printer's does after a long batch (walks; 1 to
// 1000).
//
// It starts the stand-ins on loopback ports, writes the application's
// settings that point at them (and name the demo account) into a settings
// folder of its own under DIR (default: "standins-run" in the current
// folder), so that the user's own settings are never touched, prints the
// demo account's number and pass phrase, then starts PROGRAM with
//   XDG_CONFIG_HOME       DIR/config   (the settings written here)
//   TOLVANE_SUPPORT_DIR   DIR/support  (the demo's mailing log and files)
//   TOLVANE_TEST_CA_FILE  the stand-ins' certificate authority
// and ends when PROGRAM ends, with its exit status: the stand-ins stop with
// the application. With --serve it only serves, until it is interrupted.
// The stand-in vendor keeps its accounts (balances, pieces, the numbers it
// gave) in DIR/vendor-accounts.json from run to run (StandInVendor.h).
#include "StandInPrinter.h"
#include "StandInServers.h"
#include "StandInVendor.h"
#include "StandInWebStore.h"

#include "platform/UserDefaults.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDir>
#include <QProcess>
#include <QSocketNotifier>
#include <QTextStream>

#include <csignal>
#include <optional>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace {

int g_signalPipe[2] = {-1, -1};

// The signals that end the program and then the stand-ins.
constexpr int kInterrupts[] = {SIGINT, SIGTERM, SIGHUP};

void onSignal(int signal)
{
    const char byte = char(signal);
    [[maybe_unused]] const ssize_t written = ::write(g_signalPipe[1], &byte, 1);
}

const char *const kUsage =
    "usage: tolvane-standins [--run-dir DIR] [--control] [--partner] [--max-jobs N] PROGRAM [ARGUMENTS...]\n"
    "       tolvane-standins [--run-dir DIR] [--control] [--partner] [--max-jobs N] --serve\n"
    "       tolvane-standins --help\n"
    "Starts the stand-in vendor's servers on loopback ports and PROGRAM pointed at them (with --serve, only the\n"
    "servers, until interrupted). DIR (default: standins-run in the current folder) keeps the settings, the demo's\n"
    "files and the vendor's accounts. --control opens the control road (docs/standins.md). --partner turns the\n"
    "partner label service on in the demo's settings (off without it). --max-jobs N lets the demo's printer hold\n"
    "at most N unfinished jobs (1 to 1000), refusing more as a full queue does.\n";

int usage()
{
    QTextStream(stderr) << kUsage;
    return 2;
}

// The options before PROGRAM (or --serve), in any order.
struct Options {
    QString runDir;
    bool control = false;
    bool serve = false;
    bool partner = false;
    bool help = false;
    // The demo printer's limit of unfinished jobs (0: the scheduler's own).
    int maxJobs = 0;
    QStringList program;
};

std::optional<Options> readOptions(QStringList arguments)
{
    Options options;
    while (!arguments.isEmpty() && arguments.first().startsWith(QLatin1String("--"))) {
        const QString option = arguments.takeFirst();
        if (option == QLatin1String("--help")) {
            options.help = true;
            return options;
        }
        if (option == QLatin1String("--run-dir")) {
            if (arguments.isEmpty() || !options.runDir.isNull())
                return std::nullopt;
            options.runDir = QDir(arguments.takeFirst()).absolutePath();
        } else if (option == QLatin1String("--control") && !options.control) {
            options.control = true;
        } else if (option == QLatin1String("--serve") && !options.serve) {
            options.serve = true;
        } else if (option == QLatin1String("--partner") && !options.partner) {
            options.partner = true;
        } else if (option == QLatin1String("--max-jobs") && options.maxJobs == 0) {
            bool ok = false;
            options.maxJobs = arguments.isEmpty() ? 0 : arguments.takeFirst().toInt(&ok);
            if (!ok || options.maxJobs < 1 || options.maxJobs > 1000)
                return std::nullopt;
        } else {
            return std::nullopt;
        }
    }
    // --serve starts no program; without it a program is needed.
    if (options.serve != arguments.isEmpty())
        return std::nullopt;
    options.program = arguments;
    if (options.runDir.isNull())
        options.runDir = QDir::current().filePath(QStringLiteral("standins-run"));
    return options;
}

} // namespace

int main(int argc, char **argv)
{
    // The label server draws its customs forms with fonts, which need a
    // graphical application; it shows no window, so it takes the offscreen
    // platform, whatever display the program it starts is given.
    std::vector<char *> guiArguments(argv, argv + argc);
    char platformOption[] = "-platform";
    char platformName[] = "offscreen";
    guiArguments.insert(guiArguments.begin() + 1, {platformOption, platformName});
    int guiArgumentCount = int(guiArguments.size());
    guiArguments.push_back(nullptr);
    QGuiApplication app(guiArgumentCount, guiArguments.data());
    const std::optional<Options> given = readOptions(QCoreApplication::arguments().mid(1));
    if (!given)
        return usage();
    if (given->help) {
        QTextStream(stdout) << kUsage;
        return 0;
    }
    const QString runDir = given->runDir;
    const bool serveOnly = given->serve;
    const QStringList arguments = given->program;
    StandInServers::Options options;
    options.controlRoad = given->control;
    options.partnerLabelService = given->partner;

    QTextStream out(stdout);
    StandInWebStore webStore(StandInServers::demoAccountNumber().toLatin1(), options.controlRoad);
    options.webStoreFault = [&webStore](const QByteArray &operation, int httpStatus, const QByteArray &location) {
        webStore.failNext(operation, httpStatus, location);
    };
    StandInServers servers(options);
    if (!servers.isReady() || !webStore.isListening()) {
        QTextStream(stderr) << "tolvane-standins: the stand-in servers did not start: " << servers.errorString()
                            << "\n";
        return 1;
    }

    // The settings of the demo, in a folder of its own.
    const QString configDir = QDir(runDir).filePath(QStringLiteral("config"));
    const QString supportDir = QDir(runDir).filePath(QStringLiteral("support"));
    QDir().mkpath(QDir(configDir).filePath(QStringLiteral("Tolvane")));
    QDir().mkpath(supportDir);
    // The vendor keeps its accounts in the run folder, so that what it
    // charged in one run is there at the next (a fresh folder starts with
    // the demo account as given).
    const QString vendorFile = QDir(runDir).filePath(QStringLiteral("vendor-accounts.json"));
    const QString vendorNote = servers.vendor().keepStateIn(vendorFile);
    if (!vendorNote.isEmpty())
        QTextStream(stderr) << "tolvane-standins: " << vendorNote << "\n";
    {
        UserDefaults settings(QDir(configDir).filePath(QStringLiteral("Tolvane/Tolvane.ini")));
        QVariantMap values = servers.settings();
        values.insert(webStore.settings());
        for (auto it = values.cbegin(); it != values.cend(); ++it)
            settings.setObject(it.value(), it.key());
        if (!settings.synchronize()) {
            QTextStream(stderr) << "tolvane-standins: could not write the settings in " << configDir << "\n";
            return 1;
        }
    }

    out << "Stand-in servers of the Tolvane demo (loopback only):\n";
    for (const QString &line : servers.description())
        out << "  " << line << "\n";
    out << "  " << webStore.description() << "\n";
    out << "Demo postage account: " << StandInServers::demoAccountNumber() << ", pass phrase \""
        << StandInServers::demoPassPhrase() << "\"\n"
        << "Settings and files of the demo: " << runDir << "\n"
        << "The vendor's accounts, kept from run to run: " << vendorFile << "\n"
        << "Certificate authority of the stand-ins: " << servers.certificateAuthorityFile() << "\n";
    if (options.controlRoad)
        out << "Control road (tests): " << servers.frontBaseUrl() << "/standins/control/fault to make a service "
            << "fail on purpose, " << servers.frontBaseUrl() << "/standins/control/account for the demo account "
            << "(docs/standins.md). For example, to charge the next purchase or piece and lose its reply:\n"
            << "  curl --cacert " << servers.certificateAuthorityFile() << " -X POST '" << servers.frontBaseUrl()
            << "/standins/control/fault?service=postage&fault=lost-drop'\n";

    // The demo's printer: a private CUPS scheduler whose default queue writes
    // the PDF of every job into the run folder.
    StandInPrinter printer;
    printer.setMaxJobs(given->maxJobs);
    const QString pdfFolder = QDir(runDir).filePath(QStringLiteral("pdf"));
    QString printerError;
    const bool printing = printer.start(pdfFolder, &printerError);
    if (printing)
        out << "Printer \"" << StandInPrinter::queueName()
            << "\" (the default of a private CUPS scheduler, CUPS_SERVER=" << printer.serverSocket()
            << ") writes PDF files into " << pdfFolder << "\n";
    else
        out << "No printer for the demo: " << printerError << "\n";
    out.flush();

    // Interrupts end the program (and so the stand-ins) in order.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, g_signalPipe) != 0)
        return 1;
    QSocketNotifier interrupts(g_signalPipe[0], QSocketNotifier::Read);
    for (int signal : kInterrupts)
        std::signal(signal, onSignal);

    QProcess program;
    QObject::connect(&interrupts, &QSocketNotifier::activated, &app, [&program, serveOnly] {
        char byte = 0;
        [[maybe_unused]] const ssize_t got = ::read(g_signalPipe[0], &byte, 1);
        if (serveOnly || program.state() == QProcess::NotRunning) {
            QCoreApplication::exit(128 + byte);
            return;
        }
        program.terminate();
    });
    if (serveOnly) {
        out << "Serving until interrupted (Ctrl+C).\n";
        out.flush();
        return app.exec();
    }

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), configDir);
    environment.insert(QStringLiteral("TOLVANE_SUPPORT_DIR"), supportDir);
    environment.insert(QStringLiteral("TOLVANE_TEST_CA_FILE"), servers.certificateAuthorityFile());
    if (printing)
        environment.insert(QStringLiteral("CUPS_SERVER"), printer.serverSocket());
    program.setProcessEnvironment(environment);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.setInputChannelMode(QProcess::ForwardedInputChannel);
    QObject::connect(&program, &QProcess::finished, &app, [](int exitCode, QProcess::ExitStatus status) {
        QCoreApplication::exit(status == QProcess::NormalExit ? exitCode : 1);
    });
    QObject::connect(&program, &QProcess::errorOccurred, &app, [&program](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            QTextStream(stderr) << "tolvane-standins: could not start " << program.program() << ": "
                                << program.errorString() << "\n";
            QCoreApplication::exit(1);
        }
    });
    // An interrupt that comes while the program is being started is held
    // until it has started: it would otherwise run this process's handler
    // in the child before its exec (which shares this process's memory
    // there, and crashed it), and never reach the program. The child lets
    // it through once the handlers are the default ones again: it then ends
    // before its exec, or reaches the program.
    sigset_t interruptSignals;
    sigemptyset(&interruptSignals);
    for (int signal : kInterrupts)
        sigaddset(&interruptSignals, signal);
    sigset_t before;
    ::sigprocmask(SIG_BLOCK, &interruptSignals, &before);
    program.setChildProcessModifier([interruptSignals] {
        for (int signal : kInterrupts)
            ::signal(signal, SIG_DFL);
        ::sigprocmask(SIG_UNBLOCK, &interruptSignals, nullptr);
    });
    program.start(arguments[0], arguments.mid(1));
    ::sigprocmask(SIG_SETMASK, &before, nullptr);
    const int status = app.exec();
    if (program.state() != QProcess::NotRunning) {
        program.terminate();
        if (!program.waitForFinished(5000))
            program.kill();
        program.waitForFinished(1000);
    }
    out << "The stand-in servers stop.\n";
    return status;
}
