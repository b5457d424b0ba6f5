/*
 * Finds a USB device by vendor and product id through libusb, which is loaded at run time, and
 * wraps it in a UsbDevice that tracks its open handle, claimed interfaces, detached kernel drivers
 * and chosen alternate settings. usb() resolves the entry points once and keeps any loading
 * failure text. sharedContext() builds one libusb context from that table, or null when loading or
 * init failed. LibusbTransport::findDevice walks that context's device list and returns a
 * LibusbDevice holding its own device reference. Calls that need a handle return UsbErrorNoDevice
 * until open() succeeds, and close() releases claims and reattaches drivers before closing the
 * handle.
 */
#include "platform/UsbTransport.h"

#include "platform/LateLibrary.h"
#include "platform/ServiceSlot.h"

#include <QDebug>
#include <QHash>
#include <QSet>

#include <libusb.h>

namespace {

// libusb is loaded when a USB device is first looked for; the program does
// not link it.
struct Libusb {
    // One pointer per libusb call used below, typed from libusb's own declarations so each
    // resolved symbol is called with its real signature; each starts null and is set only by
    // resolve.
    decltype(&::libusb_attach_kernel_driver) attach_kernel_driver = nullptr;
    decltype(&::libusb_bulk_transfer) bulk_transfer = nullptr;
    decltype(&::libusb_claim_interface) claim_interface = nullptr;
    decltype(&::libusb_clear_halt) clear_halt = nullptr;
    decltype(&::libusb_close) close = nullptr;
    decltype(&::libusb_control_transfer) control_transfer = nullptr;
    decltype(&::libusb_detach_kernel_driver) detach_kernel_driver = nullptr;
    decltype(&::libusb_error_name) error_name = nullptr;
    decltype(&::libusb_free_config_descriptor) free_config_descriptor = nullptr;
    decltype(&::libusb_free_device_list) free_device_list = nullptr;
    decltype(&::libusb_get_active_config_descriptor) get_active_config_descriptor = nullptr;
    decltype(&::libusb_get_config_descriptor) get_config_descriptor = nullptr;
    decltype(&::libusb_get_configuration) get_configuration = nullptr;
    decltype(&::libusb_get_device_descriptor) get_device_descriptor = nullptr;
    decltype(&::libusb_get_device_list) get_device_list = nullptr;
    decltype(&::libusb_init) init = nullptr;
    decltype(&::libusb_kernel_driver_active) kernel_driver_active = nullptr;
    decltype(&::libusb_open) open = nullptr;
    decltype(&::libusb_ref_device) ref_device = nullptr;
    decltype(&::libusb_release_interface) release_interface = nullptr;
    decltype(&::libusb_reset_device) reset_device = nullptr;
    decltype(&::libusb_set_configuration) set_configuration = nullptr;
    decltype(&::libusb_set_interface_alt_setting) set_interface_alt_setting = nullptr;
    decltype(&::libusb_unref_device) unref_device = nullptr;
    // Empty when loading went well; sharedContext treats any text here as the library being
    // unusable and then never calls init or any other pointer.
    QString failure;
};

// Loads the library and resolves every symbol on the first call only. The function-local static
// runs the lambda once, even with concurrent first calls, and every later call gets the same
// table, including a failure that is never retried.
const Libusb &usb()
{
    static const Libusb loaded = [] {
        Libusb api;
        LateLibrary library(QStringLiteral("usb-1.0"), QStringLiteral("0"));
        library.resolve(api.attach_kernel_driver, "libusb_attach_kernel_driver");
        library.resolve(api.bulk_transfer, "libusb_bulk_transfer");
        library.resolve(api.claim_interface, "libusb_claim_interface");
        library.resolve(api.clear_halt, "libusb_clear_halt");
        library.resolve(api.close, "libusb_close");
        library.resolve(api.control_transfer, "libusb_control_transfer");
        library.resolve(api.detach_kernel_driver, "libusb_detach_kernel_driver");
        library.resolve(api.error_name, "libusb_error_name");
        library.resolve(api.free_config_descriptor, "libusb_free_config_descriptor");
        library.resolve(api.free_device_list, "libusb_free_device_list");
        library.resolve(api.get_active_config_descriptor, "libusb_get_active_config_descriptor");
        library.resolve(api.get_config_descriptor, "libusb_get_config_descriptor");
        library.resolve(api.get_configuration, "libusb_get_configuration");
        library.resolve(api.get_device_descriptor, "libusb_get_device_descriptor");
        library.resolve(api.get_device_list, "libusb_get_device_list");
        library.resolve(api.init, "libusb_init");
        library.resolve(api.kernel_driver_active, "libusb_kernel_driver_active");
        library.resolve(api.open, "libusb_open");
        library.resolve(api.ref_device, "libusb_ref_device");
        library.resolve(api.release_interface, "libusb_release_interface");
        library.resolve(api.reset_device, "libusb_reset_device");
        library.resolve(api.set_configuration, "libusb_set_configuration");
        library.resolve(api.set_interface_alt_setting, "libusb_set_interface_alt_setting");
        library.resolve(api.unref_device, "libusb_unref_device");
        // Read after all the resolves, so it holds whatever LateLibrary recorded during any of
        // them.
        api.failure = library.failure();
        return api;
    }();
    return loaded;
}

// One libusb context for the whole program, made on first use. A failure, whether from loading or
// from libusb_init, is logged once and the null result is cached, so later lookups find nothing
// without trying again.
libusb_context *sharedContext()
{
    static libusb_context *context = [] {
        if (!usb().failure.isEmpty()) {
            qWarning().noquote() << QStringLiteral("USB access is not available: %1").arg(usb().failure);
            return static_cast<libusb_context *>(nullptr);
        }
        libusb_context *made = nullptr;
        const int status = usb().init(&made);
        if (status != LIBUSB_SUCCESS) {
            qWarning("USB access is not available: %s", usb().error_name(status));
            return static_cast<libusb_context *>(nullptr);
        }
        return made;
    }();
    return context;
}

// libusb reports success as zero or a non-negative count and failure as a negative code. Every
// non-negative value becomes UsbSuccess, and a negative one is cast straight into UsbStatus: a
// control transfer returning 0 bytes gives UsbSuccess, while -4 gives UsbStatus(-4).
UsbStatus status(int code) { return code >= 0 ? UsbSuccess : UsbStatus(code); }

// One USB device found by LibusbTransport. The device reference lives as long as this object,
// while the handle lives only between open() and close().
class LibusbDevice final : public UsbDevice
{
public:
    // Takes its own reference, so the device outlives findDevice's free_device_list(list, 1),
    // which drops the list's references.
    LibusbDevice(libusb_device *device, int vendor, int product)
        : m_device(usb().ref_device(device)), m_vendor(vendor), m_product(product)
    {}
    ~LibusbDevice() override
    {
        // The handle is closed, with interfaces released and drivers reattached, before the device
        // reference it was opened from is dropped.
        close();
        usb().unref_device(m_device);
    }

    int vendorId() const override { return m_vendor; }
    int productId() const override { return m_product; }

    // Calling it again while already open keeps the current handle and reports success.
    UsbStatus open() override
    {
        if (m_handle)
            return UsbSuccess;
        return status(usb().open(m_device, &m_handle));
    }

    UsbStatus close() override
    {
        if (!m_handle)
            return UsbSuccess;
        // Iterates a copy because releaseInterface removes each number from m_claimed while the
        // loop runs.
        for (int interface : QSet<int>(m_claimed))
            releaseInterface(interface);
        usb().close(m_handle);
        m_handle = nullptr;
        return UsbSuccess;
    }

    UsbStatus reset() override { return m_handle ? status(usb().reset_device(m_handle)) : UsbErrorNoDevice; }

    // Needs no open handle, since the device descriptor comes from the device itself; count is 0
    // when the read fails.
    UsbStatus configurationCount(int &count) override
    {
        libusb_device_descriptor descriptor{};
        const int result = usb().get_device_descriptor(m_device, &descriptor);
        count = result == 0 ? descriptor.bNumConfigurations : 0;
        return status(result);
    }

    UsbStatus configurationValue(int index, int &value) override
    {
        libusb_config_descriptor *config = nullptr;
        // The index is cut to 8 bits, so 256 asks for configuration 0.
        const int result = usb().get_config_descriptor(m_device, uint8_t(index), &config);
        if (result != 0)
            return status(result);
        value = config->bConfigurationValue;
        usb().free_config_descriptor(config);
        return UsbSuccess;
    }

    UsbStatus setConfiguration(int value) override
    {
        if (!m_handle)
            return UsbErrorNoDevice;
        // Setting the configuration already active would reset the device
        // again; the system may also hold it for a bound driver.
        int current = 0;
        // If reading the current configuration fails, the code falls through and sets it anyway.
        if (usb().get_configuration(m_handle, &current) == 0 && current == value)
            return UsbSuccess;
        return status(usb().set_configuration(m_handle, value));
    }

    UsbStatus controlOut(int requestType, int request, int value, int index) override
    {
        if (!m_handle)
            return UsbErrorNoDevice;
        // A request with no data stage and a 5000 ms timeout; request type and request are cut to
        // 8 bits, value and index to 16.
        return status(usb().control_transfer(m_handle, uint8_t(requestType), uint8_t(request), uint16_t(value),
                                             uint16_t(index), nullptr, 0, 5000));
    }

    // Each interface of the active configuration contributes the number of its first alternate
    // setting, and interfaces with no settings are skipped. The list is cleared first, so it is
    // empty when the descriptor cannot be read.
    UsbStatus interfaceNumbers(QList<int> &numbers) override
    {
        numbers.clear();
        libusb_config_descriptor *config = nullptr;
        const int result = usb().get_active_config_descriptor(m_device, &config);
        if (result != 0)
            return status(result);
        for (int i = 0; i < config->bNumInterfaces; ++i) {
            if (config->interface[i].num_altsetting > 0)
                numbers.append(config->interface[i].altsetting[0].bInterfaceNumber);
        }
        usb().free_config_descriptor(config);
        return UsbSuccess;
    }

    UsbStatus claimInterface(int interface) override
    {
        if (!m_handle)
            return UsbErrorNoDevice;
        // Only a result of 1 means a kernel driver is bound; 0 or a negative error skips
        // detaching. A successful detach is recorded so reattach can give the driver back later.
        if (usb().kernel_driver_active(m_handle, interface) == 1) {
            const int detached = usb().detach_kernel_driver(m_handle, interface);
            if (detached != 0)
                return status(detached);
            m_detached.insert(interface);
        }
        const int result = usb().claim_interface(m_handle, interface);
        if (result != 0) {
            // A driver detached just above is reattached, so a failed claim leaves the interface
            // as it was found.
            reattach(interface);
            return status(result);
        }
        m_claimed.insert(interface);
        return UsbSuccess;
    }

    UsbStatus releaseInterface(int interface) override
    {
        if (!m_handle)
            return UsbErrorNoDevice;
        // Only interfaces this object claimed are released; for others the result is 0. Either way
        // a detached driver is reattached and the remembered alternate setting is dropped.
        const int result = m_claimed.remove(interface) ? usb().release_interface(m_handle, interface) : 0;
        reattach(interface);
        m_alternate.remove(interface);
        return status(result);
    }

    UsbStatus setAlternateSetting(int interface, int alternate) override
    {
        if (!m_handle)
            return UsbErrorNoDevice;
        // The chosen setting is remembered only on success, so endpoints() describes the setting
        // actually in force.
        const int result = usb().set_interface_alt_setting(m_handle, interface, alternate);
        if (result == 0)
            m_alternate.insert(interface, alternate);
        return status(result);
    }

    UsbStatus endpoints(int interface, QList<UsbEndpoint> &endpoints) override
    {
        endpoints.clear();
        libusb_config_descriptor *config = nullptr;
        const int result = usb().get_active_config_descriptor(m_device, &config);
        if (result != 0)
            return status(result);
        // An interface never given an alternate setting is read as setting 0.
        const int alternate = m_alternate.value(interface, 0);
        // NotFound unless some descriptor matches both interface and alternate; a match with no
        // endpoints still succeeds, with an empty list.
        UsbStatus answer = UsbErrorNotFound;
        for (int i = 0; i < config->bNumInterfaces; ++i) {
            for (int a = 0; a < config->interface[i].num_altsetting; ++a) {
                const libusb_interface_descriptor &setting = config->interface[i].altsetting[a];
                if (setting.bInterfaceNumber != interface || setting.bAlternateSetting != alternate)
                    continue;
                for (int e = 0; e < setting.bNumEndpoints; ++e) {
                    const libusb_endpoint_descriptor &described = setting.endpoint[e];
                    UsbEndpoint endpoint;
                    endpoint.address = described.bEndpointAddress;
                    endpoint.direction =
                        (described.bEndpointAddress & LIBUSB_ENDPOINT_IN) ? UsbEndpoint::In : UsbEndpoint::Out;
                    // The low two bits of bmAttributes are the USB transfer type (0 control, 1
                    // isochronous, 2 bulk, 3 interrupt), cast straight into
                    // UsbEndpoint::TransferType.
                    endpoint.transferType = UsbEndpoint::TransferType(described.bmAttributes & 0x3);
                    endpoint.maxPacketSize = described.wMaxPacketSize;
                    endpoint.interval = described.bInterval;
                    endpoints.append(endpoint);
                }
                answer = UsbSuccess;
            }
        }
        usb().free_config_descriptor(config);
        return answer;
    }

    UsbStatus clearHalt(int endpointAddress) override
    {
        return m_handle ? status(usb().clear_halt(m_handle, uint8_t(endpointAddress))) : UsbErrorNoDevice;
    }

    UsbStatus bulkWrite(int endpointAddress, const QByteArray &data, int &transferred, int timeoutMs) override
    {
        // Zeroed first so that a call without a handle reports no bytes sent.
        transferred = 0;
        if (!m_handle)
            return UsbErrorNoDevice;
        // bulk_transfer takes a non-const buffer; writing through copy.data() detaches the copy
        // from the caller's array, which is never touched.
        QByteArray copy = data;
        return status(usb().bulk_transfer(m_handle, uint8_t(endpointAddress),
                                          reinterpret_cast<unsigned char *>(copy.data()), int(copy.size()),
                                          &transferred, unsigned(timeoutMs)));
    }

private:
    // Gives back only a driver this object detached, and forgets it, so a second call does
    // nothing.
    void reattach(int interface)
    {
        if (m_detached.remove(interface))
            usb().attach_kernel_driver(m_handle, interface);
    }

    libusb_device *m_device;
    libusb_device_handle *m_handle = nullptr;
    int m_vendor;
    int m_product;
    // Interfaces claimed through this object; close() releases each of them.
    QSet<int> m_claimed;
    // Interfaces whose kernel driver this object detached and must reattach.
    QSet<int> m_detached;
    // Interface number to the alternate setting last set on it successfully.
    QHash<int, int> m_alternate;
};

class LibusbTransport final : public UsbTransport
{
public:
    // Returns the first device whose descriptor matches both ids, and the loop stops there. Null
    // comes back when there is no context, when listing fails (a negative count skips the loop),
    // or when nothing matches.
    std::unique_ptr<UsbDevice> findDevice(int vendorId, int productId) override
    {
        libusb_context *context = sharedContext();
        if (!context)
            return nullptr;
        libusb_device **list = nullptr;
        const ssize_t count = usb().get_device_list(context, &list);
        std::unique_ptr<UsbDevice> found;
        for (ssize_t i = 0; i < count && !found; ++i) {
            libusb_device_descriptor descriptor{};
            if (usb().get_device_descriptor(list[i], &descriptor) != 0)
                continue;
            if (descriptor.idVendor == vendorId && descriptor.idProduct == productId)
                found = std::make_unique<LibusbDevice>(list[i], vendorId, productId);
        }
        // A negative count means no list was allocated. Freeing with 1 drops the list's device
        // references, and a found device stays alive through its own reference.
        if (count >= 0)
            usb().free_device_list(list, 1);
        return found;
    }
};

using Slot = ServiceSlot<UsbTransport, LibusbTransport>;

} // namespace

// Always the built-in libusb transport, whatever has been registered.
std::shared_ptr<UsbTransport> libusbTransport() { return Slot::shared().fallback; }

// The transport stored here is the registered one that the slot's current() can choose over the
// fallback.
void setUsbTransport(std::shared_ptr<UsbTransport> transport) { Slot::shared().registered = std::move(transport); }

std::shared_ptr<UsbTransport> usbTransport() { return Slot::shared().current(); }

// Calling this loads the library if that has not happened yet; an empty result means every symbol
// resolved.
QString libusbFailure() { return usb().failure; }
