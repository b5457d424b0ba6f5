/*
 * Finds and talks to HID devices through Linux hidraw nodes. Devices are found either through a
 * libudev context made by open() or, without udev, by listing the hidraw class folder under the
 * sysfs root. Each device is described from its HID folder in sysfs: the uevent HID_ID, the raw
 * report descriptor, and the USB parent's folder name, manufacturer and product. m_nodes, keyed by
 * node path, holds each device's parsed descriptor, any open file and the last report of each ID.
 * Calls go open(), then devices() to fill m_nodes, then openDevice(path) before inputReport or
 * sendReport; udev add and remove events change m_nodes as devices come and go.
 */
#include "devices/HidrawTransport.h"

#include "devices/UdevLibrary.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>

#include <linux/hidraw.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// Upper bound on one attribute read; a longer file is cut off at 64 KiB.
constexpr qint64 kMaxAttributeBytes = 65536;

std::optional<QByteArray> readAttribute(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return file.read(kMaxAttributeBytes);
}

// An attribute as UTF-8 text with surrounding whitespace removed, or nothing when the file cannot
// be opened.
std::optional<QString> readText(const QString &path)
{
    const auto bytes = readAttribute(path);
    if (!bytes)
        return std::nullopt;
    return QString::fromUtf8(*bytes).trimmed();
}

// The value of KEY=value in a uevent file.
QString ueventValue(const QString &ueventPath, const QString &key)
{
    const auto text = readText(ueventPath);
    if (!text)
        return QString();
    for (const QString &line : text->split(QLatin1Char('\n'))) {
        const QString trimmed = line.trimmed();
        // The first line that begins with KEY= wins; a missing file and a missing key both give an
        // empty string.
        if (trimmed.startsWith(key + QLatin1Char('=')))
            return trimmed.mid(key.size() + 1);
    }
    return QString();
}

// The USB device folder above a HID device's folder, if any: the first
// parent that has the "busnum" and "idVendor" attributes.
QString usbDeviceFolder(const QString &hidFolder)
{
    QDir dir(hidFolder);
    // Climbs one folder at a time; cdUp fails at the top, and the root itself is never checked.
    while (dir.cdUp() && dir.path() != QLatin1String("/")) {
        if (QFileInfo::exists(dir.filePath(QStringLiteral("busnum"))) &&
            QFileInfo::exists(dir.filePath(QStringLiteral("idVendor"))))
            return dir.path();
        // Gives up after checking the folder named devices, so the search stays inside the sysfs
        // device tree.
        if (dir.dirName() == QLatin1String("devices"))
            break;
    }
    return QString();
}

} // namespace

// One per known device, owned through a unique_ptr in m_nodes so its address stays fixed while the
// map changes; fd is -1 while closed.
struct HidrawTransport::Node {
    HIDDeviceDescription description;
    HIDReportDescriptor descriptor;
    int fd = -1;
    bool refused = false; // the node could not be opened (reported once)
    std::unique_ptr<QSocketNotifier> notifier;
    std::map<uint8_t, QByteArray> reports;
};

HidrawTransport::HidrawTransport() : HidrawTransport(Options()) {}

HidrawTransport::HidrawTransport(Options options) : m_options(std::move(options)) {}

// Closes every node and releases the udev monitor and context.
HidrawTransport::~HidrawTransport() { close(); }

std::optional<HIDDeviceDescription> HidrawTransport::describe(const QString &syspath, const QString &devnode)
{
    // The hidraw entry's device link resolved to the HID device folder; a missing link gives an
    // empty path and no description.
    const QString hidFolder = QFileInfo(syspath + QStringLiteral("/device")).canonicalFilePath();
    if (hidFolder.isEmpty())
        return std::nullopt;
    return describeHIDDevice(hidFolder, devnode);
}

HIDDeviceDescription HidrawTransport::describeHIDDevice(const QString &hidFolder, const QString &devnode)
{
    HIDDeviceDescription d;
    d.path = devnode;
    // HID_ID is bus:vendor:product in hexadecimal ("0003:00000B67:0000555E").
    const QStringList id = ueventValue(hidFolder + QStringLiteral("/uevent"), QStringLiteral("HID_ID")).split(':');
    // Anything but three fields leaves vendor and product at their defaults; a field that is not
    // hexadecimal parses to 0.
    if (id.size() == 3) {
        d.vendorID = id[1].toUInt(nullptr, 16);
        d.productID = id[2].toUInt(nullptr, 16);
    }
    d.reportDescriptor = readAttribute(hidFolder + QStringLiteral("/report_descriptor")).value_or(QByteArray());
    const QString usb = usbDeviceFolder(hidFolder);
    if (!usb.isEmpty()) {
        // The USB folder's name, such as 1-2.3, becomes the location number.
        d.locationID = locationIDForUSBName(QDir(usb).dirName());
        d.manufacturer = readText(usb + QStringLiteral("/manufacturer"));
        d.product = readText(usb + QStringLiteral("/product"));
    }
    return d;
}

std::optional<HIDDeviceDescription> HidrawTransport::describe(udev_device *device, const QString &devnode)
{
    const UdevLibrary &lib = udevLibrary();
    // The HID device above the hidraw node; without one the node is not described.
    udev_device *hid = lib.device_get_parent_with_subsystem_devtype(device, "hid", nullptr);
    if (!hid)
        return std::nullopt;
    return describeHIDDevice(QString::fromUtf8(lib.device_get_syspath(hid)), devnode);
}

// Packs a USB name into 32 bits: the bus in the top byte, then each port in a nibble from bit 20
// downward, ports above 15 clamped to 15. For 1-2.3: 1 << 24 | 2 << 20 | 3 << 16 = 0x01230000. A
// name without exactly one dash, a bus above 255, a part that is not a number (as in 1-2:1.0) or
// more than six ports gives 0.
uint32_t HidrawTransport::locationIDForUSBName(const QString &name)
{
    const QStringList busAndPorts = name.split(QLatin1Char('-'));
    if (busAndPorts.size() != 2)
        return 0;
    bool ok = false;
    const uint32_t bus = busAndPorts[0].toUInt(&ok);
    if (!ok || bus > 0xFF)
        return 0;
    uint32_t location = bus << 24;
    int shift = 20;
    for (const QString &port : busAndPorts[1].split(QLatin1Char('.'))) {
        const uint32_t number = port.toUInt(&ok);
        // The shift check turns a seventh port into a 0 result rather than a negative shift.
        if (!ok || shift < 0)
            return 0;
        location |= std::min<uint32_t>(number, 0xF) << shift;
        shift -= 4;
    }
    return location;
}

QString HidrawTransport::nodePath(const QString &name) const
{
    // An empty device root means /dev.
    const QString root = m_options.deviceRoot.isEmpty() ? QStringLiteral("/dev") : m_options.deviceRoot;
    return root + QLatin1Char('/') + name;
}

// Returns true at once when already open. With udev it fails when the library did not load or no
// context can be made; a failed monitor only costs plug and unplug events. Without udev it always
// succeeds.
bool HidrawTransport::open()
{
    if (m_open)
        return true;
    if (m_options.useUdev) {
        const UdevLibrary &lib = udevLibrary();
        if (!lib.failure.isEmpty())
            return false;
        m_udev = lib.new_context();
        if (!m_udev)
            return false;
        m_monitor = lib.monitor_new_from_netlink(m_udev, "udev");
        if (m_monitor && lib.monitor_filter_add_match_subsystem_devtype(m_monitor, "hidraw", nullptr) >= 0 &&
            lib.monitor_enable_receiving(m_monitor) >= 0) {
            m_monitorNotifier = std::make_unique<QSocketNotifier>(lib.monitor_get_fd(m_monitor), QSocketNotifier::Read);
            QObject::connect(m_monitorNotifier.get(), &QSocketNotifier::activated, [this] { monitorEvent(); });
        } else {
            qWarning().noquote() << QStringLiteral(
                "HID devices: plugging in and out is not watched (no udev monitor).");
            if (m_monitor)
                lib.monitor_unref(m_monitor);
            m_monitor = nullptr;
        }
    }
    m_open = true;
    return true;
}

// Nodes are closed and the monitor's notifier dropped before the monitor it watches is released.
void HidrawTransport::close()
{
    for (auto &entry : m_nodes)
        closeNode(*entry.second);
    m_nodes.clear();
    m_monitorNotifier.reset();
    if (m_udev) { // set only once libudev is loaded
        const UdevLibrary &lib = udevLibrary();
        if (m_monitor)
            lib.monitor_unref(m_monitor);
        lib.unref(m_udev);
    }
    m_monitor = nullptr;
    m_udev = nullptr;
    m_open = false;
}

// Empty until open(). Lists the present devices and rebuilds m_nodes from them, so openDevice and
// the report calls know only paths from the latest scan or added by the monitor since.
std::vector<HIDDeviceDescription> HidrawTransport::devices()
{
    std::vector<HIDDeviceDescription> found;
    if (!m_open)
        return found;
    if (m_udev) {
        const UdevLibrary &lib = udevLibrary();
        udev_enumerate *enumerate = lib.enumerate_new(m_udev);
        if (!enumerate)
            return found;
        lib.enumerate_add_match_subsystem(enumerate, "hidraw");
        lib.enumerate_scan_devices(enumerate);
        for (udev_list_entry *entry = lib.enumerate_get_list_entry(enumerate); entry;
             entry = lib.list_entry_get_next(entry)) {
            udev_device *device = lib.device_new_from_syspath(m_udev, lib.list_entry_get_name(entry));
            if (!device)
                continue;
            const char *devnode = lib.device_get_devnode(device);
            const QString sysname = QString::fromUtf8(lib.device_get_sysname(device));
            // The udev node name is used only when no device root is set; otherwise the root plus
            // the kernel name, matching the paths the sysfs listing builds.
            const QString node =
                m_options.deviceRoot.isEmpty() && devnode ? QString::fromUtf8(devnode) : nodePath(sysname);
            if (auto d = describe(device, node))
                found.push_back(*d);
            lib.device_unref(device);
        }
        lib.enumerate_unref(enumerate);
    } else {
        const QDir classFolder(m_options.sysfsRoot + QStringLiteral("/class/hidraw"));
        const QStringList names = classFolder.entryList(QDir::Dirs | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
        for (const QString &name : names)
            if (auto d = describe(classFolder.filePath(name), nodePath(name)))
                found.push_back(*d);
    }
    // Keep the open nodes of devices still there; forget the others.
    std::map<QString, std::unique_ptr<Node>> nodes;
    for (const HIDDeviceDescription &d : found) {
        auto it = m_nodes.find(d.path);
        // A node is kept, with its open file and cached reports, only when both the path and the
        // raw report descriptor match; a changed descriptor gets a fresh, closed node.
        if (it != m_nodes.end() && it->second->description.reportDescriptor == d.reportDescriptor) {
            nodes.emplace(d.path, std::move(it->second));
            m_nodes.erase(it);
            continue;
        }
        auto node = std::make_unique<Node>();
        node->description = d;
        node->descriptor = parseHIDReportDescriptor(d.reportDescriptor).value_or(HIDReportDescriptor());
        nodes.emplace(d.path, std::move(node));
    }
    // What is left in m_nodes is gone or replaced; its files close before the old map is dropped.
    for (auto &entry : m_nodes)
        closeNode(*entry.second);
    m_nodes = std::move(nodes);
    return found;
}

// Only paths the map knows can be opened; an already open node succeeds at once.
bool HidrawTransport::openDevice(const QString &path)
{
    const auto it = m_nodes.find(path);
    if (it == m_nodes.end())
        return false;
    Node &node = *it->second;
    if (node.fd >= 0)
        return true;
    const QByteArray file = QFile::encodeName(path);
    // Non-blocking, so readReports can drain the node and stop at EAGAIN.
    int fd = ::open(file.constData(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Falls back only on a permission error; any other error goes straight to the warning.
    if (fd < 0 && errno == EACCES)
        fd = ::open(file.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC); // read the weight, cannot zero
    if (fd < 0) {
        // Warned once per node; a later success clears the flag so a new failure warns again.
        if (!node.refused)
            qWarning().noquote() << QStringLiteral("HID device %1 cannot be opened: %2.")
                                        .arg(path, QString::fromLocal8Bit(std::strerror(errno)));
        node.refused = true;
        return false;
    }
    node.fd = fd;
    node.refused = false;
    node.notifier = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
    // Stays valid for the notifier's life: the Node never moves, and closeNode disables and drops
    // the notifier before the Node can be destroyed.
    Node *reader = &node;
    QObject::connect(node.notifier.get(), &QSocketNotifier::activated, [this, reader] { readReports(*reader); });
    return true;
}

// Reads every pending report until the device has none left, keeping only the latest of each ID.
// The buffer has one byte beyond the largest report for the leading report ID of numbered devices,
// which is stripped before storing; unnumbered reports are stored whole under 0. An interrupted
// read is retried; end of file or any other error closes the node.
void HidrawTransport::readReports(Node &node)
{
    QByteArray &buffer = m_readBuffer;
    buffer.resize(qsizetype(kHIDMaxReportBytes + 1));
    const bool numbered = node.descriptor.usesReportIDs;
    while (node.fd >= 0) {
        const ssize_t n = ::read(node.fd, buffer.data(), size_t(buffer.size()));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            return;
        if (n <= 0) { // the device is gone
            closeNode(node);
            return;
        }
        if (numbered)
            node.reports[uint8_t(buffer[0])] = buffer.mid(1, n - 1);
        else
            node.reports[0] = buffer.left(n);
    }
}

// Disabling first keeps the notifier from firing again before its deferred deletion. The node
// stays in m_nodes with no cached reports and can be reopened by openDevice.
void HidrawTransport::closeNode(Node &node)
{
    if (node.notifier) {
        node.notifier->setEnabled(false);
        node.notifier.release()->deleteLater(); // it may be delivering this very read
    }
    if (node.fd >= 0)
        ::close(node.fd);
    node.fd = -1;
    node.reports.clear();
}

// Needs an open node. Pending reports are drained first so the answer is the newest one; if
// draining finds the device gone, there is no report.
std::optional<QByteArray> HidrawTransport::inputReport(const QString &path, uint8_t reportID)
{
    const auto it = m_nodes.find(path);
    if (it == m_nodes.end() || it->second->fd < 0)
        return std::nullopt;
    Node &node = *it->second;
    readReports(node);
    if (node.fd < 0)
        return std::nullopt;
    if (const auto report = node.reports.find(reportID); report != node.reports.end())
        return report->second;
    // Nothing sent yet: ask the device for the report.
    const uint64_t length = node.descriptor.reportBytes(HIDReportType::Input, reportID);
    // The descriptor gives no input report of this ID, so there is nothing to ask for.
    if (length == 0)
        return std::nullopt;
    // One extra leading byte carries the report ID for the request: an 8-byte report needs a
    // 9-byte buffer.
    QByteArray buffer(qsizetype(length + 1), '\0');
    buffer[0] = char(reportID);
    const int n = ::ioctl(node.fd, HIDIOCGINPUT(buffer.size()), buffer.data());
    if (n <= 0)
        return std::nullopt;
    // The count returned includes the ID byte, which is dropped; the report is cached so the next
    // call finds it without asking the device.
    node.reports[reportID] = buffer.mid(1, n - 1);
    return node.reports[reportID];
}

// Input reports cannot be sent, and the node must be open. The report ID always leads the data, 0
// included. Feature reports go by ioctl; output reports go by write, which counts as success only
// when every byte is written.
bool HidrawTransport::sendReport(const QString &path, HIDReportType type, uint8_t reportID, const QByteArray &data)
{
    const auto it = m_nodes.find(path);
    if (it == m_nodes.end() || it->second->fd < 0 || type == HIDReportType::Input)
        return false;
    QByteArray buffer = QByteArray(1, char(reportID)) + data;
    if (type == HIDReportType::Feature)
        return ::ioctl(it->second->fd, HIDIOCSFEATURE(buffer.size()), buffer.data()) >= 0;
    return ::write(it->second->fd, buffer.constData(), size_t(buffer.size())) == ssize_t(buffer.size());
}

// Handles one udev event per activation. The device is described before it is released, since
// describe reads through it.
void HidrawTransport::monitorEvent()
{
    const UdevLibrary &lib = udevLibrary();
    udev_device *device = lib.monitor_receive_device(m_monitor);
    if (!device)
        return;
    const QString action = QString::fromUtf8(lib.device_get_action(device));
    const char *devnode = lib.device_get_devnode(device);
    const QString sysname = QString::fromUtf8(lib.device_get_sysname(device));
    const QString node = m_options.deviceRoot.isEmpty() && devnode ? QString::fromUtf8(devnode) : nodePath(sysname);
    const std::optional<HIDDeviceDescription> d =
        action == QLatin1String("add") ? describe(device, node) : std::nullopt;
    lib.device_unref(device);

    if (action == QLatin1String("add")) {
        if (!d)
            return;
        // A repeated add with the same vendor, product, location and descriptor keeps the existing
        // node and its open file; any difference closes it and replaces it with a fresh, closed
        // node.
        if (const auto old = m_nodes.find(node); old != m_nodes.end()) {
            const HIDDeviceDescription &known = old->second->description;
            if (known.vendorID == d->vendorID && known.productID == d->productID && known.locationID == d->locationID &&
                known.reportDescriptor == d->reportDescriptor)
                return; // the same device announced again
            closeNode(*old->second);
        }
        auto entry = std::make_unique<Node>();
        entry->description = *d;
        entry->descriptor = parseHIDReportDescriptor(d->reportDescriptor).value_or(HIDReportDescriptor());
        m_nodes[node] = std::move(entry);
        // Signalled after the node is stored, so a listener can open it right away.
        deviceArrived(*d);
    } else if (action == QLatin1String("remove")) {
        // A remove for an unknown path is ignored, as is any action other than add and remove.
        const auto it = m_nodes.find(node);
        if (it == m_nodes.end())
            return;
        closeNode(*it->second);
        m_nodes.erase(it);
        deviceRemoved(node);
    }
}

std::shared_ptr<HIDTransport> makeDefaultHIDTransport() { return std::make_shared<HidrawTransport>(); }
