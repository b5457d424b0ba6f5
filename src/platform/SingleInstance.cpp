#include "platform/SingleInstance.h"

#include "platform/DataFolder.h"
#include "platform/LocalSocketConnection.h"
#include "platform/LocalSocketServer.h"
#include "platform/Paths.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QtDebug>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A folder of the user's own that nobody else may enter.
bool isPrivateFolder(const QString &path)
{
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) != 0)
        return false;
    return S_ISDIR(status.st_mode) && status.st_uid == ::getuid() && (status.st_mode & 077) == 0;
}

// How long a claim waits for a lock that someone holds before it decides a
// copy runs: a caller that only asks (isRunning) holds it for a moment.
constexpr int kClaimTries = 50;
constexpr int kClaimPauseMilliseconds = 20;
constexpr int kListenBacklog = 128;

QString lockPathIn(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? QString() : QDir(folder).filePath(name + QStringLiteral(".lock"));
}

// Whether someone holds the lock file at the path, asked with a shared lock
// that is let go at once (no file: nobody ever held it).
bool lockIsHeld(const QString &path)
{
    if (path.isEmpty())
        return false;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return false; // no copy ever ran here
    bool held = false;
    if (::flock(fd, LOCK_SH | LOCK_NB) != 0)
        held = errno == EWOULDBLOCK;
    ::close(fd); // lets go of the shared lock at once
    return held;
}

enum class Taken { Yes, Held, Failed };

// Takes an exclusive lock on the open file, waiting a moment for a caller
// that only asks (a shared lock let go at once); the failure's errno in
// *failure.
Taken lockExclusively(int fd, int *failure)
{
    int tries = 0;
    while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        *failure = errno;
        if (*failure == EINTR)
            continue;
        if (*failure != EWOULDBLOCK)
            return Taken::Failed;
        if (++tries >= kClaimTries)
            return Taken::Held; // another copy holds it
        QThread::msleep(kClaimPauseMilliseconds);
    }
    return Taken::Yes;
}

// Takes the lock file at the path (made when missing); its descriptor in
// *fd.
Taken takeLock(const QString &path, const QString &name, int *fd, QString *error)
{
    const int file = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0) {
        *error = QStringLiteral("The lock file \"%1\" of \"%2\" could not be opened: %3")
                     .arg(path, name, QString::fromLocal8Bit(::strerror(errno)));
        return Taken::Failed;
    }
    int failure = 0;
    const Taken taken = lockExclusively(file, &failure);
    if (taken != Taken::Yes) {
        ::close(file);
        if (taken == Taken::Failed)
            *error = QStringLiteral("The lock \"%1\" of \"%2\" could not be taken: %3")
                         .arg(path, name, QString::fromLocal8Bit(::strerror(failure)));
        return taken;
    }
    *fd = file;
    return Taken::Yes;
}

QString dataFolderFailure(const char *what, int failure)
{
    return QStringLiteral("The data folder could not be %1 (%2)")
        .arg(QLatin1String(what), QString::fromLocal8Bit(::strerror(failure)));
}

// Opens the data folder read-only, made when missing: its descriptor, or
// -1 with the reason in *error.
int openDataFolder(const QString &folder, QString *error)
{
    if (folder.isEmpty()) {
        *error = QStringLiteral("No application-support folder is known");
        return -1;
    }
    const QByteArray encoded = QFile::encodeName(folder);
    int fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) { // missing, or a file on its way
        if (!QDir().mkpath(folder) && ::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST) {
            *error = dataFolderFailure("made", errno);
            return -1;
        }
        fd = ::open(encoded.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    }
    if (fd < 0)
        *error = dataFolderFailure("opened", errno);
    return fd;
}

} // namespace

SingleInstance::SingleInstance(QString name, QObject *parent) : QObject(parent), m_name(std::move(name)) {}

SingleInstance::~SingleInstance()
{
    // The socket goes before the lock: the next copy never finds this one's
    // socket after it got the lock.
    if (m_server)
        m_server->close(); // removes the socket file
    delete m_server;       // and the connections it handed over
    if (m_lock >= 0)
        ::close(m_lock); // lets go of the socket's lock
    if (m_dataLock >= 0) {
        ::close(m_dataLock); // and then of the data
        forgetClaimedDataFolder();
    }
}

QString SingleInstance::socketFolder()
{
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && isPrivateFolder(runtime))
        return runtime;
    const QString folder = QDir(QDir::tempPath()).filePath(QStringLiteral("tolvane-%1").arg(::getuid()));
    const QByteArray encoded = QFile::encodeName(folder);
    if (::mkdir(encoded.constData(), 0700) != 0 && errno != EEXIST)
        return QString();
    return isPrivateFolder(folder) ? folder : QString();
}

QString SingleInstance::socketPath() const
{
    const QString folder = socketFolder();
    return folder.isEmpty() ? QString() : QDir(folder).filePath(m_name);
}

QString SingleInstance::lockPath() const { return lockPathIn(socketFolder(), m_name); }

QString SingleInstance::dataFolder() { return applicationSupportLocation(); }

bool SingleInstance::isRunning(const QString &name) { return lockIsHeld(lockPathIn(socketFolder(), name)); }

SingleInstance::DataLock SingleInstance::dataLock(QString *error)
{
    QString reason;
    DataLock state = DataLock::Unusable;
    const int folder = openDataFolder(dataFolder(), &reason);
    if (folder >= 0) {
        int result = 0;
        do
            result = ::flock(folder, LOCK_SH | LOCK_NB);
        while (result != 0 && errno == EINTR);
        if (result == 0)
            state = DataLock::Free;
        else if (errno == EWOULDBLOCK)
            state = DataLock::Held;
        else
            reason = dataFolderFailure("locked", errno);
        ::close(folder); // lets go of the shared lock at once
    }
    if (error)
        *error = state == DataLock::Unusable ? reason : QString();
    return state;
}

bool SingleInstance::isListening() const { return m_server && m_server->isListening(); }

SingleInstance::Result SingleInstance::claim()
{
    if (isListening())
        return Result::Listening;
    const QString path = socketPath();
    if (path.isEmpty()) {
        m_error = QStringLiteral("No private folder for the socket \"%1\".").arg(m_name);
        return Result::Failed;
    }
    // The data first: a copy of another session holds only that lock.
    m_failedDataFolder.clear();
    if (m_dataLock < 0) {
        const QString folder = dataFolder();
        const int fd = openDataFolder(folder, &m_error);
        if (fd < 0) {
            m_failedDataFolder = folder;
            return Result::Failed;
        }
        int failure = 0;
        switch (lockExclusively(fd, &failure)) {
        case Taken::Yes:
            m_dataLock = fd;
            break;
        case Taken::Held:
            ::close(fd);
            return isRunning(m_name) ? Result::AlreadyRunning : Result::RunningOnData;
        case Taken::Failed:
            // A file system without locks: nothing would keep a second copy
            // off the data.
            ::close(fd);
            m_error = dataFolderFailure("locked", failure);
            m_failedDataFolder = folder;
            return Result::Failed;
        }
    }
    if (m_lock < 0) {
        const Taken taken = takeLock(lockPathIn(socketFolder(), m_name), m_name, &m_lock, &m_error);
        if (taken != Taken::Yes) {
            releaseDataLock();
            // Another copy of this session runs: its socket is its own.
            return taken == Taken::Held ? Result::AlreadyRunning : Result::Failed;
        }
    }
    // This copy holds the lock, so no other copy serves on the name: a
    // socket there is one that a copy which ended left behind.
    if (QFileInfo::exists(path) || QFileInfo(path).isSymLink())
        ::unlink(QFile::encodeName(path).constData());
    // Only the user may connect (the server makes the socket so). Callers
    // that come while the program is busy wait in the backlog; a caller that
    // finds it full tries again (it asks the lock whether a copy runs).
    auto *server = new LocalSocketServer(this);
    if (!server->listen(path, kListenBacklog)) {
        m_error = server->errorString();
        delete server;
        ::close(m_lock);
        m_lock = -1;
        releaseDataLock();
        return Result::Failed;
    }
    m_server = server;
    // The folder locked is the data this copy writes (DataFolder.h).
    recordClaimedDataFolder(m_dataLock, dataFolder());
    connect(m_server, &LocalSocketServer::newConnection, this, &SingleInstance::acceptConnection);
    return Result::Listening;
}

void SingleInstance::releaseDataLock()
{
    if (m_dataLock >= 0)
        ::close(m_dataLock);
    m_dataLock = -1;
}

void SingleInstance::acceptConnection(LocalSocketConnection *socket)
{
    connect(socket, &LocalSocketConnection::disconnected, socket, &QObject::deleteLater);
    if (m_handler)
        m_handler(socket);
    else
        socket->close();
}
