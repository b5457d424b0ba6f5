#pragma once
// libudev, loaded when the serial ports or the HID devices are first listed
// rather than at start-up: the program does not link it, and uses its header
// for types only.
//
// The functions it calls are resolved once, on the first call of
// udevLibrary() (thread-safe). When the library cannot be loaded or lacks a
// function, failure names it and none of the functions may be called: the
// serial port list is then empty and the hidraw transport cannot be opened.
#include <QString>

#include <libudev.h>

struct UdevLibrary {
    decltype(&::udev_device_get_action) device_get_action = nullptr;
    decltype(&::udev_device_get_devnode) device_get_devnode = nullptr;
    decltype(&::udev_device_get_parent) device_get_parent = nullptr;
    decltype(&::udev_device_get_parent_with_subsystem_devtype) device_get_parent_with_subsystem_devtype = nullptr;
    decltype(&::udev_device_get_subsystem) device_get_subsystem = nullptr;
    decltype(&::udev_device_get_sysattr_value) device_get_sysattr_value = nullptr;
    decltype(&::udev_device_get_sysname) device_get_sysname = nullptr;
    decltype(&::udev_device_get_syspath) device_get_syspath = nullptr;
    decltype(&::udev_device_new_from_syspath) device_new_from_syspath = nullptr;
    decltype(&::udev_device_unref) device_unref = nullptr;
    decltype(&::udev_enumerate_add_match_subsystem) enumerate_add_match_subsystem = nullptr;
    decltype(&::udev_enumerate_get_list_entry) enumerate_get_list_entry = nullptr;
    decltype(&::udev_enumerate_new) enumerate_new = nullptr;
    decltype(&::udev_enumerate_scan_devices) enumerate_scan_devices = nullptr;
    decltype(&::udev_enumerate_unref) enumerate_unref = nullptr;
    decltype(&::udev_list_entry_get_name) list_entry_get_name = nullptr;
    decltype(&::udev_list_entry_get_next) list_entry_get_next = nullptr;
    decltype(&::udev_monitor_enable_receiving) monitor_enable_receiving = nullptr;
    decltype(&::udev_monitor_filter_add_match_subsystem_devtype) monitor_filter_add_match_subsystem_devtype = nullptr;
    decltype(&::udev_monitor_get_fd) monitor_get_fd = nullptr;
    decltype(&::udev_monitor_new_from_netlink) monitor_new_from_netlink = nullptr;
    decltype(&::udev_monitor_receive_device) monitor_receive_device = nullptr;
    decltype(&::udev_monitor_unref) monitor_unref = nullptr;
    decltype(&::udev_new) new_context = nullptr;
    decltype(&::udev_unref) unref = nullptr;
    QString failure; // empty when every function was found
};

const UdevLibrary &udevLibrary();
