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

    // Reading lent to a requester's thread. While a requester waits for
    // reply after reply (a file's blocks), the hand-over from the receive
    // thread costs a thread wake-up per frame. On a datagram device the
    // receive thread can instead park and lend the reading to the requester,
    // which reads and dispatches the frames for its own service while it
    // waits. False when the device cannot be lent or already is.
    bool lendReading();
    void takeReadingBack();
    // One frame read (up to timeoutMs) and dispatched on the borrowing
    // thread when it is for `service`. False when the loan has to end: the
    // device is wanted by a caller that selects or closes it, or a frame for
    // another service came; that frame is then left to the receive thread,
    // on whose thread every other service expects its frames.
    bool readWhileLent(std::uint8_t service, int timeoutMs);

    int selectDevice(int kind, int id, const void* settings);
    int deviceSetting(const void* settings);
    CommDev* device() const { return m_device.load(std::memory_order_acquire); }
    // The device's far end is known to be gone (CommDev::linkLost).
    bool deviceLinkLost();
    // Where the frame being dispatched came from: the CNC's IPv4 address in
    // network order, 0 when it did not come over UDP. Only for callbacks.
    std::uint32_t dispatchedFrom() const { return m_dispatchedFrom.load(); }
    void closeDevice();

private:
    enum Worker { Receive = 0, Send = 1 };

    CommSockInstance() = default;
    ~CommSockInstance() = default;

    // Writes the frame build() makes on the calling thread when the device
    // allows it and nothing waits in the send slot; false when it did not.
    template <class Build> bool writeAtOnce(Build&& build);
    void receiveLoop();
    void receiveOne(CommDev& dev);
    void sendLoop();
    void dispatch(const std::uint8_t* frame, std::size_t len);
    void reportDamaged(const std::uint8_t* frame);
    const brevix::ServiceEntry* addressee(const std::uint8_t* frame) const;
    // The sender's IPv4 address of the frame being dispatched (0 when it did
    // not come over UDP), recorded by whichever thread reads.
    std::atomic<std::uint32_t> m_dispatchedFrom{0};

    // Takes the device lock, first breaking a borrowed read that holds it.
    std::unique_lock<std::mutex> lockDevice();
    // Dispatches a frame left to the receive thread by a loan, if any.
    bool dispatchHandedBack(const CommDev& dev);
    // The loan goes on: nobody wants the device and the instance stays.
    bool stillLent() const;
    void recordSender(const CommDev& dev);

    // Pause protocol: a closer raises the request and waits until both
    // workers are parked (or ended) before it releases the device. The
    // receive thread also parks while its reading is lent.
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
    // The reader is wanted elsewhere (a local frame waits, a device is
    // selected or wanted, the reading is lent): a device read returns early.
    platform::Event m_attention;

    std::mutex m_deviceLock; // selecting, closing, writing or reading on a caller's thread
    std::atomic<CommDev*> m_device{nullptr};
    std::atomic<int> m_deviceWanted{0};

    std::atomic<bool> m_lent{false}; // changed under m_pauseLock
    std::array<std::uint8_t, brevix::kMaxFrame> m_lentBuffer{}; // the borrower's
    std::array<std::uint8_t, brevix::kMaxFrame> m_handedBack{}; // to the receive thread
    std::size_t m_handedBackLength = 0;                         // under m_pauseLock

    std::mutex m_pauseLock;
    std::condition_variable m_pauseChanged;
    std::atomic<bool> m_pauseRequested{false};
    bool m_parked[2] = {false, false};
    bool m_running[2] = {false, false};

    std::thread m_receiveThread;
    std::thread m_sendThread;
};
