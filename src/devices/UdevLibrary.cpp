/*
 * Loads libudev and resolves every function that the UdevLibrary table names, once per process, on
 * the first call of udevLibrary(). Each later call returns that same table. A load or symbol that
 * fails is recorded in failure and logged once as a warning, and the table is kept as it is.
 * Callers must therefore test failure before they use any pointer.
 */
#include "devices/UdevLibrary.h"

#include "platform/LateLibrary.h"

#include <QDebug>

const UdevLibrary &udevLibrary()
{
    // A function-local static: its lambda runs once, and concurrent first callers wait for it to
    // finish. A failed load is never tried again for the life of the process.
    static const UdevLibrary loaded = [] {
        UdevLibrary api;
        LateLibrary library(QStringLiteral("udev"), QStringLiteral("1"));
        library.resolve(api.device_get_action, "udev_device_get_action");
        library.resolve(api.device_get_devnode, "udev_device_get_devnode");
        library.resolve(api.device_get_parent, "udev_device_get_parent");
        library.resolve(api.device_get_parent_with_subsystem_devtype, "udev_device_get_parent_with_subsystem_devtype");
        library.resolve(api.device_get_subsystem, "udev_device_get_subsystem");
        library.resolve(api.device_get_sysattr_value, "udev_device_get_sysattr_value");
        library.resolve(api.device_get_sysname, "udev_device_get_sysname");
        library.resolve(api.device_get_syspath, "udev_device_get_syspath");
        library.resolve(api.device_new_from_syspath, "udev_device_new_from_syspath");
        library.resolve(api.device_unref, "udev_device_unref");
        library.resolve(api.enumerate_add_match_subsystem, "udev_enumerate_add_match_subsystem");
        library.resolve(api.enumerate_get_list_entry, "udev_enumerate_get_list_entry");
        library.resolve(api.enumerate_new, "udev_enumerate_new");
        library.resolve(api.enumerate_scan_devices, "udev_enumerate_scan_devices");
        library.resolve(api.enumerate_unref, "udev_enumerate_unref");
        library.resolve(api.list_entry_get_name, "udev_list_entry_get_name");
        library.resolve(api.list_entry_get_next, "udev_list_entry_get_next");
        library.resolve(api.monitor_enable_receiving, "udev_monitor_enable_receiving");
        library.resolve(api.monitor_filter_add_match_subsystem_devtype,
                        "udev_monitor_filter_add_match_subsystem_devtype");
        library.resolve(api.monitor_get_fd, "udev_monitor_get_fd");
        library.resolve(api.monitor_new_from_netlink, "udev_monitor_new_from_netlink");
        library.resolve(api.monitor_receive_device, "udev_monitor_receive_device");
        library.resolve(api.monitor_unref, "udev_monitor_unref");
        // The context functions are stored as new_context and unref, names that differ from their
        // symbols, so each field's symbol has to be spelled out here.
        library.resolve(api.new_context, "udev_new");
        library.resolve(api.unref, "udev_unref");
        // Taken once, after every resolve, so one test covers the library and all of its symbols.
        api.failure = library.failure();
        if (!api.failure.isEmpty())
            qWarning().noquote() << QStringLiteral("Devices cannot be listed: %1").arg(api.failure);
        return api;
    }();
    return loaded;
}
