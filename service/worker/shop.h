#pragma once

// The shop: every machine with a worker of its own that runs the machine's
// queue in order, all machines at once. Jobs are kept in the store before
// they run, so that a queue survives a stop or a crash of the service.

#include "api/event_hub.h"
#include "store/store.h"
#include "worker/cli_command.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace service {

// A JSON value on one line, bytes that are not UTF-8 replaced: what events,
// the store's columns and the API's answers hold.
std::string jsonLine(const nlohmann::json& j);

class MachineWorker;

struct ShopSettings {
    std::string cliPath;   // lanvoy-cli
    RunPlaces places;
    int probeSeconds = 60; // how often an idle machine's link is looked at; 0: never
    std::map<std::string, int> protocols; // each CNC model's protocol, by its name
};

class Shop {
public:
    Shop(Store& store, EventHub& events, ShopSettings settings);
    ~Shop();
    Shop(const Shop&) = delete;
    Shop& operator=(const Shop&) = delete;

    // Marks the jobs a stopped service left running as interrupted and
    // starts a worker for every machine.
    void start();
    // Interrupts the running jobs (they end as Ctrl+C ends them) and stops
    // every worker; queued jobs stay queued.
    void stop();

    // The machine with its state as the API shows it.
    nlohmann::json machineJson(const Machine& machine);
    nlohmann::json jobJson(const Job& job, bool withEvents);

    bool addMachine(const Machine& machine);
    bool updateMachine(const std::string& name, const Machine& machine);
    bool removeMachine(const std::string& name);

    // Queues a checked request on the machine; the job, or nothing when the
    // machine was removed or renamed meanwhile.
    std::optional<Job> queue(const Machine& machine, const nlohmann::json& request,
                             const std::string& by);
    // Cancels a queued or running job; false when it has ended.
    bool cancel(std::int64_t id);

    Store& store() { return m_store; }
    // The protocol of the machine's model (0: not known).
    int protocolOf(const Machine& machine) const;

private:
    friend class MachineWorker;
    void published(const Job& job);
    void machineChanged(const std::string& name);
    nlohmann::json progressOf(std::int64_t id);

    Store& m_store;
    EventHub& m_events;
    ShopSettings m_settings;
    std::mutex m_lock;
    std::map<std::string, std::unique_ptr<MachineWorker>> m_workers;
    bool m_started = false;
};

} // namespace service
