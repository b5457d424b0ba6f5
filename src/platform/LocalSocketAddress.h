#pragma once
// What the local stream sockets (AF_UNIX) share: the address of a socket at
// a path in the file system, for LocalSocketServer and LocalSocketClient
// (the path, encoded as file names are, must fit the address with its
// closing zero), and the one read of LocalSocketConnection and
// LocalSocketClient.
#include <QByteArray>
#include <QFile>
#include <QString>

#include <cerrno>
#include <cstring>

#include <sys/socket.h>
#include <sys/un.h>

// Fills *address; false (with *error) when the path is empty or too long.
inline bool localSocketAddress(const QString &path, sockaddr_un *address, QString *error)
{
    const QByteArray encoded = QFile::encodeName(path);
    *address = sockaddr_un{};
    address->sun_family = AF_UNIX;
    if (encoded.isEmpty() || encoded.contains('\0') || size_t(encoded.size()) >= sizeof(address->sun_path)) {
        if (error)
            *error = QStringLiteral("The socket path \"%1\" is empty or too long.").arg(path);
        return false;
    }
    std::memcpy(address->sun_path, encoded.constData(), size_t(encoded.size()));
    return true;
}

// Reads up to `chunk` bytes from the socket onto the end of `buffer`, which
// keeps only what was read. Answers recv()'s count; *error is errno after
// the call.
inline ssize_t receiveOnto(int descriptor, QByteArray &buffer, qsizetype chunk, int *error)
{
    const qsizetype had = buffer.size();
    buffer.resize(had + chunk);
    const ssize_t count = ::recv(descriptor, buffer.data() + had, size_t(chunk), 0);
    *error = errno;
    buffer.resize(had + (count > 0 ? qsizetype(count) : 0));
    return count;
}
