#pragma once

// One machine's worker: a thread that runs the machine's queued jobs one
// after another, and between them looks at the link now and then.

#include "store/store.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace service {

class Shop;

class MachineWorker {
public:
    struct State {
        std::string link = "unknown"; // "up", "down", "unknown"
        std::int64_t since = 0;
        std::int64_t running = 0;     // the job running, 0: none
        nlohmann::json progress;      // its last progress
    };

    MachineWorker(Shop& shop, Machine machine);
    // Interrupts a running job and waits for the thread.
    ~MachineWorker();
    MachineWorker(const MachineWorker&) = delete;
    MachineWorker& operator=(const MachineWorker&) = delete;

    // A job was queued.
    void wake();
    // The machine's new settings, for the jobs that start from now on.
    void setMachine(const Machine& machine);
    Machine machine();
    State state();
    // Stops the running job `id` as Ctrl+C would; false when it is not running.
    bool cancelRunning(std::int64_t id);
    // The service stops: the running job is interrupted, no other starts.
    void interrupt();
    // The machine goes: the running job is cancelled, no other starts.
    void retire();

private:
    void loop();
    void runJob(Job job);
    void probe();
    void setLink(const std::string& link);

    Shop& m_shop;
    std::mutex m_lock;
    std::condition_variable m_wake;
    Machine m_machine;
    State m_state;
    bool m_woken = true; // look at the queue first thing
    bool m_ending = false;
    std::atomic<bool> m_cancel{false};
    std::atomic<bool> m_interrupt{false};
    std::thread m_thread;
};

} // namespace service
