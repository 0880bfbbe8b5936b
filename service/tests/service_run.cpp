/*
 * Starts the test's helper programs as child processes and talks to them. Each constructor
 * launches a process and reads its output until a ready line names the port or terminal it uses;
 * if that line never comes, it throws std::runtime_error. Lanvoyd then sends HTTP requests to its
 * loopback port through a new httplib client on each call, and get, post and waitForEnd all go
 * through send. machineFor builds the machine JSON a test posts, with its UDP link pointing at a
 * running Cncsim's address and port.
 */
#include "service_run.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace servicetest {

Cncsim::Cncsim(const std::string& address, const std::filesystem::path& root,
               const std::vector<std::string>& extra)
    : m_address(address)
{
    // Asks for UDP port 0 and learns the real port only from the ready line below; the caller's
    // fault options come after the fixed ones.
    std::vector<std::string> args = {"--bind", address, "--udp", "0", "--root", root.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    m_process = platform::ChildProcess::start(CNCSIM_PATH, args);
    if (!m_process)
        throw std::runtime_error("cannot start cncsim");
    // Only the first output line counts. If there is no line, or it lacks the prefix, the
    // constructor throws, and m_process is destroyed with the unfinished object.
    const auto line = m_process->readLine(20000);
    if (!line || line->rfind("READY udp ", 0) != 0)
        throw std::runtime_error("cncsim did not start: " + line.value_or("(nothing)"));
    // The prefix is 10 characters, so "READY udp 40123" gives port 40123; std::stoi throws if no
    // number follows.
    m_port = std::stoi(line->substr(10));
}

std::unique_ptr<Cncsim> Cncsim::serial(const std::filesystem::path& root,
                                       const std::vector<std::string>& extra)
{
    // Uses the private default constructor because a serial sim has no bind address to pass in;
    // m_port stays 0.
    std::unique_ptr<Cncsim> cnc(new Cncsim);
    std::vector<std::string> args = {"--serial", "--root", root.string()};
    args.insert(args.end(), extra.begin(), extra.end());
    cnc->m_process = platform::ChildProcess::start(CNCSIM_PATH, args);
    // A failed start leaves m_process null and is reported with the same "did not start" error as
    // a missing ready line.
    const auto line = cnc->m_process ? cnc->m_process->readLine(20000) : std::nullopt;
    if (!line || line->rfind("READY serial ", 0) != 0)
        throw std::runtime_error("cncsim did not start: " + line.value_or("(nothing)"));
    // Everything after the 13-character "READY serial " prefix is kept, so address() holds the
    // terminal's path rather than an IP.
    cnc->m_address = line->substr(13);
    return cnc;
}

Lanvoyd::Lanvoyd(const std::filesystem::path& data, std::vector<std::string> extra)
{
    // Port 0 leaves the HTTP port to lanvoyd, and /dev/null stands in for a config file; the
    // caller's extra options are appended after these.
    std::vector<std::string> args = {"--foreground", "--config", "/dev/null", "--port", "0",
                                     "--data", data.string(), "--probe", "0"};
    args.insert(args.end(), extra.begin(), extra.end());
    m_process = platform::ChildProcess::start(LANVOYD_PATH, args, true);
    if (!m_process)
        throw std::runtime_error("cannot start lanvoyd");
    const std::string mark = "answering on http://127.0.0.1:";
    for (;;) {
        const auto line = m_process->readLine(30000);
        if (!line)
            throw std::runtime_error("lanvoyd did not start");
        const auto at = line->find(mark);
        if (at != std::string::npos) {
            m_port = std::stoi(line->substr(at + mark.size()));
            break;
        }
    }
}

Lanvoyd::~Lanvoyd() = default;

// Runs a separate one-shot lanvoyd on the same data folder, not the served one, and takes its
// first output line as the token; any line not exactly 64 characters long is treated as failure.
std::string Lanvoyd::addToken(const std::filesystem::path& data, const std::string& role)
{
    auto p = platform::ChildProcess::start(
        LANVOYD_PATH, {"--config", "/dev/null", "--data", data.string(), "--add-token", role});
    const auto line = p ? p->readLine(30000) : std::nullopt;
    if (!line || line->size() != 64)
        throw std::runtime_error("lanvoyd --add-token gave no token");
    return *line;
}

Reply Lanvoyd::send(const std::string& method, const std::string& path, const std::string& body,
                    const std::string& token) const
{
    // A new client on each call, so the const methods share no connection; reads wait up to 30
    // seconds.
    httplib::Client client("127.0.0.1", m_port);
    client.set_read_timeout(30, 0);
    httplib::Headers headers;
    if (!token.empty())
        headers.emplace("Authorization", "Bearer " + token);
    // Any method other than GET, POST or PUT is sent as DELETE, and the body is used only for POST
    // and PUT.
    httplib::Result r = method == "GET"    ? client.Get(path, headers)
                        : method == "POST" ? client.Post(path, headers, body, "application/json")
                        : method == "PUT"  ? client.Put(path, headers, body, "application/json")
                                           : client.Delete(path, headers);
    Reply reply;
    // No HTTP answer at all (refused, timed out) leaves status 0 and a null body.
    if (!r)
        return reply;
    reply.status = r->status;
    // Parsing with exceptions off gives a discarded value for a non-JSON body instead of throwing,
    // so the status can still be checked.
    reply.body = nlohmann::json::parse(r->body, nullptr, false);
    return reply;
}

Reply Lanvoyd::get(const std::string& path, const std::string& token) const
{
    return send("GET", path, "", token);
}

Reply Lanvoyd::post(const std::string& path, const nlohmann::json& body,
                    const std::string& token) const
{
    return send("POST", path, body.dump(), token);
}

nlohmann::json Lanvoyd::waitForEnd(long long id, const std::string& token) const
{
    // Gives up after 120 seconds and returns the last body seen, which may still lack endedAt;
    // callers check the state themselves.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        const Reply r = get("/api/v1/jobs/" + std::to_string(id), token);
        if (r.status == 200 && !r.body["endedAt"].is_null())
            return r.body;
        if (std::chrono::steady_clock::now() > give_up)
            return r.body;
        // Polling the API as a client does: there is nothing else to wait on.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

nlohmann::json machineFor(const std::string& name, const Cncsim& cnc,
                          const std::filesystem::path& folder)
{
    // The link is UDP to the sim's address and port with a 500 timeoutMs; name and folder come
    // from the caller.
    return {{"name", name},
            {"model", "QT40 Mill (TFFC)"},
            {"folder", folder.string()},
            {"link",
             {{"kind", "udp"}, {"host", cnc.address()}, {"port", cnc.port()}, {"timeoutMs", 500}}}};
}

} // namespace servicetest
