#include "platform/SingleInstance.h"

#include "platform/LocalSocketConnection.h"
#include "platform/LocalSocketServer.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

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
        ::close(m_lock); // lets go of the lock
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

bool SingleInstance::isRunning(const QString &name)
{
    const QString path = lockPathIn(socketFolder(), name);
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
    if (m_lock < 0) {
        const QByteArray lock = QFile::encodeName(lockPathIn(socketFolder(), m_name));
        const int fd = ::open(lock.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0) {
            m_error = QStringLiteral("The lock file of \"%1\" could not be opened: %2")
                          .arg(m_name, QString::fromLocal8Bit(::strerror(errno)));
            return Result::Failed;
        }
        int tries = 0;
        while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            if (error == EINTR)
                continue;
            if (error != EWOULDBLOCK || ++tries >= kClaimTries) {
                ::close(fd);
                if (error != EWOULDBLOCK) {
                    m_error = QStringLiteral("The lock of \"%1\" could not be taken: %2")
                                  .arg(m_name, QString::fromLocal8Bit(::strerror(error)));
                    return Result::Failed;
                }
                // Another copy runs: its socket is its own.
                return Result::AlreadyRunning;
            }
            QThread::msleep(kClaimPauseMilliseconds);
        }
        m_lock = fd;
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
        return Result::Failed;
    }
    m_server = server;
    connect(m_server, &LocalSocketServer::newConnection, this, &SingleInstance::acceptConnection);
    return Result::Listening;
}

void SingleInstance::acceptConnection(LocalSocketConnection *socket)
{
    connect(socket, &LocalSocketConnection::disconnected, socket, &QObject::deleteLater);
    if (m_handler)
        m_handler(socket);
    else
        socket->close();
}
