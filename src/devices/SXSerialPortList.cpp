/*
 * Keeps one process-wide list of serial ports, built from a set source function or, without one,
 * from the tty entries in sysfs. Each scan reuses the SXSerialPort object already held for a
 * device path, so holders see the same object across scans, and drops ports no longer found.
 * sharedPortList scans on first use and posts the update notification; resetSharedPortList clears
 * the source and the list so the next call scans afresh. udevSerialPorts lists ports by the same
 * rule through libudev.
 */
#include "devices/SXSerialPortList.h"

#include "devices/UdevLibrary.h"
#include "platform/NotificationCenter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace {

// Empty until setPortSource, and emptied again by resetSharedPortList.
SXSerialPortSource &portSource()
{
    static SXSerialPortSource source;
    return source;
}

// A null C string gives a null QString.
QString text(const char *value) { return value ? QString::fromUtf8(value) : QString(); }

// A tty with a real serial parent: any parent but an on-board platform port
// whose UART type is unknown (0).
bool isSerialPort(const UdevLibrary &lib, udev_device *tty)
{
    // A terminal without a parent or without a device node is not a port. A platform parent counts
    // only when the tty's type attribute exists and is not 0; any other parent counts.
    udev_device *parent = lib.device_get_parent(tty);
    if (!parent || !lib.device_get_devnode(tty))
        return false;
    const char *subsystem = lib.device_get_subsystem(parent);
    if (subsystem && std::strcmp(subsystem, "platform") == 0) {
        const char *type = lib.device_get_sysattr_value(tty, "type");
        return type && std::strcmp(type, "0") != 0;
    }
    return true;
}

} // namespace

// The bare singleton, not scanned; sharedPortList scans it when needed.
SXSerialPortList &SXSerialPortList::instance()
{
    static SXSerialPortList list;
    return list;
}

SXSerialPortList &SXSerialPortList::sharedPortList()
{
    SXSerialPortList &list = instance();
    // Scans once; later calls reuse the list until resetSharedPortList.
    if (!list.m_scanned)
        list.init();
    return list;
}

void SXSerialPortList::init()
{
    scan();
    NotificationCenter::defaultCenter().post(SXSerialPortListDidUpdateNotifiation, this);
}

// Descriptions with an empty name or path are skipped. A path found before keeps its old object; a
// new path gets a new one.
void SXSerialPortList::scan()
{
    m_oldPortList = m_portList;
    m_portList.clear();
    m_scanned = true;
    const QList<SXSerialPortDescription> found = portSource() ? portSource()() : sysfsSerialPorts();
    for (const SXSerialPortDescription &description : found) {
        if (description.name.isEmpty() || description.path.isEmpty())
            continue;
        std::shared_ptr<SXSerialPort> port;
        for (const std::shared_ptr<SXSerialPort> &old : std::as_const(m_oldPortList)) {
            if (old->bsdPath() == description.path) {
                port = old;
                break;
            }
        }
        if (!port)
            port = std::make_shared<SXSerialPort>(description.path, description.name);
        m_portList.append(port);
    }
    m_oldPortList.clear();
}

// Linear search; nullptr when the path is not listed.
std::shared_ptr<SXSerialPort> SXSerialPortList::objectWithBSDPath(const QString &path) const
{
    for (const std::shared_ptr<SXSerialPort> &port : m_portList) {
        if (port->bsdPath() == path)
            return port;
    }
    return nullptr;
}

void SXSerialPortList::setPortSource(SXSerialPortSource source) { portSource() = std::move(source); }

// Objects still held elsewhere live on, but the next scan will not reuse them because the list is
// cleared.
void SXSerialPortList::resetSharedPortList()
{
    portSource() = nullptr;
    SXSerialPortList &list = instance();
    list.m_portList.clear();
    list.m_oldPortList.clear();
    list.m_scanned = false;
}

QList<SXSerialPortDescription> SXSerialPortList::sysfsSerialPorts(const QString &sysfs)
{
    // /sys/class/tty holds one link a terminal, to its folder under
    // /sys/devices; the terminal's parent device is the nearest folder above
    // it with a "uevent" file (as libudev finds it), and the parent's
    // "subsystem" link names its subsystem. Nothing is read but the type of
    // on-board platform ports.
    QList<SXSerialPortDescription> ports;
    // A sysfs root that does not exist gives no ports.
    const QString root = QFileInfo(sysfs).canonicalFilePath();
    if (root.isEmpty())
        return ports;
    const QString devices = root + QStringLiteral("/devices/");
    const QDir terminals(QDir(root).filePath(QStringLiteral("class/tty")));
    for (const QString &name : terminals.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name)) {
        const QString tty = QFileInfo(terminals.filePath(name)).canonicalFilePath();
        // Links that do not resolve into the devices tree are skipped.
        if (!tty.startsWith(devices))
            continue;
        QString parent;
        // Starts at the tty folder's parent and climbs; the first folder with a uevent file wins,
        // and leaving the devices tree ends the search with no parent.
        for (QString folder = QFileInfo(tty).path(); folder.startsWith(devices) && parent.isEmpty();
             folder = QFileInfo(folder).path()) {
            if (QFileInfo::exists(folder + QStringLiteral("/uevent")))
                parent = folder;
        }
        if (parent.isEmpty())
            continue;
        // Only the last part of the link target is compared, so the folder layout above it does
        // not matter.
        const QString subsystem = QFileInfo(parent + QStringLiteral("/subsystem")).symLinkTarget();
        if (subsystem.section(QLatin1Char('/'), -1) == QLatin1String("platform")) {
            QFile type(tty + QStringLiteral("/type"));
            // An unreadable, empty or 0 type drops an on-board port, by the same rule as
            // isSerialPort.
            if (!type.open(QIODevice::ReadOnly))
                continue;
            const QByteArray value = type.readAll().trimmed();
            if (value.isEmpty() || value == "0")
                continue;
        }
        // The node path is always /dev plus the name, whatever sysfs root was given.
        ports.append({name, QStringLiteral("/dev/") + name});
    }
    return ports;
}

QList<SXSerialPortDescription> SXSerialPortList::udevSerialPorts()
{
    QList<SXSerialPortDescription> ports;
    const UdevLibrary &lib = udevLibrary();
    // No library or no context gives an empty list.
    if (!lib.failure.isEmpty())
        return ports;
    udev *context = lib.new_context();
    if (!context)
        return ports;
    udev_enumerate *enumerate = lib.enumerate_new(context);
    if (enumerate && lib.enumerate_add_match_subsystem(enumerate, "tty") >= 0 &&
        lib.enumerate_scan_devices(enumerate) >= 0) {
        for (udev_list_entry *entry = lib.enumerate_get_list_entry(enumerate); entry;
             entry = lib.list_entry_get_next(entry)) {
            udev_device *tty = lib.device_new_from_syspath(context, lib.list_entry_get_name(entry));
            if (!tty)
                continue;
            // Each device is released whether or not it counts as a port.
            if (isSerialPort(lib, tty))
                ports.append({text(lib.device_get_sysname(tty)), text(lib.device_get_devnode(tty))});
            lib.device_unref(tty);
        }
    }
    // Released whether or not the scan succeeded.
    if (enumerate)
        lib.enumerate_unref(enumerate);
    lib.unref(context);
    return ports;
}
