// lanvoy-cli as lanvoyd's client (--service), against a service played by
// the test on loopback as service/API.md has it: jobs queued and followed
// to their ends, Ctrl+C, the shop's status, its machines, the token and
// every refusal in words.

#include "cli_run.h"

#include "sim_thread.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

using namespace cli_test;
using nlohmann::json;

namespace {

const std::map<std::string, int> kRoles = {
    {"viewer-token", 0}, {"operator-token", 1}, {"admin-token", 2}};
const char* const kRoleNames[] = {"viewer", "operator", "admin"};

// The service: tokens of each role, one machine's jobs, a job that goes
// through the snapshots of `script` one poll after the other.
class FakeService {
public:
    FakeService()
    {
        // Queueing a job needs the operator role. The parsed body is recorded first, so even a
        // refused request counts in `requests`. A non-null `refusal` is answered with 400;
        // otherwise `stopWhenQueued` is set and the answer is 201 with the job in state "queued".
        route("POST", R"(/api/v1/machines/([^/]+)/jobs)", 1, [this](const auto& req, auto& res) {
            const json body = json::parse(req.body);
            requests.push_back(body);
            if (!refusal.is_null()) {
                answer(res, 400, refusal);
                return;
            }
            // The event is set only here, inside the queueing answer, so a Ctrl+C tied to it can
            // only come after the command has queued its job.
            if (stopWhenQueued)
                stopWhenQueued->set();
            answer(res, 201, job("queued", body));
        });
        // Polling the job. Once any cancel has arrived, every later poll answers "cancelled" with
        // exit status 130. Otherwise the nth poll gets the nth snapshot of `script`. Both `script`
        // and `requests` must be non-empty by the time a poll comes in.
        route("GET", R"(/api/v1/jobs/(\d+))", 0, [this](const auto&, auto& res) {
            if (cancels > 0) {
                answer(res, 200, job("cancelled", requests.back(), {{"exitStatus", 130}}));
                return;
            }
            // The index is clamped to the last snapshot. With four snapshots, polls 0 to 3 see
            // each one in turn and poll 5 sees the fourth again, so a job never runs out of
            // answers.
            const json& at = script.at(std::min(polls++, script.size() - 1));
            // The state defaults to "running" when the snapshot names none. `update` then lays the
            // snapshot's fields over the defaults, e.g. its "progress" replaces the empty object.
            json j = job(at.value("state", "running"), requests.back());
            j.update(at);
            answer(res, 200, j);
        });
        // A cancel only counts and still reports the job as running. The client learns the job was
        // cancelled from its next poll.
        route("POST", R"(/api/v1/jobs/(\d+)/cancel)", 1, [this](const auto&, auto& res) {
            ++cancels;
            answer(res, 200, job("running", requests.back()));
        });
        // Answered verbatim, so `--json service status` can be compared against `machines` as set.
        route("GET", "/api/v1/machines", 0,
              [this](const auto&, auto& res) { answer(res, 200, machines); });
        // A state that was never set is inserted by `operator[]` as a null value and answered as
        // JSON null.
        route("GET", "/api/v1/jobs", 0, [this](const auto& req, auto& res) {
            answer(res, 200, jobsIn[req.get_param_value("state")]);
        });
        // Machine changes need the admin role. The optional group lets the one pattern match
        // `/api/v1/machines` for POST and `/api/v1/machines/NAME` for PUT and DELETE. Each change
        // is recorded as method, path and body (null when empty), and the body is echoed back,
        // with 201 for POST and 200 otherwise.
        for (const char* method : {"POST", "PUT", "DELETE"}) {
            route(method, R"(/api/v1/machines(/[^/]+)?)", 2, [this, method](const auto& req,
                                                                            auto& res) {
                requests.push_back({{"method", method},
                                    {"path", req.path},
                                    {"body", req.body.empty() ? json() : json::parse(req.body)}});
                answer(res, std::string(method) == "POST" ? 201 : 200,
                       req.body.empty() ? json::object() : json::parse(req.body));
            });
        }
        // Binding to port 0 on loopback picks a free port before the thread starts. That way
        // `url()` is usable as soon as the constructor returns, and the thread only runs the
        // accept loop.
        port = m_server.bind_to_any_port("127.0.0.1");
        m_thread = std::thread([this] { m_server.listen_after_bind(); });
    }

    ~FakeService()
    {
        while (!m_server.is_running())
            std::this_thread::yield(); // stop() would miss a loop not begun
        // `join` comes after `stop`, so the server thread has ended before the members it reads
        // are destroyed.
        m_server.stop();
        m_thread.join();
    }

    std::string url() const { return "http://127.0.0.1:" + std::to_string(port); }

    // Every job has id 7 on mill-3. The kind comes from the request, or "" if the request has
    // none. The keys of `more` replace the defaults, e.g. `{"exitStatus", 130}` turns the null
    // into 130.
    json job(const std::string& state, const json& request, const json& more = json::object())
    {
        json j = {{"id", 7},           {"machine", "mill-3"},   {"kind", request.value("kind", "")},
                  {"request", request}, {"state", state},        {"by", "office"},
                  {"createdAt", 1000},  {"startedAt", 1001},     {"endedAt", nullptr},
                  {"exitStatus", nullptr}, {"progress", json::object()}, {"result", nullptr},
                  {"message", ""}};
        j.update(more);
        return j;
    }

    // What the test sets up and reads back; the server's threads use it
    // under `lock`, the test only while no command runs.
    std::mutex lock;
    // `polls` indexes this list, so a test replays it for a second command by setting `polls` back
    // to 0.
    std::vector<json> script;       // a job's snapshots, poll after poll
    json refusal;                   // non-null: queueing answers 400 with it
    json machines = json::array();
    std::map<std::string, json> jobsIn; // GET /api/v1/jobs by state
    // Not owned; it must outlive any command that queues while it is set.
    platform::Event* stopWhenQueued = nullptr;
    std::vector<json> requests;     // the job requests and machine changes received
    // Filled before the token is checked, so refused requests leave their header here too.
    std::vector<std::string> authorizations;
    std::size_t polls = 0;
    // Any value above 0 makes every later poll answer "cancelled".
    int cancels = 0;
    int port = 0;

private:
    // Every handler is wrapped so that it runs under `lock` and only for a known bearer token
    // whose rank is at least `role`. A missing or unknown token gets 401. A known token of lower
    // rank gets 403: e.g. "Bearer viewer-token" on a rank-1 route gets "this needs the role
    // operator".
    template <class Handler>
    void route(const std::string& method, const std::string& pattern, int role, Handler handler)
    {
        auto guarded = [this, role, handler](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard held(lock);
            const std::string auth = req.get_header_value("Authorization");
            authorizations.push_back(auth);
            // `rfind` from position 0 tests that the header starts with "Bearer ". `substr(7)`
            // drops those seven characters, leaving the token to look up.
            const auto known = auth.rfind("Bearer ", 0) == 0 ? kRoles.find(auth.substr(7))
                                                             : kRoles.end();
            if (known == kRoles.end())
                answer(res, 401, {{"error", "the token is not known to this service"}});
            else if (known->second < role)
                answer(res, 403, {{"error", std::string("this needs the role ") +
                                                kRoleNames[role]}});
            else
                handler(req, res);
        };
        // Any method other than GET, POST or PUT is registered as DELETE.
        if (method == "GET")
            m_server.Get(pattern, guarded);
        else if (method == "POST")
            m_server.Post(pattern, guarded);
        else if (method == "PUT")
            m_server.Put(pattern, guarded);
        else
            m_server.Delete(pattern, guarded);
    }

    static void answer(httplib::Response& res, int status, const json& body)
    {
        res.status = status;
        res.set_content(body.dump(), "application/json");
    }

    httplib::Server m_server;
    std::thread m_thread;
};

struct Shop {
    // The token file starts out holding the operator token, so commands may queue jobs unless a
    // test changes it.
    Shop() : dir("cli-service"), tokenFile((dir.path() / "token").string())
    {
        cncsim::writeFile(tokenFile, std::string("operator-token\n"));
    }
    // Every command is pointed at this shop's service with its token file; the caller's arguments
    // follow.
    std::vector<std::string> cli(const std::vector<std::string>& args) const
    {
        return std::vector<std::string>{"--service", service.url(), "--token-file", tokenFile} +
               args;
    }
    // Rewrites the whole file, so only the commands run after the call use the new token.
    void setToken(const std::string& token) { cncsim::writeFile(tokenFile, token + "\n"); }

    FakeService service;
    cncsim::TempDir dir;
    std::string tokenFile;
};

// The lines of standard error that are progress objects, parsed.
std::vector<json> progressLines(const std::string& err)
{
    // Only complete lines are scanned; text after the last newline is ignored. A line counts as
    // progress when its first character is '{', and only its "progress" member is kept.
    std::vector<json> lines;
    std::size_t at = 0;
    for (std::size_t end; (end = err.find('\n', at)) != std::string::npos; at = end + 1) {
        if (err[at] == '{')
            lines.push_back(json::parse(err.substr(at, end - at)).at("progress"));
    }
    return lines;
}

// ---- a job from queued to its end --------------------------------------------------

TEST(CliService, APutIsQueuedFollowedWithItsProgressAndAnsweredAsHere)
{
    Shop s;
    const json done = {
        {"state", "done"},
        {"exitStatus", 0},
        {"endedAt", 1003},
        {"progress", {{"file", "O2.NC"}, {"fileBytes", 6144}, {"bytes", 10240}, {"total", 10240}}},
        {"result",
         json::array({{{"local", "/srv/cnc/mill-3/O1.NC"}, {"cnc", "PROGS/O1.NC"},
                       {"result", "done"}, {"code", 0}, {"message", "done"}, {"bytes", 4096}},
                      {{"local", "/srv/cnc/mill-3/O2.NC"}, {"cnc", "PROGS/O2.NC"},
                       {"result", "done"}, {"code", 0}, {"message", "done"}, {"bytes", 6144}}})}};
    // Four snapshots: queued, two with progress, then the end. A poll after the end keeps seeing
    // `done`.
    s.service.script = {
        {{"state", "queued"}},
        {{"progress", {{"file", "O1.NC"}, {"fileBytes", 4096}, {"bytes", 4096}, {"total", 10240}}}},
        {{"progress", {{"file", "O2.NC"}, {"fileBytes", 2048}, {"bytes", 6144}, {"total", 10240}}}},
        done};

    // `--progress-json` makes the command write progress objects as lines on standard error. This
    // is what `progressLines` reads back.
    CliRun r = runCli(s.cli({"--machine", "mill-3", "--progress-json", "put", "O1.NC", "O2.NC",
                             "--to", "PROGS"}));
    EXPECT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(s.service.requests.size(), 1u);
    // Without `--skip` the request asks to overwrite; the `get` below, with `--skip`, asks not to.
    EXPECT_EQ(s.service.requests[0], json({{"kind", "put"},
                                           {"files", {"O1.NC", "O2.NC"}},
                                           {"overwrite", true},
                                           {"to", "PROGS"}}));
    // The summary comes from the final snapshot alone. 4096 + 6144 = 10240 bytes is 10.0 KB, and
    // `endedAt` 1003 minus `startedAt` 1001 is 2.0 s, giving 5.0 KB/s.
    EXPECT_EQ(r.out, "sent         /srv/cnc/mill-3/O1.NC -> PROGS/O1.NC\n"
                     "sent         /srv/cnc/mill-3/O2.NC -> PROGS/O2.NC\n"
                     "2 of 2 files sent, 10.0 KB in 2.0 s (5.0 KB/s)\n");
    EXPECT_NE(r.err.find("lanvoy-cli: job 7 queued on mill-3\n"), std::string::npos) << r.err;
    // As a run here gives them: in the same order, at most one every 250 ms
    // (a poll's may be left out), the last the whole.
    EXPECT_NE(r.err.find(R"({"progress":{"file":"O1.NC","fileBytes":4096,"bytes":4096,)"
                         R"("total":10240}})"),
              std::string::npos)
        << r.err;
    const std::vector<json> progress = progressLines(r.err);
    // Two or three lines: one of the two mid-run snapshots may be dropped under the 250 ms limit,
    // but the first, at 4096 bytes, and the whole are both expected.
    ASSERT_GE(progress.size(), 2u) << r.err;
    ASSERT_LE(progress.size(), 3u) << r.err;
    EXPECT_EQ(progress.front()["bytes"], 4096);
    EXPECT_EQ(progress.back(), done["progress"]);
    for (const std::string& auth : s.service.authorizations)
        EXPECT_EQ(auth, "Bearer operator-token");
    // Each `find` gives npos when the token is absent. The sum equals 2 × npos only when it
    // appears in neither output.
    EXPECT_EQ(r.out.find("operator-token") + r.err.find("operator-token"), 2 * std::string::npos);

    // --json: the job's result as the service has it.
    s.service.polls = 0;
    // `polls` was reset to 0 just before this command, so it sees the script from "queued" again.
    // The last request is now this `get`.
    r = runCli(s.cli({"--json", "--machine", "mill-3", "--skip", "get", "O1.NC"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(s.service.requests.back(),
              json({{"kind", "get"}, {"files", {"O1.NC"}}, {"overwrite", false}}));
    // With `--json`, standard output is the job's result array exactly as the service gave it.
    EXPECT_EQ(json::parse(r.out), done["result"]);
}

struct EndCase {
    const char* name;
    std::vector<std::string> command;
    // Compared with the recorded request as a whole, so defaults the command adds, such as channel
    // 1, must be listed.
    json request; // what the service is asked
    json end;     // the job's last snapshot
    int status;
    std::string out; // on standard output, from its start
    std::string err; // found in standard error
};

void PrintTo(const EndCase& c, std::ostream* out)
{
    *out << c.name;
}

// DncCutShort shows acknowledged lines over time: 69 lines in 2.0 s is shown as 34 lines/s. It
// also shows `resumeLine` 74 offered back as `--from-line`. Interrupted and FailedWithItsWordsOnly
// carry no exit status, yet both end in 1. CancelledByAnother takes its 130 from the job's
// `exitStatus`.
const EndCase kEnds[] = {
    {"DncCutShort",
     {"dnc", "P.NC", "--from-line", "5", "--restore"},
     {{"kind", "dnc"}, {"file", "P.NC"}, {"restore", true}, {"despiteWarnings", false},
      {"channel", 1}, {"fromLine", 5}},
     {{"state", "failed"},
      {"exitStatus", 1},
      {"result",
       {{"result", "no acknowledgement"}, {"message", "DNC stopped: no acknowledgement"},
        {"lines", 69}, {"blocks", 1}, {"channel", 1}, {"resumeLine", 74}, {"seconds", 2.0}}}},
     1,
     "DNC stopped: no acknowledgement\nacknowledged: 69 lines in 1 blocks on channel 1, 2.0 s "
     "(34 lines/s)\n",
     "--resume last (or --from-line 74 --restore)"},
    {"FailedWithItsWordsOnly",
     {"ls", "PROGS"},
     {{"kind", "list"}, {"dir", "PROGS"}},
     {{"state", "failed"}, {"message", "no answer from the CNC at 192.168.0.103:6000"}},
     1,
     "",
     "lanvoy-cli: no answer from the CNC at 192.168.0.103:6000\n"},
    {"DiffThatDiffers",
     {"diff", "O7.NC", "O7"},
     {{"kind", "verify"}, {"file", "O7.NC"}, {"cncName", "O7"}},
     {{"state", "failed"},
      {"exitStatus", 1},
      {"result", {{"a", "CNC:O7"}, {"b", "/srv/cnc/mill-3/O7.NC"}, {"identical", false},
                  {"compared", "lines"}, {"hunks", 1}, {"linesRemoved", 1}, {"linesAdded", 2}}}},
     1,
     "Files CNC:O7 and /srv/cnc/mill-3/O7.NC differ (1 hunks: 1 lines removed, 2 added)\n",
     ""},
    {"RmPartly",
     {"rm", "O1", "O2"},
     {{"kind", "delete"}, {"files", {"O1", "O2"}}},
     {{"state", "failed"},
      {"exitStatus", 1},
      {"result", json::array({{{"cnc", "O1"}, {"result", "done"}, {"code", 0}},
                              {{"cnc", "O2"}, {"result", "failed"}, {"code", 32773},
                               {"message", "the file is in use"}}})}},
     1,
     "deleted O1\n",
     "lanvoy-cli: O2: the file is in use\n"},
    {"Interrupted",
     {"dnc", "P.NC", "--resume", "last"},
     {{"kind", "dnc"}, {"file", "P.NC"}, {"restore", false}, {"despiteWarnings", false},
      {"channel", 1}, {"resume", "last"}},
     {{"state", "interrupted"}, {"message", "the CNC had confirmed line 40"}},
     1,
     "",
     "job 7 was interrupted: the CNC had confirmed line 40\nlanvoy-cli: the run goes on from "
     "where the CNC stopped acknowledging with --resume last\n"},
    {"CancelledByAnother",
     {"get", "O1"},
     {{"kind", "get"}, {"files", {"O1"}}, {"overwrite", true}},
     {{"state", "cancelled"}, {"exitStatus", 130}},
     130,
     "",
     "lanvoy-cli: cancelled\n"},
};

class CliServiceEnds : public testing::TestWithParam<EndCase> {};

TEST_P(CliServiceEnds, AreSaidAsHereWithTheJobsExitStatus)
{
    const EndCase& c = GetParam();
    Shop s;
    // The first poll sees the job running and every later one sees the case's end.
    s.service.script = {{{"state", "running"}}, c.end};
    const CliRun r = runCli(s.cli(std::vector<std::string>{"--machine", "mill-3"} + c.command));
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    // Exactly one request is recorded, the job's; polls are not recorded.
    ASSERT_EQ(s.service.requests.size(), 1u);
    EXPECT_EQ(s.service.requests[0], c.request);
    EXPECT_EQ(r.out, c.out);
    EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Jobs, CliServiceEnds, testing::ValuesIn(kEnds),
                         [](const testing::TestParamInfo<EndCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(CliService, CtrlCCancelsTheJobOnceAndWaitsForItsEnd)
{
    Shop s;
    s.service.script = {{{"state", "running"}}};
    platform::Event stop;
    s.service.stopWhenQueued = &stop; // Ctrl+C comes once the job is queued
    // `stop` is handed to `runCli`, and the service sets it while answering the queueing. The
    // interrupt therefore arrives with a job to cancel.
    const CliRun r = runCli(s.cli({"--machine", "mill-3", "dnc", "P.NC"}), stop);
    EXPECT_EQ(r.status, 130) << r.err;
    // One cancel, although the command polls on afterwards until it sees the "cancelled" state.
    EXPECT_EQ(s.service.cancels, 1);
    EXPECT_NE(r.err.find("lanvoy-cli: cancelled\n"), std::string::npos) << r.err;

    // Before anything is queued, nothing is asked.
    s.service.requests.clear();
    // `requests` was cleared just before, so the emptiness check covers this command alone.
    const CliRun early = runCli(s.cli({"--machine", "mill-3", "ls"}), true);
    EXPECT_EQ(early.status, 130);
    EXPECT_TRUE(s.service.requests.empty());
}

// ---- refusals and a service that is not there -----------------------------------------

struct RefusalCase {
    const char* name;
    const char* token;
    std::vector<std::string> command;
    json refusal; // the 400 answer to queueing
    std::string err;
};

void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

// Only BadRequest reaches a handler's refusal. UnknownToken is stopped with 401, ViewerQueues with
// 403 on the rank-1 queueing route, and OperatorAddsAMachine with 403 on the rank-2 machine route.
// `%URL` stands for the service's address and is filled in by the test.
const RefusalCase kRefusals[] = {
    {"UnknownToken", "stolen", {"--machine", "mill-3", "ls"}, nullptr,
     "lanvoy-cli: the token is not known to the service at %URL: give one that it made "
     "(lanvoyd --add-token ROLE)"},
    {"ViewerQueues", "viewer-token", {"--machine", "mill-3", "put", "O1.NC"}, nullptr,
     "lanvoy-cli: the token's role may not do this: it needs the operator role"},
    {"OperatorAddsAMachine", "operator-token",
     {"service", "machine", "add", "m", "--cnc-model", "X", "--tcp", "10.0.0.1:6000", "--folder",
      "/srv/m"},
     nullptr, "it needs the admin role"},
    {"BadRequest", "operator-token", {"--machine", "mill-3", "put", "../O1.NC"},
     {{"error", "\"../O1.NC\" is not a file name of the machine's folder"}},
     "lanvoy-cli: the service refused: \"../O1.NC\" is not a file name of the machine's "
     "folder\n"},
};

class CliServiceRefusals : public testing::TestWithParam<RefusalCase> {};

TEST_P(CliServiceRefusals, SayWhatTheServiceSaidAndWhatToDo)
{
    const RefusalCase& c = GetParam();
    Shop s;
    s.setToken(c.token);
    s.service.refusal = c.refusal;
    // Each refusal is run twice, as text and with `--json`. The words on standard error are
    // expected in both runs.
    for (const bool json : {false, true}) {
        const CliRun r =
            runCli(s.cli((json ? std::vector<std::string>{"--json"} : std::vector<std::string>{}) +
                         c.command));
        EXPECT_EQ(r.status, 1);
        std::string err = c.err;
        // Only the first `%URL` is replaced, which is all any case has.
        if (const auto at = err.find("%URL"); at != std::string::npos)
            err.replace(at, 4, s.service.url());
        EXPECT_NE(r.err.find(err), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find(c.token), std::string::npos) << r.err; // never shown
        if (json) { // the failure as the command's one JSON value
            const auto out = json::parse(r.out);
            EXPECT_EQ(out["result"], "failed");
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Http, CliServiceRefusals, testing::ValuesIn(kRefusals),
                         [](const testing::TestParamInfo<RefusalCase>& row) {
                             return std::string(row.param.name);
                         });

TEST(CliService, OneThatIsNotThereIsSaidSo)
{
    std::string url;
    {
        // The service exists only long enough to take a free port. Its URL then names a loopback
        // port that nothing listens on.
        FakeService gone;
        url = gone.url();
    } // its port is closed now
    cncsim::TempDir dir("cli-service-gone");
    // A token is supplied through the environment, so the failure can only come from reaching the
    // service.
    const ScopedEnv token("LANVOYD_TOKEN", "operator-token");
    const CliRun r = runCli({"--service", url, "--machine", "mill-3", "ls"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("lanvoy-cli: the service cannot be reached at " + url +
                         " (nothing answers there): is lanvoyd running there"),
              std::string::npos)
        << r.err;
}

TEST(CliService, TheTokenComesFromTheFileTheEnvironmentOrTheUsersSettings)
{
    Shop s;
    s.service.script = {{{"state", "done"}, {"exitStatus", 0}, {"result", json::array()}}};
    // The settings file sits at `XDG_CONFIG_HOME/lanvoy/token`, which is set on the next line. It
    // holds the admin token.
    cncsim::writeFile(s.dir.path() / "config" / "lanvoy" / "token", std::string("admin-token"));
    const ScopedEnv config("XDG_CONFIG_HOME", (s.dir.path() / "config").string().c_str());
    const std::vector<std::string> ls = {"--service", s.service.url(), "--machine", "m", "ls"};
    {
        // With `LANVOYD_TOKEN` given no value and no token file, the settings file's admin token
        // is the one sent.
        const ScopedEnv token("LANVOYD_TOKEN", nullptr);
        EXPECT_EQ(runCli(ls).status, 0);
        EXPECT_EQ(s.service.authorizations.back(), "Bearer admin-token");
    }
    {
        const ScopedEnv token("LANVOYD_TOKEN", "viewer-token");
        // `ls` queues a job, and a viewer's rank 0 is below the queueing route's 1, giving 403 and
        // status 1.
        EXPECT_EQ(runCli(ls).status, 1); // a viewer may not queue
        EXPECT_EQ(s.service.authorizations.back(), "Bearer viewer-token");
        // The token file given with `--token-file` takes precedence over `LANVOYD_TOKEN`.
        EXPECT_EQ(runCli(s.cli({"--machine", "m", "ls"})).status, 0); // the file wins
        EXPECT_EQ(s.service.authorizations.back(), "Bearer operator-token");
    }
    const ScopedEnv token("LANVOYD_TOKEN", nullptr);
    // With no environment token and a settings folder that does not exist, no token source is
    // left.
    const ScopedEnv noConfig("XDG_CONFIG_HOME", (s.dir.path() / "none").string().c_str());
    const CliRun r = runCli(ls);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no token for the service"), std::string::npos) << r.err;
}

// ---- the shop and its machines ------------------------------------------------------------

TEST(CliService, StatusShowsEveryMachineAndItsQueue)
{
    Shop s;
    // A viewer suffices here, since status and the machine list only use GET routes of rank 0.
    s.setToken("viewer-token");
    s.service.machines = json::parse(R"([
        {"name": "lathe-1", "model": "QT40", "folder": "/srv/cnc/lathe-1",
         "link": {"kind": "serial", "serial": "/dev/ttyUSB0", "baud": 9600, "modem": true,
                  "area": 2, "timeoutMs": 3000},
         "state": {"link": "down", "since": 1000, "running": null, "queued": 0}},
        {"name": "mill-3", "model": "FANUC 0i", "folder": "/srv/cnc/mill-3",
         "link": {"kind": "udp", "host": "192.168.0.103", "port": 6000, "node": 100,
                  "timeoutMs": 3000},
         "state": {"link": "up", "since": 1000, "running": 12, "queued": 2}}])");
    s.service.jobsIn["running"] = json::parse(R"([{"id": 12, "machine": "mill-3", "kind": "put",
        "request": {"kind": "put", "files": ["O1.NC"]}, "state": "running", "by": "office",
        "progress": {"file": "O1.NC", "fileBytes": 4096, "bytes": 4096, "total": 10240}}])");
    s.service.jobsIn["queued"] = json::parse(R"([
        {"id": 14, "machine": "mill-3", "kind": "list", "request": {"kind": "list"},
         "state": "queued", "by": "cell 2"},
        {"id": 13, "machine": "mill-3", "kind": "dnc", "request": {"kind": "dnc", "file": "P.NC"},
         "state": "queued", "by": "office"}])");

    CliRun r = runCli(s.cli({"service", "status"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // Job 12's progress of 4096 of 10240 bytes reads "4.0 KB of 10.0 KB". The service lists job 14
    // before 13, yet the output shows 13 first. A list job has no file, which leaves two spaces
    // before "(by".
    EXPECT_EQ(r.out, "MACHINE  MODEL     LINK                   RUNNING            QUEUED\n"
                     "lathe-1  QT40      down                   -                  0\n"
                     "mill-3   FANUC 0i  up                     12                 2\n"
                     "  12     running   put O1.NC (by office)  4.0 KB of 10.0 KB\n"
                     "  13     queued    dnc P.NC (by office)\n"
                     "  14     queued    list  (by cell 2)\n")
        << r.out;

    r = runCli(s.cli({"--json", "service", "status"}));
    EXPECT_EQ(r.status, 0) << r.err;
    // The machines in the `--json` output are exactly those the service answered.
    EXPECT_EQ(json::parse(r.out)["machines"], s.service.machines);

    r = runCli(s.cli({"service", "machine", "list"}));
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "NAME     MODEL     LINK                                        FOLDER"
                     "            STATE\n"
                     "lathe-1  QT40      serial /dev/ttyUSB0 9600 baud modem area 2  "
                     "/srv/cnc/lathe-1  down\n"
                     "mill-3   FANUC 0i  udp 192.168.0.103:6000                      "
                     "/srv/cnc/mill-3   up\n");
}

TEST(CliService, MachinesAreAddedChangedAndRemoved)
{
    Shop s;
    // Adding, changing and removing machines needs the admin rank of 2.
    s.setToken("admin-token");
    struct Case {
        std::vector<std::string> command;
        json request; // method, path, body
        std::string out;
    };
    // `add` without `--timeout` sends `timeoutMs` 3000. `remove` sends no body, which the service
    // records as null.
    const Case cases[] = {
        {{"service", "machine", "add", "mill-4", "--cnc-model", "FANUC 0i", "--udp",
          "192.168.0.104:6000", "--folder", "/srv/cnc/mill-4", "--node", "7"},
         {{"method", "POST"},
          {"path", "/api/v1/machines"},
          {"body", {{"name", "mill-4"}, {"model", "FANUC 0i"}, {"folder", "/srv/cnc/mill-4"},
                    {"link", {{"kind", "udp"}, {"host", "192.168.0.104"}, {"port", 6000},
                              {"node", 7}, {"timeoutMs", 3000}}}}}},
         "added machine mill-4\n"},
        {{"service", "machine", "change", "mill-4", "--cnc-model", "QT40", "--serial",
          "/dev/ttyUSB1", "--baud", "9600", "--modem", "--area", "2", "--folder", "/srv/q",
          "--timeout", "5000"},
         {{"method", "PUT"},
          {"path", "/api/v1/machines/mill-4"},
          {"body", {{"name", "mill-4"}, {"model", "QT40"}, {"folder", "/srv/q"},
                    {"link", {{"kind", "serial"}, {"serial", "/dev/ttyUSB1"}, {"baud", 9600},
                              {"modem", true}, {"area", 2}, {"timeoutMs", 5000}}}}}},
         "changed machine mill-4\n"},
        {{"service", "machine", "remove", "mill-4"},
         {{"method", "DELETE"}, {"path", "/api/v1/machines/mill-4"}, {"body", nullptr}},
         "removed machine mill-4\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.out);
        // `requests` is cleared for each case, so the single recorded request is that command's.
        s.service.requests.clear();
        const CliRun r = runCli(s.cli(c.command));
        EXPECT_EQ(r.status, 0) << r.err;
        ASSERT_EQ(s.service.requests.size(), 1u);
        EXPECT_EQ(s.service.requests[0], c.request);
        EXPECT_EQ(r.out, c.out);
    }
}

TEST(CliServiceOptions, MistakesAreUsageErrors)
{
    const std::string url = "http://127.0.0.1:8470";
    const std::pair<std::vector<std::string>, std::string> bad[] = {
        {{"--service", url, "ls"}, "--service needs --machine NAME"},
        {{"--service", "ftp://127.0.0.1", "--machine", "m", "ls"}, "needs the service's URL"},
        {{"--service", url, "--machine", "a/b", "ls"}, "--machine needs a machine's name"},
        {{"--service", url, "--machine", "m", "--verify", "put", "a"},
         "--verify does not go with --service put"},
        {{"--service", url, "--machine", "m", "--to", "d", "get", "a"}, "--to goes with put"},
        {{"--service", url, "--machine", "m", "info"}, "info is not a job of the service"},
        {{"--service", url, "--udp", "10.0.0.1:1", "--machine", "m", "ls"},
         "--udp does not go with --service ls"},
        {{"--service", url, "service", "machine", "add", "m", "--udp", "10.0.0.1:1", "--folder",
          "/srv/m"},
         "needs --cnc-model MODEL"},
        {{"--service", url, "service", "machine", "add", "m", "--cnc-model", "X", "--tcp",
          "10.0.0.1:1", "--modem", "--folder", "/srv/m"},
         "--modem goes with --serial"},
        {{"--service", url, "service", "reboot"}, "service takes status or machine"},
        {{"--machine", "m", "--udp", "10.0.0.1:9000", "ls"}, "--machine goes with --service URL"},
        {{"--udp", "10.0.0.1:9000", "service", "status"}, "service needs --service URL"},
    };
    for (const auto& [args, said] : bad) {
        const CliRun r = runCli(args);
        // Usage mistakes end in status 2, apart from the 1 that the failures above end in.
        EXPECT_EQ(r.status, 2) << said;
        EXPECT_NE(r.err.find(said), std::string::npos) << r.err;
    }
}

} // namespace
