/*
 * Keeps one worker per machine, keyed by the machine's name, and tells the event hub each change
 * to a job or a machine as a JSON line. start marks the jobs a stopped service left running and
 * builds the workers, and stop interrupts them. Adding, renaming and removing a machine change the
 * map under m_lock, and queue holds the same lock, so a job is stored only while its machine has a
 * worker. A worker taken out of the map is destroyed only after the lock is released, and
 * destroying it waits for its thread. Each job event is followed by its machine's event, which
 * carries the queued count from the store.
 */
#include "worker/shop.h"

#include "worker/machine_worker.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace service {
namespace {

// Seconds since the epoch from std::time; a time of 0 means "not yet", and timeOrNull shows it as
// null.
std::int64_t now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}


// Only a serial link carries serial, baud and modem, and area only when modem is set; any other
// kind carries host and port. machineJson adds the state.
nlohmann::json machineToJson(const Machine& m)
{
    nlohmann::json link = {{"kind", m.link.kind}, {"node", m.link.node}, {"timeoutMs", m.link.timeoutMs}};
    if (m.link.kind == "serial") {
        link["serial"] = m.link.serial;
        link["baud"] = m.link.baud;
        link["modem"] = m.link.modem;
        if (m.link.modem)
            link["area"] = m.link.area;
    } else {
        link["host"] = m.link.host;
        link["port"] = m.link.port;
    }
    return {{"name", m.name}, {"model", m.model}, {"folder", m.folder}, {"link", link}};
}

// For example, startedAt 0 on a queued job becomes null, and 42 stays 42.
nlohmann::json timeOrNull(std::int64_t t)
{
    return t ? nlohmann::json(t) : nlohmann::json(nullptr);
}

} // namespace

// No indent and no ASCII escaping, and bytes that are not UTF-8 are replaced rather than thrown
// on, so one bad name cannot stop an event or an answer.
std::string jsonLine(const nlohmann::json& j)
{
    return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

Shop::Shop(Store& store, EventHub& events, ShopSettings settings)
    : m_store(store), m_events(events), m_settings(std::move(settings))
{
}

Shop::~Shop()
{
    // Every worker's thread is joined before the shop it holds a reference to is gone.
    stop();
}

void Shop::start()
{
    // Done before any worker exists: each job the store marks is re-read and published, so clients
    // see its new state.
    const auto interrupted = m_store.interruptRunning(
        now(), "the service stopped while this job ran; the journal holds what the CNC "
               "confirmed, and a DNC run is resumed from its run record");
    for (const Job& job : interrupted)
        if (auto j = m_store.job(job.id))
            published(*j);
    std::lock_guard lock(m_lock);
    for (const Machine& m : m_store.machines())
        m_workers[m.name] = std::make_unique<MachineWorker>(*this, m);
    // From here on, addMachine makes a worker for each machine it adds.
    m_started = true;
}

void Shop::stop()
{
    // The map is emptied under the lock, and the workers are interrupted and joined outside it.
    std::map<std::string, std::unique_ptr<MachineWorker>> workers;
    {
        std::lock_guard lock(m_lock);
        workers.swap(m_workers);
        m_started = false;
    }
    // All are interrupted first so their jobs wind down together; clear then waits for each in
    // turn.
    for (auto& [name, worker] : workers)
        worker->interrupt();
    workers.clear(); // each waits for its job's end
}

nlohmann::json Shop::machineJson(const Machine& machine)
{
    nlohmann::json j = machineToJson(machine);
    // A machine with no worker, before start or after stop, shows the default state: link
    // "unknown", and since and running null.
    MachineWorker::State state;
    {
        std::lock_guard lock(m_lock);
        const auto it = m_workers.find(machine.name);
        if (it != m_workers.end())
            state = it->second->state();
    }
    // The count is the size of a query limited to 1000 jobs.
    JobFilter queued;
    queued.machine = machine.name;
    queued.state = JobState::Queued;
    queued.limit = 1000;
    j["state"] = {{"link", state.link},
                  {"since", timeOrNull(state.since)},
                  {"running", state.running ? nlohmann::json(state.running) : nullptr},
                  {"queued", m_store.jobs(queued).size()}};
    return j;
}

// The last progress of the worker whose running job is id; null when no worker shows it running.
nlohmann::json Shop::progressOf(std::int64_t id)
{
    std::lock_guard lock(m_lock);
    for (const auto& [name, worker] : m_workers) {
        const auto state = worker->state();
        if (state.running == id)
            return state.progress;
    }
    return nullptr;
}

nlohmann::json Shop::jobJson(const Job& job, bool withEvents)
{
    // Empty text becomes null, text that parses becomes that JSON value, and anything else stays a
    // plain string, so a malformed column still shows.
    auto parsedOr = [](const std::string& text) {
        if (text.empty())
            return nlohmann::json(nullptr);
        auto j = nlohmann::json::parse(text, nullptr, false);
        return j.is_discarded() ? nlohmann::json(text) : j;
    };
    // exitStatus is shown only for an ended job with a status of 0 or more: status 0 with endedAt
    // 0 gives null. progress is looked up only while the job is running.
    nlohmann::json j = {{"id", job.id},
                        {"machine", job.machine},
                        {"kind", job.kind},
                        {"request", parsedOr(job.params)},
                        {"state", jobStateName(job.state)},
                        {"by", job.role},
                        {"createdAt", job.createdAt},
                        {"startedAt", timeOrNull(job.startedAt)},
                        {"endedAt", timeOrNull(job.endedAt)},
                        {"exitStatus", job.exitStatus >= 0 && job.endedAt
                                           ? nlohmann::json(job.exitStatus)
                                           : nlohmann::json(nullptr)},
                        {"progress", job.state == JobState::Running ? progressOf(job.id)
                                                                    : nlohmann::json(nullptr)},
                        {"result", parsedOr(job.result)},
                        {"message", job.message}};
    if (withEvents) {
        nlohmann::json events = nlohmann::json::array();
        for (const JobEvent& e : m_store.events(job.id))
            events.push_back({{"time", e.time}, {"kind", e.kind}, {"text", e.text}});
        j["events"] = events;
    }
    return j;
}

int Shop::protocolOf(const Machine& machine) const
{
    const auto it = m_settings.protocols.find(machine.model);
    // A model missing from settings.protocols gives 0.
    return it == m_settings.protocols.end() ? 0 : it->second;
}

bool Shop::addMachine(const Machine& machine)
{
    std::unique_ptr<MachineWorker> displaced;
    {
        std::lock_guard lock(m_lock);
        if (!m_store.addMachine(machine))
            return false;
        // Before start no worker is made, because start makes them from the store. A worker
        // already under the name is swapped out and joined after the lock is released.
        if (m_started)
            displaced = std::exchange(m_workers[machine.name],
                                      std::make_unique<MachineWorker>(*this, machine));
    }
    displaced.reset();
    machineChanged(machine.name);
    return true;
}

bool Shop::updateMachine(const std::string& name, const Machine& machine)
{
    std::unique_ptr<MachineWorker> displaced;
    {
        std::lock_guard lock(m_lock);
        if (!m_store.updateMachine(name, machine))
            return false;
        // The worker moves from the old key to the new name and keeps its thread and its running
        // job.
        auto it = m_workers.find(name);
        if (it != m_workers.end()) {
            auto worker = std::move(it->second);
            m_workers.erase(it);
            worker->setMachine(machine);
            worker->wake(); // its queue goes by the new name now
            displaced = std::exchange(m_workers[machine.name], std::move(worker));
        }
    }
    displaced.reset(); // none but in a race with a removal; joined outside the lock
    // A rename is told as the old name's removal, then the new name's state.
    if (name != machine.name)
        m_events.publish("machine", jsonLine({{"name", name}, {"removed", true}}));
    machineChanged(machine.name);
    return true;
}

bool Shop::removeMachine(const std::string& name)
{
    std::unique_ptr<MachineWorker> worker;
    {
        std::lock_guard lock(m_lock);
        // Taking the worker out of the map first makes queue refuse new jobs for the machine.
        auto it = m_workers.find(name);
        if (it != m_workers.end()) {
            worker = std::move(it->second);
            m_workers.erase(it);
        }
    }
    if (worker) {
        // retire cancels the running job, and reset waits for it to end before the store is
        // touched.
        worker->retire();
        worker.reset(); // its running job ends first
    }
    // Listed before the removal and re-read after it, so each job is published in whatever state
    // the removal left it.
    JobFilter queued;
    queued.machine = name;
    queued.state = JobState::Queued;
    queued.limit = 1000;
    const auto cancelled = m_store.jobs(queued);
    if (!m_store.removeMachine(name))
        return false;
    for (const Job& job : cancelled)
        if (auto j = m_store.job(job.id))
            published(*j);
    m_events.publish("machine", jsonLine({{"name", name}, {"removed", true}}));
    return true;
}

std::optional<Job> Shop::queue(const Machine& machine, const nlohmann::json& request,
                               const std::string& by)
{
    Job job;
    job.machine = machine.name;
    // at() throws when the request has no "kind"; the header asks for a checked request.
    job.kind = request.at("kind").get<std::string>();
    job.params = jsonLine(request);
    job.role = by;
    {
        // Under the lock that renames and removes machines: a job is kept
        // only for a machine that still has its worker.
        std::lock_guard lock(m_lock);
        const auto it = m_workers.find(machine.name);
        if (it == m_workers.end())
            return std::nullopt;
        // Stored before the wake, so the worker finds the job when it looks at its queue.
        m_store.addJob(job);
        it->second->wake();
    }
    // Published outside the lock, since publishing reads the store and the workers' state again.
    published(job);
    return job;
}

bool Shop::cancel(std::int64_t id)
{
    // A queued job is cancelled in the store alone, with no worker involved.
    if (m_store.cancelQueued(id, now())) {
        if (auto j = m_store.job(id))
            published(*j);
        return true;
    }
    const auto job = m_store.job(id);
    // An unknown or ended job gives false; only a running job is passed to its machine's worker.
    if (!job || job->state != JobState::Running)
        return false;
    std::lock_guard lock(m_lock);
    const auto it = m_workers.find(job->machine);
    return it != m_workers.end() && it->second->cancelRunning(id);
}

// Events are told as well as the store can: a store that fails here leaves
// the jobs as they are, and the next event tells the state again.
void Shop::published(const Job& job)
{
    try {
        m_events.publish("job", jsonLine(jobJson(job, false)));
    } catch (const StoreError& e) {
        std::fprintf(stderr, "lanvoyd: job %lld: %s\n", static_cast<long long>(job.id), e.what());
    }
    // The machine's event follows each job's, since its running job or queued count may have
    // changed.
    machineChanged(job.machine);
}

void Shop::machineChanged(const std::string& name)
{
    try {
        // A machine missing from the store, for example one just removed, gets no event.
        if (const auto m = m_store.machine(name))
            m_events.publish("machine", jsonLine(machineJson(*m)));
    } catch (const StoreError& e) {
        std::fprintf(stderr, "lanvoyd: machine %s: %s\n", name.c_str(), e.what());
    }
}

} // namespace service
