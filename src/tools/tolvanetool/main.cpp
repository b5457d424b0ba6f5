// tolvanetool: hands a Glimra XML document to the running Tolvane for Mac.
//
//   tolvanetool            reads a document from standard input (until its
//                          closing "</Glimra>" or the end of the input),
//                          hands it to the program ("processXML:") and prints
//                          the reply as it came, without a line break added;
//   tolvanetool -f FILE    hands the file to the program
//                          ("processXMLFileAtURL:"), which reads it when
//                          the request reaches it; nothing is printed,
//                          unless the document stopped before its end (a
//                          stop of the program, a reply that outgrew its
//                          road): then its reply, which answers the
//                          packages carried out and names those that were
//                          not, is printed as from standard input, and
//                          standard error says that it stopped;
//   tolvanetool -h         prints the usage and ends (nothing is started);
//   tolvanetool -t NUMBER  diagnostic, not in the usage: writes "sleeping",
//                          waits ten seconds, then writes the USPS tracking
//                          response for the number ("trackResponseForID:"),
//                          both to standard error.
// The option may stand anywhere; the file or number is always the second
// argument. Any other combination connects and does nothing.
//
// Connecting takes at least a second: the tool waits one second after every
// try, the one that reaches the program included, as it always has.
//
// The program is reached over its single-instance socket with the frames of
// platform/RemoteRequests.h: a request is two length-prefixed fields (method,
// UTF-8 argument), the answer two more (status "OK" or "Error", text).
// Whether a copy runs is asked of its lock (SingleInstance.h), never of a
// connection: a busy copy's listen backlog can be full, and a connection
// that fails then means "busy", not "gone". While the lock is held the tool
// tries again every second, for as long as it would wait for a reply (30
// minutes). Only when the lock is free does it start "tolvane" (the one
// beside the tool, else from PATH, its standard streams on /dev/null), once,
// and wait up to 60 seconds for it. A copy that holds only the data lock
// (SingleInstance::isRunningOnData: it runs on this data from another
// session or computer, and has no socket in this session) cannot be
// reached from here, and a copy started here would be refused: the tool
// says so at once and starts nothing. So it does when the data lock cannot
// be taken at all (SingleInstance::dataLock: the folder cannot be made, or
// its file system takes no lock): a copy started here would not run.
// A copy that is still starting answers "The application is not ready.";
// that counts as not reached, and the request is sent again after a second,
// within the same 60 tries.
//
// Replies: the program answers up to 1 GiB (kRemoteAnswerLimit), all of
// which the tool takes. A document whose reply could be longer (an
// ordinary package is reckoned at about 9 KB: some 119,000 of them, more
// than a document of 16 MiB holds) is refused by the program before
// anything of it is carried out: from standard input its reply document holds the reason
// (exit status 0, as for every document the program answers), with -f the
// reason is an "Error" answer.
//
// Exit status: 0 after the usage and after a run whose request the program
// carried out ("OK"), a document that stopped before its end included (its
// reply says what was done: sending it all again would buy those pieces
// twice); 255 when the program cannot be found, started (it runs on this
// data in another session, or cannot lock the data) or reached, the file
// cannot be read, the document is longer than the program takes in one
// request (16 MiB: documentTooLargeReason(), and nothing is sent), or the
// program answers "Error" or nothing.
// An "Error" answer's text goes to standard error and nothing to standard
// output, in every mode.
#include "DocumentInput.h"
#include "platform/LocalSocketClient.h"
#include "platform/Paths.h"
#include "platform/RemoteRequests.h"
#include "platform/SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTextStream>
#include <QStringDecoder>
#include <QThread>
#include <QUrl>

#include <unistd.h>

namespace {

constexpr int kFailure = 255;
constexpr int kConnectTries = 60;
constexpr int kTrackingPauseSeconds = 10;
// A document may be printed before the reply comes.
constexpr int kReplyTimeoutMilliseconds = 30 * 60 * 1000;

void printUsage()
{
    QTextStream out(stdout);
    out << "tolvanetool 1.1.2 - " TOLVANETOOL_PRODUCT_HOST "\n"
        << "Usage: tolvanetool [-f]\n"
        << "\t-f <file> path to XML file\n";
}

void printError(const QString &text) { QTextStream(stderr) << text << "\n"; }

bool isNotReady(const RemoteFrame &answer)
{
    return answer.method == RemoteAnswerError && answer.argument == RemoteAnswerNotReadyText;
}

bool answers(const QString &socketPath)
{
    if (socketPath.isEmpty() || !QFileInfo::exists(socketPath))
        return false;
    LocalSocketClient socket;
    return socket.connectTo(socketPath, 1000);
}

// Starts the program: the "tolvane" beside the tool (the one installed with
// it), else the one on PATH. Its standard streams are not the tool's: what
// it writes (its banner, its console) stays out of the reply the tool
// prints and out of the tool's error stream, and a pipe that reads the tool
// ends when the tool does, not when the program quits.
bool launchProgram()
{
    QString program =
        QStandardPaths::findExecutable(QStringLiteral("tolvane"), {QCoreApplication::applicationDirPath()});
    if (program.isEmpty())
        program = QStandardPaths::findExecutable(QStringLiteral("tolvane"));
    if (program.isEmpty())
        return false;
    QProcess process;
    process.setProgram(program);
    process.setStandardInputFile(QProcess::nullDevice());
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setStandardErrorFile(QProcess::nullDevice());
    return process.startDetached();
}

// Whether the tool may go on trying to reach the program: a copy holds the
// lock (busy, however long, within the reply's time limit), or the copy the
// tool started has tries left.
class Reaching
{
public:
    // Answers false (with the message written) when the program is not
    // running and cannot be started.
    bool startIfNeeded()
    {
        if (m_launched || SingleInstance::isRunning(QVSingleInstanceName))
            return true;
        if (QString where; runsOnlyOnThisData(&where)) {
            printError(QStringLiteral("Tolvane for Mac is already running on this data (%1), %2, and cannot be "
                                      "reached from here: send the document from that session, or quit that copy "
                                      "first.")
                           .arg(QDir::toNativeSeparators(applicationSupportDirectory()),
                                where.isEmpty() ? QStringLiteral("in another session or on another computer") : where));
            return false;
        }
        // A copy started here could not lock the data either, and would
        // only say so in an alert.
        QString error;
        if (SingleInstance::dataLock(&error) == SingleInstance::DataLock::Unusable) {
            printError(QStringLiteral("Tolvane for Mac cannot run on this data. %1: %2. To run on other data, "
                                      "set TOLVANE_SUPPORT_DIR to another folder.")
                           .arg(error, QDir::toNativeSeparators(SingleInstance::dataFolder())));
            return false;
        }
        if (!launchProgram()) {
            printError(QStringLiteral("Couldn't find Tolvane for Mac."));
            return false;
        }
        m_launched = true;
        return true;
    }
    // After a try that did not reach the program, or that a copy still
    // starting answered (`notReady`): true to try again a second later.
    bool tryAgain(bool notReady = false)
    {
        ++m_tries;
        if (m_clock.elapsed() >= kReplyTimeoutMilliseconds)
            return false;
        if (notReady)
            return m_tries < kConnectTries;
        if (SingleInstance::isRunning(QVSingleInstanceName))
            return true; // busy: it runs and will take the request
        if (!m_launched)
            return startIfNeeded() && m_tries < kConnectTries;
        return m_tries < kConnectTries;
    }

private:
    // Whether a copy holds the data lock and not the socket's lock of this
    // session. A copy that starts takes the data lock a moment before the
    // socket's, so the answer is the one that still holds a little later.
    // `where`: where that copy runs, when its lock file names it.
    static bool runsOnlyOnThisData(QString *where)
    {
        for (int check = 0; check < 10; ++check) {
            if (SingleInstance::isRunning(QVSingleInstanceName) ||
                SingleInstance::dataLock(nullptr, where) != SingleInstance::DataLock::Held)
                return false;
            QThread::msleep(100);
        }
        return true;
    }

    bool m_launched = false;
    int m_tries = 0;
    QElapsedTimer m_clock = [] {
        QElapsedTimer clock;
        clock.start();
        return clock;
    }();
};

QString standardizedPath(const QString &given)
{
    QString path = given;
    if (path == QLatin1String("~") || path.startsWith(QLatin1String("~/")))
        path = QDir::homePath() + path.mid(1);
    if (QDir::isRelativePath(path))
        path = QDir::current().filePath(path);
    return QDir::cleanPath(path);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // The program's names: its support folder, where the lock of its data
    // lies, is found under them.
    QCoreApplication::setOrganizationName(QStringLiteral("Tolvane"));
    QCoreApplication::setApplicationName(QStringLiteral("Tolvane"));
    const QStringList arguments = app.arguments();

    if (arguments.contains(QStringLiteral("-h"))) {
        printUsage();
        return 0;
    }

    // Find the program, starting it when no copy runs, then connect.
    const QString socketPath = SingleInstance(QVSingleInstanceName).socketPath();
    Reaching reaching;
    if (!reaching.startIfNeeded())
        return kFailure;
    for (;;) {
        const bool reached = answers(socketPath);
        QThread::sleep(1);
        if (reached)
            break;
        if (!reaching.tryAgain()) {
            printError(QStringLiteral("Couldn't talk to Tolvane."));
            return kFailure;
        }
    }

    std::optional<RemoteFrame> request;
    const bool fromStandardInput = arguments.size() == 1;
    if (fromStandardInput) {
        const DocumentInput input = readDocument(STDIN_FILENO, kRemoteArgumentLimit);
        if (input.tooLarge) {
            printError(documentTooLargeReason());
            return kFailure;
        }
        // Bytes that are not UTF-8 would reach the program as replacement
        // characters and be carried out as another document: refused here,
        // as the program refuses them in a file.
        QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString text = decoder.decode(input.document);
        if (decoder.hasError()) {
            printError(QStringLiteral("tolvanetool: the document is not valid UTF-8 text"));
            return kFailure;
        }
        request = RemoteFrame{QStringLiteral("processXML:"), text};
    } else if (arguments.size() > 2 && arguments.contains(QStringLiteral("-f"))) {
        const QString path = standardizedPath(arguments.at(2));
        const QFileInfo file(path);
        if (!file.isFile() || !file.isReadable()) {
            printError(QStringLiteral("Invalid file for reading: %1").arg(path));
            return kFailure;
        }
        if (file.size() > qint64(kRemoteArgumentLimit)) {
            printError(documentTooLargeReason());
            return kFailure;
        }
        request = RemoteFrame{QStringLiteral("processXMLFileAtURL:"), QUrl::fromLocalFile(path).toString()};
    } else if (arguments.size() > 2 && arguments.contains(QStringLiteral("-t"))) {
        printError(QStringLiteral("sleeping"));
        QThread::sleep(kTrackingPauseSeconds);
        request = RemoteFrame{QStringLiteral("trackResponseForID:"), arguments.at(2)};
    }
    if (!request)
        return 0;

    // A copy that is not ready yet has carried nothing out, nor has one
    // whose backlog was full when the request came: ask again while tries
    // are left.
    std::optional<RemoteFrame> answer;
    for (;;) {
        QString error;
        bool connected = false;
        answer = sendRemoteRequest(socketPath, *request, kReplyTimeoutMilliseconds, &error, &connected);
        if (!answer && connected) {
            printError(QStringLiteral("Couldn't talk to Tolvane. %1").arg(error));
            return kFailure;
        }
        if (answer && !isNotReady(*answer))
            break;
        if (!reaching.tryAgain(answer.has_value())) {
            printError(answer ? QStringLiteral("Couldn't talk to Tolvane.")
                              : QStringLiteral("Couldn't talk to Tolvane. %1").arg(error));
            return kFailure;
        }
        QThread::sleep(1);
    }
    if (answer->method != RemoteAnswerOK) {
        if (!answer->argument.isEmpty())
            printError(answer->argument);
        return kFailure;
    }
    if (fromStandardInput) {
        QTextStream out(stdout);
        out << answer->argument;
    } else if (request->method == QLatin1String("processXMLFileAtURL:") && !answer->argument.isEmpty()) {
        // The program answers a file's reply only when the document stopped
        // before its end.
        QTextStream(stdout) << answer->argument;
        printError(QStringLiteral("The document stopped before its end: its reply above answers the packages "
                                  "carried out and names those that were not. Send only those again."));
    } else if (request->method == QLatin1String("trackResponseForID:")) {
        printError(answer->argument);
    }
    return 0;
}
