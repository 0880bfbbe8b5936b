/*
 * Keeps the service's machines, jobs, job events and token hashes in one SQLite file behind the
 * Store interface. openSqliteStore builds a SqliteStore, whose constructor opens the file, turns
 * on WAL journaling, NORMAL syncing and foreign keys, then brings the schema up to the last entry
 * of migrations() in one transaction. Every public call goes through locked(), which holds the one
 * mutex around the single connection and prefixes any StoreError with what was being done and the
 * store's path. Calls that change several rows, or a row and the event that records it, run inside
 * a Transaction, so a failure part way rolls all of them back.
 */
#include "store/sqlite_statement.h"
#include "store/store.h"

#include <sqlite3.h>

#include <algorithm>
#include <ctime>
#include <mutex>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace service {

namespace {

// One schema step: the user_version it brings the store to, and the SQL that gets it there from
// the step before.
struct Migration
{
    int version;
    const char* sql;
};

// Each step takes the store from the version before it to its own; a store
// is migrated in one transaction, so it is never left between two versions.
const std::vector<Migration>& migrations()
{
    // Built once, on first use. Versions must rise in list order: migrate() takes the last entry
    // as the latest and runs, in the order given, every entry above the stored version.
    static const std::vector<Migration> list{
        {1, R"sql(
CREATE TABLE machines (
    name TEXT NOT NULL PRIMARY KEY,
    model TEXT NOT NULL,
    folder TEXT NOT NULL,
    kind TEXT NOT NULL,
    host TEXT NOT NULL,
    port INTEGER NOT NULL,
    serial TEXT NOT NULL,
    baud INTEGER NOT NULL,
    node INTEGER NOT NULL,
    modem INTEGER NOT NULL,
    area INTEGER NOT NULL,
    timeout_ms INTEGER NOT NULL
);
-- A job names its machine rather than referring to its row: the history of a
-- machine stays when the machine is removed.
-- AUTOINCREMENT: an id is never given twice, even once old jobs are pruned.
CREATE TABLE jobs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    machine TEXT NOT NULL,
    kind TEXT NOT NULL,
    params TEXT NOT NULL,
    state TEXT NOT NULL CHECK (state IN
        ('queued', 'running', 'done', 'failed', 'cancelled', 'interrupted')),
    role TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    started_at INTEGER NOT NULL DEFAULT 0,
    ended_at INTEGER NOT NULL DEFAULT 0,
    exit_status INTEGER NOT NULL DEFAULT -1,
    result TEXT NOT NULL DEFAULT '',
    message TEXT NOT NULL DEFAULT ''
);
CREATE INDEX jobs_by_machine ON jobs (machine, state, id);
CREATE TABLE job_events (
    id INTEGER PRIMARY KEY,
    job_id INTEGER NOT NULL REFERENCES jobs (id) ON DELETE CASCADE,
    time INTEGER NOT NULL,
    kind TEXT NOT NULL,
    text TEXT NOT NULL
);
CREATE INDEX job_events_by_job ON job_events (job_id);
CREATE TABLE tokens (
    hash TEXT NOT NULL PRIMARY KEY,
    role INTEGER NOT NULL CHECK (role BETWEEN 0 AND 2),
    label TEXT NOT NULL,
    created_at INTEGER NOT NULL
);
)sql"},
    };
    return list;
}

// The order here is the order readMachine reads by column index and bindMachine binds by parameter
// number; a column added here must be added to both at the same place.
constexpr const char* kMachineColumns =
    "name, model, folder, kind, host, port, serial, baud, node, modem, area, timeout_ms";
// The same holds for readJob. The table's own column order does not matter, since every SELECT of
// jobs names these columns.
constexpr const char* kJobColumns = "id, machine, kind, params, state, role, created_at, "
                                    "started_at, ended_at, exit_status, result, message";

// Binds a machine to parameters 1..12, in kMachineColumns' order.
void bindMachine(Statement& st, const Machine& m)
{
    st.bind(1, m.name).bind(2, m.model).bind(3, m.folder);
    st.bind(4, m.link.kind).bind(5, m.link.host).bind(6, m.link.port);
    st.bind(7, m.link.serial).bind(8, m.link.baud).bind(9, m.link.node);
    // modem is stored as 0 or 1; readMachine turns any nonzero value back into true.
    st.bind(10, m.link.modem ? 1 : 0).bind(11, m.link.area).bind(12, m.link.timeoutMs);
}

// Reads the row a SELECT of kMachineColumns has just stepped to; it must be called only after
// step() returned true.
Machine readMachine(const Statement& st)
{
    Machine m;
    m.name = st.text(0);
    m.model = st.text(1);
    m.folder = st.text(2);
    m.link.kind = st.text(3);
    m.link.host = st.text(4);
    m.link.port = st.integer(5);
    m.link.serial = st.text(6);
    m.link.baud = st.integer(7);
    m.link.node = st.integer(8);
    m.link.modem = st.integer(9) != 0;
    m.link.area = st.integer(10);
    m.link.timeoutMs = st.integer(11);
    return m;
}

// Reads the row a SELECT of kJobColumns has just stepped to; the state text is turned back into a
// JobState.
Job readJob(const Statement& st)
{
    Job job;
    job.id = st.int64(0);
    job.machine = st.text(1);
    job.kind = st.text(2);
    job.params = st.text(3);
    const std::string state = st.text(4);
    // A state text outside the six names fails the whole read rather than being guessed; the
    // table's CHECK keeps such text out of rows written through this schema.
    const auto known = jobStateFromName(state);
    if (!known)
        throw StoreError("job " + std::to_string(job.id) + " has an unknown state \"" + state +
                         "\"");
    job.state = *known;
    job.role = st.text(5);
    job.createdAt = st.int64(6);
    job.startedAt = st.int64(7);
    job.endedAt = st.int64(8);
    job.exitStatus = st.integer(9);
    job.result = st.text(10);
    job.message = st.text(11);
    return job;
}

// BEGIN IMMEDIATE takes the write lock at once (waiting up to the busy
// time-out), so that another connection cannot make the transaction fail
// half way when it would upgrade from reading to writing.
class Transaction
{
public:
    // BEGIN runs in the constructor, so a Transaction that exists always has one open; if BEGIN
    // fails, the constructor throws and no rollback is tried.
    explicit Transaction(sqlite3* db) : m_db(db) { Statement(db, "BEGIN IMMEDIATE").run(); }
    ~Transaction()
    {
        // Any exit before commit(), whether a throw or an early return of false, rolls back. The
        // result of ROLLBACK is ignored, since a destructor must not throw.
        if (!m_done)
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit()
    {
        // m_done is set only once COMMIT succeeded, so a failed COMMIT is still rolled back by the
        // destructor.
        Statement(m_db, "COMMIT").run();
        m_done = true;
    }

private:
    sqlite3* m_db;
    bool m_done = false;
};

// Whole seconds since the epoch, the unit every time column holds.
std::int64_t now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

class SqliteStore final : public Store
{
public:
    explicit SqliteStore(const std::string& path) : m_path(path)
    {
        // NOMUTEX makes SQLite not lock the connection itself; m_mutex, taken in locked(), is what
        // keeps two threads from using it at once.
        const int rc = sqlite3_open_v2(
            path.c_str(), &m_db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX,
            nullptr);
        if (rc != SQLITE_OK) {
            // A failed open may still hand back a handle carrying the detailed message; with no
            // handle, only the text for the result code is left.
            const std::string why = m_db ? sqlite3_errmsg(m_db) : sqlite3_errstr(rc);
            // A failed open's handle must still be closed; sqlite3_close_v2 does nothing with a
            // null one.
            sqlite3_close_v2(m_db);
            throw StoreError("cannot open the service's store " + path + ": " + why);
        }
        try {
            // Another connection's lock is waited for up to 5000 ms before a call fails as busy.
            sqlite3_busy_timeout(m_db, 5000);
            // SQLite does not read the file before it is asked something, so
            // a file that is no database fails here, not in sqlite3_open_v2.
            Statement(m_db, "PRAGMA journal_mode = WAL").run();
            // In WAL mode, NORMAL syncs less often than FULL while a crash still leaves the file
            // consistent.
            Statement(m_db, "PRAGMA synchronous = NORMAL").run();
            // Foreign keys are off on each new connection unless asked for. With them on,
            // job_events refuses a job_id with no job, and deleting a job takes its events with
            // it.
            Statement(m_db, "PRAGMA foreign_keys = ON").run();
            // migrate() runs without locked(): no other thread can reach this store before the
            // constructor returns.
            migrate();
        } catch (const StoreError& e) {
            // The handle is closed here because the destructor does not run for a constructor that
            // throws.
            sqlite3_close_v2(m_db);
            throw StoreError("cannot open the service's store " + path + ": " + e.what());
        }
    }
    ~SqliteStore() override { sqlite3_close_v2(m_db); }
    SqliteStore(const SqliteStore&) = delete;
    SqliteStore& operator=(const SqliteStore&) = delete;

    int schemaVersion() override
    {
        // The version is read under the mutex like every other call, since the connection is
        // shared.
        return locked("cannot read the schema version of", [&] { return userVersion(); });
    }

    std::vector<Machine> machines() override
    {
        return locked("cannot read the machines of", [&] {
            // The SQL is built from constants only; nothing from a caller is joined into it.
            Statement st(m_db,
                         (std::string("SELECT ") + kMachineColumns + " FROM machines ORDER BY name")
                             .c_str());
            std::vector<Machine> list;
            while (st.step())
                list.push_back(readMachine(st));
            return list;
        });
    }

    std::optional<Machine> machine(const std::string& name) override
    {
        return locked("cannot read a machine of", [&]() -> std::optional<Machine> {
            Statement st(
                m_db, (std::string("SELECT ") + kMachineColumns + " FROM machines WHERE name = ?")
                          .c_str());
            st.bind(1, name);
            // name is the primary key, so there is at most one row.
            if (!st.step())
                return std::nullopt;
            return readMachine(st);
        });
    }

    bool addMachine(const Machine& m) override
    {
        return locked("cannot add a machine to", [&] {
            // ON CONFLICT DO NOTHING turns a duplicate name into zero changed rows instead of an
            // error, so run() == 1 means added; any other constraint failure still throws.
            Statement st(m_db, (std::string("INSERT INTO machines (") + kMachineColumns +
                                ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"
                                " ON CONFLICT (name) DO NOTHING")
                                   .c_str());
            bindMachine(st, m);
            return st.run() == 1;
        });
    }

    bool updateMachine(const std::string& name, const Machine& m) override
    {
        return locked("cannot change a machine in", [&] {
            // The check that the new name is free and the UPDATE share one transaction, which
            // holds the write lock, so no other connection can take the name in between. Without
            // the check, the UPDATE would hit the primary key and throw instead of returning
            // false.
            Transaction transaction(m_db);
            if (m.name != name) {
                Statement taken(m_db, "SELECT 1 FROM machines WHERE name = ?");
                taken.bind(1, m.name);
                if (taken.step())
                    return false;
            }
            Statement st(m_db, "UPDATE machines SET name = ?1, model = ?2, folder = ?3,"
                               " kind = ?4, host = ?5, port = ?6, serial = ?7, baud = ?8,"
                               " node = ?9, modem = ?10, area = ?11, timeout_ms = ?12"
                               " WHERE name = ?13");
            bindMachine(st, m);
            st.bind(13, name);
            // Zero rows changed: there is no machine named `name`. Returning here rolls back a
            // transaction that changed nothing.
            if (st.run() == 0)
                return false;
            // Jobs hold the machine's name, not a reference to its row, so a rename must carry
            // them over in the same transaction, or they would stay under the old name.
            if (m.name != name) {
                Statement jobs(m_db, "UPDATE jobs SET machine = ? WHERE machine = ?");
                jobs.bind(1, m.name).bind(2, name).run();
            }
            transaction.commit();
            return true;
        });
    }

    bool removeMachine(const std::string& name) override
    {
        return locked("cannot remove a machine from", [&] {
            Transaction transaction(m_db);
            Statement remove(m_db, "DELETE FROM machines WHERE name = ?");
            // Zero rows: no such machine; nothing is changed.
            if (remove.bind(1, name).run() == 0)
                return false;
            // One time for every event and every ended_at below, so each cancelled job's last
            // event has the same time as its end.
            const std::int64_t time = now();
            // The events are written before the cancel, while the queued jobs can still be found
            // by their state; after the UPDATE below, the same WHERE would match nothing.
            Statement events(m_db, "INSERT INTO job_events (job_id, time, kind, text)"
                                   " SELECT id, ?, ?, ? FROM jobs"
                                   " WHERE machine = ? AND state = ? ORDER BY id");
            events.bind(1, time).bind(2, "cancelled").bind(3, "the machine was removed");
            events.bind(4, name).bind(5, jobStateName(JobState::Queued)).run();
            // Only queued jobs are cancelled. Running ones are left for whoever runs them, and
            // ended ones keep their state and their machine's name.
            Statement cancel(m_db, "UPDATE jobs SET state = ?, ended_at = ?"
                                   " WHERE machine = ? AND state = ?");
            cancel.bind(1, jobStateName(JobState::Cancelled)).bind(2, time).bind(3, name);
            cancel.bind(4, jobStateName(JobState::Queued)).run();
            transaction.commit();
            return true;
        });
    }

    std::int64_t addJob(Job& job) override
    {
        return locked("cannot add a job to", [&] {
            Transaction transaction(m_db);
            // The time is taken once, so the job's created_at and its queued event agree.
            const std::int64_t createdAt = now();
            Statement st(m_db, "INSERT INTO jobs (machine, kind, params, state, role, created_at)"
                               " VALUES (?, ?, ?, ?, ?, ?)");
            st.bind(1, job.machine).bind(2, job.kind).bind(3, job.params);
            st.bind(4, jobStateName(JobState::Queued)).bind(5, job.role).bind(6, createdAt);
            st.run();
            // Read under the mutex and inside the transaction, so this is this insert's id;
            // AUTOINCREMENT keeps it above any id ever given before.
            const std::int64_t id = sqlite3_last_insert_rowid(m_db);
            // The queued event is written in the same transaction, so no job is ever stored
            // without it.
            insertEvent({id, createdAt, "queued", ""});
            transaction.commit();
            // The caller's job becomes what the store holds.
            job.id = id;
            job.createdAt = createdAt;
            job.state = JobState::Queued;
            job.startedAt = 0;
            job.endedAt = 0;
            // These match the columns' defaults, so the caller's copy equals what job(id) would
            // read back.
            job.exitStatus = -1;
            job.result.clear();
            job.message.clear();
            return id;
        });
    }

    std::optional<Job> job(std::int64_t id) override
    {
        return locked("cannot read a job of", [&] { return readJobById(id); });
    }

    std::vector<Job> jobs(const JobFilter& filter) override
    {
        return locked("cannot read the jobs of", [&] {
            // Only fixed pieces of SQL are joined here; every value is bound.
            std::string sql = std::string("SELECT ") + kJobColumns + " FROM jobs WHERE 1";
            // "WHERE 1" lets every condition be appended with AND, whether or not others come
            // before it.
            if (!filter.machine.empty())
                sql += " AND machine = ?";
            if (filter.state)
                sql += " AND state = ?";
            if (filter.since != 0)
                sql += " AND created_at >= ?";
            if (filter.beforeId != 0)
                sql += " AND id < ?";
            sql += " ORDER BY id DESC LIMIT ?";
            Statement st(m_db, sql.c_str());
            // index counts the placeholders in the order their conditions were appended, so the
            // binds below must test the same fields in the same order.
            int index = 0;
            if (!filter.machine.empty())
                st.bind(++index, filter.machine);
            if (filter.state)
                st.bind(++index, jobStateName(*filter.state));
            if (filter.since != 0)
                st.bind(++index, filter.since);
            if (filter.beforeId != 0)
                st.bind(++index, filter.beforeId);
            // The limit is always the last placeholder. Clamping makes 0 or a negative limit a
            // page of one row, and any larger limit a page of at most 1000: a limit of 100000
            // answers 1000 rows.
            st.bind(++index, std::clamp(filter.limit, 1, 1000));
            std::vector<Job> list;
            while (st.step())
                list.push_back(readJob(st));
            return list;
        });
    }

    std::optional<Job> nextQueued(const std::string& machine) override
    {
        return locked("cannot read the queue of", [&]() -> std::optional<Job> {
            // Ids rise with insertion, so the lowest queued id is the oldest queued job.
            Statement st(m_db, (std::string("SELECT ") + kJobColumns +
                                " FROM jobs WHERE machine = ? AND state = ? ORDER BY id LIMIT 1")
                                   .c_str());
            st.bind(1, machine).bind(2, jobStateName(JobState::Queued));
            if (!st.step())
                return std::nullopt;
            return readJob(st);
        });
    }

    bool startJob(std::int64_t id, std::int64_t time) override
    {
        return locked("cannot start a job in", [&] {
            Transaction transaction(m_db);
            // The "state = queued" condition makes the check and the change one step: of several
            // callers racing on one job, only the one whose UPDATE changes a row gets true and
            // writes the started event.
            Statement st(m_db,
                         "UPDATE jobs SET state = ?, started_at = ? WHERE id = ? AND state = ?");
            st.bind(1, jobStateName(JobState::Running)).bind(2, time).bind(3, id);
            if (st.bind(4, jobStateName(JobState::Queued)).run() == 0)
                return false;
            insertEvent({id, time, "started", ""});
            transaction.commit();
            return true;
        });
    }

    void endJob(std::int64_t id, JobState state, int exitStatus, const std::string& result,
                const std::string& message, std::int64_t time) override
    {
        // Checked before the lock is taken, so this misuse throws invalid_argument, never
        // StoreError.
        if (state == JobState::Queued || state == JobState::Running)
            throw std::invalid_argument(std::string("a job cannot end as ") + jobStateName(state));
        locked("cannot end a job in", [&] {
            Transaction transaction(m_db);
            Statement st(m_db, "UPDATE jobs SET state = ?, exit_status = ?, result = ?,"
                               " message = ?, ended_at = ? WHERE id = ? AND state = ?");
            st.bind(1, jobStateName(state)).bind(2, exitStatus).bind(3, result);
            st.bind(4, message).bind(5, time).bind(6, id);
            // A job that is not running (ended already) keeps its first end.
            if (st.bind(7, jobStateName(JobState::Running)).run() == 0)
                return;
            // The event text is the state's name, with the message after a colon when there is
            // one: "failed: no answer from the CNC".
            std::string text = jobStateName(state);
            if (!message.empty())
                text += ": " + message;
            insertEvent({id, time, "finished", text});
            transaction.commit();
        });
    }

    bool cancelQueued(std::int64_t id, std::int64_t time) override
    {
        return locked("cannot cancel a job in", [&] {
            Transaction transaction(m_db);
            // Only a queued job is cancelled here; a running or ended one answers false and gets
            // no event.
            Statement st(m_db,
                         "UPDATE jobs SET state = ?, ended_at = ? WHERE id = ? AND state = ?");
            st.bind(1, jobStateName(JobState::Cancelled)).bind(2, time).bind(3, id);
            if (st.bind(4, jobStateName(JobState::Queued)).run() == 0)
                return false;
            insertEvent({id, time, "cancelled", ""});
            transaction.commit();
            return true;
        });
    }

    std::vector<Job> interruptRunning(std::int64_t time, const std::string& why) override
    {
        return locked("cannot interrupt the running jobs in", [&] {
            Transaction transaction(m_db);
            // The ids are all read, and the SELECT finalized at the end of its scope, before any
            // of those rows is changed.
            std::vector<std::int64_t> ids;
            {
                Statement running(m_db, "SELECT id FROM jobs WHERE state = ? ORDER BY id");
                running.bind(1, jobStateName(JobState::Running));
                while (running.step())
                    ids.push_back(running.int64(0));
            }
            std::vector<Job> list;
            for (const std::int64_t id : ids) {
                // No state condition is needed: the ids were read as running in this same
                // transaction, which already holds the write lock.
                Statement st(m_db, "UPDATE jobs SET state = ?, message = ?, ended_at = ?"
                                   " WHERE id = ?");
                st.bind(1, jobStateName(JobState::Interrupted)).bind(2, why).bind(3, time);
                st.bind(4, id).run();
                insertEvent({id, time, "interrupted", why});
                // Each job is read back after its change, so the returned list shows what the
                // store now holds.
                if (auto job = readJobById(id))
                    list.push_back(std::move(*job));
            }
            transaction.commit();
            return list;
        });
    }

    void addEvent(const JobEvent& event) override
    {
        // A single INSERT needs no transaction; an event whose job_id has no job fails the foreign
        // key and throws.
        locked("cannot add a job's event to", [&] { insertEvent(event); });
    }

    std::vector<JobEvent> events(std::int64_t jobId) override
    {
        return locked("cannot read a job's events of", [&] {
            Statement st(m_db, "SELECT job_id, time, kind, text FROM job_events"
                               " WHERE job_id = ? ORDER BY id");
            st.bind(1, jobId);
            std::vector<JobEvent> list;
            while (st.step())
                list.push_back({st.int64(0), st.int64(1), st.text(2), st.text(3)});
            return list;
        });
    }

    void addToken(const std::string& hash, Role role, const std::string& label,
                  std::int64_t time) override
    {
        locked("cannot add a token to", [&] {
            Statement st(m_db,
                         "INSERT INTO tokens (hash, role, label, created_at) VALUES (?, ?, ?, ?)");
            // hash is the primary key, so adding a hash that is already kept throws StoreError
            // rather than replacing its role or label.
            st.bind(1, hash).bind(2, static_cast<int>(role)).bind(3, label).bind(4, time).run();
        });
    }

    std::optional<TokenInfo> token(const std::string& hash) override
    {
        return locked("cannot read a token of", [&]() -> std::optional<TokenInfo> {
            Statement st(m_db, "SELECT role, label FROM tokens WHERE hash = ?");
            st.bind(1, hash);
            if (!st.step())
                return std::nullopt;
            const int role = st.integer(0);
            // A value outside 0..2 would not be a valid Role. The table's CHECK keeps such values
            // out; this read refuses any that got in anyway.
            if (role < static_cast<int>(Role::Viewer) || role > static_cast<int>(Role::Admin))
                throw StoreError("a token has the unknown role " + std::to_string(role));
            return TokenInfo{static_cast<Role>(role), st.text(1)};
        });
    }

private:
    // Runs `work` holding the connection, and says in its failure what was
    // being done to which store.
    template <typename Work> auto locked(const char* doing, Work&& work) -> decltype(work())
    {
        // One mutex for the one connection: every call, and every transaction within it, runs
        // alone.
        std::lock_guard lock(m_mutex);
        try {
            // Only StoreError is rewrapped; any other exception passes through as it is, and the
            // lock is released either way.
            return work();
        } catch (const StoreError& e) {
            throw StoreError(std::string(doing) + " the service's store " + m_path + ": " +
                             e.what());
        }
    }

    int userVersion()
    {
        Statement st(m_db, "PRAGMA user_version");
        return st.step() ? st.integer(0) : 0;
    }

    void migrate()
    {
        // The latest version is the last entry's, so the list must end with its highest version.
        const int latest = migrations().back().version;
        // The common case of a store already up to date is answered without taking the write lock.
        if (userVersion() == latest)
            return;
        Transaction transaction(m_db);
        // Read again under the write lock: another service may have migrated it
        // while this one waited.
        const int version = userVersion();
        // A newer store is refused before any step runs; the transaction rolls back and the file
        // is left as it was.
        if (version > latest)
            throw StoreError("its schema version is " + std::to_string(version) +
                             ", newer than this program knows (" + std::to_string(latest) +
                             "): a newer lanvoyd wrote it");
        for (const auto& step : migrations()) {
            if (step.version <= version)
                continue;
            char* error = nullptr;
            // sqlite3_exec runs every statement of a step's SQL. Its error text is copied before
            // being freed; when it gives none, the connection's message is used.
            if (sqlite3_exec(m_db, step.sql, nullptr, nullptr, &error) != SQLITE_OK) {
                std::string why = error ? error : sqlite3_errmsg(m_db);
                sqlite3_free(error);
                throw StoreError("cannot migrate it to schema version " +
                                 std::to_string(step.version) + ": " + why);
            }
            // A PRAGMA takes no parameters; the version is the program's own number.
            Statement(m_db, ("PRAGMA user_version = " + std::to_string(step.version)).c_str())
                .run();
        }
        // All the steps and their version marks commit together; a step that fails leaves the
        // store at its old version.
        transaction.commit();
    }

    // Called from job() and from interruptRunning, both already inside locked(), so it takes no
    // lock of its own.
    std::optional<Job> readJobById(std::int64_t id)
    {
        Statement st(m_db,
                     (std::string("SELECT ") + kJobColumns + " FROM jobs WHERE id = ?").c_str());
        st.bind(1, id);
        if (!st.step())
            return std::nullopt;
        return readJob(st);
    }

    // Called only inside locked(), mostly within a caller's Transaction, so an event commits or
    // rolls back together with the change it records.
    void insertEvent(const JobEvent& event)
    {
        Statement st(m_db, "INSERT INTO job_events (job_id, time, kind, text) VALUES (?, ?, ?, ?)");
        st.bind(1, event.jobId).bind(2, event.time).bind(3, event.kind).bind(4, event.text).run();
    }

    // Kept only for the messages that locked() and the constructor build.
    std::string m_path;
    sqlite3* m_db = nullptr;
    std::mutex m_mutex;
};

} // namespace

// Any StoreError from opening or migrating passes straight to the caller; no store object is
// returned then.
std::unique_ptr<Store> openSqliteStore(const std::string& path)
{
    return std::make_unique<SqliteStore>(path);
}

} // namespace service
