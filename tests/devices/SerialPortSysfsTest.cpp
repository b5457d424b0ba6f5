// The serial-port list's own source, the kernel's list of terminals in
// sysfs: on a small sysfs tree (a USB serial adapter, an on-board port of
// the serial-base bus, two platform 8250 ports of which only one has a UART,
// and a virtual console) only terminals
// with a real serial parent are listed; on this machine it lists what
// libudev lists.
#include "devices/SXSerialPortList.h"
#include "devices/UdevLibrary.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

bool link(const QString &target, const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    return QFile::link(target, path);
}

bool write(const QString &path, const QByteArray &text)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
}

QStringList listed(const QList<SXSerialPortDescription> &ports)
{
    QStringList found;
    for (const SXSerialPortDescription &port : ports)
        found << port.name + QLatin1Char('=') + port.path;
    found.sort();
    return found;
}

} // namespace

TEST(SerialPortSysfs, OnlyTerminalsWithARealSerialParentAreListed)
{
    QTemporaryDir sys;
    ASSERT_TRUE(sys.isValid());
    const QString root = sys.path();
    const auto at = [&root](const QString &relative) { return QDir(root).filePath(relative); };
    QDir().mkpath(at(QStringLiteral("bus/usb")));
    QDir().mkpath(at(QStringLiteral("bus/platform")));
    QDir().mkpath(at(QStringLiteral("bus/serial-base")));
    struct Terminal {
        const char *name;
        const char *device;    // folder of the parent device (with a uevent file), or null
        const char *subsystem; // of the parent
        const char *type;      // the terminal's UART type, or null
    } terminals[] = {
        {"ttyUSB0", "devices/pci0000:00/usb1/1-1/1-1:1.0", "usb", nullptr},
        {"ttyS0", "devices/platform/serial8250/a", "platform", "0"},
        {"ttyS1", "devices/platform/serial8250/b", "platform", "4"},
        {"ttyS4", "devices/pnp0/00:05/00:05:0.0", "serial-base", "4"},
        {"tty0", nullptr, nullptr, nullptr},
    };
    for (const Terminal &t : terminals) {
        const QString name = QString::fromLatin1(t.name);
        const QString folder = t.device ? QString::fromLatin1(t.device) + QStringLiteral("/tty/") + name
                                        : QStringLiteral("devices/virtual/tty/") + name;
        ASSERT_TRUE(write(at(folder + QStringLiteral("/uevent")), "DEVNAME=" + name.toLatin1() + "\n"));
        if (t.type) {
            ASSERT_TRUE(write(at(folder + QStringLiteral("/type")), QByteArray(t.type) + "\n"));
        }
        if (t.device) {
            ASSERT_TRUE(write(at(QString::fromLatin1(t.device) + QStringLiteral("/uevent")), "\n"));
            ASSERT_TRUE(link(at(QString::fromLatin1(t.device)), at(folder + QStringLiteral("/device"))));
            ASSERT_TRUE(link(at(QStringLiteral("bus/") + QString::fromLatin1(t.subsystem)),
                             at(QString::fromLatin1(t.device) + QStringLiteral("/subsystem"))));
        }
        ASSERT_TRUE(link(at(folder), at(QStringLiteral("class/tty/") + name)));
    }
    EXPECT_EQ(listed(SXSerialPortList::sysfsSerialPorts(root)).join(QLatin1Char(' ')).toStdString(),
              "ttyS1=/dev/ttyS1 ttyS4=/dev/ttyS4 ttyUSB0=/dev/ttyUSB0");

    // No sysfs at all: nothing.
    EXPECT_TRUE(SXSerialPortList::sysfsSerialPorts(at(QStringLiteral("missing"))).isEmpty());
}

TEST(SerialPortSysfs, ListsWhatLibudevListsOnThisMachine)
{
    if (!udevLibrary().failure.isEmpty())
        GTEST_SKIP() << "libudev missing";
    EXPECT_EQ(listed(SXSerialPortList::sysfsSerialPorts()), listed(SXSerialPortList::udevSerialPorts()));
}
