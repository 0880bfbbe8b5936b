// lanvoyd: the shop service. One worker per machine runs its queue; the API
// answers on its own threads; this thread tells systemd how the service is.

#include "api/event_hub.h"
#include "api/http_api.h"
#include "api/tokens.h"
#include "daemon/service_settings.h"
#include "worker/shop.h"

#include "cnc_sys_config.h"

#include "platform/event.h"
#include "platform/file_lock.h"
#include "platform/signals.h"

#include <systemd/sd-daemon.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <map>
#include <thread>

namespace {

// Returns the process exit code: 2 for an unknown role, 0 once the token is stored.
int addToken(service::Store& store, const std::string& roleText, std::string label)
{
    const auto role = service::roleFromName(roleText);
    if (!role) {
        std::fprintf(stderr, "lanvoyd: a token's role is viewer, operator or admin\n");
        return 2;
    }
    if (label.empty())
        label = roleText;
    const std::string token = service::newToken();
    store.addToken(service::tokenHash(token), *role, label,
                   static_cast<std::int64_t>(std::time(nullptr)));
    // Shown once: only its hash is kept.
    std::printf("%s\n", token.c_str());
    return 0;
}

// Each CNC model of the definitions with its protocol.
std::map<std::string, int> modelsOf(const std::string& definitions)
{
    // An empty definitions path gives an empty map. The API's model list is then empty too, and
    // any model name is accepted.
    std::map<std::string, int> models;
    if (definitions.empty())
        return models;
    cncsys::CncSysConfigTable table;
    table.Load(definitions, 1);
    for (const auto& system : table.systems())
        models.emplace(system.name, system.protocol);
    return models;
}

} // namespace

int main(int argc, char** argv)
{
    std::string error;
    const auto command = service::parseCommandLine(argc, argv, error);
    if (!command) {
        std::fprintf(stderr, "lanvoyd: %s\nTry 'lanvoyd --help'.\n", error.c_str());
        return 2;
    }
    if (command->help) {
        std::fputs(service::kServiceUsage, stdout);
        return 0;
    }
    if (command->version) {
        std::printf("lanvoyd %s\n", SUITE_VERSION);
        return 0;
    }
    const service::ServiceSettings& s = command->settings;
    // systemd sets NOTIFY_SOCKET for services it supervises. Adding a token runs without either
    // systemd or --foreground.
    const bool underSystemd = std::getenv("NOTIFY_SOCKET") != nullptr;
    if (command->addTokenRole.empty() && !command->foreground && !underSystemd) {
        std::fprintf(stderr, "lanvoyd: run it in a shell with --foreground, or as the service: "
                             "systemctl start lanvoyd\n");
        return 2;
    }

    // Before any thread starts, so that every thread leaves the signals to it.
    static platform::Event stop;
    platform::watchStopSignals(stop);

    std::error_code made;
    std::filesystem::create_directories(s.dataDir, made);
    std::unique_ptr<service::Store> store;
    try {
        store = service::openSqliteStore(s.storePath());
    } catch (const service::StoreError& e) {
        std::fprintf(stderr, "lanvoyd: %s\n", e.what());
        return 1;
    }
    if (!command->addTokenRole.empty())
        return addToken(*store, command->addTokenRole, command->addTokenLabel);
    // One service for one data folder: a second would take the first one's
    // running jobs for interrupted and drive the same lines.
    int lockError = 0;
    const auto only = platform::FileLock::tryAcquire(s.dataDir + "/lanvoyd.lock",
                                                     platform::FileLock::Mode::Exclusive,
                                                     lockError);
    if (!only) {
        std::fprintf(stderr, "lanvoyd: another lanvoyd is using %s; stop it first, or give "
                             "this one another folder with --data\n",
                     s.dataDir.c_str());
        return 1;
    }

    service::EventHub events;
    service::ShopSettings shopSettings;
    shopSettings.cliPath = s.cliPath;
    shopSettings.places.journal = s.journalPath();
    shopSettings.places.definitions = s.definitions;
    shopSettings.probeSeconds = s.probeSeconds;
    // The map's keys come out sorted, so apiSettings.models is in name order.
    shopSettings.protocols = modelsOf(s.definitions);
    service::Shop shop(*store, events, shopSettings);

    service::ApiSettings apiSettings;
    for (const auto& [model, protocol] : shopSettings.protocols)
        apiSettings.models.push_back(model);
    apiSettings.journal = s.journalPath();
    apiSettings.definitions = s.definitions;
    apiSettings.cliPath = s.cliPath;
    apiSettings.webDir = s.webDir;
    service::HttpApi api(shop, events, apiSettings);
    // The port is bound before shop.start, so an address or port that cannot be taken ends the
    // program before any machine's worker runs.
    if (!api.bind(s.listen, s.port, error)) {
        std::fprintf(stderr, "lanvoyd: %s\n", error.c_str());
        return 1;
    }
    try {
        shop.start();
    } catch (const service::StoreError& e) {
        std::fprintf(stderr, "lanvoyd: %s\n", e.what());
        return 1;
    }
    std::thread server([&api] { api.serve(); });
    // The wait is given as 10000 ms.
    if (!api.waitUntilServing(10000)) {
        std::fprintf(stderr, "lanvoyd: the API did not start answering\n");
        std::_Exit(1); // its thread may still start: nothing here may be undone safely

    }
    std::fprintf(stderr, "lanvoyd: answering on http://%s:%d/ (data in %s)\n", s.listen.c_str(),
                 api.port(), s.dataDir.c_str());
    std::fflush(stderr);
    // READY is sent only after the API answers, so systemd does not take the service as started
    // before then.
    sd_notifyf(0, "READY=1\nSTATUS=answering on %s:%d", s.listen.c_str(), api.port());

    // The watchdog is fed only while the store still answers.
    std::uint64_t watchdogUs = 0;
    const bool watchdog = sd_watchdog_enabled(0, &watchdogUs) > 0;
    // Half the watchdog interval in ms: 30000000 µs gives 15000 ms. Without a watchdog the wait is
    // -1.
    const int waitMs = watchdog ? static_cast<int>(watchdogUs / 2000) : -1;
    while (!stop.wait(waitMs)) {
        try {
            // This is a cheap query to the store. When it throws, WATCHDOG is not sent for that
            // round.
            store->schemaVersion();
            sd_notify(0, "WATCHDOG=1");
        } catch (const service::StoreError& e) {
            std::fprintf(stderr, "lanvoyd: the store does not answer: %s\n", e.what());
        }
    }
    sd_notify(0, "STOPPING=1");
    std::fprintf(stderr, "lanvoyd: stopping; running jobs are interrupted, queued ones kept\n");
    // The API is stopped and its thread joined before the shop stops, so no request reaches a
    // stopped shop.
    api.stop();
    server.join();
    shop.stop();
    return 0;
}
