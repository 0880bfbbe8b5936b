/*
 * Tests the SQLite store end to end on a file in a temporary folder: state names, the new schema
 * in WAL mode, tokens, adding, changing, renaming and removing machines, a job's life with its
 * events, filters and paging, jobs that outlive a restart, files that are refused, threads racing
 * on one store, and text that would break SQL built by joining strings. StoreTest gives each test
 * a fresh folder, and open() can be called again on the same path to see what was kept. rawSql
 * reaches the file through a second connection, to read or change what the Store interface does
 * not show.
 */
#include "store/store.h"

#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace service;
using platform::testing::TempFolder;
using platform::testing::writeText;

namespace {

// Every link field differs from Link's defaults, so a round trip that drops or swaps a column
// shows up as a mismatch.
Machine serialMachine(const std::string& name)
{
    Machine m;
    m.name = name;
    m.model = "FANUC 0i-MF";
    m.folder = "/srv/cnc/" + name;
    m.link.kind = "serial";
    m.link.serial = "/dev/ttyUSB1";
    m.link.baud = 9600;
    m.link.node = 7;
    m.link.modem = true;
    m.link.area = 3;
    m.link.timeoutMs = 4500;
    return m;
}

// Leaves the serial fields at their defaults, unlike serialMachine, so the two tell their columns
// apart.
Machine udpMachine(const std::string& name)
{
    Machine m;
    m.name = name;
    m.model = "FANUC 31i";
    m.folder = "/srv/cnc/" + name;
    m.link.kind = "udp";
    m.link.host = "192.168.0.103";
    m.link.port = 6000;
    return m;
}

// Field by field, since Machine has no ==, and so a failure names the field.
void expectSame(const Machine& a, const Machine& b)
{
    EXPECT_EQ(a.name, b.name);
    EXPECT_EQ(a.model, b.model);
    EXPECT_EQ(a.folder, b.folder);
    EXPECT_EQ(a.link.kind, b.link.kind);
    EXPECT_EQ(a.link.host, b.link.host);
    EXPECT_EQ(a.link.port, b.link.port);
    EXPECT_EQ(a.link.serial, b.link.serial);
    EXPECT_EQ(a.link.baud, b.link.baud);
    EXPECT_EQ(a.link.node, b.link.node);
    EXPECT_EQ(a.link.modem, b.link.modem);
    EXPECT_EQ(a.link.area, b.link.area);
    EXPECT_EQ(a.link.timeoutMs, b.link.timeoutMs);
}

void expectSame(const Job& a, const Job& b)
{
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.machine, b.machine);
    EXPECT_EQ(a.kind, b.kind);
    EXPECT_EQ(a.params, b.params);
    EXPECT_EQ(a.state, b.state) << jobStateName(a.state) << " / " << jobStateName(b.state);
    EXPECT_EQ(a.role, b.role);
    EXPECT_EQ(a.createdAt, b.createdAt);
    EXPECT_EQ(a.startedAt, b.startedAt);
    EXPECT_EQ(a.endedAt, b.endedAt);
    EXPECT_EQ(a.exitStatus, b.exitStatus);
    EXPECT_EQ(a.result, b.result);
    EXPECT_EQ(a.message, b.message);
}

// Returns the caller's copy as addJob filled it in, with id, createdAt and the queued state.
Job queue(Store& store, const std::string& machine, const std::string& kind = "put")
{
    Job job;
    job.machine = machine;
    job.kind = kind;
    job.params = R"({"files": ["O1234"]})";
    job.role = "office";
    store.addJob(job);
    return job;
}

std::vector<std::string> eventKinds(Store& store, std::int64_t id)
{
    std::vector<std::string> kinds;
    for (const auto& event : store.events(id))
        kinds.push_back(event.kind);
    return kinds;
}

std::vector<std::int64_t> ids(const std::vector<Job>& jobs)
{
    std::vector<std::int64_t> list;
    for (const auto& job : jobs)
        list.push_back(job.id);
    return list;
}

// Whole seconds, as the store takes them, to bracket times the store sets itself.
std::int64_t now()
{
    return static_cast<std::int64_t>(std::time(nullptr));
}

// Runs SQL on a store file behind the store's back; the first column of the
// last row it answers, as text.
std::string rawSql(const std::string& path, const char* sql)
{
    // EXPECT rather than ASSERT, since ASSERT cannot be used in a function that returns a value; a
    // failure is recorded and the test goes on.
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    std::string answer;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql, -1, &st, nullptr), SQLITE_OK) << sqlite3_errmsg(db);
    int rc = 0;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW)
        if (const auto* text = sqlite3_column_text(st, 0))
            answer = reinterpret_cast<const char*>(text);
    EXPECT_EQ(rc, SQLITE_DONE) << sqlite3_errmsg(db);
    sqlite3_finalize(st);
    sqlite3_close(db);
    return answer;
}

// Each test gets its own temporary folder, so stores never carry over between tests.
class StoreTest : public ::testing::Test
{
protected:
    std::string path() const { return temp.file("lanvoyd.db"); }
    std::unique_ptr<Store> open() const { return openSqliteStore(path()); }

    TempFolder temp;
};

TEST(JobStateNames, RoundTrip)
{
    for (auto state : {JobState::Queued, JobState::Running, JobState::Done, JobState::Failed,
                       JobState::Cancelled, JobState::Interrupted})
        EXPECT_EQ(jobStateFromName(jobStateName(state)), state) << jobStateName(state);
    EXPECT_STREQ(jobStateName(JobState::Interrupted), "interrupted");
    // Names are matched exactly: a capital letter or an empty name is no state.
    EXPECT_EQ(jobStateFromName("Queued"), std::nullopt);
    EXPECT_EQ(jobStateFromName(""), std::nullopt);
}

TEST_F(StoreTest, NewStoreHasTheSchemaInWalModeAndKeepsTokens)
{
    auto store = open();
    // A new store is at the latest schema version, read both through the store and straight from
    // the file.
    EXPECT_EQ(store->schemaVersion(), 1);
    EXPECT_EQ(rawSql(path(), "PRAGMA user_version"), "1");
    EXPECT_EQ(rawSql(path(), "PRAGMA journal_mode"), "wal");

    const std::vector<std::pair<Role, std::string>> tokens{
        {Role::Viewer, "wall screen"}, {Role::Operator, "cell 2"}, {Role::Admin, ""}};
    for (std::size_t i = 0; i < tokens.size(); ++i)
        store->addToken("hash-" + std::to_string(i), tokens[i].first, tokens[i].second, 100);
    for (std::size_t i = 0; i < tokens.size(); ++i) {
        const auto info = store->token("hash-" + std::to_string(i));
        ASSERT_TRUE(info);
        EXPECT_EQ(info->role, tokens[i].first);
        EXPECT_EQ(info->label, tokens[i].second);
    }
    EXPECT_FALSE(store->token("hash-9"));
    // A second token with a kept hash is refused, not replaced.
    EXPECT_THROW(store->addToken("hash-0", Role::Admin, "again", 101), StoreError);
}

TEST_F(StoreTest, MachinesAreAddedChangedAndRenamedWithTheirJobs)
{
    auto store = open();
    ASSERT_TRUE(store->addMachine(udpMachine("mill-3")));
    ASSERT_TRUE(store->addMachine(serialMachine("lathe-1")));
    // Adding a name that is already kept answers false without throwing.
    EXPECT_FALSE(store->addMachine(serialMachine("mill-3")));

    const auto list = store->machines();
    ASSERT_EQ(list.size(), 2u);
    // Listed by name, so "lathe-1" comes before "mill-3" although it was added later.
    expectSame(list[0], serialMachine("lathe-1")); // in name order
    expectSame(list[1], udpMachine("mill-3"));     // the refused add changed nothing

    const Job done = queue(*store, "mill-3");
    ASSERT_TRUE(store->startJob(done.id, 10));
    store->endJob(done.id, JobState::Done, 0, "{}", "", 11);
    const Job waiting = queue(*store, "mill-3");
    const Job other = queue(*store, "lathe-1");

    // No such machine; a name that is another machine's.
    EXPECT_FALSE(store->updateMachine("mill-9", udpMachine("mill-9")));
    // Here "mill-3" would be renamed onto "lathe-1", which another machine has; it answers false
    // and changes nothing.
    EXPECT_FALSE(store->updateMachine("mill-3", serialMachine("lathe-1")));
    expectSame(*store->machine("mill-3"), udpMachine("mill-3"));

    // Same name, every other field changed.
    Machine changed = serialMachine("mill-3");
    ASSERT_TRUE(store->updateMachine("mill-3", changed));
    expectSame(*store->machine("mill-3"), changed);

    changed.name = "mill-4";
    ASSERT_TRUE(store->updateMachine("mill-3", changed));
    EXPECT_FALSE(store->machine("mill-3"));
    expectSame(*store->machine("mill-4"), changed);
    // The jobs followed the rename, newest first: the waiting job, then the done one.
    EXPECT_EQ(ids(store->jobs({.machine = "mill-4"})), (std::vector{waiting.id, done.id}));
    EXPECT_TRUE(store->jobs({.machine = "mill-3"}).empty());
    EXPECT_EQ(store->nextQueued("mill-4")->id, waiting.id);
    // A job of another machine keeps its machine's name.
    EXPECT_EQ(store->job(other.id)->machine, "lathe-1");
}

TEST_F(StoreTest, RemovingAMachineCancelsItsQueueAndKeepsItsHistory)
{
    auto store = open();
    ASSERT_TRUE(store->addMachine(udpMachine("mill-3")));
    ASSERT_TRUE(store->addMachine(udpMachine("mill-5")));
    const Job done = queue(*store, "mill-3");
    ASSERT_TRUE(store->startJob(done.id, 10));
    store->endJob(done.id, JobState::Done, 0, "{}", "", 11);
    const Job running = queue(*store, "mill-3");
    ASSERT_TRUE(store->startJob(running.id, 12));
    const Job queued1 = queue(*store, "mill-3");
    const Job queued2 = queue(*store, "mill-3");
    const Job elsewhere = queue(*store, "mill-5");

    EXPECT_FALSE(store->removeMachine("mill-9"));
    // The store takes the cancel time itself, so the test can only bracket it between two readings
    // of the clock.
    const std::int64_t before = now();
    ASSERT_TRUE(store->removeMachine("mill-3"));
    const std::int64_t after = now();
    EXPECT_FALSE(store->machine("mill-3"));
    EXPECT_FALSE(store->removeMachine("mill-3"));

    for (const auto& queued : {queued1, queued2}) {
        const auto job = store->job(queued.id);
        EXPECT_EQ(job->state, JobState::Cancelled);
        EXPECT_GE(job->endedAt, before);
        EXPECT_LE(job->endedAt, after);
        const auto events = store->events(queued.id);
        // Each cancelled job has its queued event and then the cancel.
        ASSERT_EQ(events.size(), 2u);
        EXPECT_EQ(events[1].kind, "cancelled");
        EXPECT_EQ(events[1].text, "the machine was removed");
        EXPECT_EQ(events[1].time, job->endedAt);
    }
    // The running job is the worker's to stop; the ended one and another
    // machine's queue are left as they were.
    EXPECT_EQ(store->job(running.id)->state, JobState::Running);
    EXPECT_EQ(store->job(done.id)->state, JobState::Done);
    EXPECT_EQ(store->job(elsewhere.id)->state, JobState::Queued);
    // The removed machine's history stays under its name, newest first, cancelled jobs included.
    EXPECT_EQ(ids(store->jobs({.machine = "mill-3"})),
              (std::vector{queued2.id, queued1.id, running.id, done.id}));
    EXPECT_FALSE(store->nextQueued("mill-3"));
}

TEST_F(StoreTest, AJobLivesFromQueuedToFinishedWithItsEvents)
{
    auto store = open();
    const std::int64_t before = now();
    Job job = queue(*store, "mill-3", "verify");
    // Ids start above 0, so 0 can mean "any" in JobFilter.beforeId.
    EXPECT_GT(job.id, 0);
    EXPECT_GE(job.createdAt, before);
    EXPECT_LE(job.createdAt, now());
    expectSame(*store->job(job.id), job);
    const Job later = queue(*store, "mill-3");
    EXPECT_GT(later.id, job.id);
    EXPECT_EQ(store->nextQueued("mill-3")->id, job.id);

    ASSERT_TRUE(store->startJob(job.id, 500));
    // A started job can be neither started again nor cancelled as queued.
    EXPECT_FALSE(store->startJob(job.id, 501));
    EXPECT_FALSE(store->cancelQueued(job.id, 501));
    EXPECT_EQ(store->nextQueued("mill-3")->id, later.id);
    // An event added by the caller between start and end lands between the store's own events.
    store->addEvent({job.id, 502, "progress", "O1234 4096/10240"});
    store->endJob(job.id, JobState::Failed, 3, R"({"ok": false})", "no answer from the CNC", 510);
    // An end after the end changes nothing.
    store->endJob(job.id, JobState::Done, 0, "{}", "", 520);
    // Running is no end state; the misuse throws invalid_argument rather than StoreError.
    EXPECT_THROW(store->endJob(later.id, JobState::Running, 0, "", "", 530), std::invalid_argument);

    job.state = JobState::Failed;
    job.startedAt = 500;
    job.endedAt = 510;
    job.exitStatus = 3;
    job.result = R"({"ok": false})";
    job.message = "no answer from the CNC";
    expectSame(*store->job(job.id), job);
    const auto events = store->events(job.id);
    ASSERT_EQ(events.size(), 4u);
    EXPECT_EQ(eventKinds(*store, job.id),
              (std::vector<std::string>{"queued", "started", "progress", "finished"}));
    EXPECT_EQ(events[0].time, job.createdAt);
    EXPECT_EQ(events[1].time, 500);
    EXPECT_EQ(events[3].time, 510);
    // The finished event joins the state's name and the run's message.
    EXPECT_EQ(events[3].text, "failed: no answer from the CNC");

    ASSERT_TRUE(store->cancelQueued(later.id, 600));
    EXPECT_FALSE(store->cancelQueued(later.id, 601));
    EXPECT_FALSE(store->startJob(later.id, 602));
    EXPECT_EQ(store->job(later.id)->state, JobState::Cancelled);
    EXPECT_EQ(store->job(later.id)->endedAt, 600);
    EXPECT_EQ(eventKinds(*store, later.id), (std::vector<std::string>{"queued", "cancelled"}));
    EXPECT_FALSE(store->nextQueued("mill-3"));
    // The id after the last job's belongs to no job.
    EXPECT_FALSE(store->job(later.id + 1));

    try {
        // The foreign key refuses an event of no job.
        store->addEvent({later.id + 1, 700, "progress", ""});
        ADD_FAILURE() << "an event of no job was added";
    } catch (const StoreError& e) {
        // The error names the store's path, which locked() adds to SQLite's words.
        EXPECT_NE(std::string(e.what()).find(path()), std::string::npos) << e.what();
    }
}

TEST_F(StoreTest, JobsAreFilteredNewestFirst)
{
    // Ids rise in the order queued: a1 < a2 < b1 < a3 < b2.
    auto store = open();
    // a1 done, a2 queued, b1 running, a3 queued, b2 cancelled
    const auto a1 = queue(*store, "a").id;
    const auto a2 = queue(*store, "a").id;
    const auto b1 = queue(*store, "b").id;
    const auto a3 = queue(*store, "a").id;
    const auto b2 = queue(*store, "b").id;
    ASSERT_TRUE(store->startJob(a1, 1));
    store->endJob(a1, JobState::Done, 0, "", "", 2);
    ASSERT_TRUE(store->startJob(b1, 3));
    ASSERT_TRUE(store->cancelQueued(b2, 4));
    // a1 was created first, so every job was created at or after this time.
    const std::int64_t created = store->job(a1)->createdAt;

    struct Case
    {
        const char* name;
        JobFilter filter;
        std::vector<std::int64_t> expected;
    };
    // The "a page back" case takes machine a below a3 with one row, giving a2; a limit of 0 or
    // below is clamped to a single row, the newest.
    const std::vector<Case> cases{
        {"everything", {}, {b2, a3, b1, a2, a1}},
        {"one machine", {.machine = "a"}, {a3, a2, a1}},
        {"no such machine", {.machine = "c"}, {}},
        {"a state", {.state = JobState::Queued}, {a3, a2}},
        {"machine and state", {.machine = "b", .state = JobState::Running}, {b1}},
        {"since their creation", {.since = created}, {b2, a3, b1, a2, a1}},
        {"since later", {.since = created + 3600}, {}},
        {"before an id", {.beforeId = b1}, {a2, a1}},
        {"a page back", {.machine = "a", .beforeId = a3, .limit = 1}, {a2}},
        {"a limit", {.limit = 2}, {b2, a3}},
        {"no limit is one", {.limit = 0}, {b2}},
        {"a negative limit is one", {.limit = -7}, {b2}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ids(store->jobs(c.filter)), c.expected) << c.name;
}

TEST_F(StoreTest, JobsOutliveTheServiceAndRunningOnesBecomeInterrupted)
{
    Job queued, running, done;
    {
        auto store = open();
        ASSERT_TRUE(store->addMachine(serialMachine("lathe-1")));
        done = queue(*store, "lathe-1", "get");
        running = queue(*store, "lathe-1", "dnc");
        queued = queue(*store, "lathe-1", "list");
        ASSERT_TRUE(store->startJob(done.id, 10));
        store->endJob(done.id, JobState::Done, 0, "[]", "2 files", 20);
        ASSERT_TRUE(store->startJob(running.id, 30));
        // The service stops here without ending the running job.
    }
    auto store = open();
    expectSame(*store->machine("lathe-1"), serialMachine("lathe-1"));
    EXPECT_EQ(store->job(done.id)->message, "2 files");
    EXPECT_EQ(store->job(running.id)->state, JobState::Running);
    // All three jobs were kept across the reopen, newest first.
    EXPECT_EQ(ids(store->jobs({})), (std::vector{queued.id, running.id, done.id}));

    const std::string why = "the service stopped; the CNC had confirmed line 1200";
    // Only the running job is interrupted; its startedAt of 30 stays, and the rest of the job is
    // as queued.
    const auto interrupted = store->interruptRunning(40, why);
    ASSERT_EQ(interrupted.size(), 1u);
    running.state = JobState::Interrupted;
    running.startedAt = 30;
    running.endedAt = 40;
    running.message = why;
    expectSame(interrupted[0], running);
    expectSame(*store->job(running.id), running);
    const auto events = store->events(running.id);
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[2].kind, "interrupted");
    EXPECT_EQ(events[2].text, why);
    EXPECT_EQ(events[2].time, 40);

    // Nothing is left running, so a second call interrupts nothing.
    EXPECT_TRUE(store->interruptRunning(50, why).empty());
    EXPECT_EQ(store->nextQueued("lathe-1")->id, queued.id);
    EXPECT_EQ(store->job(done.id)->state, JobState::Done);
    store.reset();
    // The interrupted state was committed: a fresh store on the same file reads it.
    EXPECT_EQ(open()->job(running.id)->state, JobState::Interrupted);
}

TEST_F(StoreTest, StoresThatCannotBeUsedAreRefused)
{
    struct Case
    {
        const char* name;
        std::string path;
        std::string says;
    };
    const std::string notADatabase = temp.file("notes.db");
    writeText(notADatabase, "G0 X0 Y0\nM30\n-- not a store, but long enough to be read as one\n");
    {
        auto store = open();
        ASSERT_TRUE(store->addMachine(udpMachine("mill-3")));
    }
    // Set behind the store's back, so the file looks written by a newer schema than this program's
    // 1.
    rawSql(path(), "PRAGMA user_version = 7");
    const std::vector<Case> cases{
        {"newer schema", path(), "schema version is 7, newer than this program knows (1)"},
        {"not a database", notADatabase, "not a database"},
        {"no such folder", temp.file("missing/lanvoyd.db"), "unable to open"},
    };
    for (const auto& c : cases) {
        try {
            openSqliteStore(c.path);
            ADD_FAILURE() << c.name << ": opened";
        } catch (const StoreError& e) {
            const std::string what = e.what();
            EXPECT_NE(what.find("cannot open the service's store " + c.path + ": "),
                      std::string::npos)
                << c.name << ": " << what;
            EXPECT_NE(what.find(c.says), std::string::npos) << c.name << ": " << what;
        }
    }
    // The newer store was left as it was.
    EXPECT_EQ(rawSql(path(), "PRAGMA user_version"), "7");
    EXPECT_EQ(rawSql(path(), "SELECT name FROM machines"), "mill-3");
}

TEST_F(StoreTest, ThreadsAddAndStartJobsAtOnce)
{
    auto store = open();
    constexpr int kThreads = 8;
    // 8 threads × 130 jobs = 1040 jobs, more than the 1000 rows one page can hold.
    constexpr int kJobsEach = 130; // more than one page of 1000 in all
    constexpr int kEventsEach = 2;
    constexpr int kJobs = kThreads * kJobsEach;

    // Starts kThreads threads on work(t) and waits for them all.
    auto inParallel = [](auto work) {
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back(work, t);
        for (auto& thread : threads)
            thread.join();
    };
    inParallel([&](int t) {
        // Three machine names without machine rows: jobs need no machine to be queued.
        const std::string machine = "m" + std::to_string(t % 3);
        for (int i = 0; i < kJobsEach; ++i) {
            const Job job = queue(*store, machine);
            for (int e = 0; e < kEventsEach; ++e)
                store->addEvent(
                    {job.id, e, "progress", std::to_string(t) + "/" + std::to_string(i)});
        }
    });

    // Page back through them all, 1000 at most a page.
    std::vector<Job> all;
    for (std::int64_t before = 0;;) {
        // The limit of 100000 is clamped to 1000: pages of 1000, then 40, then an empty one that
        // ends the loop.
        const auto page = store->jobs({.beforeId = before, .limit = 100000});
        if (page.empty())
            break;
        EXPECT_LE(page.size(), 1000u);
        all.insert(all.end(), page.begin(), page.end());
        // The last row of a page has its smallest id, so the next page starts below it.
        before = page.back().id;
    }
    ASSERT_EQ(all.size(), static_cast<std::size_t>(kJobs));
    EXPECT_TRUE(std::is_sorted(all.begin(), all.end(),
                               [](const Job& a, const Job& b) { return a.id > b.id; }));
    for (const auto& job : all)
        ASSERT_EQ(store->events(job.id).size(), 1u + kEventsEach) << job.id;

    // Every thread tries to start every job: each starts exactly once.
    std::atomic<int> started{0};
    // 8 threads each try all 1040 jobs: 8320 attempts, of which exactly 1040 must succeed.
    inParallel([&](int) {
        for (const auto& job : all)
            if (store->startJob(job.id, 100))
                ++started;
    });
    EXPECT_EQ(started.load(), kJobs);
    EXPECT_EQ(store->jobs({.state = JobState::Queued}).size(), 0u);
    for (const auto& job : all)
        ASSERT_EQ(eventKinds(*store, job.id).back(), "started") << job.id;
}

TEST_F(StoreTest, HostileTextIsKeptExactly)
{
    // Quotes, pieces of SQL, placeholder-like signs, non-ASCII text, control characters, invalid
    // UTF-8 and a text over 75000 bytes long; each must come back byte for byte.
    const std::vector<std::string> texts{
        "",
        "it's \"quoted\" `backticked`",
        "'; DROP TABLE machines; --",
        "x'); DELETE FROM jobs; SELECT ('",
        "?1 ?2 :name @name $name %s %n \\' \\\"",
        "Fräse Ø 12 µm — 旋盤 🛠",
        "\x01\x02\t\r\n\x1b[31m\x7f",
        "\xff\xfe\xc3(\xa0\xa1 broken UTF-8 \xf0\x28\x8c\x28",
        std::string(70000, 'G') + "\n" + std::string(5000, '\''),
    };
    auto store = open();
    std::vector<std::int64_t> jobIds;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        const std::string& text = texts[i];
        // The "#" and index keep every name unique, since the first text is empty.
        Machine m = serialMachine(text + "#" + std::to_string(i));
        // Every text column of a machine gets the same text, so no column can be left unchecked.
        m.model = m.folder = m.link.host = m.link.serial = m.link.kind = text;
        ASSERT_TRUE(store->addMachine(m)) << i;
        Job job;
        job.machine = m.name;
        job.kind = job.params = job.role = text;
        store->addJob(job);
        ASSERT_TRUE(store->startJob(job.id, 1));
        store->endJob(job.id, JobState::Done, 0, text, text, 2);
        store->addEvent({job.id, 3, text, text});
        // The token's hash is made unique in the same way as the machine's name.
        store->addToken(text + "#" + std::to_string(i), Role::Operator, text, 4);
        jobIds.push_back(job.id);
    }
    // Checked once as written and once after reopening the file, so what is read back is what was
    // stored, not what was held in memory.
    for (const bool reopened : {false, true}) {
        if (reopened)
            store = open();
        EXPECT_EQ(store->machines().size(), texts.size());
        for (std::size_t i = 0; i < texts.size(); ++i) {
            SCOPED_TRACE("text " + std::to_string(i) + (reopened ? ", reopened" : ""));
            const std::string& text = texts[i];
            const std::string name = text + "#" + std::to_string(i);
            const auto m = store->machine(name);
            ASSERT_TRUE(m);
            EXPECT_EQ(m->name, name);
            EXPECT_EQ(m->model, text);
            EXPECT_EQ(m->folder, text);
            EXPECT_EQ(m->link.host, text);
            EXPECT_EQ(m->link.serial, text);
            EXPECT_EQ(m->link.kind, text);
            const auto jobs = store->jobs({.machine = name});
            ASSERT_EQ(ids(jobs), std::vector{jobIds[i]});
            for (const auto& field :
                 {jobs[0].kind, jobs[0].params, jobs[0].role, jobs[0].result, jobs[0].message})
                EXPECT_EQ(field, text);
            const auto events = store->events(jobIds[i]);
            // The queued, started and finished events, then the one added with the text.
            ASSERT_EQ(events.size(), 4u);
            EXPECT_EQ(events[3].kind, text);
            EXPECT_EQ(events[3].text, text);
            const auto token = store->token(name);
            ASSERT_TRUE(token);
            EXPECT_EQ(token->label, text);
        }
    }
}

} // namespace
