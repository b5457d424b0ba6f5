/*
 * Finds the network interface that carries the default route by parsing the kernel's IPv4 and IPv6
 * route tables, then reads that interface's hardware address and reformats it. Both table parsers
 * pass each route that qualifies to a Candidate, which keeps the non-loopback interface with the
 * lowest metric. defaultRouteInterface uses the IPv6 table only when the IPv4 table gives nothing.
 * interfaceAddress builds the path under the interfaces folder and always returns six dash-joined
 * pairs through formattedHardwareAddress, and MACAddress chains these steps over the live /proc
 * files.
 */
#include "services/QVMACAddress.h"

#include <QFile>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iterator>
#include <limits>

namespace {

// Flag bits tested against each route's Flags column: a route is considered only with RouteUp set
// and RouteReject clear.
constexpr unsigned RouteUp = 0x0001;
constexpr unsigned RouteReject = 0x0200;
// The longest hardware address the kernel writes (32 bytes, "xx:" each).
constexpr qint64 MaxAddressText = 128;

// A file that cannot be opened gives an empty array, which each parser treats as a table without
// routes.
QByteArray readProcFile(const char *path)
{
    QFile file(QString::fromLatin1(path));
    // Files under /proc report no size: read until the end.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Holds the best route seen so far; metric starts at the largest quint64 so the first eligible
// offer wins.
struct Candidate {
    QString interface;
    quint64 metric = std::numeric_limits<quint64>::max();

    void offer(const QByteArray &name, quint64 routeMetric)
    {
        // The ">=" makes a tie keep the earlier interface (metrics 100 then 100: the first stays),
        // and an offer at the maximum metric is never taken.
        if (name.isEmpty() || name == "lo" || routeMetric >= metric)
            return;
        interface = QString::fromLatin1(name);
        metric = routeMetric;
    }
};

// /proc/net/route: a header line, then "Iface Destination Gateway Flags
// RefCnt Use Metric Mask ...", numbers in hexadecimal.
QString ipv4DefaultInterface(const QByteArray &table)
{
    Candidate best;
    const QList<QByteArray> lines = table.split('\n');
    // Starts at 1 to skip the header; a trailing empty line gives fewer than eight fields and is
    // dropped below.
    for (qsizetype i = 1; i < lines.size(); ++i) {
        // simplified turns tabs and runs of spaces into single spaces, so split yields exactly the
        // columns.
        const QList<QByteArray> fields = lines[i].simplified().split(' ');
        if (fields.size() < 8)
            continue;
        bool ok = false;
        const unsigned flags = fields[3].toUInt(&ok, 16);
        if (!ok || !(flags & RouteUp) || (flags & RouteReject))
            continue;
        // Only a default route passes: destination 0 and mask (field 7) 0. Each ok is tested right
        // after its own conversion because the flag is reused.
        if (fields[1].toUInt(&ok, 16) != 0 || !ok || fields[7].toUInt(&ok, 16) != 0 || !ok)
            continue;
        // The IPv4 metric column is decimal, unlike the other columns of this table.
        const quint64 metric = fields[6].toULongLong(&ok, 10);
        if (ok)
            best.offer(fields[0], metric);
    }
    return best.interface;
}

// /proc/net/ipv6_route: "destination prefix-length source source-prefix
// next-hop metric refcount use flags interface", in hexadecimal, no header.
QString ipv6DefaultInterface(const QByteArray &table)
{
    Candidate best;
    for (const QByteArray &line : table.split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() < 10)
            continue;
        bool ok = false;
        const unsigned flags = fields[8].toUInt(&ok, 16);
        if (!ok || !(flags & RouteUp) || (flags & RouteReject))
            continue;
        // A default route has an all-zero 32-digit destination and prefix length "00".
        if (fields[0] != QByteArray(32, '0') || fields[1] != "00")
            continue;
        // This metric is hexadecimal: "00000400" gives 1024.
        const quint64 metric = fields[5].toULongLong(&ok, 16);
        if (ok)
            best.offer(fields[9], metric);
    }
    return best.interface;
}

} // namespace

QString QVMACAddress::defaultRouteInterface(const QByteArray &ipv4Routes, const QByteArray &ipv6Routes)
{
    const QString ipv4 = ipv4DefaultInterface(ipv4Routes);
    // An IPv4 default route wins even when an IPv6 one has a lower metric.
    return ipv4.isEmpty() ? ipv6DefaultInterface(ipv6Routes) : ipv4;
}

QString QVMACAddress::formattedHardwareAddress(const QString &hardwareAddress)
{
    // Zeroed first so an address of fewer than six bytes leaves the rest zero.
    unsigned char bytes[6] = {0, 0, 0, 0, 0, 0};
    const QString text = hardwareAddress.trimmed();
    const QStringList parts = text.split(QLatin1Char(':'));
    // Empty text fails here; split would give one empty part, which would fail the size check
    // anyway.
    bool wellFormed = !text.isEmpty();
    for (qsizetype i = 0; wellFormed && i < parts.size(); ++i) {
        const QString &part = parts[i];
        // A part must be one or two ASCII hex digits; the < 0x80 test keeps other characters away
        // from isxdigit. "0:1b:63:84:45:e6" becomes "00-1B-63-84-45-E6".
        bool ok = part.size() >= 1 && part.size() <= 2;
        for (const QChar c : part)
            ok = ok && c.unicode() < 0x80 && std::isxdigit(c.unicode());
        const uint byte = ok ? part.toUInt(&ok, 16) : 0;
        wellFormed = ok;
        // Parts after the sixth are still checked but not stored, so an eight-part address keeps
        // its first six bytes.
        if (ok && i < 6)
            bytes[i] = uchar(byte);
    }
    // One bad part ("zz" or "123") zeroes all bytes, including the ones already stored.
    if (!wellFormed)
        std::fill(std::begin(bytes), std::end(bytes), 0);
    return QString::asprintf("%02X-%02X-%02X-%02X-%02X-%02X", bytes[0], bytes[1], bytes[2], bytes[3], bytes[4],
                             bytes[5]);
}

QString QVMACAddress::interfaceAddress(const QString &interface, const QString &interfacesFolder)
{
    // An interface name is one path component.
    if (interface.isEmpty() || interface.contains(QLatin1Char('/')) || interface == QLatin1String(".") ||
        interface == QLatin1String(".."))
        return formattedHardwareAddress(QString());
    QFile file(interfacesFolder + QLatin1Char('/') + interface + QStringLiteral("/address"));
    // Files under /sys report a page as their size: read a bounded line.
    const QByteArray text = file.open(QIODevice::ReadOnly) ? file.read(MaxAddressText) : QByteArray();
    return formattedHardwareAddress(QString::fromLatin1(text));
}

std::optional<QString> QVMACAddress::MACAddress(const QString &interfacesFolder)
{
    const QString name = defaultRouteInterface(readProcFile("/proc/net/route"), readProcFile("/proc/net/ipv6_route"));
    if (name.isEmpty()) {
        // The fixed message is printed and flushed before returning nothing.
        std::printf("GetMACAddress returned 0x%08x\n", 5u);
        std::fflush(stdout);
        return std::nullopt;
    }
    return interfaceAddress(name, interfacesFolder);
}
