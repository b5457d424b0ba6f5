#pragma once
// The address of a local stream socket (AF_UNIX) at a path in the file
// system, for LocalSocketServer and LocalSocketClient: the path, encoded as
// file names are, must fit the address with its closing zero.
#include <QFile>
#include <QString>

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
