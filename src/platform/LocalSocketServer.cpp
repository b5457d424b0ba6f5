#include "platform/LocalSocketServer.h"

#include "platform/LocalSocketAddress.h"
#include "platform/LocalSocketConnection.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// How long accepting pauses when the process has no descriptor left.
constexpr int kAcceptPauseMilliseconds = 100;

// Moves the socket file to its path unless something is there already.
bool moveWithoutReplacing(const QByteArray &from, const QByteArray &to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return true;
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // A file system that cannot rename without replacing: a second name,
    // which is never made over an existing one.
    if (::link(from.constData(), to.constData()) != 0)
        return false;
    ::unlink(from.constData());
    return true;
}

} // namespace

LocalSocketServer::~LocalSocketServer() { close(); }

bool LocalSocketServer::fail(const QString &what, int error)
{
    m_error = QStringLiteral("%1 \"%2\": %3").arg(what, m_path, QString::fromLocal8Bit(::strerror(error)));
    if (m_descriptor >= 0)
        ::close(m_descriptor);
    m_descriptor = -1;
    return false;
}

bool LocalSocketServer::listen(const QString &path, int backlog)
{
    close();
    m_path = path;
    m_error.clear();
    sockaddr_un address{};
    if (!localSocketAddress(path, &address, &m_error))
        return false;

    // The socket is made in a private folder beside the path (as short a
    // name as may be, so that it fits wherever the path fits).
    QByteArray folder = QFile::encodeName(QDir(QFileInfo(path).path()).filePath(QStringLiteral(".XXXXXX")));
    if (!::mkdtemp(folder.data()))
        return fail(QStringLiteral("No folder could be made beside the socket"), errno);
    const QByteArray made = folder + "/s";
    auto removeFolder = [&] {
        ::unlink(made.constData());
        ::rmdir(folder.constData());
    };
    sockaddr_un madeAddress{};
    if (!localSocketAddress(QFile::decodeName(made), &madeAddress, &m_error)) {
        removeFolder();
        return false;
    }
    m_descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (m_descriptor < 0) {
        const int error = errno;
        removeFolder();
        return fail(QStringLiteral("No socket could be made for"), error);
    }
    if (::bind(m_descriptor, reinterpret_cast<const sockaddr *>(&madeAddress), sizeof(madeAddress)) != 0 ||
        ::chmod(made.constData(), S_IRWXU) != 0 || ::listen(m_descriptor, backlog) != 0 ||
        !moveWithoutReplacing(made, QFile::encodeName(path))) {
        const int error = errno;
        removeFolder();
        return fail(QStringLiteral("Could not listen on"), error);
    }
    removeFolder();
    struct stat status {};
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0) {
        m_device = status.st_dev;
        m_inode = status.st_ino;
    }
    m_notifier = new QSocketNotifier(m_descriptor, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &LocalSocketServer::acceptConnections);
    return true;
}

void LocalSocketServer::close()
{
    if (m_descriptor < 0)
        return;
    // Not deleted here: close() may be called by a receiver of a
    // connection that the notifier's own signal is handing over.
    m_notifier->setEnabled(false);
    m_notifier->deleteLater();
    m_notifier = nullptr;
    ::close(m_descriptor);
    m_descriptor = -1;
    const QByteArray path = QFile::encodeName(m_path);
    struct stat status {};
    if (::lstat(path.constData(), &status) == 0 && status.st_dev == m_device && status.st_ino == m_inode)
        ::unlink(path.constData());
}

void LocalSocketServer::acceptConnections()
{
    const QPointer<LocalSocketServer> self(this);
    while (self && m_descriptor >= 0) {
        const int descriptor = ::accept4(m_descriptor, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (descriptor < 0) {
            const int error = errno;
            if (error == EINTR || error == ECONNABORTED)
                continue;
            if (error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM) {
                // Trying again at once would only fail again.
                m_notifier->setEnabled(false);
                QTimer::singleShot(kAcceptPauseMilliseconds, this, [this] {
                    if (m_notifier)
                        m_notifier->setEnabled(true);
                });
            }
            return;
        }
        emit newConnection(new LocalSocketConnection(descriptor, this));
    }
}
