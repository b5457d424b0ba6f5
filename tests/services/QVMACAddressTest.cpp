// QVMACAddress: the interface of the default route from the kernel's route
// tables, the address form, the address files of a folder of interfaces laid
// out as /sys/class/net, and the answer on this machine.
#include "services/QVMACAddress.h"

#include "QtPrinters.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QNetworkInterface>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Column header row of the kernel's IPv4 route table; each IPv4 case starts with it, so the text
// is laid out header first, then one row per route.
const QByteArray Ipv4Header = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

// Builds one tab-separated IPv4 row in the header's column order. Only the interface, destination,
// flags, metric and mask vary between cases. The gateway and the trailing counters are the same in
// every row.
QByteArray ipv4Route(const char *iface, const char *destination, const char *flags, int metric, const char *mask)
{
    return QByteArray(iface) + '\t' + destination + "\t0100A8C0\t" + flags + "\t0\t0\t" + QByteArray::number(metric) +
        '\t' + mask + "\t0\t0\t0\n";
}

// Builds one space-separated IPv6 row: destination and prefix length, a zero source with prefix
// 00, a fixed next hop, then metric, two fixed counters, flags and the interface name last. The
// arguments come in a different order from the columns they fill.
QByteArray ipv6Route(const char *destination, const char *prefix, const char *metric, const char *flags,
                     const char *iface)
{
    return QByteArray(destination) + ' ' + prefix + " 00000000000000000000000000000000 00 " +
        "fe800000000000000000000000000001 " + metric + " 00000001 00000000 " + flags + "     " + iface + '\n';
}

// All-zero destination. Paired with prefix length 00 it makes the IPv6 default route in the cases
// below.
const char *const AnyV6 = "00000000000000000000000000000000";

TEST(QVMACAddress, TheDefaultRouteNamesThePrimaryInterface)
{
    struct Case {
        const char *name;
        QByteArray ipv4;
        QByteArray ipv6;
        const char *expected;
    };
    // Each case pairs the two tables with the expected interface, or "" when none qualifies. In
    // "lowest metric wins", wlan0 comes first with metric 600 and enp3s0 second with 100, and
    // enp3s0 wins, so the order of the rows does not decide. In "only IPv6", the empty IPv4 table
    // leaves only the IPv6 rows; the lo default row is passed over and eth5 is taken. Unparsable
    // text gives "" rather than an error.
    const Case cases[] = {
        {"one default route",
         Ipv4Header + ipv4Route("eth0", "0000A8C0", "0001", 0, "00FFFFFF") +
             ipv4Route("eth0", "00000000", "0003", 100, "00000000"),
         {},
         "eth0"},
        {"lowest metric wins",
         Ipv4Header + ipv4Route("wlan0", "00000000", "0003", 600, "00000000") +
             ipv4Route("enp3s0", "00000000", "0003", 100, "00000000"),
         {},
         "enp3s0"},
        {"a route that is down or rejects does not count",
         Ipv4Header + ipv4Route("eth1", "00000000", "0002", 0, "00000000") +
             ipv4Route("eth2", "00000000", "0203", 0, "00000000") +
             ipv4Route("eth3", "00000000", "0003", 5, "00000000"),
         {},
         "eth3"},
        {"only IPv6", Ipv4Header,
         ipv6Route(AnyV6, "00", "00000400", "00200200", "lo") + ipv6Route(AnyV6, "00", "00000400", "00000003", "eth5"),
         "eth5"},
        {"no default route", Ipv4Header + ipv4Route("eth0", "0000A8C0", "0001", 0, "00FFFFFF"),
         ipv6Route("fe800000000000000000000000000000", "40", "00000100", "00000001", "eth0"), ""},
        {"unreadable tables", "garbage", "more garbage", ""},
    };
    for (const Case &c : cases) {
        // Labels any failure with the case name, since every case runs through the same assertion.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QVMACAddress::defaultRouteInterface(c.ipv4, c.ipv6), QString::fromUtf8(c.expected));
    }
}

TEST(QVMACAddress, AddressesAreSixUpperCasePairs)
{
    // A lower-case, colon-separated address comes back upper case with dashes.
    EXPECT_EQ(QVMACAddress::formattedHardwareAddress(QStringLiteral("00:1b:63:84:45:e6")),
              QStringLiteral("00-1B-63-84-45-E6"));
    // No hardware address: six pairs of zeros; a longer one gives its first six bytes.
    EXPECT_EQ(QVMACAddress::formattedHardwareAddress(QString()), QStringLiteral("00-00-00-00-00-00"));
    EXPECT_EQ(QVMACAddress::formattedHardwareAddress(QStringLiteral("a0:b1")), QStringLiteral("A0-B1-00-00-00-00"));
    EXPECT_EQ(QVMACAddress::formattedHardwareAddress(QStringLiteral("80:00:02:08:fe:80:00:00:00:00")),
              QStringLiteral("80-00-02-08-FE-80"));
}

// A folder laid out as /sys/class/net: "<interface>/address" per interface.
class InterfaceFolder
{
public:
    // A null text: the interface's folder without an address file.
    void add(const QString &interface, const QByteArray &address)
    {
        // The interface's folder is made even when no address file follows, so the "nofile" case
        // still finds its folder. ASSERT_TRUE in a void helper only leaves add(), not the test.
        ASSERT_TRUE(QDir(m_dir.path()).mkpath(interface));
        // A null array writes no file at all, while an empty but non-null one ("" in the wg0 case)
        // writes an empty file. The two cases stay distinct this way.
        if (!address.isNull()) {
            ASSERT_TRUE(tolvane::test::writeFile(m_dir.filePath(interface + QStringLiteral("/address")), address));
        }
    }
    QString path() const { return m_dir.path(); }

private:
    // QTemporaryDir removes the folder and everything written into it when the InterfaceFolder is
    // destroyed.
    QTemporaryDir m_dir;
};

TEST(QVMACAddress, TheAddressIsReadFromTheInterfaceFolder)
{
    // One folder holds every case's interface, so each lookup must pick its own subfolder among
    // its siblings.
    InterfaceFolder folder;
    const QString zeros = QStringLiteral("00-00-00-00-00-00");
    struct Case {
        const char *interface;
        QByteArray address; // null: no address file
        QString expected;
    };
    const Case cases[] = {
        {"eth0", "00:1b:63:84:45:e6\n", QStringLiteral("00-1B-63-84-45-E6")},
        {"ib0", "80:00:02:08:fe:80:00:00:00:00:00:00:00:02:c9:03:00:0a:bc:de\n", QStringLiteral("80-00-02-08-FE-80")},
        // No hardware address: the file is missing, empty or all zeros.
        {"nofile", QByteArray(), zeros},
        {"wg0", "", zeros},
        {"lo", "00:00:00:00:00:00\n", zeros},
        // Text that is not an address gives no bytes of it.
        {"garbled", "00:1b:zz:84:45:e6\n", zeros},
        {"dashes", "00-1B-63-84-45-E6\n", zeros},
        {"wide", "001b:63:84:45:e6:01\n", zeros},
        {"signed", "+1:63:84:45:e6:01\n", zeros},
        {"words", "not an address", zeros},
    };
    // All interfaces are created before any is read.
    for (const Case &c : cases)
        folder.add(QString::fromLatin1(c.interface), c.address);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.interface);
        EXPECT_EQ(QVMACAddress::interfaceAddress(QString::fromLatin1(c.interface), folder.path()), c.expected);
    }
    // An interface the folder does not list, and names that would leave it.
    ASSERT_TRUE(tolvane::test::writeFile(folder.path() + QStringLiteral("/address"), "00:1b:63:84:45:e6\n"));
    for (const char *name : {"eth9", "", ".", "..", "eth0/../eth0"}) {
        EXPECT_EQ(QVMACAddress::interfaceAddress(QString::fromLatin1(name), folder.path()), zeros) << name;
    }
}

TEST(QVMACAddress, TheAnswerIsTheAddressOfTheDefaultRouteInterfaceInTheFolder)
{
    // Reads the machine's real route tables. An unreadable file passes "" on, which yields no
    // interface name and a skipped test.
    QFile ipv4(QStringLiteral("/proc/net/route"));
    QFile ipv6(QStringLiteral("/proc/net/ipv6_route"));
    const QString name = QVMACAddress::defaultRouteInterface(ipv4.open(QIODevice::ReadOnly) ? ipv4.readAll() : "",
                                                             ipv6.open(QIODevice::ReadOnly) ? ipv6.readAll() : "");
    // With no default route, the no-argument lookup must give nullopt, in agreement with the route
    // tables read above.
    if (name.isEmpty()) {
        EXPECT_FALSE(QVMACAddress::MACAddress().has_value());
        GTEST_SKIP() << "no default route on this machine";
    }
    InterfaceFolder folder;
    // Only the machine's actual default-route interface gets an address in the temporary folder.
    // The expected answer therefore proves the lookup uses that interface's name.
    folder.add(name, "02:a0:c9:14:00:7f\n");
    EXPECT_EQ(QVMACAddress::MACAddress(folder.path()), std::optional<QString>(QStringLiteral("02-A0-C9-14-00-7F")));
    InterfaceFolder empty;
    // A default route whose interface has no address file gives six zero pairs, not nullopt.
    // Nullopt is kept for "no route".
    EXPECT_EQ(QVMACAddress::MACAddress(empty.path()), std::optional<QString>(QStringLiteral("00-00-00-00-00-00")));
}

TEST(QVMACAddress, ThisMachineAnswersTheAddressOfItsDefaultRouteOrNothing)
{
    const auto address = QVMACAddress::MACAddress();
    if (!address) {
        GTEST_SKIP() << "no default route on this machine";
    }
    // Six two-digit upper-case hex groups joined by five dashes.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^([0-9A-F]{2}-){5}[0-9A-F]{2}$")).match(*address).hasMatch())
        << qPrintable(*address);
    // The same bytes that the system lists for one of its interfaces.
    bool listed = false;
    // Formats each system interface's address the same way and requires one to match. The || stops
    // comparing after the first match.
    for (const QNetworkInterface &interface : QNetworkInterface::allInterfaces())
        listed = listed || QVMACAddress::formattedHardwareAddress(interface.hardwareAddress()) == *address;
    EXPECT_TRUE(listed) << qPrintable(*address);
}

} // namespace
