#pragma once

// lanvoyd and simulated CNCs as processes of their own, for tests of the
// service as a shop runs it.

#include "platform/process.h"

#include <httplib.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace servicetest {

// A cncsim process answering UDP on `address` (127.0.0.x) with its files
// in `root`; `extra` are its fault options.
class Cncsim {
public:
    Cncsim(const std::string& address, const std::filesystem::path& root,
           const std::vector<std::string>& extra = {});
    // One on a pseudo-terminal (--serial and `extra`): its path is address().
    static std::unique_ptr<Cncsim> serial(const std::filesystem::path& root,
                                          const std::vector<std::string>& extra);
    int port() const { return m_port; }
    const std::string& address() const { return m_address; }

private:
    Cncsim() = default;
    std::unique_ptr<platform::ChildProcess> m_process;
    std::string m_address;
    int m_port = 0;
};

struct Reply {
    int status = 0; // 0: no answer
    nlohmann::json body;
};

// lanvoyd in the foreground on a free port of 127.0.0.1, its data in `data`.
class Lanvoyd {
public:
    explicit Lanvoyd(const std::filesystem::path& data, std::vector<std::string> extra = {});
    ~Lanvoyd();

    int port() const { return m_port; }
    // A new token of the role, as an administrator makes it.
    static std::string addToken(const std::filesystem::path& data, const std::string& role);

    Reply get(const std::string& path, const std::string& token) const;
    Reply post(const std::string& path, const nlohmann::json& body, const std::string& token) const;
    Reply send(const std::string& method, const std::string& path, const std::string& body,
               const std::string& token) const;
    // Waits (polling) until the job has ended; its last state.
    nlohmann::json waitForEnd(long long id, const std::string& token) const;

    // Ends it as SIGTERM does, or at once as a crash does.
    void stop() { m_process->stop(); }
    void kill() { m_process->kill(); }

private:
    std::unique_ptr<platform::ChildProcess> m_process;
    int m_port = 0;
};

// A machine's JSON for a cncsim.
nlohmann::json machineFor(const std::string& name, const Cncsim& cnc,
                          const std::filesystem::path& folder);

} // namespace servicetest
