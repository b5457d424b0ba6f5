#include "platform/SingleInstance.h"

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

// Takes the lock file at the path (made when missing), waiting a moment
// for a caller that only asks (lockIsHeld); its descriptor in *fd.
Taken takeLock(const QString &path, const QString &name, int *fd, QString *error)
{
    const int file = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (file < 0) {
        *error = QStringLiteral("The lock file \"%1\" of \"%2\" could not be opened: %3")
                     .arg(path, name, QString::fromLocal8Bit(::strerror(errno)));
        return Taken::Failed;
    }
    int tries = 0;
    while (::flock(file, LOCK_EX | LOCK_NB) != 0) {
        const int failure = errno;
        if (failure == EINTR)
            continue;
        if (failure != EWOULDBLOCK || ++tries >= kClaimTries) {
            ::close(file);
            if (failure != EWOULDBLOCK) {
                *error = QStringLiteral("The lock \"%1\" of \"%2\" could not be taken: %3")
                             .arg(path, name, QString::fromLocal8Bit(::strerror(failure)));
                return Taken::Failed;
            }
            return Taken::Held; // another copy holds it
        }
        QThread::msleep(kClaimPauseMilliseconds);
    }
    *fd = file;
    return Taken::Yes;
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
    if (m_dataLock >= 0)
        ::close(m_dataLock); // and then of the data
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

QString SingleInstance::dataLockPath(const QString &name) { return lockPathIn(applicationSupportDirectory(), name); }

bool SingleInstance::isRunning(const QString &name) { return lockIsHeld(lockPathIn(socketFolder(), name)); }

bool SingleInstance::isRunningOnData(const QString &name) { return lockIsHeld(dataLockPath(name)); }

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
    const QString dataLock = dataLockPath(m_name);
    if (m_dataLock < 0 && !dataLock.isEmpty()) {
        switch (takeLock(dataLock, m_name, &m_dataLock, &m_error)) {
        case Taken::Yes:
            break;
        case Taken::Held:
            return isRunning(m_name) ? Result::AlreadyRunning : Result::RunningOnData;
        case Taken::Failed:
            // A folder that takes no lock file (read-only) or no lock (a
            // network file system without locks): the copy runs as it did
            // before there was a data lock, and says so.
            qWarning().noquote() << m_error + QStringLiteral("; this copy runs without the lock of its data.");
            m_error.clear();
            break;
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
