/*
 * Serves the service's JSON API over an HTTP server. routes() and pageRoutes() register each path
 * through guarded(), which checks the bearer token's role before the handler runs and turns any
 * thrown error into a JSON answer with a status. Handlers read and change machines, jobs and
 * tokens through the shared Shop and its store, read the transfer journal and the version store
 * beside it, and run the command-line tool for DNC plans. Event streams each take an EventHub
 * listener and hold a server thread until the hub closes or the client leaves. HttpApi registers
 * the routes when built; then come bind(), serve() on its own thread, waitUntilServing() and
 * stop().
 */
#include "api/http_api.h"

#include "api/journal_query.h"
#include "api/request_checks.h"
#include "api/tokens.h"

#include "worker/cli_command.h"

#include "line_diff.h"
#include "version_store.h"

#include "platform/file_info.h"
#include "platform/process.h"

#include <httplib.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace service {
namespace {

using nlohmann::json;


// A failure a handler throws with the HTTP status and message to answer; guarded() catches it and
// sends {"error": text}.
struct ApiError {
    int status;
    std::string text;
};

void answer(httplib::Response& res, int status, const json& body)
{
    res.status = status;
    res.set_content(jsonLine(body), "application/json");
}

// Reads an optional integer query parameter. An absent key gives `fallback`, and a present one
// must be all digits within [low, high]. For example "limit=12x" stops parsing early and "limit=0"
// with low 1 is out of range, so both answer 400.
long long queryNumber(const httplib::Request& req, const char* key, long long low, long long high,
                      long long fallback)
{
    if (!req.has_param(key))
        return fallback;
    const std::string v = req.get_param_value(key);
    long long n = 0;
    // from_chars takes no leading spaces or '+', so " 5" and "+5" are rejected too.
    const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), n);
    if (ec != std::errc() || end != v.data() + v.size() || n < low || n > high)
        throw ApiError{400, std::string("the parameter \"") + key + "\" must be a number from " +
                                std::to_string(low) + " to " + std::to_string(high)};
    return n;
}

// Turns a path segment into a job id. Anything not wholly a positive number ("abc", "0", "-3",
// "5x") answers 404 as an unknown job rather than 400; "007" reads as 7.
std::int64_t idOf(const std::string& text)
{
    std::int64_t id = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), id);
    if (ec != std::errc() || end != text.data() + text.size() || id <= 0)
        throw ApiError{404, "there is no job " + text};
    return id;
}

// The page's files: no script or style but its own, no frame around it, no
// address of it told to anyone.
constexpr const char* kPagePolicy =
    "default-src 'self'; script-src 'self'; style-src 'self'; img-src 'self'; "
    "connect-src 'self'; object-src 'none'; base-uri 'none'; form-action 'none'; "
    "frame-ancestors 'none'";

// Each side of a comparison the page shows whole.
constexpr std::uintmax_t kMaxCompared = 8u << 20;

// A program of the machine's folder by a name checked as a request's are.
std::string programPath(const Machine& m, const std::string& file)
{
    if (!isLocalName(file))
        throw ApiError{400, "the parameter \"file\" names a file of the machine's folder"};
    // The returned path is the plain joined one; the canonical form is used only for the checks
    // below.
    const std::string path = m.folder + "/" + file;
    std::error_code error;
    const auto real = std::filesystem::canonical(path, error);
    const auto root = std::filesystem::canonical(m.folder, error);
    // canonical resolves links, so a name that is a link to a file outside the folder has a
    // different parent and answers 404, as do a missing file and a directory.
    if (error || real.parent_path() != root || !std::filesystem::is_regular_file(real, error))
        throw ApiError{404, "there is no program \"" + file + "\" in the folder of machine " +
                                m.name};
    return path;
}

// Reads a whole file for a comparison, checking its size first so a file over kMaxCompared (8 <<
// 20 = 8,388,608 bytes) answers 413 without being read.
std::string fileBytes(const std::string& path)
{
    std::error_code error;
    const auto size = std::filesystem::file_size(path, error);
    if (error)
        throw ApiError{404, "cannot read " + path + ": " + error.message()};
    if (size > kMaxCompared)
        throw ApiError{413, "the program is larger than 8 MB: compare it with lanvoy-cli diff"};
    std::ifstream in(path, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // A short read, such as a file that shrank after its size was taken, fails the read and
    // answers 404.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size())))
        throw ApiError{404, "cannot read " + path};
    return bytes;
}

// One JSON string per line of the text, split as the diff splits it, so hunk positions index
// straight into this array.
json linesOf(std::string_view text)
{
    json lines = json::array();
    for (const auto l : compare::splitLines(text))
        lines.push_back(std::string(l));
    return lines;
}

} // namespace

// State shared by every handler: the shop and event hub are borrowed and must outlive the server,
// while the settings and the server itself are owned here.
struct HttpApi::Impl {
    Shop& shop;
    EventHub& events;
    ApiSettings settings;
    httplib::Server server;

    Impl(Shop& s, EventHub& e, ApiSettings a) : shop(s), events(e), settings(std::move(a)) {}

    // Authenticates a request. The header must start with exactly "Bearer " (case matters); the
    // rest is hashed and looked up, so the store never sees the plain token. Roles compare by
    // their enum values, so a higher role passes any check for a lower one.
    Store::TokenInfo caller(const httplib::Request& req, Role needed)
    {
        const std::string header = req.get_header_value("Authorization");
        const std::string prefix = "Bearer ";
        if (header.compare(0, prefix.size(), prefix) != 0)
            throw ApiError{401, "this request needs a token: Authorization: Bearer TOKEN"};
        const auto info = shop.store().token(tokenHash(header.substr(prefix.size())));
        if (!info)
            throw ApiError{401, "the token is not known to this service"};
        if (static_cast<int>(info->role) < static_cast<int>(needed))
            throw ApiError{403, std::string("this needs the role ") + roleName(needed) +
                                    "; the token's role is " + roleName(info->role)};
        return *info;
    }

    Machine machineNamed(const std::string& name)
    {
        auto m = shop.store().machine(name);
        if (!m)
            throw ApiError{404, "there is no machine \"" + name + "\""};
        return *m;
    }

    // Runs a handler with its errors answered as JSON.
    httplib::Server::Handler guarded(Role needed,
                                     std::function<void(const httplib::Request&,
                                                        httplib::Response&,
                                                        const Store::TokenInfo&)> handler)
    {
        // The check runs inside the try, so an unknown token or a role too low answers 401 or 403
        // before the handler sees the request.
        return [this, needed, handler](const httplib::Request& req, httplib::Response& res) {
            try {
                const auto who = caller(req, needed);
                handler(req, res, who);
            } catch (const ApiError& e) {
                answer(res, e.status, {{"error", e.text}});
            } catch (const BadRequest& e) {
                answer(res, 400, {{"error", e.what()}});
            } catch (const json::exception& e) {
                answer(res, 400, {{"error", std::string("the request does not fit: ") + e.what()}});
            } catch (const StoreError& e) {
                answer(res, 503, {{"error", std::string("the service's store: ") + e.what()}});
            } catch (const std::exception& e) {
                answer(res, 500, {{"error", std::string("unexpected failure: ") + e.what()}});
            }
        };
    }

    void routes();
    void pageRoutes();
    json dncPlan(const Machine& m, const httplib::Request& req);
    void eventStream(httplib::Response& res);
};

void HttpApi::Impl::routes()
{
    // Bodies beyond maxBody (64 KiB by default) are refused by the library and reach the error
    // handler below as 413.
    server.set_payload_max_length(settings.maxBody);
    const int threads = settings.threads;
    // Sizes the request pool from settings.threads; event streams take threads from this same
    // pool, which is why the events route rations them.
    server.new_task_queue = [threads] {
        return new httplib::ThreadPool(static_cast<std::size_t>(threads));
    };
    // Whatever ends without a body of its own (no route, a body too large)
    // still answers in JSON.
    server.set_error_handler([](const httplib::Request& req, httplib::Response& res) {
        // A handler that already answered (guarded() always writes a JSON body) keeps its own
        // message; only the library's bare errors get one here.
        if (!res.body.empty())
            return;
        std::string text = "the service could not take this request";
        if (res.status == 404)
            text = "there is no " + req.method + " " + req.path + " in this service";
        else if (res.status == 413)
            text = "the request's body is too large";
        else if (res.status == 400)
            text = "the request is malformed";
        answer(res, res.status, {{"error", text}});
    });
    // Runs after routing, so every routed answer, JSON or a page file, carries these headers.
    server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
        res.set_header("X-Content-Type-Options", "nosniff");
        res.set_header("Cache-Control", "no-store");
        res.set_header("Content-Security-Policy", kPagePolicy);
        res.set_header("X-Frame-Options", "DENY");
        res.set_header("Referrer-Policy", "no-referrer");
    });

    server.Get("/api/v1/machines", guarded(Role::Viewer, [this](auto&, auto& res, auto&) {
        json list = json::array();
        for (const Machine& m : shop.store().machines())
            list.push_back(shop.machineJson(m));
        answer(res, 200, list);
    }));
    // The body is parsed and checked against the allowed models; addMachine false means the name
    // is taken, hence 409.
    server.Post("/api/v1/machines", guarded(Role::Admin, [this](auto& req, auto& res, auto&) {
        const Machine m = machineFromJson(parseBody(req.body), settings.models);
        if (!shop.addMachine(m))
            throw ApiError{409, "there is a machine \"" + m.name + "\" already"};
        answer(res, 201, shop.machineJson(m));
    }));
    server.Get(R"(/api/v1/machines/([^/]+))",
               guarded(Role::Viewer, [this](auto& req, auto& res, auto&) {
                   answer(res, 200, shop.machineJson(machineNamed(req.matches[1])));
               }));
    server.Put(R"(/api/v1/machines/([^/]+))",
               guarded(Role::Admin, [this](auto& req, auto& res, auto&) {
                   const std::string name = req.matches[1];
                   // Looked up first so an unknown machine answers 404 before its body is parsed;
                   // a false update then means the new name belongs to another machine.
                   machineNamed(name);
                   const Machine m = machineFromJson(parseBody(req.body), settings.models);
                   if (!shop.updateMachine(name, m))
                       throw ApiError{409, "there is a machine \"" + m.name + "\" already"};
                   answer(res, 200, shop.machineJson(m));
               }));
    server.Delete(R"(/api/v1/machines/([^/]+))",
                  guarded(Role::Admin, [this](auto& req, auto& res, auto&) {
                      const std::string name = req.matches[1];
                      // The lookup gives the usual 404; a failed remove after it covers a machine
                      // removed in between.
                      machineNamed(name);
                      if (!shop.removeMachine(name))
                          throw ApiError{404, "there is no machine \"" + name + "\""};
                      answer(res, 200, json::object());
                  }));
    server.Post(R"(/api/v1/machines/([^/]+)/jobs)",
                guarded(Role::Operator, [this](auto& req, auto& res, auto& who) {
                    const Machine m = machineNamed(req.matches[1]);
                    const json request = checkedJobRequest(parseBody(req.body), m);
                    // checkedJobRequest has already validated the body, so "kind" is present here.
                    const std::string kind = request["kind"];
                    // These kinds need a control that answers questions; a plain-text one can only
                    // send and receive programs.
                    if ((kind == "list" || kind == "delete" || kind == "verify") &&
                        !answersQuestions(shop.protocolOf(m)))
                        throw ApiError{400, "machine " + m.name + " has a plain-text control: it "
                                            "reads and punches programs, and cannot be asked "
                                            "for a list, a delete or a copy"};
                    // The machine may change between the lookup and the queueing; an empty result
                    // means nothing was queued.
                    const auto job = shop.queue(m, request, who.label);
                    if (!job)
                        throw ApiError{404, "machine " + m.name + " was removed or renamed "
                                            "meanwhile; nothing was queued"};
                    answer(res, 201, shop.jobJson(*job, false));
                }));
    server.Get(R"(/api/v1/machines/([^/]+)/versions)",
               guarded(Role::Viewer, [this](auto& req, auto& res, auto&) {
                   const Machine m = machineNamed(req.matches[1]);
                   const std::string file = req.get_param_value("file");
                   // The name is checked before it is joined to the folder, so the version store
                   // is only asked about files of that folder.
                   if (!isLocalName(file))
                       throw ApiError{400, "the parameter \"file\" names a file of the "
                                           "machine's folder"};
                   const auto store = cncsys::VersionStore::besideJournal(settings.journal);
                   json list = json::array();
                   for (const auto& v : store.versions(m.folder + "/" + file))
                       list.push_back({{"number", v.number},
                                       {"time", v.time},
                                       {"origin", v.origin},
                                       {"cnc", v.cnc},
                                       {"bytes", v.size},
                                       {"crc32", v.crc32}});
                   answer(res, 200, list);
               }));

    server.Get("/api/v1/jobs", guarded(Role::Viewer, [this](auto& req, auto& res, auto&) {
        JobFilter filter;
        filter.machine = req.get_param_value("machine");
        if (req.has_param("state")) {
            filter.state = jobStateFromName(req.get_param_value("state"));
            if (!filter.state)
                throw ApiError{400, "the parameter \"state\" is queued, running, done, failed, "
                                    "cancelled or interrupted"};
        }
        // Zero for since and before is the default and comes from an absent parameter; limit
        // defaults to 100 and is capped at 1000.
        filter.since = queryNumber(req, "since", 0, INT64_MAX, 0);
        filter.beforeId = queryNumber(req, "before", 0, INT64_MAX, 0);
        filter.limit = static_cast<int>(queryNumber(req, "limit", 1, 1000, 100));
        json list = json::array();
        for (const Job& job : shop.store().jobs(filter))
            list.push_back(shop.jobJson(job, false));
        answer(res, 200, list);
    }));
    server.Get(R"(/api/v1/jobs/([^/]+))", guarded(Role::Viewer, [this](auto& req, auto& res,
                                                                       auto&) {
        const std::int64_t id = idOf(req.matches[1]);
        const auto job = shop.store().job(id);
        if (!job)
            throw ApiError{404, "there is no job " + std::to_string(id)};
        answer(res, 200, shop.jobJson(*job, true));
    }));
    server.Post(R"(/api/v1/jobs/([^/]+)/cancel)",
                guarded(Role::Operator, [this](auto& req, auto& res, auto&) {
                    const std::int64_t id = idOf(req.matches[1]);
                    // Looked up first to tell an unknown job (404) from one that exists but has
                    // already ended (409).
                    if (!shop.store().job(id))
                        throw ApiError{404, "there is no job " + std::to_string(id)};
                    if (!shop.cancel(id))
                        throw ApiError{409, "job " + std::to_string(id) + " has ended"};
                    // Read again so the answer shows the job's state after the cancel.
                    answer(res, 200, shop.jobJson(*shop.store().job(id), false));
                }));

    server.Get("/api/v1/journal", guarded(Role::Viewer, [this](auto& req, auto& res, auto&) {
        JournalFilter filter;
        // A machine name is turned into its folder, and an unknown name answers 404 rather than an
        // empty list.
        if (req.has_param("machine"))
            filter.folder = machineNamed(req.get_param_value("machine")).folder;
        filter.file = req.get_param_value("file");
        filter.result = req.get_param_value("result");
        // An empty result means no filter; any other value must be one of the four listed.
        if (!filter.result.empty() && filter.result != "ok" && filter.result != "failed" &&
            filter.result != "cancelled" && filter.result != "skipped")
            throw ApiError{400, "the parameter \"result\" is ok, failed, cancelled or skipped"};
        filter.since = req.get_param_value("since");
        filter.limit = static_cast<std::size_t>(queryNumber(req, "limit", 1, 10000, 100));
        answer(res, 200, journalLines(settings.journal, filter));
    }));

    server.Post("/api/v1/tokens", guarded(Role::Admin, [this](auto& req, auto& res, auto&) {
        const json body = parseBody(req.body);
        // Any field besides role and label is refused, so a misspelled field is not silently
        // ignored.
        for (const auto& item : body.items())
            if (item.key() != "role" && item.key() != "label")
                throw BadRequest("unknown field \"" + item.key() + "\" in the token");
        const auto role = roleFromName(body.value("role", std::string()));
        if (!role)
            throw BadRequest("a token's role is viewer, operator or admin");
        // Without a label the token is named after its role, e.g. "operator".
        const std::string label = body.value("label", std::string(roleName(*role)));
        if (label.size() > 64)
            throw BadRequest("a token's label is at most 64 bytes");
        // Only the hash goes to the store; the plain token appears in this answer and nowhere else
        // in the code shown.
        const std::string token = newToken();
        shop.store().addToken(tokenHash(token), *role, label,
                              static_cast<std::int64_t>(std::time(nullptr)));
        answer(res, 201, {{"token", token}, {"role", roleName(*role)}, {"label", label}});
    }));

    server.Get("/api/v1/events", guarded(Role::Viewer, [this](auto&, auto& res, auto&) {
        // Each stream holds a thread for its life: some are always kept for
        // the requests, a job's cancel among them.
        if (events.listeners() + 8 >= static_cast<std::size_t>(settings.threads))
            throw ApiError{503, "too many event streams are open; close a page and try again"};
        eventStream(res);
    }));

    // The API routes are registered before the page's files are mounted at "/".
    pageRoutes();
    if (!settings.webDir.empty()) {
        // The listed extensions get explicit content types so the page is served with the types
        // its security headers expect.
        for (const auto& [ext, type] : {std::pair{"html", "text/html; charset=utf-8"},
                                        {"css", "text/css; charset=utf-8"},
                                        {"js", "text/javascript; charset=utf-8"},
                                        {"json", "application/json"},
                                        {"svg", "image/svg+xml"}})
            server.set_file_extension_and_mimetype_mapping(ext, type);
        server.set_mount_point("/", settings.webDir);
    }
}

// What the shop page asks beyond the jobs: who it is, the models a machine
// may have, the programs of a machine's folder, two versions side by side and
// the plan of a DNC run before it starts.
void HttpApi::Impl::pageRoutes()
{
    server.Get("/api/v1/whoami", guarded(Role::Viewer, [](auto&, auto& res, auto& who) {
        answer(res, 200, {{"role", roleName(who.role)}, {"label", who.label}});
    }));
    server.Get("/api/v1/models", guarded(Role::Viewer, [this](auto&, auto& res, auto&) {
        answer(res, 200, settings.models);
    }));
    server.Get(R"(/api/v1/machines/([^/]+)/programs)",
               guarded(Role::Viewer, [this](auto& req, auto& res, auto&) {
                   // The folder is made canonical once so that each entry's resolved parent can be
                   // compared with it.
                   const Machine m = machineNamed(req.matches[1]);
                   std::error_code error;
                   const auto root = std::filesystem::canonical(m.folder, error);
                   std::vector<json> files;
                   // Stops at 10000 entries. The loop shares `error` with canonical above, so an
                   // unresolvable folder never iterates and ends in the 503 below.
                   for (std::filesystem::directory_iterator it(root, error), end;
                        !error && it != end && files.size() < 10000; it.increment(error)) {
                       const std::string name = it->path().filename().string();
                       std::error_code e;
                       const auto real = std::filesystem::canonical(it->path(), e);
                       // Skips names a request could not use, and links whose target lies outside
                       // the folder.
                       if (!isLocalName(name) || e || real.parent_path() != root)
                           continue;
                       const auto info = platform::fileInfo(real.string());
                       if (!info || !info->regular)
                           continue;
                       // lastWriteNs is in nanoseconds; dividing by 1e9 gives whole seconds, e.g.
                       // 1,700,000,000,500,000,000 becomes 1,700,000,000.
                       files.push_back({{"name", name},
                                        {"bytes", info->size},
                                        {"modified", info->lastWriteNs / 1'000'000'000}});
                   }
                   if (error)
                       throw ApiError{503, "cannot read the folder " + m.folder + ": " +
                                               error.message()};
                   // Directory order is unspecified, so the list is sorted by name for a stable
                   // page.
                   std::sort(files.begin(), files.end(), [](const json& a, const json& b) {
                       return a["name"].get<std::string>() < b["name"].get<std::string>();
                   });
                   answer(res, 200, files);
               }));
    server.Get(R"(/api/v1/machines/([^/]+)/compare)",
               guarded(Role::Viewer, [this](auto& req, auto& res, auto&) {
                   const Machine m = machineNamed(req.matches[1]);
                   const std::string file = req.get_param_value("file");
                   if (!isLocalName(file))
                       throw ApiError{400, "the parameter \"file\" names a file of the "
                                           "machine's folder"};
                   const auto store = cncsys::VersionStore::besideJournal(settings.journal);
                   // The version list is read once and shared by both sides of the comparison.
                   const auto versions = store.versions(m.folder + "/" + file);
                   // Version 0 is the program as it is now.
                   auto side = [&](const char* key) {
                       // Each side takes its own parameter, "a" or "b"; an absent one means 0, the
                       // file as it is now.
                       const long long n = queryNumber(req, key, 0, INT32_MAX, 0);
                       if (n == 0)
                           return json{{"version", 0},
                                       {"text", fileBytes(programPath(m, file))}};
                       const auto v = std::find_if(versions.begin(), versions.end(),
                                                   [&](const auto& x) { return x.number == n; });
                       if (v == versions.end())
                           throw ApiError{404, "\"" + file + "\" has no version " +
                                                   std::to_string(n)};
                       // A stored version is size-checked from its record before its contents are
                       // loaded, with the same limit as the current file.
                       if (v->size > kMaxCompared)
                           throw ApiError{413, "the version is larger than 8 MB: compare it "
                                               "with lanvoy-cli diff"};
                       std::string why;
                       const auto bytes = store.contents(*v, why);
                       // The store explains why a version cannot be read, which is passed on as
                       // 409.
                       if (!bytes)
                           throw ApiError{409, why};
                       return json{{"version", n}, {"time", v->time}, {"text", *bytes}};
                   };
                   json a = side("a"), b = side("b");
                   const std::string ta = a["text"], tb = b["text"];
                   const auto la = compare::splitLines(ta), lb = compare::splitLines(tb);
                   compare::DiffLimits limits;
                   // Caps the diff's work so a large pair of files cannot hold a thread
                   // indefinitely; d.cut and d.cutAt are passed on as the diff reports them.
                   limits.maxSteps = 50'000'000; // a request's share of the service
                   const auto d = compare::diffLines(la, lb, limits);
                   json hunks = json::array();
                   for (const auto& h : d.hunks)
                       hunks.push_back({h.aStart, h.aCount, h.bStart, h.bCount});
                   // The raw text is swapped for its line array, so the page gets each side only
                   // once.
                   a.erase("text");
                   b.erase("text");
                   a["lines"] = linesOf(ta);
                   b["lines"] = linesOf(tb);
                   answer(res, 200, {{"file", file}, {"a", a}, {"b", b}, {"hunks", hunks},
                                     {"cut", d.cut}, {"cutAt", d.cutAt}});
               }));
    server.Get(R"(/api/v1/machines/([^/]+)/dnc-plan)",
               guarded(Role::Operator, [this](auto& req, auto& res, auto&) {
                   answer(res, 200, dncPlan(machineNamed(req.matches[1]), req));
               }));
}

// lanvoy-cli's plan of the run (dnc --dry-run), with the words of the
// page's language.
json HttpApi::Impl::dncPlan(const Machine& m, const httplib::Request& req)
{
    // The plan is built from the same request shape as a queued DNC job, so checkedJobRequest
    // validates it identically.
    json request = {{"kind", "dnc"}, {"file", req.get_param_value("file")}};
    // resume takes precedence, and fromLine is read only without it.
    if (req.has_param("resume"))
        request["resume"] = req.get_param_value("resume");
    else
        request["fromLine"] = queryNumber(req, "fromLine", 1, 100000000, 1);
    // Only the exact value "true" turns restore on.
    request["restore"] = req.get_param_value("restore") == "true";
    const json checked = checkedJobRequest(request, m);
    RunPlaces places{settings.journal, settings.definitions};
    std::vector<std::string> args = cliArguments(m, checked, places, shop.protocolOf(m));
    // Searches from the end for the last "dnc" word and inserts "--dry-run" just before it. For
    // [A, "dnc", B] the list becomes [A, "--dry-run", "dnc", B].
    const auto command = std::find(args.rbegin(), args.rend(), "dnc");
    args.insert(command.base() - 1, "--dry-run");
    const std::string locale = req.get_param_value("lang") == "zh" ? "zh_CN.UTF-8" : "C.UTF-8";
    // env runs the tool with LC_ALL set, so its messages come in the page's language (zh gives
    // zh_CN.UTF-8, anything else C.UTF-8).
    args.insert(args.begin(), {"LC_ALL=" + locale, settings.cliPath});
    auto child = platform::ChildProcess::start("/usr/bin/env", args, true, true);
    if (!child)
        throw ApiError{500, "cannot start " + settings.cliPath};
    json plan;
    std::string words;
    // The whole plan has 30 seconds; each readLine waits at most 200 ms, so the deadline is
    // checked often.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!child->outputEnded() && std::chrono::steady_clock::now() < giveUp) {
        const auto l = child->readLine(200);
        if (!l || l->empty())
            continue;
        // Parsing without exceptions: a JSON object without "progress" becomes the plan (the last
        // one wins), progress lines are dropped, and any other line is kept as text.
        auto j = json::parse(*l, nullptr, false);
        if (j.is_object() && !j.contains("progress"))
            plan = std::move(j);
        else if (!j.is_object())
            words += (words.empty() ? "" : "\n") + *l;
    }
    const bool ended = child->outputEnded();
    // A tool still running at the deadline is stopped before the 503, so no child is left behind.
    const int status = ended ? child->wait() : child->stop();
    if (!ended)
        throw ApiError{503, "lanvoy-cli took too long to plan the run"};
    // Success needs both a zero exit and a plan that has a start line.
    if (status == 0 && plan.contains("startLine"))
        return plan;
    // The plan's message comes first, then the collected text, then a generic failure. Exit status
    // 2 answers 400; any other failure answers 409.
    const std::string why = plan.value("message", words.empty() ? "lanvoy-cli failed" : words);
    throw ApiError{status == 2 ? 400 : 409, why};
}

void HttpApi::Impl::eventStream(httplib::Response& res)
{
    auto listener = events.listen();
    // Asks a proxy in front not to buffer, so events reach the page as they are sent.
    res.set_header("X-Accel-Buffering", "no");
    // The provider is called repeatedly on this request's thread; each call sends one chunk, and
    // returning false ends the stream.
    res.set_chunked_content_provider(
        "text/event-stream",
        [listener](std::size_t, httplib::DataSink& sink) {
            // Waits up to 15 seconds for an event.
            const auto e = listener->next(15000);
            // Only a closed hub ends the stream cleanly; a plain time-out sends a keep-alive
            // comment instead.
            if (!e && listener->closed()) {
                sink.done();
                return false;
            }
            std::string chunk;
            if (!e)
                chunk = ": still here\n\n"; // keeps proxies and idle links open
            else
                chunk = "event: " + e->type + "\ndata: " + e->json + "\n\n";
            if (!sink.write(chunk.data(), chunk.size()))
                return false;
            return sink.is_writable();
        },
        [this, listener](bool) { events.forget(listener); });
}

HttpApi::HttpApi(Shop& shop, EventHub& events, ApiSettings settings)
    : m_impl(std::make_unique<Impl>(shop, events, std::move(settings)))
{
    // Routes are registered here, before any bind or serve.
    m_impl->routes();
}

HttpApi::~HttpApi()
{
    // Stops on destruction, which also closes the hub and wakes every stream.
    stop();
}

bool HttpApi::bind(const std::string& address, int port, std::string& error)
{
    // Port 0 asks the library for a free port and records the one it chose; a result of 0 or less
    // is a failure.
    if (port == 0) {
        m_port = m_impl->server.bind_to_any_port(address);
        if (m_port > 0)
            return true;
    } else if (m_impl->server.bind_to_port(address, port)) {
        m_port = port;
        return true;
    }
    error = "cannot listen on " + address + ":" + std::to_string(port) +
            " (is another program using it, or is the address not this computer's?)";
    return false;
}

void HttpApi::serve()
{
    // Blocks until stop(); bind() must have succeeded first.
    m_impl->server.listen_after_bind();
}

bool HttpApi::waitUntilServing(int timeoutMs)
{
    // The library tells only by a flag; the wait is once, at the start.
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Polls every millisecond until the server reports it is running.
    while (!m_impl->server.is_running()) {
        if (std::chrono::steady_clock::now() >= until)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void HttpApi::stop()
{
    // Closing the hub first wakes each stream's wait, so their threads end at once instead of
    // waiting out their 15-second time-out while the server stops.
    m_impl->events.close();
    m_impl->server.stop();
}

} // namespace service
