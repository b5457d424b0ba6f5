#pragma once
// The vendor's lock for a request that may change its accounts: on its way
// out, before the lock is let go (and so before the reply leaves), the
// state is written to the file that keeps it, if one does and it changed.
#include "StandInVendor.h"

#include <mutex>

class StandInVendor::Changing
{
public:
    explicit Changing(StandInVendor &vendor) : m_vendor(vendor), m_lock(vendor.m_mutex) {}
    ~Changing() { m_vendor.saveLocked(); }
    Changing(const Changing &) = delete;
    Changing &operator=(const Changing &) = delete;

private:
    StandInVendor &m_vendor;
    std::lock_guard<std::mutex> m_lock;
};
