#pragma once

// What the service keeps: its machines, their jobs with the events of each,
// and the hashes of its access tokens. One interface, so that the store
// behind it can change (SQLite by default; see service/STORE.md for a
// database shared by several services). Every call is safe from any thread.
// A store that cannot be read or written throws StoreError.

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace service {

struct StoreError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

enum class Role { Viewer = 0, Operator = 1, Admin = 2 };

// How the service reaches a machine's CNC.
struct Link {
    std::string kind;      // "udp", "tcp" or "serial"
    std::string host;      // udp, tcp: IPv4 address or host name
    int port = 0;          // udp, tcp
    std::string serial;    // serial: a port number or a device path
    int baud = 115200;     // serial
    int node = 100;        // the CNC's node number (TFFC)
    bool modem = false;    // serial: the serial-modem protocol
    int area = 1;          // modem: the file area
    int timeoutMs = 3000;  // the answer time-out of each request
};

struct Machine {
    std::string name;   // unique; letters, digits, '-', '_', '.'
    std::string model;  // the CNC model as the definitions name it
    Link link;
    std::string folder; // the machine's program folder (absolute)
};

enum class JobState { Queued, Running, Done, Failed, Cancelled, Interrupted };

const char* jobStateName(JobState state); // "queued", "running", ...
std::optional<JobState> jobStateFromName(const std::string& name);

struct Job {
    std::int64_t id = 0;
    std::string machine;
    std::string kind;        // "put", "get", "list", "delete", "verify", "dnc"
    std::string params;      // the job's request, JSON text
    JobState state = JobState::Queued;
    std::string role;        // who queued it: the token's label
    std::int64_t createdAt = 0; // seconds since the epoch (UTC)
    std::int64_t startedAt = 0; // 0: not started
    std::int64_t endedAt = 0;   // 0: not ended
    int exitStatus = -1;     // lanvoy-cli's exit status; -1: none
    std::string result;      // what the run answered, JSON text ("" while none)
    std::string message;     // the run's words to a person (its failure's reason)
};

struct JobFilter {
    std::string machine;              // "": every machine
    std::optional<JobState> state;
    std::int64_t since = 0;           // created at or after; 0: any
    std::int64_t beforeId = 0;        // ids below this; 0: any (paging back)
    int limit = 100;                  // newest first
};

struct JobEvent {
    std::int64_t jobId = 0;
    std::int64_t time = 0;
    std::string kind;  // "queued", "started", "finished", "cancel", "interrupted", ...
    std::string text;
};

class Store {
public:
    virtual ~Store() = default;

    // The schema version the store is at.
    virtual int schemaVersion() = 0;

    virtual std::vector<Machine> machines() = 0;
    virtual std::optional<Machine> machine(const std::string& name) = 0;
    // False when a machine of that name exists.
    virtual bool addMachine(const Machine& machine) = 0;
    // Replaces the machine `name` (its name may change); false when there is
    // none, or the new name is another machine's.
    virtual bool updateMachine(const std::string& name, const Machine& machine) = 0;
    // Removes it; its queued jobs become cancelled, its history stays.
    // False when there is none.
    virtual bool removeMachine(const std::string& name) = 0;

    // Adds a queued job (its id and createdAt are set) with a "queued" event.
    virtual std::int64_t addJob(Job& job) = 0;
    virtual std::optional<Job> job(std::int64_t id) = 0;
    virtual std::vector<Job> jobs(const JobFilter& filter) = 0;
    // The machine's oldest queued job.
    virtual std::optional<Job> nextQueued(const std::string& machine) = 0;
    // Queued -> running; false when the job is no longer queued.
    virtual bool startJob(std::int64_t id, std::int64_t time) = 0;
    // Running -> done, failed, cancelled or interrupted, with what the run said.
    virtual void endJob(std::int64_t id, JobState state, int exitStatus, const std::string& result,
                        const std::string& message, std::int64_t time) = 0;
    // Queued -> cancelled; false when it was not queued.
    virtual bool cancelQueued(std::int64_t id, std::int64_t time) = 0;
    // Every job left running by a service that stopped without ending it
    // becomes interrupted (with an "interrupted" event); they are returned.
    virtual std::vector<Job> interruptRunning(std::int64_t time, const std::string& why) = 0;

    virtual void addEvent(const JobEvent& event) = 0;
    virtual std::vector<JobEvent> events(std::int64_t jobId) = 0;

    // Tokens are kept as their hashes only.
    virtual void addToken(const std::string& hash, Role role, const std::string& label,
                          std::int64_t time) = 0;
    struct TokenInfo {
        Role role;
        std::string label;
    };
    virtual std::optional<TokenInfo> token(const std::string& hash) = 0;
};

// The SQLite store in `path` (made with its schema when missing, migrated
// when older); throws StoreError when it cannot be opened or is newer than
// this program.
std::unique_ptr<Store> openSqliteStore(const std::string& path);

} // namespace service
