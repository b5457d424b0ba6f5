/*
 * Implements the shared base of the service clients: a per-class instance table behind one
 * recursive lock, the connection and last-error fields behind each instance's own mutex, and the
 * debug log. Every log entry first passes through messageForLog() to remove secrets. It then goes
 * to the console, to the per-class file from logFilePath(), or to both; file entries are appended
 * under a process-wide lock. takeLogFlagsFromDefaults() sets which outputs a subclass uses. Each
 * instance installs the certificate rule in its constructor, before it can send any request.
 */
#include "services/QVCommandCenter.h"
#include "platform/ConsoleLines.h"

#include "platform/Paths.h"
#include "platform/UserDefaults.h"
#include "services/LogRedaction.h"
#include "services/QVCertificateRule.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QtDebug>

#include <cxxabi.h>

#include <cstdlib>
#include <unordered_map>

namespace {

struct SharedInstances {
    // Held while an instance is made, so that no class is ever made twice;
    // recursive, because a client's constructor may ask for another client.
    std::recursive_mutex mutex;
    // Keyed by the exact class that was asked for, so a subclass and its base get separate
    // entries; each entry keeps its instance alive until resetSharedInstancesForTesting().
    std::unordered_map<std::type_index, std::shared_ptr<QVCommandCenter>> table;
};

SharedInstances &sharedInstances()
{
    // A function-local static is built on first use, so the table exists however early the first
    // client is asked for.
    static SharedInstances instances;
    return instances;
}

// Entries of all clients go through one lock, so that two threads never
// interleave inside one file.
std::mutex g_logMutex;

} // namespace

QVCommandCenter::QVCommandCenter() { installCertificateRule(); }

QVCommandCenter::~QVCommandCenter() = default;

std::shared_ptr<QVCommandCenter>
QVCommandCenter::sharedInstance(std::type_index type, const std::function<std::shared_ptr<QVCommandCenter>()> &make)
{
    SharedInstances &instances = sharedInstances();
    // The lock is held across make(), so a second thread asking for the same class waits and then
    // gets the first thread's instance instead of building another.
    std::lock_guard lock(instances.mutex);
    auto found = instances.table.find(type);
    if (found != instances.table.end())
        return found->second;
    std::shared_ptr<QVCommandCenter> made = make();
    auto [entry, inserted] = instances.table.emplace(type, std::move(made));
    return entry->second;
}

void QVCommandCenter::resetSharedInstancesForTesting()
{
    // The entries are moved out under the lock and released when forgotten goes out of scope,
    // after the lock is dropped, so no client's destructor runs with the lock held.
    std::unordered_map<std::type_index, std::shared_ptr<QVCommandCenter>> forgotten;
    {
        std::lock_guard lock(sharedInstances().mutex);
        forgotten.swap(sharedInstances().table);
    }
}

QString QVCommandCenter::className() const
{
    // typeid of *this names the most derived class. __cxa_demangle allocates its result with
    // malloc, hence the free(). When status is not 0 the mangled name is used as it stands. Only
    // the part after the last "::" is kept, so "a::b::Client" gives "Client".
    const char *mangled = typeid(*this).name();
    int status = 0;
    char *demangled = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
    QString name = QString::fromUtf8(status == 0 && demangled ? demangled : mangled);
    std::free(demangled);
    const qsizetype colons = name.lastIndexOf(QStringLiteral("::"));
    return colons < 0 ? name : name.mid(colons + 2);
}

QString QVCommandCenter::server() const
{
    std::lock_guard lock(m_mutex);
    return m_server;
}

void QVCommandCenter::setServer(const QString &server)
{
    std::lock_guard lock(m_mutex);
    m_server = server;
}

QString QVCommandCenter::path() const
{
    std::lock_guard lock(m_mutex);
    return m_path;
}

void QVCommandCenter::setPath(const QString &path)
{
    std::lock_guard lock(m_mutex);
    m_path = path;
}

QString QVCommandCenter::userid() const
{
    std::lock_guard lock(m_mutex);
    return m_userid;
}

void QVCommandCenter::setUserid(const QString &userid)
{
    std::lock_guard lock(m_mutex);
    m_userid = userid;
}

QString QVCommandCenter::password() const
{
    std::lock_guard lock(m_mutex);
    return m_password;
}

void QVCommandCenter::setPassword(const QString &password)
{
    std::lock_guard lock(m_mutex);
    m_password = password;
}

void QVCommandCenter::setUseridAndPassword(const QString &userid, const QString &password)
{
    setUserid(userid);
    setPassword(password);
}

QString QVCommandCenter::lastErrorDescription() const
{
    std::lock_guard lock(m_mutex);
    return m_lastErrorDescription;
}

void QVCommandCenter::setLastErrorDescription(const QString &description)
{
    std::lock_guard lock(m_mutex);
    m_lastErrorDescription = description;
}

QString QVCommandCenter::lastErrorCode() const
{
    std::lock_guard lock(m_mutex);
    return m_lastErrorCode;
}

void QVCommandCenter::setLastErrorCode(const QString &code)
{
    std::lock_guard lock(m_mutex);
    m_lastErrorCode = code;
}

void QVCommandCenter::setLastError(const QString &code, const QString &description)
{
    std::lock_guard lock(m_mutex);
    m_lastErrorCode = code;
    m_lastErrorDescription = description;
}

void QVCommandCenter::takeLogFlagsFromDefaults(const QString &fileModeKey)
{
    UserDefaults &defaults = UserDefaults::standardUserDefaults();
    bool console = false;
    bool file = false;
    // With no mode key both flags start off. Mode "console" turns on the console and the file,
    // "file" only the file, and any other value neither. The debug-info default then adds the
    // console whatever the mode, but it never turns on the file.
    if (!fileModeKey.isEmpty()) {
        const QString mode = defaults.stringForKey(fileModeKey);
        console = mode == QLatin1String("console");
        file = console || mode == QLatin1String("file");
    }
    if (defaults.boolForKey(QVLogDebugInfoDefaultsKey))
        console = true;
    setLogToConsole(console);
    setLogToFile(file);
}

// ---- Debug log ------------------------------------------------------------

QString QVCommandCenter::logFilePath() const
{
    const QString folder = applicationSupportDirectory();
    if (folder.isEmpty())
        return QString();
    // A client whose className() is "Client" writes to "Client.txt" in that folder.
    return QDir(folder).filePath(className() + QStringLiteral(".txt"));
}

std::unique_ptr<QFile> QVCommandCenter::logFile() const
{
    const QString path = logFilePath();
    if (path.isEmpty())
        return nullptr;
    auto file = std::make_unique<QFile>(path);
    // Append keeps earlier entries and WriteOnly creates a missing file; the file is closed when
    // the returned pointer is destroyed.
    if (!file->open(QIODevice::WriteOnly | QIODevice::Append)) {
        qWarning("The log file %s could not be opened: %s", qPrintable(path), qPrintable(file->errorString()));
        return nullptr;
    }
    return file;
}

QString QVCommandCenter::messageForLog(const QString &message) const
{
    return stringByRemovingSecrets(message, secretFieldNames());
}

void QVCommandCenter::log(const QString &message) const
{
    const bool console = logToConsole();
    const bool file = logToFile();
    // Returning before messageForLog() means a client with both flags off does no secret removal
    // for its log calls.
    if (!console && !file)
        return;
    const QString text = messageForLog(message);
    if (console)
        writeConsoleDocument(text);
    if (file) {
        // The time is taken in UTC, which is what the fixed "+0000" suffix states.
        const QString date = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss +0000"));
        const QByteArray entry = QStringLiteral("\n--\n%1\n--\n").arg(date).toUtf8() + text.toUtf8();
        // The lock covers opening as well as writing, so each entry lands whole even when clients
        // on several threads log at once. handle is destroyed, closing the file, before the lock
        // is released.
        std::lock_guard lock(g_logMutex);
        if (std::unique_ptr<QFile> handle = logFile())
            handle->write(entry);
    }
}

void QVCommandCenter::debugLog(const QString &message) const
{
    // Ignores both log flags and never writes the file.
    if (UserDefaults::standardUserDefaults().boolForKey(QVLogDebugInfoDefaultsKey))
        writeConsoleDocument(messageForLog(message));
}
