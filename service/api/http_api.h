#pragma once

// The service's HTTP/JSON API (see service/API.md) and its live events.

#include "api/event_hub.h"
#include "worker/shop.h"

#include <memory>
#include <string>
#include <vector>

namespace service {

struct ApiSettings {
    std::vector<std::string> models; // the CNC models a machine may have (empty: any)
    std::string journal;             // the transfer journal the jobs write
    std::string definitions;         // the CNC definitions the runs read ("": lanvoy-cli's own)
    std::string cliPath;             // lanvoy-cli, for the plans of DNC runs
    std::string webDir;              // the shop page's files ("": no page)
    std::size_t maxBody = 64 * 1024;
    int threads = 64;                // requests served at once, event streams included
};

class HttpApi {
public:
    HttpApi(Shop& shop, EventHub& events, ApiSettings settings);
    ~HttpApi();
    HttpApi(const HttpApi&) = delete;
    HttpApi& operator=(const HttpApi&) = delete;

    // Takes the address (port 0: any free one); false with the reason when
    // it cannot.
    bool bind(const std::string& address, int port, std::string& error);
    int port() const { return m_port; }
    // Serves until stop(); on the calling thread.
    void serve();
    // Waits until serve() answers requests (a stop before that would be
    // lost); false when it did not within `timeoutMs`.
    bool waitUntilServing(int timeoutMs);
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
    int m_port = 0;
};

} // namespace service
