#pragma once

#include "brevix/comm_sock.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

namespace brevix {

struct ServiceEntry {
    std::uint8_t service = 0;
    CommSockCallback onError = nullptr;
    CommSockCallback onPacket = nullptr;
    void* data = nullptr;
    // How the instance releases the data block when it closes; null: free().
    void (*release)(void* data) = nullptr;
};

// The services registered with an instance. Entries are filled from the first
// and never change or go away, so the receive thread reads them without a lock.
class ServiceTable {
public:
    static constexpr int kCapacity = 10;

    ServiceTable() = default;
    ~ServiceTable(); // releases every data block
    ServiceTable(const ServiceTable&) = delete;
    ServiceTable& operator=(const ServiceTable&) = delete;

    // False when the number is 0, already present, or the table is full.
    bool add(const ServiceEntry& entry);
    const ServiceEntry* find(std::uint8_t service) const;

private:
    std::mutex m_addLock;
    std::array<ServiceEntry, kCapacity> m_entries{};
    std::atomic<int> m_count{0};
};

} // namespace brevix
