#include "platform/SingleInstance.h"

#include "platform/DataFolder.h"
#include "platform/LockFile.h"
#include "platform/LockHolder.h"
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
#include <functional>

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
// copy runs: a caller that only asks (isRunning, dataLock) holds it shared
// for a moment, a copy that is ending until it ended.
constexpr int kClaimWaitMilliseconds = 1000;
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
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (fd < 0)
        return false; // no copy ever ran here
    const bool held = lockWaitingOutAskers(fd, LOCK_SH, 0) == EWOULDBLOCK;
    ::close(fd); // lets go of the shared lock at once
    return held;
}

enum class Taken { Yes, Held, Failed };

// The lock of the data folder as the file system takes it (tests put one
// in its place that refuses it as NFS does).
std::function<int(int, int)> &dataFolderFlockSeam()
{
    static std::function<int(int, int)> seam;
    return seam;
}

// Locks the data folder (LOCK_EX for a claim, LOCK_SH to ask), waiting out
// callers that only ask: 0 or the errno.
int lockDataFolder(int fd, int operation)
{
    if (dataFolderFlockSeam()) {
        const int refused = dataFolderFlockSeam()(fd, operation);
        if (refused != 0)
            return refused;
    }
    const int wait = operation == LOCK_EX ? kClaimWaitMilliseconds : 0;
    return lockWaitingOutAskers(fd, operation, wait, nullptr, wait);
}

// Whether the file system refused the folder's lock as one it does not take
// on a folder (the NFS client grants an exclusive lock only on a file open
// for writing, and the folder is open read-only): the lock file's lock,
// which it passes on, then keeps the copies apart alone.
bool folderLockNotTaken(int failure) { return failure == EBADF || failure == ENOLCK || failure == EOPNOTSUPP; }

// Takes the lock file at the path (made when missing); its descriptor in
// *fd.
Taken takeLock(const QString &path, const QString &name, int *fd, QString *error)
{
    LockFileRequest request;
    request.askersWaitMs = kClaimWaitMilliseconds;
    request.holdersWaitMs = kClaimWaitMilliseconds;
    const LockFileTake take = takeLockFile(AT_FDCWD, QFile::encodeName(path), request);
    switch (take.state) {
    case LockFileState::Locked:
        *fd = take.fd;
        return Taken::Yes;
    case LockFileState::Held:
        return Taken::Held;
    case LockFileState::NotRegular:
        *error = QStringLiteral("The lock file \"%1\" of \"%2\" is not a regular file").arg(path, name);
        return Taken::Failed;
    case LockFileState::Failed:
        break;
    }
    *error = take.stage == LockFileStage::Open
        ? QStringLiteral("The lock file \"%1\" of \"%2\" could not be opened: %3")
              .arg(path, name, QString::fromLocal8Bit(::strerror(take.error)))
        : QStringLiteral("The lock \"%1\" of \"%2\" could not be taken: %3")
              .arg(path, name, QString::fromLocal8Bit(::strerror(take.error)));
    return Taken::Failed;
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

QString dataLockFailure(const QString &what, int failure)
{
    return QStringLiteral("The data's lock file \"%1\" %2 (%3)")
        .arg(SingleInstance::dataLockFileName(), what, QString::fromLocal8Bit(::strerror(failure)));
}

// Takes the lock of the data's lock file in the (open, locked) data folder:
// exclusive for a claim, which makes the file naming this copy where none is
// and takes over one whose holder is gone (LockHolder.h), shared for a
// caller that only asks (`asking`), which makes nothing; the descriptor in
// *fd, and in *holder whom the file names when another copy holds it. A
// file that cannot be opened for writing because it or the folder is
// read-only is locked shared: a copy holding the data keeps it off; when
// nobody does, the claim goes on only where the folder is read-only as well
// (no copy can write the data there), with *fd -1 where the folder holds no
// lock file. The file names its holder also where the file system passes
// no lock on (a share without locks): a file naming a copy that runs is
// held, whatever its lock says.
Taken lockDataFile(int folder, bool asking, int *fd, QString *error, std::optional<LockHolder> *holder = nullptr)
{
    LockFileRequest request;
    request.shared = asking;
    request.create = !asking;
    request.askersWaitMs = kClaimWaitMilliseconds;
    request.holdersWaitMs = kClaimWaitMilliseconds;
    const QByteArray name = QFile::encodeName(SingleInstance::dataLockFileName());
    LockFileTake take;
    if (asking) {
        take = takeLockFile(folder, name, request);
        if (take.state == LockFileState::Failed && take.stage == LockFileStage::Open && take.error == ENOENT) {
            // No lock file: no copy runs on the data.
            *fd = -1;
            return Taken::Yes;
        }
        if (take.state == LockFileState::Locked || take.state == LockFileState::Held) {
            if (const std::optional<LockHolder> live = liveLockHolder(folder, name)) {
                if (take.state == LockFileState::Locked)
                    ::close(take.fd);
                if (holder)
                    *holder = live;
                return Taken::Held;
            }
        }
    } else {
        const NamedLockTake claim = claimNamedLockFile(folder, name, request, SilentHolder::Watch);
        take = claim.take;
        if (holder)
            *holder = claim.holder;
    }
    const bool folderWritable = ::faccessat(folder, ".", W_OK, AT_EACCESS) == 0;
    switch (take.state) {
    case LockFileState::Locked:
        break;
    case LockFileState::Held:
        return Taken::Held;
    case LockFileState::NotRegular:
        // A folder at the name is a lock file that cannot be made.
        *error = S_ISDIR(take.mode) ? dataLockFailure(QStringLiteral("could not be opened"), EISDIR)
                                    : QStringLiteral("The data's lock file \"%1\" is not a regular file")
                                          .arg(SingleInstance::dataLockFileName());
        return Taken::Failed;
    case LockFileState::Failed:
        if (take.stage == LockFileStage::Open && take.error == ENOENT && take.openError != ENOENT && !folderWritable) {
            // A read-only folder without a lock file: no copy can write the
            // data there; the folder's lock keeps this computer's copies
            // apart.
            *fd = -1;
            return Taken::Yes;
        }
        if (take.stage == LockFileStage::Replaced)
            *error = QStringLiteral("The data's lock file \"%1\" was replaced each time it was locked")
                         .arg(SingleInstance::dataLockFileName());
        else if (take.stage == LockFileStage::Write)
            // No record naming this copy: nothing would keep a copy on
            // another computer sharing the folder off the data.
            *error = dataLockFailure(QStringLiteral("could not be written"), take.error);
        else
            *error = dataLockFailure(take.stage == LockFileStage::Open ? QStringLiteral("could not be opened")
                                                                       : QStringLiteral("could not be locked"),
                                     take.error);
        return Taken::Failed;
    }
    if (!take.writable && folderWritable) {
        // Any copy could write the data here, while the lock file cannot be
        // locked so as to keep them apart.
        ::close(take.fd);
        *error = dataLockFailure(QStringLiteral("cannot be opened for writing"), take.openError);
        return Taken::Failed;
    }
    *fd = take.fd;
    return Taken::Yes;
}

} // namespace

void setDataFolderLockRefusalForTesting(std::function<int(int fd, int operation)> refusal)
{
    dataFolderFlockSeam() = std::move(refusal);
}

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
    // The data's lock file names nobody once this copy ended.
    if (m_dataFileLock >= 0)
        releaseClaimedDataLockFile(m_dataFileLock);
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

SingleInstance::DataLock SingleInstance::dataLock(QString *error, QString *holderPlace)
{
    std::optional<LockHolder> holder;
    QString reason;
    DataLock state = DataLock::Unusable;
    const int folder = openDataFolder(dataFolder(), &reason);
    if (folder >= 0) {
        const int failure = lockDataFolder(folder, LOCK_SH);
        if (failure == 0 || folderLockNotTaken(failure)) {
            int file = -1;
            switch (lockDataFile(folder, true, &file, &reason, &holder)) {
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
        } else if (failure == EWOULDBLOCK) {
            state = DataLock::Held;
            // Where the copy that holds the folder runs, as its lock file
            // names it.
            holder = liveLockHolder(folder, QFile::encodeName(dataLockFileName()));
        } else {
            reason = dataFolderFailure("locked", failure);
        }
        ::close(folder); // lets go of the shared lock at once
    }
    if (error)
        *error = state == DataLock::Unusable ? reason : QString();
    if (holderPlace)
        *holderPlace = state == DataLock::Held && holder ? lockHolderPlace(*holder) : QString();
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
    m_dataHolderPlace.clear();
    if (m_dataLock < 0) {
        const QString folder = dataFolder();
        const int fd = openDataFolder(folder, &m_error);
        if (fd < 0) {
            m_failedDataFolder = folder;
            return Result::Failed;
        }
        const int failure = lockDataFolder(fd, LOCK_EX);
        if (failure == EWOULDBLOCK) {
            if (const std::optional<LockHolder> holder = liveLockHolder(fd, QFile::encodeName(dataLockFileName())))
                m_dataHolderPlace = lockHolderPlace(*holder);
            ::close(fd);
            return isRunning(m_name) ? Result::AlreadyRunning : Result::RunningOnData;
        }
        if (failure != 0 && !folderLockNotTaken(failure)) {
            // A file system without locks: nothing would keep a second copy
            // off the data.
            ::close(fd);
            m_error = dataFolderFailure("locked", failure);
            m_failedDataFolder = folder;
            return Result::Failed;
        }
        if (failure != 0)
            qInfo().noquote() << QStringLiteral("The file system does not lock the data folder (%1): the data's lock "
                                                "file alone keeps other copies off the data.")
                                     .arg(QString::fromLocal8Bit(::strerror(failure)));
        // Held open either way: the folder this copy runs on (DataFolder.h).
        m_dataLock = fd;
        // The folder's lock stays on the computer that took it over a
        // shared file system: the lock file's is passed on.
        std::optional<LockHolder> holder;
        switch (lockDataFile(m_dataLock, false, &m_dataFileLock, &m_error, &holder)) {
        case Taken::Yes:
            break;
        case Taken::Held:
            releaseDataLock();
            if (holder)
                m_dataHolderPlace = lockHolderPlace(*holder);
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
    // Just made or taken by this claim: it names this copy, and nobody once
    // the claim gave up.
    if (m_dataFileLock >= 0) {
        releaseLockHolder(m_dataFileLock);
        ::close(m_dataFileLock);
    }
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
