/*
 * Holds the registered services in a fixed array that only grows. add writes an entry under a
 * mutex and then publishes it by storing the new count with release. find and the destructor load
 * the count with acquire, so they read only fully written entries without taking the lock.
 */
#include "comm/core/service_table.h"

#include <cstdlib>

namespace brevix {

ServiceTable::~ServiceTable()
{
    const int count = m_count.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        const ServiceEntry& e = m_entries[static_cast<std::size_t>(i)];
        // An entry without its own release function has its block handed to free().
        if (e.release)
            e.release(e.data);
        else
            std::free(e.data);
    }
}

bool ServiceTable::add(const ServiceEntry& entry)
{
    std::lock_guard lock(m_addLock);
    const int count = m_count.load(std::memory_order_relaxed);
    if (entry.service == 0 || count >= kCapacity || find(entry.service))
        return false;
    m_entries[static_cast<std::size_t>(count)] = entry;
    m_count.store(count + 1, std::memory_order_release);
    return true;
}

const ServiceEntry* ServiceTable::find(std::uint8_t service) const
{
    const int count = m_count.load(std::memory_order_acquire);
    for (int i = 0; i < count; ++i) {
        if (m_entries[static_cast<std::size_t>(i)].service == service)
            return &m_entries[static_cast<std::size_t>(i)];
    }
    return nullptr;
}

} // namespace brevix
