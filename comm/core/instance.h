#pragma once

// An instance (the public CommSockInstance): a local node address, at most one
// device, a receive thread that reads frames and hands them to services, a
// send thread that writes queued frames, and the table of services.

#include "brevix/comm_sock.h"
#include "comm/core/device.h"
#include "comm/core/frame_slot.h"
#include "comm/core/service_table.h"
#include "platform/event.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

struct CommSockInstance {
public:
    // A new instance with both threads running, or null.
    static CommSockInstance* create();
    // Ends the threads, closes the device, releases the services and deletes
    // the instance. Refused (false, nothing happens) on one of its own threads.
    static bool close(CommSockInstance* instance);

    bool registerService(const brevix::ServiceEntry& entry) { return m_services.add(entry); }
    void* serviceData(std::uint8_t service) const;
    std::uint8_t setLocalNode(std::uint8_t node);
    std::uint8_t localNode() const { return m_localNode.load(std::memory_order_relaxed); }

    // 0 queued, -1 too long or the slot stayed busy.
    int send(const CommSockRecord& record, const std::uint8_t* payload, std::size_t len);

    int selectDevice(int kind, int id, const void* settings);
    int deviceSetting(const void* settings);
    CommDev* device() const { return m_device.load(std::memory_order_acquire); }
    void closeDevice();

private:
    enum Worker { Receive = 0, Send = 1 };

    CommSockInstance() = default;
    ~CommSockInstance() = default;

    void receiveLoop();
    void sendLoop();
    void dispatch(const std::uint8_t* frame, std::size_t len);
    void reportDamaged(const std::uint8_t* frame);
    const brevix::ServiceEntry* addressee(const std::uint8_t* frame) const;

    // Pause protocol: a closer raises the request and waits until both
    // workers are parked (or ended) before it releases the device.
    void parkIfPaused(Worker w);
    void workerEnded(Worker w);
    void closeDeviceLocked();
    bool onOwnThread() const;

    std::atomic<std::uint8_t> m_localNode{brevix::kDefaultLocalNode};
    brevix::ServiceTable m_services;

    brevix::FrameSlot m_sendSlot;  // frames for the device
    brevix::FrameSlot m_localSlot; // frames to this instance's own services
    std::array<std::uint8_t, brevix::kMaxFrame> m_receiveBuffer{}; // receive thread only

    platform::Event m_stop;
    platform::Event m_sendEvent;
    platform::Event m_attention; // a local frame waits: the device read returns early

    std::mutex m_deviceLock; // selecting and closing, one caller at a time
    std::atomic<CommDev*> m_device{nullptr};

    std::mutex m_pauseLock;
    std::condition_variable m_pauseChanged;
    std::atomic<bool> m_pauseRequested{false};
    bool m_parked[2] = {false, false};
    bool m_running[2] = {false, false};

    std::thread m_receiveThread;
    std::thread m_sendThread;
};
