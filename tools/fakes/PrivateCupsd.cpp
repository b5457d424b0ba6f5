/*
 * Runs a private CUPS scheduler for tests, together with a loopback listener that acts as its
 * printer. LoopbackPrinter binds a free port on 127.0.0.1. On its own thread it reads each
 * accepted connection until the peer closes, then stores the bytes under a mutex for received()
 * and waitForJobs(). PrivateCupsd writes cupsd.conf and cups-files.conf into its temporary folder
 * and starts cupsd in the foreground. It points CUPS_SERVER and libcups at the scheduler's unix
 * socket, then polls that socket until it accepts a connection. start() must succeed before
 * addQueue() and the IPP queries, each of which opens its own connection to the socket.
 */
#include "PrivateCupsd.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QThread>

#include <cups/cups.h>

#include <arpa/inet.h>
#include <cerrno>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// These are fixed install paths; start() fails with an error text when either file is absent, and
// PATH is never searched.
const char *const kCupsd = "/usr/sbin/cupsd";
const char *const kLpadmin = "/usr/sbin/lpadmin";
// This is the upper bound, in milliseconds, on how long start() polls the socket after the process
// has started.
constexpr int kStartWaitMs = 20000;

// Returns true only when the file opened and every byte was written; an existing file is truncated
// first.
bool writeFile(const QString &path, const QByteArray &content)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(content) == content.size();
}

// Every deadline in this file is measured on this wall clock in milliseconds.
qint64 now() { return QDateTime::currentMSecsSinceEpoch(); }

// A PPD that gives the queue its make and model and takes raw data and PDF
// unchanged.
QByteArray smallPpd(const QString &makeAndModel)
{
    // The make and model fill ModelName, ShortNickName and NickName as single bytes, to match the
    // ISOLatin1 encoding the PPD declares.
    const QByteArray model = makeAndModel.toLatin1();
    return "*PPD-Adobe: \"4.3\"\n*FormatVersion: \"4.3\"\n*FileVersion: \"1.0\"\n*LanguageVersion: English\n"
           "*LanguageEncoding: ISOLatin1\n*PCFileName: \"SMALL.PPD\"\n*Manufacturer: \"Test\"\n"
           "*Product: \"(Test)\"\n*ModelName: \"" +
        model + "\"\n*ShortNickName: \"" + model + "\"\n*NickName: \"" + model +
        "\"\n*PSVersion: \"(3010.000) 0\"\n*LanguageLevel: \"3\"\n*ColorDevice: False\n"
        "*DefaultColorSpace: Gray\n*FileSystem: False\n*Throughput: \"1\"\n*LandscapeOrientation: Plus90\n"
        "*TTRasterizer: Type42\n*cupsVersion: 2.4\n*cupsFilter: \"application/pdf 0 -\"\n"
        "*OpenUI *PageSize/Media Size: PickOne\n*OrderDependency: 10 AnySetup *PageSize\n"
        "*DefaultPageSize: Letter\n*PageSize Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
        "*CloseUI: *PageSize\n*OpenUI *PageRegion: PickOne\n*OrderDependency: 10 AnySetup *PageRegion\n"
        "*DefaultPageRegion: Letter\n*PageRegion Letter/US Letter: \"<</PageSize[612 792]>>setpagedevice\"\n"
        "*CloseUI: *PageRegion\n*DefaultImageableArea: Letter\n*ImageableArea Letter/US Letter: \"0 0 612 792\"\n"
        "*DefaultPaperDimension: Letter\n*PaperDimension Letter/US Letter: \"612 792\"\n";
}

// The folder of the scheduler: under /tmp, since the scheduler's children run
// as another user who cannot enter the test run's private temporary folder,
// and a deeper path could make the socket's path too long for a unix socket.
QString folderTemplate() { return QStringLiteral("/tmp/tolvane-cupsd-XXXXXX"); }

} // namespace

// ---- LoopbackPrinter -----------------------------------------------------------

LoopbackPrinter::LoopbackPrinter()
{
    // SOCK_CLOEXEC keeps the listener from being inherited by processes started later. On failure
    // m_socket stays -1, so isListening() is false and no thread starts.
    m_socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_socket < 0)
        return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below reads back the chosen one into
    // m_port.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // Any failure closes the socket and leaves -1, so the destructor has no thread to join and no
    // socket to close.
    if (::bind(m_socket, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(m_socket, 8) != 0 ||
        ::getsockname(m_socket, reinterpret_cast<sockaddr *>(&address), &length) != 0) {
        ::close(m_socket);
        m_socket = -1;
        return;
    }
    m_port = ntohs(address.sin_port);
    // The thread starts last, so run() only ever sees a bound, listening socket.
    m_thread = std::thread([this] { run(); });
}

LoopbackPrinter::~LoopbackPrinter()
{
    // run() polls in 100 ms steps, so it sees the flag within about that time and join returns.
    // The socket is closed only after the thread has stopped using it.
    m_stop = true;
    if (m_thread.joinable())
        m_thread.join();
    if (m_socket >= 0)
        ::close(m_socket);
}

void LoopbackPrinter::run()
{
    while (!m_stop) {
        // Polling instead of blocking in accept lets the loop check m_stop every 100 ms.
        pollfd waiting{m_socket, POLLIN, 0};
        if (::poll(&waiting, 1, 100) <= 0)
            continue;
        const int connection = ::accept4(m_socket, nullptr, nullptr, SOCK_CLOEXEC);
        if (connection < 0)
            continue;
        QByteArray data;
        // One connection is read to its end before the next is accepted, so connections are served
        // one at a time. A connection cut short by m_stop still has its bytes recorded.
        while (!m_stop) {
            pollfd readable{connection, POLLIN, 0};
            if (::poll(&readable, 1, 100) <= 0)
                continue;
            char buffer[65536];
            // A read interrupted by EINTR is retried; 0 (the peer closed) or any other error ends
            // this connection.
            const ssize_t n = ::read(connection, buffer, sizeof buffer);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            data.append(buffer, n);
        }
        ::close(connection);
        // Each finished connection becomes one entry, even when it sent no bytes; waitForJobs
        // counts these entries.
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_received.append(data);
    }
}

QList<QByteArray> LoopbackPrinter::received() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_received;
}

// Polls every 20 ms. The count is checked before the deadline, so count 0 returns true at once,
// even when the timeout has passed.
bool LoopbackPrinter::waitForJobs(int count, int timeoutMs) const
{
    const qint64 deadline = now() + timeoutMs;
    while (received().size() < count) {
        if (now() > deadline)
            return false;
        QThread::msleep(20);
    }
    return true;
}

// ---- PrivateCupsd ----------------------------------------------------------------

PrivateCupsd::PrivateCupsd() : m_dir(folderTemplate()) {}

// terminate() asks cupsd to stop; kill() follows if it is still running after 10 s.
PrivateCupsd::~PrivateCupsd()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) {
            m_process.kill();
            m_process.waitForFinished(5000);
        }
    }
    if (m_hadServer)
        qputenv("CUPS_SERVER", m_previousServer);
    else
        qunsetenv("CUPS_SERVER");
    // Passing null drops the server set by start(), so libcups falls back to its default lookup.
    cupsSetServer(nullptr);
}

// Every file of the scheduler lies directly in the temporary folder.
QString PrivateCupsd::path(const QString &name) const { return QDir(m_dir.path()).filePath(name); }

QString PrivateCupsd::socketPath() const { return path(QStringLiteral("cups.sock")); }

bool PrivateCupsd::start(QString *error)
{
    // Every failing return writes *error, so callers must pass a non-null pointer.
    if (!m_dir.isValid()) {
        *error = QStringLiteral("no folder for the scheduler");
        return false;
    }
    if (!QFile::exists(QLatin1String(kCupsd)) || !QFile::exists(QLatin1String(kLpadmin))) {
        *error = QStringLiteral("cupsd or lpadmin is not installed (scripts/setup.sh installs them)");
        return false;
    }
    // The scheduler's children run as another user: they must reach the
    // folder.
    ::chmod(QFile::encodeName(m_dir.path()).constData(), 0755);
    // These folders are created before cupsd starts, because the configuration below points into
    // them.
    for (const char *folder : {"spool", "spool/tmp", "cache", "state", "log", "ppd"})
        QDir(m_dir.path()).mkpath(QLatin1String(folder));

    QByteArray user = "lp";
    QByteArray groupName = "lp";
    QByteArray systemGroup = "root";
    // When not run as root, User, Group and SystemGroup name the current user and group instead of
    // lp and root. Numeric ids are used when a lookup returns null.
    if (::geteuid() != 0) {
        const passwd *me = ::getpwuid(::geteuid());
        const group *mine = ::getgrgid(::getegid());
        user = me ? QByteArray(me->pw_name) : QByteArray::number(::geteuid());
        groupName = systemGroup = mine ? QByteArray(mine->gr_name) : QByteArray::number(::getegid());
    }
    const QByteArray root = QFile::encodeName(m_dir.path());
    const QByteArray socket = QFile::encodeName(socketPath());
    // Only a positive count adds the directive: 2 gives "MaxJobs 2", while 0 or less leaves it
    // out.
    const QByteArray limit = m_maxJobs > 0 ? "MaxJobs " + QByteArray::number(m_maxJobs) + "\n" : QByteArray();
    // The socket path is the only Listen line. PreserveJobHistory keeps ended jobs queryable for
    // completedJobCount and jobAttributes. The Location and Policy blocks allow every request
    // without authentication.
    const QByteArray conf = "Listen " + socket +
        "\nLogLevel warn\nPreserveJobHistory Yes\nPreserveJobFiles No\nBrowsing No\n" + limit +
        "WebInterface No\nDefaultAuthType None\nJobRetryLimit 0\n"
        "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
        "<Policy default>\n  <Limit All>\n    Order deny,allow\n    Allow all\n  </Limit>\n"
        "</Policy>\n";
    // Everything cupsd writes goes into the temporary folder, while ServerBin and DataDir use the
    // system's installed filters and data.
    const QByteArray files = "User " + user + "\nGroup " + groupName + "\nSystemGroup " + systemGroup +
        "\nServerRoot " + root + "\nRequestRoot " + root + "/spool\nTempDir " + root + "/spool/tmp\nCacheDir " + root +
        "/cache\nStateDir " + root + "/state\nErrorLog " + root + "/log/error_log\nAccessLog " + root +
        "/log/access_log\nPageLog " + root +
        "/log/page_log\nServerBin /usr/lib/cups\nDataDir /usr/share/cups\nFileDevice No\n";
    if (!writeFile(path(QStringLiteral("cupsd.conf")), conf) ||
        !writeFile(path(QStringLiteral("cups-files.conf")), files)) {
        *error = QStringLiteral("the scheduler's configuration could not be written");
        return false;
    }

    // Merged channels let the single readAll in the failure path return both stdout and stderr.
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    // -f keeps cupsd in the foreground, so QProcess owns it and the destructor can stop it; -c and
    // -s name the two files just written.
    m_process.start(QLatin1String(kCupsd),
                    {QStringLiteral("-f"), QStringLiteral("-c"), path(QStringLiteral("cupsd.conf")),
                     QStringLiteral("-s"), path(QStringLiteral("cups-files.conf"))});
    if (!m_process.waitForStarted(5000)) {
        *error = QStringLiteral("cupsd did not start: ") + m_process.errorString();
        return false;
    }

    // The old value is saved before it is overwritten, so the destructor can put it back.
    m_hadServer = qEnvironmentVariableIsSet("CUPS_SERVER");
    m_previousServer = qgetenv("CUPS_SERVER");
    qputenv("CUPS_SERVER", socket);
    // The variable reaches processes started later, such as lpadmin; cupsSetServer changes the
    // server this process's libcups uses.
    cupsSetServer(socket.constData());

    const qint64 deadline = now() + kStartWaitMs;
    // Polls every 50 ms. If the process has exited, its merged output becomes the error; the first
    // successful connection proves the socket accepts clients.
    while (now() < deadline) {
        if (m_process.state() == QProcess::NotRunning) {
            *error = QStringLiteral("cupsd ended: ") + QString::fromLocal8Bit(m_process.readAll());
            return false;
        }
        if (http_t *http =
                httpConnect2(socket.constData(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1, 1000, nullptr)) {
            httpClose(http);
            return true;
        }
        QThread::msleep(50);
    }
    *error = QStringLiteral("cupsd did not answer within %1 ms").arg(kStartWaitMs);
    return false;
}

bool PrivateCupsd::addQueue(const QString &name, const QString &makeAndModel, const QString &deviceUri, QString *error)
{
    // Each queue name gets its own PPD file, so queues with different models keep separate files;
    // reusing a name rewrites its file.
    const QString ppd = path(QStringLiteral("small-%1.ppd").arg(name));
    if (!writeFile(ppd, smallPpd(makeAndModel))) {
        *error = QStringLiteral("the PPD could not be written");
        return false;
    }
    QProcess lpadmin;
    lpadmin.setProcessChannelMode(QProcess::MergedChannels);
    // -h targets this scheduler's socket explicitly, -E enables the queue and lets it accept jobs,
    // and -P installs the PPD just written.
    lpadmin.start(QLatin1String(kLpadmin),
                  {QStringLiteral("-h"), socketPath(), QStringLiteral("-p"), name, QStringLiteral("-E"),
                   QStringLiteral("-v"), deviceUri, QStringLiteral("-P"), ppd});
    // Success requires lpadmin to finish within 20 s, exit normally and return 0; otherwise its
    // output becomes the error.
    if (!lpadmin.waitForFinished(20000) || lpadmin.exitStatus() != QProcess::NormalExit || lpadmin.exitCode() != 0) {
        *error = QStringLiteral("lpadmin failed: ") + QString::fromLocal8Bit(lpadmin.readAll());
        return false;
    }
    return true;
}

// Returns an empty map when the socket cannot be reached or no response comes. waitForCompletion
// then finds no job-state and keeps polling.
QVariantMap PrivateCupsd::jobAttributes(int jobId)
{
    QVariantMap attributes;
    http_t *http = httpConnect2(QFile::encodeName(socketPath()).constData(), 0, nullptr, AF_LOCAL,
                                HTTP_ENCRYPTION_NEVER, 1, 5000, nullptr);
    if (!http)
        return attributes;
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOB_ATTRIBUTES);
    const QByteArray uri = "ipp://localhost/jobs/" + QByteArray::number(jobId);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "job-uri", nullptr, uri.constData());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "all");
    // Only named attributes of the job group are kept. Each value is rendered as text into a
    // 1024-byte buffer; for example, job-state becomes "completed".
    if (ipp_t *response = cupsDoRequest(http, request, "/")) {
        for (ipp_attribute_t *attribute = ippFirstAttribute(response); attribute;
             attribute = ippNextAttribute(response)) {
            if (!ippGetName(attribute) || ippGetGroupTag(attribute) != IPP_TAG_JOB)
                continue;
            char text[1024];
            ippAttributeString(attribute, text, sizeof text);
            attributes.insert(QString::fromUtf8(ippGetName(attribute)), QString::fromUtf8(text));
        }
        ippDelete(response);
    }
    httpClose(http);
    return attributes;
}

namespace {

// Get-Jobs of every queue with "which-jobs" (-1 when it cannot be asked).
int countJobs(const QString &socket, const char *which)
{
    http_t *http = httpConnect2(QFile::encodeName(socket).constData(), 0, nullptr, AF_LOCAL, HTTP_ENCRYPTION_NEVER, 1,
                                5000, nullptr);
    if (!http)
        return -1;
    ipp_t *request = ippNewRequest(IPP_OP_GET_JOBS);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, "ipp://localhost/");
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, cupsUser());
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, which);
    ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", nullptr, "job-id");
    // The count stays -1 when no response arrives, or when the status is an error other than
    // not-found.
    int count = -1;
    if (ipp_t *response = cupsDoRequest(http, request, "/")) {
        // Success statuses count, and not-found counts as zero jobs. Only job-id was requested, so
        // each job-id attribute stands for one job.
        if (ippGetStatusCode(response) <= IPP_STATUS_OK_EVENTS_COMPLETE ||
            ippGetStatusCode(response) == IPP_STATUS_ERROR_NOT_FOUND) {
            count = 0;
            for (ipp_attribute_t *attribute = ippFirstAttribute(response); attribute;
                 attribute = ippNextAttribute(response)) {
                if (ippGetName(attribute) && qstrcmp(ippGetName(attribute), "job-id") == 0)
                    ++count;
            }
        }
        ippDelete(response);
    }
    httpClose(http);
    return count;
}

} // namespace

int PrivateCupsd::completedJobCount() { return countJobs(socketPath(), "completed"); }

int PrivateCupsd::unfinishedJobCount() { return countJobs(socketPath(), "not-completed"); }

// The count is checked before the deadline, so 0 unfinished returns true even with timeout 0. A
// count of -1 ends the wait at once and is not retried.
bool PrivateCupsd::waitForUnfinishedJobs(int timeoutMs)
{
    const qint64 deadline = now() + timeoutMs;
    for (;;) {
        const int unfinished = unfinishedJobCount();
        if (unfinished == 0)
            return true;
        if (unfinished < 0 || now() > deadline)
            return false;
        QThread::msleep(50);
    }
}

// A job that cannot be found or reached yields an empty state, so the loop runs until the
// deadline. Only "completed" gives true; "canceled" or "aborted" end early with false.
bool PrivateCupsd::waitForCompletion(int jobId, int timeoutMs)
{
    const qint64 deadline = now() + timeoutMs;
    while (now() < deadline) {
        const QString state = jobAttributes(jobId).value(QStringLiteral("job-state")).toString();
        if (state == QLatin1String("completed"))
            return true;
        if (state == QLatin1String("canceled") || state == QLatin1String("aborted"))
            return false;
        QThread::msleep(50);
    }
    return false;
}
