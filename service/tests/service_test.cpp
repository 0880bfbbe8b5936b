// lanvoyd as a shop runs it: the real service, real lanvoy-cli runs and
// simulated CNCs on loopback addresses, each a process of its own.

#include "service_run.h"
#include "sim_thread.h"

#include <gtest/gtest.h>

#include "platform/process.h"

#include <atomic>
#include <thread>

using servicetest::Cncsim;
using servicetest::Lanvoyd;
using servicetest::machineFor;
using nlohmann::json;

namespace {

// Builds a program text with a fixed header, then lines N1 to N`lines`, then M30. X cycles as i %
// 100, so programOf(3000) ends with "N3000 G01 X0. F500." before M30.
std::string programOf(int lines)
{
    std::string text = "%\nO1234\nG21 G17 G90 G94\nT1 M06\nG54 G00 X0. Y0.\nS1000 M03\n"
                       "G43 H1 Z5.\nG01 Z-1. F200.\n";
    for (int i = 1; i <= lines; ++i)
        text += "N" + std::to_string(i) + " G01 X" + std::to_string(i % 100) + ". F500.\n";
    return text + "M30\n%\n";
}

} // namespace

// Sends one request per case and checks the status, and for each error answer a JSON object with a
// non-empty error string. Case order matters: "the same name again" expects 409 only because the
// admin case just before added mill-1.
TEST(ServiceAccess, EveryRoleAndEveryBadRequestIsAnsweredInJson)
{
    cncsim::TempDir data("svc-data"), folder("svc-folder"), cncRoot("svc-cnc");
    cncsim::writeFile(folder.path() / "O1000", std::string_view("%\nO1000\nM30\n%\n"));
    // A link inside the machine folder that points outside it, used by the "a link out of the
    // folder" case.
    std::filesystem::create_symlink("/etc/passwd", folder.path() / "outside");
    // Tokens are made with the one-shot command before the service starts on the same data folder.
    const std::string admin = Lanvoyd::addToken(data.path(), "admin");
    const std::string op = Lanvoyd::addToken(data.path(), "operator");
    const std::string viewer = Lanvoyd::addToken(data.path(), "viewer");
    Lanvoyd service(data.path());
    // Gives machineFor a real address and port; its root is checked at the end to show no request
    // reached it.
    const Cncsim cnc("127.0.0.2", cncRoot.path());
    const json machine = machineFor("mill-1", cnc, folder.path());

    // Copies the valid machine and overrides top-level keys, so with({{"name", ".."}}) gives the
    // same machine named "..".
    auto with = [&](std::initializer_list<std::pair<const char*, json>> changes) {
        json m = machine;
        for (const auto& [key, value] : changes)
            m[key] = value;
        return m.dump();
    };
    // Nested changes the with helper cannot make: a port above 65535, and an extra key inside
    // link.
    json badLink = machine;
    badLink["link"]["port"] = 70000;
    json unknownLinkField = machine;
    unknownLinkField["link"]["command"] = "rm -rf /";
    const std::string put = "/api/v1/machines/mill-1/jobs";
    // Wraps a files list into a put job body; the job cases post to mill-1, which exists only from
    // the 201 case on.
    auto putOf = [](json files) { return json{{"kind", "put"}, {"files", files}}.dump(); };

    struct Case {
        const char* what;
        const char* method;
        std::string path;
        std::string body;
        std::string token;
        int status;
    };
    // Expected statuses: 401 for a missing or unknown token, 403 for a role too low, 400 for an
    // invalid body, 404 for an unknown target, 409 for a clash, and 413 for a 100 KiB body.
    const Case cases[] = {
        {"no token", "GET", "/api/v1/machines", "", "", 401},
        {"an unknown token", "GET", "/api/v1/machines", "", std::string(64, 'a'), 401},
        {"a viewer adds a machine", "POST", "/api/v1/machines", machine.dump(), viewer, 403},
        {"an operator adds a machine", "POST", "/api/v1/machines", machine.dump(), op, 403},
        {"an admin adds a machine", "POST", "/api/v1/machines", machine.dump(), admin, 201},
        {"the same name again", "POST", "/api/v1/machines", machine.dump(), admin, 409},
        {"malformed JSON", "POST", "/api/v1/machines", "{\"name\": ", admin, 400},
        {"an unknown field", "POST", "/api/v1/machines", with({{"script", "x"}}), admin, 400},
        {"an unknown link field", "POST", "/api/v1/machines", unknownLinkField.dump(), admin,
         400},
        {"a name with a separator", "POST", "/api/v1/machines", with({{"name", "a/b"}}), admin,
         400},
        {"a name of dots", "POST", "/api/v1/machines", with({{"name", ".."}}), admin, 400},
        {"a relative folder", "POST", "/api/v1/machines", with({{"folder", "programs"}}), admin,
         400},
        {"a folder through ..", "POST", "/api/v1/machines",
         with({{"name", "m2"}, {"folder", folder.path().string() + "/../x"}}), admin, 400},
        {"a port out of range", "POST", "/api/v1/machines", badLink.dump(), admin, 400},
        {"a name of the wrong type", "POST", "/api/v1/machines", with({{"name", 7}}), admin, 400},
        {"a viewer queues a job", "POST", put, putOf({"O1000"}), viewer, 403},
        {"a program through ..", "POST", put, putOf({"../O1000"}), op, 400},
        {"a program in a folder", "POST", put, putOf({"sub/O1000"}), op, 400},
        {"a link out of the folder", "POST", put, putOf({"outside"}), op, 400},
        {"a program that is not there", "POST", put, putOf({"O2000"}), op, 400},
        {"no files", "POST", put, putOf(json::array()), op, 400},
        {"an unknown kind", "POST", put, R"({"kind":"format"})", op, 400},
        {"a CNC name through ..", "POST", put, R"({"kind":"get","files":["../../etc/x"]})", op,
         400},
        {"an option as a CNC name", "POST", put,
         R"({"kind":"get","files":["--to","tmp","O1"]})", op, 400},
        {"a body too large", "POST", put, std::string(100 * 1024, ' '), op, 413},
        {"a job of no machine", "POST", "/api/v1/machines/lathe-9/jobs", putOf({"O1000"}), op,
         404},
        {"a job that is no number", "GET", "/api/v1/jobs/1x", "", viewer, 404},
        {"no such route", "GET", "/api/v1/nothing", "", viewer, 404},
        {"an operator makes a token", "POST", "/api/v1/tokens", R"({"role":"admin"})", op, 403},
        {"a token of no role", "POST", "/api/v1/tokens", R"({"role":"root"})", admin, 400},
        {"a viewer removes a machine", "DELETE", "/api/v1/machines/mill-1", "", viewer, 403},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto r = service.send(c.method, c.path, c.body, c.token);
        EXPECT_EQ(r.status, c.status);
        // ASSERT inside the loop stops the whole test at the first error answer that is not an
        // object, leaving later cases unchecked.
        if (c.status >= 400) {
            ASSERT_TRUE(r.body.is_object());
            EXPECT_TRUE(r.body["error"].is_string() && !r.body["error"].get<std::string>().empty());
        }
    }
    // Nothing of the bad requests was kept, nor reached the CNC.
    const auto machines = service.get("/api/v1/machines", viewer);
    ASSERT_EQ(machines.status, 200);
    // Exactly one machine, named mill-1, shows that no rejected request was stored, including the
    // "m2" one with a ".." folder.
    ASSERT_EQ(machines.body.size(), 1u);
    EXPECT_EQ(machines.body[0]["name"], "mill-1");
    EXPECT_EQ(service.get("/api/v1/jobs", viewer).body.size(), 0u);
    // An empty sim root shows that no rejected job sent anything to the CNC.
    EXPECT_TRUE(std::filesystem::is_empty(cncRoot.path()));
    // A second service on the same data would take the first one's jobs.
    EXPECT_THROW(Lanvoyd(data.path()), std::runtime_error);
    // A token an admin made through the API works at once.
    const auto made = service.post("/api/v1/tokens", {{"role", "viewer"}}, admin);
    // The new token comes in the 201 body and is used at once, without restarting the service.
    ASSERT_EQ(made.status, 201);
    EXPECT_EQ(service.get("/api/v1/machines", made.body["token"].get<std::string>()).status, 200);
}

TEST(ServiceJobs, EveryMachineRunsAtOnceAndAFaultyOneHoldsUpNoOther)
{
    cncsim::TempDir data("svc-data");
    const std::string admin = Lanvoyd::addToken(data.path(), "admin");
    Lanvoyd service(data.path());

    // unique_ptr members keep each TempDir and Cncsim at a fixed address while cells grows and
    // cells are moved into it.
    struct Cell {
        std::unique_ptr<cncsim::TempDir> folder, root;
        std::unique_ptr<Cncsim> cnc;
        std::vector<std::uint8_t> program;
        bool silent;
    };
    std::vector<Cell> cells;
    for (int i = 0; i < 4; ++i) {
        Cell c;
        c.folder = std::make_unique<cncsim::TempDir>("svc-folder");
        c.root = std::make_unique<cncsim::TempDir>("svc-cnc");
        // Only the third cell is faulty; its sim is given --drop-requests 100.
        c.silent = i == 2;
        std::vector<std::string> faults;
        if (c.silent)
            faults = {"--drop-requests", "100"};
        c.cnc = std::make_unique<Cncsim>("127.0.0." + std::to_string(2 + i), c.root->path(),
                                         faults);
        // Each program is 300 KiB plus i bytes, seeded with i + 1, so every machine gets a
        // different file and a mixed-up delivery fails the byte comparison.
        c.program = cncsim::randomBytes(300 * 1024 + static_cast<std::size_t>(i),
                                        static_cast<unsigned>(i + 1));
        cncsim::writeFile(c.folder->path() / "BIG.NC", c.program);
        const json m = machineFor("m" + std::to_string(i), *c.cnc, c.folder->path());
        ASSERT_EQ(service.post("/api/v1/machines", m, admin).status, 201);
        cells.push_back(std::move(c));
    }

    // Everything the service tells while the jobs run.
    std::vector<std::string> events;
    // The listener keeps one streaming GET open and appends each chunk to pending. Each complete
    // event ending in a blank line is split off, so "event: job\ndata: {...}\n\n" becomes one
    // entry. The callback returns false once enough is set, which ends the stream.
    std::atomic<bool> enough{false};
    std::thread listener([&] {
        httplib::Client client("127.0.0.1", service.port());
        client.set_read_timeout(60, 0);
        std::string pending;
        client.Get("/api/v1/events", {{"Authorization", "Bearer " + admin}},
                   [&](const char* p, std::size_t n) {
                       pending.append(p, n);
                       for (auto end = pending.find("\n\n"); end != std::string::npos;
                            end = pending.find("\n\n")) {
                           events.push_back(pending.substr(0, end));
                           pending.erase(0, end + 2);
                       }
                       return !enough;
                   });
    });
    while (true) { // the stream is open once the service counts a listener's first event
        // Each round queues a list job on m0 and waits for it to end. Rounds repeat until the
        // listener holds an event, so the puts below are not queued before the stream is open.
        const auto r = service.post("/api/v1/machines/m0/jobs", {{"kind", "list"}}, admin);
        ASSERT_EQ(r.status, 201);
        service.waitForEnd(r.body["id"].get<long long>(), admin);
        if (!events.empty())
            break;
    }

    // All four puts are queued before any is waited on, so they are in progress on their machines
    // at the same time.
    std::vector<long long> puts;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const auto r = service.post("/api/v1/machines/m" + std::to_string(i) + "/jobs",
                                    {{"kind", "put"}, {"files", {"BIG.NC"}}}, admin);
        ASSERT_EQ(r.status, 201);
        puts.push_back(r.body["id"].get<long long>());
    }
    // A second job on one machine waits for the first.
    const auto listed = service.post("/api/v1/machines/m0/jobs", {{"kind", "list"}}, admin);
    // This list job on m0 is queued behind m0's put; its startedAt is compared with the put's
    // endedAt further down.
    ASSERT_EQ(listed.status, 201);
    // The API answers while every machine works.
    EXPECT_EQ(service.get("/api/v1/machines", admin).status, 200);

    // Waiting in order works because waitForEnd returns at once for a job already ended. The
    // silent machine must end failed with a message; the others must end done, with the sim
    // holding the exact bytes.
    for (std::size_t i = 0; i < cells.size(); ++i) {
        SCOPED_TRACE(i);
        const json job = service.waitForEnd(puts[i], admin);
        if (cells[i].silent) {
            EXPECT_EQ(job["state"], "failed");
            EXPECT_FALSE(job["message"].get<std::string>().empty());
        } else {
            EXPECT_EQ(job["state"], "done") << job.dump();
            EXPECT_EQ(cncsim::readFile(cells[i].root->path() / "BIG.NC"), cells[i].program);
        }
    }
    // A failed job has the link looked at: the silent CNC's is down.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    json machines;
    // Polls for up to 30 seconds until m2's link leaves "unknown", then checks m2 is down and the
    // rest up; machines[i] is matched to cells[i] by position.
    for (;;) {
        machines = service.get("/api/v1/machines", admin).body;
        if (machines[2]["state"]["link"] != "unknown" ||
            std::chrono::steady_clock::now() > deadline)
            break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    for (std::size_t i = 0; i < cells.size(); ++i)
        EXPECT_EQ(machines[i]["state"]["link"], cells[i].silent ? "down" : "up") << i;

    // The list must start no earlier than m0's put ended, which shows one machine runs its jobs
    // one after another. Its result must name BIG.NC, which the sim now holds.
    const json list = service.waitForEnd(listed.body["id"].get<long long>(), admin);
    EXPECT_EQ(list["state"], "done") << list.dump();
    EXPECT_GE(list["startedAt"].get<long long>(),
              service.get("/api/v1/jobs/" + std::to_string(puts[0]), admin)
                  .body["endedAt"]
                  .get<long long>());
    EXPECT_NE(list["result"].dump().find("BIG.NC"), std::string::npos);

    // The journal holds each file's end with its CRC-32, by machine.
    const auto journal = service.get("/api/v1/journal?machine=m1", admin);
    ASSERT_EQ(journal.status, 200);
    ASSERT_EQ(journal.body.size(), 1u);
    EXPECT_EQ(journal.body[0]["result"], "ok");
    EXPECT_EQ(journal.body[0]["crc32"].get<std::string>().size(), 8u);
    const auto failed = service.get("/api/v1/journal?result=failed", admin);
    ASSERT_EQ(failed.body.size(), 1u);

    // A receive that replaces a changed local copy keeps it as a version.
    cncsim::writeFile(cells[1].folder->path() / "BIG.NC", std::string_view("changed here"));
    // After m1's local BIG.NC is overwritten with the 12-byte "changed here", a get fetches the
    // CNC's copy back. The local file must again equal the program, and the 12-byte text must be
    // the one saved version.
    const auto got = service.post("/api/v1/machines/m1/jobs",
                                  {{"kind", "get"}, {"files", {"BIG.NC"}}}, admin);
    ASSERT_EQ(got.status, 201);
    EXPECT_EQ(service.waitForEnd(got.body["id"].get<long long>(), admin)["state"], "done");
    EXPECT_EQ(cncsim::readFile(cells[1].folder->path() / "BIG.NC"), cells[1].program);
    const auto versions = service.get("/api/v1/machines/m1/versions?file=BIG.NC", admin);
    ASSERT_EQ(versions.status, 200);
    ASSERT_EQ(versions.body.size(), 1u);
    EXPECT_EQ(versions.body[0]["bytes"], 12);

    // Setting enough takes effect only when the callback runs next, so one more job is queued to
    // produce an event; join then waits for the listener to return.
    enough = true;
    service.post("/api/v1/machines/m0/jobs", {{"kind", "list"}}, admin); // one more event ends it
    listener.join();
    // Events are told apart by their "event:" prefix. ended counts put jobs reported done: 3,
    // because the silent machine's put failed.
    std::size_t progress = 0, ended = 0;
    for (const std::string& e : events) {
        if (e.rfind("event: progress", 0) == 0)
            ++progress;
        if (e.rfind("event: job", 0) == 0 && e.find("\"state\":\"done\"") != std::string::npos &&
            e.find("\"kind\":\"put\"") != std::string::npos)
            ++ended;
    }
    EXPECT_GT(progress, 0u);
    EXPECT_EQ(ended, 3u);
}

// A dnc run of a 3000-line program, with --pace 300 given to the sim and a put queued behind it,
// is killed mid-run. A new service on the same data must mark the run interrupted, still carry out
// the queued put, and resume the run so it reaches the last line.
TEST(ServiceJobs, AQueueOutlivesAKilledServiceAndTheInterruptedRunResumes)
{
    cncsim::TempDir data("svc-data"), folder("svc-folder"), root("svc-cnc");
    const std::string op = Lanvoyd::addToken(data.path(), "admin");
    const std::string program = programOf(3000);
    cncsim::writeFile(folder.path() / "O1234.NC", program);
    cncsim::writeFile(folder.path() / "O5.NC", std::string_view("%\nO5\nM30\n%\n"));
    const Cncsim cnc("127.0.0.6", root.path(), {"--pace", "300"});

    // The ids outlive the first service's scope and are looked up in the second.
    long long dnc = 0, queued = 0;
    {
        Lanvoyd service(data.path());
        ASSERT_EQ(service.post("/api/v1/machines", machineFor("lathe", cnc, folder.path()), op)
                      .status,
                  201);
        dnc = service.post("/api/v1/machines/lathe/jobs", {{"kind", "dnc"}, {"file", "O1234.NC"}},
                           op)
                  .body["id"]
                  .get<long long>();
        queued = service.post("/api/v1/machines/lathe/jobs",
                              {{"kind", "put"}, {"files", {"O5.NC"}}}, op)
                     .body["id"]
                     .get<long long>();
        // Killed once the run is well under way.
        for (;;) {
            const auto job = service.get("/api/v1/jobs/" + std::to_string(dnc), op).body;
            ASSERT_TRUE(job["endedAt"].is_null()) << job.dump();
            if (job["progress"].is_object() && job["progress"].value("line", 0) > 300)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // The kill gives the first service no orderly end. Leaving the block destroys that Lanvoyd
        // before the second starts on the same data, which two services cannot share at once.
        service.kill();
    }
    Lanvoyd service(data.path());
    const json interrupted = service.get("/api/v1/jobs/" + std::to_string(dnc), op).body;
    EXPECT_EQ(interrupted["state"], "interrupted");
    // The message is only searched for "run record", not matched in full.
    EXPECT_NE(interrupted["message"].get<std::string>().find("run record"), std::string::npos);
    EXPECT_EQ(service.waitForEnd(queued, op)["state"], "done");
    // The queued put was carried out after the restart, and the sim's copy matches the tape
    // exactly.
    EXPECT_EQ(cncsim::readText(root.path() / "O5.NC"), "%\nO5\nM30\n%\n");

    // With resume set to "last", the new dnc job must be accepted and must end done.
    const auto resumed = service.post("/api/v1/machines/lathe/jobs",
                                      {{"kind", "dnc"}, {"file", "O1234.NC"}, {"resume", "last"}},
                                      op);
    ASSERT_EQ(resumed.status, 201) << resumed.body.dump();
    const json done = service.waitForEnd(resumed.body["id"].get<long long>(), op);
    EXPECT_EQ(done["state"], "done") << done.dump();
    // The resumed run went on from where the CNC had got to, to the end.
    std::string got = cncsim::readText(root.path() / "dnc-channel-1.txt");
    SCOPED_TRACE(interrupted.dump() + "\n" + done.dump() + "\n" + got.substr(0, 300));
    // The channel file must hold N3000 but not "N1 G01". That string matches only the first
    // numbered line, since in any longer number another digit stands between N1 and the space.
    EXPECT_NE(got.find("N3000 G01"), std::string::npos);
    EXPECT_EQ(got.find("N1 G01"), std::string::npos);
}

TEST(ServiceJobs, AQueuedJobIsCancelledUnrunAndARunningOneAsCtrlCStopsIt)
{
    cncsim::TempDir data("svc-data"), folder("svc-folder"), root("svc-cnc");
    const std::string op = Lanvoyd::addToken(data.path(), "admin");
    cncsim::writeFile(folder.path() / "O1234.NC", programOf(3000));
    cncsim::writeFile(folder.path() / "O5.NC", std::string_view("%\nO5\nM30\n%\n"));
    const Cncsim cnc("127.0.0.7", root.path(), {"--pace", "300"});
    Lanvoyd service(data.path());
    ASSERT_EQ(service.post("/api/v1/machines", machineFor("mill", cnc, folder.path()), op).status,
              201);
    const auto queue = [&](const json& request) {
        return service.post("/api/v1/machines/mill/jobs", request, op).body["id"].get<long long>();
    };
    // The dnc job is queued first and occupies the machine, so the put stays queued and can be
    // cancelled before it runs.
    const long long run = queue({{"kind", "dnc"}, {"file", "O1234.NC"}});
    const long long waiting = queue({{"kind", "put"}, {"files", {"O5.NC"}}});

    const auto cancel = [&](long long id) {
        return service.post("/api/v1/jobs/" + std::to_string(id) + "/cancel", json::object(), op);
    };
    // Cancelling a job that has not started answers 200, and the job reads as cancelled on the
    // very next request.
    EXPECT_EQ(cancel(waiting).status, 200);
    EXPECT_EQ(service.get("/api/v1/jobs/" + std::to_string(waiting), op).body["state"],
              "cancelled");
    for (;;) {
        const auto job = service.get("/api/v1/jobs/" + std::to_string(run), op).body;
        if (job["progress"].is_object() && job["progress"].value("line", 0) > 100)
            break;
        ASSERT_TRUE(job["endedAt"].is_null()) << job.dump();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(cancel(run).status, 200);
    const json stopped = service.waitForEnd(run, op);
    EXPECT_EQ(stopped["state"], "cancelled") << stopped.dump();
    // 130 is the usual 128 + SIGINT (2) of a process stopped the way Ctrl-C stops it.
    EXPECT_EQ(stopped["exitStatus"], 130);
    EXPECT_EQ(cancel(run).status, 409); // it has ended
    // The cancelled job never ran: nothing of it reached the CNC.
    EXPECT_FALSE(std::filesystem::exists(root.path() / "O5.NC"));
    // What the run's result says of the lines is what a resume starts from.
    EXPECT_GT(stopped["result"].value("lines", 0), 100);
}

// Drives the real lanvoy-cli against the service: it adds a machine, sends a file and asks for a
// missing one, checking exit codes, the CNC's copy and the printed text. A viewer token must then
// be refused.
TEST(ServiceClient, LanvoyCliRunsTheJobsThroughTheServiceAndExitsWithTheirResult)
{
    cncsim::TempDir data("svc-data"), folder("svc-folder"), root("svc-cnc");
    const std::string admin = Lanvoyd::addToken(data.path(), "admin");
    const auto tokenFile = data.path() / "token";
    cncsim::writeFile(tokenFile, admin + "\n");
    const auto program = cncsim::randomBytes(200 * 1024, 7);
    cncsim::writeFile(folder.path() / "O1.NC", program);
    const Cncsim cnc("127.0.0.8", root.path());
    Lanvoyd service(data.path());
    const std::string url = "http://127.0.0.1:" + std::to_string(service.port());

    // The client's exit status and what it printed.
    const auto cli = [&](std::vector<std::string> args) {
        // Each run gets the service URL and token file ahead of its own arguments, so rewriting
        // tokenFile changes whose token the next run uses.
        args.insert(args.begin(), {"--service", url, "--token-file", tokenFile.string()});
        auto p = platform::ChildProcess::start(LANVOY_CLI_PATH, args, true);
        std::string out;
        // Collects output lines until readLine gives none, with a limit of 60000 per line, then
        // waits for the exit status.
        while (const auto line = p->readLine(60000))
            out += *line + "\n";
        return std::pair(p->wait(), out);
    };
    // The machine's UDP link is given as host:port, with the port the sim reported.
    const auto added = cli({"service", "machine", "add", "mill", "--cnc-model", "QT40 Mill (TFFC)",
                            "--udp", "127.0.0.8:" + std::to_string(cnc.port()), "--folder",
                            folder.path().string(), "--timeout", "500"});
    ASSERT_EQ(added.first, 0) << added.second;
    const auto sent = cli({"--machine", "mill", "put", "O1.NC"});
    EXPECT_EQ(sent.first, 0) << sent.second;
    EXPECT_EQ(cncsim::readFile(root.path() / "O1.NC"), program);
    // O404.NC was never sent to the CNC, so the get fails and the CLI must exit with 1.
    const auto missing = cli({"--machine", "mill", "get", "O404.NC"});
    EXPECT_EQ(missing.first, 1) << missing.second;
    const auto status = cli({"service", "status"});
    EXPECT_EQ(status.first, 0);
    EXPECT_NE(status.second.find("mill"), std::string::npos) << status.second;
    // A viewer's token may look, not send.
    cncsim::writeFile(tokenFile, Lanvoyd::addToken(data.path(), "viewer"));
    // With a viewer's token the put must fail with a non-zero exit and output that mentions the
    // operator role.
    const auto refused = cli({"--machine", "mill", "put", "O1.NC"});
    EXPECT_NE(refused.first, 0);
    EXPECT_NE(refused.second.find("operator"), std::string::npos) << refused.second;
}

// A plain-text serial control comes from a definitions file. A put must reach the sim, while list
// and delete must be refused with 400 and an error naming plain-text.
TEST(ServiceJobs, APlainTextControlTakesTapesAndIsNeverAskedWhatItCannotAnswer)
{
    cncsim::TempDir data("svc-data"), folder("svc-folder"), root("svc-cnc");
    const auto definitions = data.path() / "plain.cfg";
    // Written into the data folder and passed to the service with --definitions; the lathe's model
    // matches its Name entry.
    cncsim::writeFile(definitions, std::string_view("[MAIN]\nSupports=1\n[CNCSYS1]\n"
                                                    "Name=QP10 Lathe (RS-232)\nType=4\n"
                                                    "Protocol=2002\nPlainLeaderCount=5\n"
                                                    "PlainXoffOverrun=40\n"));
    const std::string op = Lanvoyd::addToken(data.path(), "admin");
    const std::string tape = "%\nO0042\nG00 X1. Z2.\nM30\n%\n";
    cncsim::writeFile(folder.path() / "O0042.NC", tape);
    // A serial sim started with --plain. Its address is a terminal path, used as the link's serial
    // device at 9600 baud.
    const auto cnc = Cncsim::serial(root.path(), {"--plain"});
    Lanvoyd service(data.path(), {"--definitions", definitions.string()});
    const json lathe = {{"name", "lathe"},
                        {"model", "QP10 Lathe (RS-232)"},
                        {"folder", folder.path().string()},
                        {"link", {{"kind", "serial"}, {"serial", cnc->address()}, {"baud", 9600}}}};
    ASSERT_EQ(service.post("/api/v1/machines", lathe, op).status, 201);

    const auto sent = service.post("/api/v1/machines/lathe/jobs",
                                   {{"kind", "put"}, {"files", {"O0042.NC"}}}, op);
    ASSERT_EQ(sent.status, 201);
    const json job = service.waitForEnd(sent.body["id"].get<long long>(), op);
    EXPECT_EQ(job["state"], "done") << job.dump();
    std::string stored;
    // The sim's stored file name is not checked, so every file in its root is read and the tape's
    // move line is looked for in any of them.
    for (const auto& entry : std::filesystem::directory_iterator(root.path()))
        stored += cncsim::readText(entry.path());
    EXPECT_NE(stored.find("G00 X1. Z2."), std::string::npos) << stored;

    // list and delete must each be refused with 400 and an error naming plain-text; delete is
    // given a files list, so its request is otherwise complete.
    for (const char* kind : {"list", "delete"}) {
        json request = {{"kind", kind}};
        if (std::string(kind) == "delete")
            request["files"] = {"O0042"};
        const auto refused = service.post("/api/v1/machines/lathe/jobs", request, op);
        EXPECT_EQ(refused.status, 400) << kind;
        EXPECT_NE(refused.body["error"].get<std::string>().find("plain-text"), std::string::npos);
    }
}
