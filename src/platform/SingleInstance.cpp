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

// Takes an exclusive lock (or a shared one) on the open file, waiting a
// moment for a caller that only asks (a shared lock let go at once); the
// failure's errno in *failure.
Taken lockExclusively(int fd, int *failure, int operation = LOCK_EX)
{
    int tries = 0;
    while (::flock(fd, operation | LOCK_NB) != 0) {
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

// How often a claim opens the data's lock file again when the file it
// locked is no longer the one the name gives (replaced or removed between
// its opening and its lock).
constexpr int kReplacedTries = 5;

QString dataLockFailure(const QString &what, int failure)
{
    return QStringLiteral("The data's lock file \"%1\" %2 (%3)")
        .arg(SingleInstance::dataLockFileName(), what, QString::fromLocal8Bit(::strerror(failure)));
}

bool sameFile(const struct stat &a, const struct stat &b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Takes the lock of the data's lock file in the (open, locked) data folder,
// made when missing: exclusive for a claim, shared for a caller that only
// asks (`asking`). The file is opened for writing, so that a shared file
// system passes its lock on to the other computers (NFS passes a lock on a
// regular file open for writing, never one on a folder); the descriptor in
// *fd. A file that cannot be opened for writing because it or the folder
// is read-only is locked shared, through a descriptor open for reading: a
// copy holding the data keeps it off; when nobody does, the claim goes on
// only where the folder is read-only as well (no copy can write the data
// there), with *fd -1 where the folder holds no lock file.
Taken lockDataFile(int folder, bool asking, int *fd, QString *error)
{
    const QByteArray name = QFile::encodeName(SingleInstance::dataLockFileName());
    for (int attempt = 0; attempt < kReplacedTries; ++attempt) {
        // Not blocking, so that a FIFO at the name does not hang the open.
        int file = ::openat(folder, name.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0600);
        const bool writable = file >= 0;
        const int openFailure = errno;
        if (file < 0 && (openFailure == EACCES || openFailure == EPERM || openFailure == EROFS)) {
            file = ::openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
            if (file < 0 && errno == ENOENT && ::faccessat(folder, ".", W_OK, AT_EACCESS) != 0) {
                // A read-only folder without a lock file: no copy can write
                // the data there; the folder's lock keeps this computer's
                // copies apart.
                *fd = -1;
                return Taken::Yes;
            }
        }
        if (file < 0) {
            *error = dataLockFailure(QStringLiteral("could not be opened"), openFailure);
            return Taken::Failed;
        }
        struct stat opened {};
        if (::fstat(file, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            ::close(file);
            *error = QStringLiteral("The data's lock file \"%1\" is not a regular file")
                         .arg(SingleInstance::dataLockFileName());
            return Taken::Failed;
        }
        const int flags = ::fcntl(file, F_GETFL);
        if (flags >= 0)
            ::fcntl(file, F_SETFL, flags & ~O_NONBLOCK);
        int failure = 0;
        const Taken taken = lockExclusively(file, &failure, asking || !writable ? LOCK_SH : LOCK_EX);
        if (taken != Taken::Yes) {
            ::close(file);
            if (taken == Taken::Failed)
                *error = dataLockFailure(QStringLiteral("could not be locked"), failure);
            return taken;
        }
        // The lock is on the file the name gives: not on one that was
        // removed or replaced between the opening and the lock.
        struct stat named {};
        if (::fstatat(folder, name.constData(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !sameFile(named, opened)) {
            ::close(file);
            continue;
        }
        if (!writable && ::faccessat(folder, ".", W_OK, AT_EACCESS) == 0) {
            // Any copy could write the data here, while the lock file
            // cannot be locked so as to keep them apart.
            ::close(file);
            *error = dataLockFailure(QStringLiteral("cannot be opened for writing"), openFailure);
            return Taken::Failed;
        }
        *fd = file;
        return Taken::Yes;
    }
    *error = QStringLiteral("The data's lock file \"%1\" was replaced each time it was locked")
                 .arg(SingleInstance::dataLockFileName());
    return Taken::Failed;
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
    if (m_dataFileLock >= 0)
        ::close(m_dataFileLock); // and then of the data
    if (m_dataLock >= 0) {
        ::close(m_dataLock);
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

QString SingleInstance::dataLockFileName() { return QVSingleInstanceName + QStringLiteral(".lock"); }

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
        if (result == 0) {
            int file = -1;
            switch (lockDataFile(folder, true, &file, &reason)) {
            case Taken::Yes:
                state = DataLock::Free;
                break;
            case Taken::Held:
                state = DataLock::Held;
                break;
            case Taken::Failed:
                break;
            }
            if (file >= 0)
                ::close(file); // lets go of the shared lock at once
        } else if (errno == EWOULDBLOCK) {
            state = DataLock::Held;
        } else {
            reason = dataFolderFailure("locked", errno);
        }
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
        // The folder's lock stays on the computer that took it over a
        // shared file system: the lock file's is passed on.
        switch (lockDataFile(m_dataLock, false, &m_dataFileLock, &m_error)) {
        case Taken::Yes:
            break;
        case Taken::Held:
            releaseDataLock();
            return isRunning(m_name) ? Result::AlreadyRunning : Result::RunningOnData;
        case Taken::Failed:
            releaseDataLock();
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
    recordClaimedDataLockFile(m_dataFileLock, dataLockFileName());
    connect(m_server, &LocalSocketServer::newConnection, this, &SingleInstance::acceptConnection);
    return Result::Listening;
}

void SingleInstance::releaseDataLock()
{
    if (m_dataFileLock >= 0)
        ::close(m_dataFileLock);
    m_dataFileLock = -1;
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
