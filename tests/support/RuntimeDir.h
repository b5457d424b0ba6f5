#pragma once
// The user's runtime folder in tests: RuntimeDirScope points XDG_RUNTIME_DIR
// at a private temporary folder for its lifetime; leaveStaleSocket() makes a
// socket file that nobody listens on, as a copy of the program that crashed
// leaves it.
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QtGlobal>

#include <cstring>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tolvane::test {

class RuntimeDirScope
{
public:
    RuntimeDirScope() : m_old(qgetenv("XDG_RUNTIME_DIR"))
    {
        ::chmod(QFile::encodeName(m_dir.path()).constData(), 0700);
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(m_dir.path()));
    }
    ~RuntimeDirScope()
    {
        if (m_old.isNull())
            qunsetenv("XDG_RUNTIME_DIR");
        else
            qputenv("XDG_RUNTIME_DIR", m_old);
    }
    RuntimeDirScope(const RuntimeDirScope &) = delete;
    RuntimeDirScope &operator=(const RuntimeDirScope &) = delete;
    QString path() const { return m_dir.path(); }

private:
    QByteArray m_old;
    QTemporaryDir m_dir;
};

// True when the socket file was made.
inline bool leaveStaleSocket(const QString &path)
{
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (fd < 0)
        return false;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::strncpy(address.sun_path, encoded.constData(), sizeof(address.sun_path) - 1);
    const bool bound = ::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0;
    ::close(fd);
    return bound;
}

// The descriptors of the connections made; close them when done.
inline std::vector<int> fillListenBacklog(const QString &path)
{
    std::vector<int> made;
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const QByteArray encoded = QFile::encodeName(path);
    std::strncpy(address.sun_path, encoded.constData(), sizeof(address.sun_path) - 1);
    for (int i = 0; i < 4096; ++i) {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        if (fd < 0)
            break;
        if (::connect(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) != 0) {
            ::close(fd);
            break;
        }
        made.push_back(fd);
    }
    return made;
}

// Points TOLVANE_SUPPORT_DIR at a folder that cannot be made (its place is
// under a regular file) until restore() or its end, so that the data it
// would hold cannot be locked.
class UnmakeableSupportFolder
{
public:
    UnmakeableSupportFolder() : m_old(qgetenv("TOLVANE_SUPPORT_DIR"))
    {
        QFile file(m_place.path() + QStringLiteral("/a-file"));
        if (file.open(QIODevice::WriteOnly))
            file.close();
        m_folder = file.fileName() + QStringLiteral("/support");
        qputenv("TOLVANE_SUPPORT_DIR", QFile::encodeName(m_folder));
    }
    ~UnmakeableSupportFolder() { restore(); }
    UnmakeableSupportFolder(const UnmakeableSupportFolder &) = delete;
    UnmakeableSupportFolder &operator=(const UnmakeableSupportFolder &) = delete;
    QString folder() const { return m_folder; }
    // The support folder as it was before.
    void restore()
    {
        if (m_restored)
            return;
        m_restored = true;
        if (m_old.isNull())
            qunsetenv("TOLVANE_SUPPORT_DIR");
        else
            qputenv("TOLVANE_SUPPORT_DIR", m_old);
    }

private:
    QTemporaryDir m_place;
    QByteArray m_old;
    QString m_folder;
    bool m_restored = false;
};

} // namespace tolvane::test
