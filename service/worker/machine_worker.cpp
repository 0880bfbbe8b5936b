/*
 * Runs one background thread per machine. It takes that machine's queued jobs from the shop's
 * store one at a time and runs each as a child process. When idle it probes the link at the
 * configured interval and reports changes of link state to the shop. Other threads call wake,
 * setMachine, cancelRunning, retire and interrupt; these share m_machine, m_state and the flags
 * under m_lock. The destructor interrupts and joins, so the thread never outlives the object.
 */
#include "worker/machine_worker.h"

#include "worker/job_process.h"
#include "worker/shop.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace service {
namespace {

// Wall-clock seconds for the store's timestamps. Waiting and probe timing use steady_clock
// instead.
std::int64_t now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

} // namespace

MachineWorker::MachineWorker(Shop& shop, Machine machine)
    : m_shop(shop), m_machine(std::move(machine))
{
    m_thread = std::thread([this] { loop(); });
}

MachineWorker::~MachineWorker()
{
    // Sets m_ending so the loop returns, and m_interrupt so a running child is asked to stop; join
    // then waits for both.
    interrupt();
    m_thread.join();
}

void MachineWorker::wake()
{
    {
        std::lock_guard lock(m_lock);
        // Set under the lock before notifying, so a wake between the loop's predicate check and
        // its wait is not lost.
        m_woken = true;
    }
    m_wake.notify_one();
}

void MachineWorker::setMachine(const Machine& machine)
{
    std::lock_guard lock(m_lock);
    m_machine = machine;
}

// Returns a copy, so a caller never holds a reference that setMachine replaces.
Machine MachineWorker::machine()
{
    std::lock_guard lock(m_lock);
    return m_machine;
}

MachineWorker::State MachineWorker::state()
{
    std::lock_guard lock(m_lock);
    return m_state;
}

bool MachineWorker::cancelRunning(std::int64_t id)
{
    std::lock_guard lock(m_lock);
    // Id 0 means nothing is running, so cancelRunning(0) never matches an idle worker.
    if (m_state.running != id || id == 0)
        return false;
    m_cancel = true;
    return true;
}

void MachineWorker::interrupt()
{
    {
        std::lock_guard lock(m_lock);
        m_ending = true;
        m_interrupt = true;
    }
    m_wake.notify_one();
}

// Like interrupt, but it raises m_cancel, so a running job ends as cancelled rather than
// interrupted.
void MachineWorker::retire()
{
    {
        std::lock_guard lock(m_lock);
        m_ending = true;
        m_cancel = true;
    }
    m_wake.notify_one();
}

void MachineWorker::loop()
{
    using Clock = std::chrono::steady_clock;
    auto nextProbe = Clock::now();
    for (;;) {
        const int probeSeconds = m_shop.m_settings.probeSeconds;
        {
            std::unique_lock lock(m_lock);
            // A probeSeconds of zero or less turns probing off, and the wait ends only on a wake
            // or an end. nextProbe starts at now, so the first idle pass probes at once.
            if (probeSeconds > 0)
                m_wake.wait_until(lock, nextProbe, [this] { return m_woken || m_ending; });
            else
                m_wake.wait(lock, [this] { return m_woken || m_ending; });
            if (m_ending)
                return;
            // Cleared before the store is read, so a wake that arrives during a job sets it again
            // and is not lost.
            m_woken = false;
        }
        // A store that fails is read again at the next wake or probe, not at
        // once: a full disk must not make every worker spin.
        try {
            if (auto job = m_shop.m_store.nextQueued(machine().name)) {
                runJob(std::move(*job));
                std::lock_guard lock(m_lock);
                // Makes the next wait return at once, so queued jobs run back to back and probes
                // wait until the queue is empty.
                m_woken = true; // the next one, if any
                continue;
            }
            if (probeSeconds > 0 && Clock::now() >= nextProbe) {
                probe();
                // Counted from the probe's end, so a slow probe never makes probes overlap.
                nextProbe = Clock::now() + std::chrono::seconds(probeSeconds);
            }
        } catch (const std::exception& e) {
            // A job left running is marked interrupted by the next start.
            std::fprintf(stderr, "lanvoyd: machine %s: %s\n", machine().name.c_str(), e.what());
            nextProbe = Clock::now() + std::chrono::seconds(probeSeconds > 0 ? probeSeconds : 5);
        }
    }
}

void MachineWorker::runJob(Job job)
{
    Store& store = m_shop.m_store;
    {
        // Running before the store says so, so that a cancel in between finds it.
        std::lock_guard lock(m_lock);
        if (m_ending)
            return;
        // Cleared together with setting the running id, so a cancel aimed at an earlier job cannot
        // stop this one.
        m_cancel = false;
        m_state.running = job.id;
        m_state.progress = nullptr;
    }
    // No longer running however this ends.
    struct Done {
        MachineWorker& w;
        // Runs on every return and on exceptions. While ending, m_cancel is kept so a retire still
        // stops the thread's last probe.
        ~Done()
        {
            std::lock_guard lock(w.m_lock);
            w.m_state.running = 0;
            if (!w.m_ending)
                w.m_cancel = false; // the next look at the link runs to its end
        }
    } done{*this};
    // False leaves the job as the store has it, and the guard clears the running id.
    if (!store.startJob(job.id, now()))
        return; // cancelled meanwhile
    // One copy for the whole job, so a setMachine during the run does not mix two configurations.
    const Machine machine = this->machine();
    job.state = JobState::Running;
    job.startedAt = now();
    m_shop.published(job);

    // Parsed without exceptions. A damaged request keeps the default outcome (Failed, exit status
    // -1) and starts no process.
    const auto request = nlohmann::json::parse(job.params, nullptr, false);
    JobOutcome outcome;
    if (request.is_discarded() || !request.is_object()) {
        outcome.message = "the job's request is damaged in the store";
    } else {
        // Starts at the epoch, so the first progress is always published. Progress at 0, 100 and
        // 300 ms publishes at 0 and 300, while m_state.progress takes all three.
        auto lastEvent = std::chrono::steady_clock::time_point{};
        const auto args = cliArguments(machine, request, m_shop.m_settings.places,
                                       m_shop.protocolOf(machine));
        outcome = runJobProcess(
            m_shop.m_settings.cliPath, args,
            [&](const nlohmann::json& progress) {
                {
                    std::lock_guard lock(m_lock);
                    m_state.progress = progress;
                }
                const auto t = std::chrono::steady_clock::now();
                if (t - lastEvent >= std::chrono::milliseconds(250)) {
                    lastEvent = t;
                    m_shop.m_events.publish(
                        "progress", jsonLine({{"id", job.id},
                                              {"machine", machine.name},
                                              {"progress", progress}}));
                }
            },
            m_cancel, m_interrupt);
    }
    if (outcome.state == JobState::Interrupted && outcome.message.empty())
        outcome.message = "the service stopped while this job ran";
    store.endJob(job.id, outcome.state, outcome.exitStatus, outcome.result, outcome.message,
                 now());
    // With no newline, find gives npos and the whole message is kept.
    const std::string firstLine = outcome.message.substr(0, outcome.message.find('\n'));
    std::fprintf(stderr, "lanvoyd: job %lld (%s) on %s: %s%s%s\n", static_cast<long long>(job.id),
                 job.kind.c_str(), machine.name.c_str(), jobStateName(outcome.state),
                 firstLine.empty() ? "" : ": ", firstLine.c_str());
    // What a run says of the link: it answered, or a run that failed did
    // not reach it (the probe tells which).
    if (outcome.state == JobState::Done)
        setLink("up");
    else if (outcome.state == JobState::Failed)
        probe();
    // Read back so the published job is what the store recorded.
    if (auto ended = store.job(job.id))
        m_shop.published(*ended);
}

void MachineWorker::probe()
{
    const Machine machine = this->machine();
    const auto args = probeArguments(machine, m_shop.protocolOf(machine));
    if (args.empty())
        return;
    // A machine removed meanwhile ends the look as it ends a job.
    const JobOutcome outcome =
        runJobProcess(m_shop.m_settings.cliPath, args, nullptr, m_cancel, m_interrupt);
    // A stopped probe's exit status says nothing about the link, so the state is left as it was.
    if (m_interrupt || m_cancel)
        return;
    setLink(outcome.exitStatus == 0 ? "up" : "down");
}

void MachineWorker::setLink(const std::string& link)
{
    {
        std::lock_guard lock(m_lock);
        // The same state again changes neither the time stamp nor tells the shop, and
        // machineChanged is called outside the lock.
        if (m_state.link == link)
            return;
        m_state.link = link;
        m_state.since = now();
    }
    m_shop.machineChanged(machine().name);
}

} // namespace service
