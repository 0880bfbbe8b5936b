/*
 * Builds lanvoyd's CommandLine in layers: the struct defaults, then the [lanvoyd] section of the
 * settings file, then the arguments, and finally paths still empty are derived from the program's
 * location and the installed definitions. The arguments are scanned twice: first only for
 * --config, so the file can be read before the arguments override it, then for everything else. On
 * a wrong argument it returns nullopt with the reason in `error`; it does not throw.
 */
#include "daemon/service_settings.h"

#include "cnc_sys_config.h"
#include "paths.h"
#include "profile.h"
#include "settings_location.h"

#include "platform/file_info.h"
#include "platform/host.h"

#include <charconv>
#include <string_view>
#include <vector>

namespace service {

const char* const kServiceUsage = R"(usage: lanvoyd [--foreground] [--config FILE] [--listen ADDRESS] [--port N]
               [--data DIR] [--definitions FILE] [--probe SECONDS]
       lanvoyd [--config FILE] [--data DIR] --add-token viewer|operator|admin [LABEL]

Keeps a link to every machine of the shop, runs each machine's queue of jobs
(send, receive, list, delete, verify, DNC runs) and answers the HTTP/JSON API
that lanvoy-cli --service and the shop page use.

  --foreground          run in this shell, logging to standard error, until
                        Ctrl+C (as a service, systemd starts it)
  --config FILE         the settings file (default /etc/lanvoyd/lanvoyd.conf,
                        section [lanvoyd]: Listen, Port, DataDir, Definitions,
                        CliPath, WebDir, ProbeSeconds)
  --listen ADDRESS      the address to answer on (default 127.0.0.1; another
                        one lets other computers in: give tokens with care)
  --port N              the port (default 8470)
  --data DIR            the store, the transfer journal, the kept versions and
                        the DNC run records (default /var/lib/lanvoyd)
  --definitions FILE    the CNC definitions the machines' models come from
                        (default: the installed ones, in the language of
                        RUZEZ.ini, else English)
  --probe SECONDS       how often an idle machine's link is looked at
                        (default 60; 0: never)
  --add-token ROLE      print a new access token with this role once, and
                        keep its hash; run it as the service's user
  -h, --help            this text
  --version             the program's name and version
)";

namespace {

std::optional<int> toNumber(std::string_view text, int low, int high)
{
    // The whole text must convert: "80x", " 80" and "+80" are refused, and so are values outside
    // low..high.
    int n = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
    if (ec != std::errc() || end != text.data() + text.size() || n < low || n > high)
        return std::nullopt;
    return n;
}

std::string folderOf(const std::string& path)
{
    const auto slash = path.rfind('/');
    // "/usr/bin/lanvoyd" gives "/usr/bin", and a name with no slash gives ".".
    return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

} // namespace

std::optional<CommandLine> parseCommandLine(int argc, char** argv, std::string& error)
{
    CommandLine c;
    std::string config = "/etc/lanvoyd/lanvoyd.conf";
    bool configGiven = false;
    std::vector<std::string> args(argv + 1, argv + argc);
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i] == "--config" && i + 1 < args.size()) {
            config = args[i + 1];
            configGiven = true;
        }
    // Only a file named with --config has to exist. The default path is read without this check.
    if (configGiven && !platform::fileInfo(config)) {
        error = "there is no settings file " + config;
        return std::nullopt;
    }
    ServiceSettings& s = c.settings;
    const auto doc = cncsys::ProfileDocument::load(config);
    s.listen = doc.string("lanvoyd", "Listen", s.listen);
    s.port = static_cast<int>(doc.integer("lanvoyd", "Port", s.port, 1, 65535));
    s.dataDir = doc.string("lanvoyd", "DataDir", s.dataDir);
    s.definitions = doc.string("lanvoyd", "Definitions", s.definitions);
    s.cliPath = doc.string("lanvoyd", "CliPath", s.cliPath);
    s.webDir = doc.string("lanvoyd", "WebDir", s.webDir);
    s.probeSeconds = static_cast<int>(doc.integer("lanvoyd", "ProbeSeconds", s.probeSeconds, 0,
                                                  86400));

    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Each call consumes the next argument, whatever it looks like: "--listen --port" sets
        // listen to "--port".
        auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= args.size()) {
                error = a + " needs a value";
                return std::nullopt;
            }
            return args[++i];
        };
        if (a == "-h" || a == "--help") {
            c.help = true;
        } else if (a == "--version") {
            c.version = true;
        } else if (a == "--foreground") {
            c.foreground = true;
        } else if (a == "--config") {
            // The file was already read, so this only steps over the value.
            ++i;
        } else if (a == "--listen" || a == "--data" || a == "--definitions") {
            const auto v = value();
            if (!v)
                return std::nullopt;
            (a == "--listen" ? s.listen : a == "--data" ? s.dataDir : s.definitions) = *v;
        } else if (a == "--port" || a == "--probe") {
            const auto v = value();
            if (!v)
                return std::nullopt;
            // Here --port admits 0, while the file's Port is held to 1..65535.
            const auto n = a == "--port" ? toNumber(*v, 0, 65535) : toNumber(*v, 0, 86400);
            if (!n) {
                error = a + " takes a number (" + (a == "--port" ? "0 to 65535" : "seconds") + ")";
                return std::nullopt;
            }
            (a == "--port" ? s.port : s.probeSeconds) = *n;
        } else if (a == "--add-token") {
            const auto v = value();
            if (!v)
                return std::nullopt;
            c.addTokenRole = *v;
            // The label is optional and is taken only when the next argument does not start with
            // "--": "--add-token admin --foreground" adds a token with no label.
            if (i + 1 < args.size() && args[i + 1].rfind("--", 0) != 0)
                c.addTokenLabel = args[++i];
        } else {
            error = "unknown argument " + a;
            return std::nullopt;
        }
    }
    const std::string programDir = folderOf(platform::executablePath());
    // The definitions lanvoy-cli would read, named to it all the same, so
    // that the models the service takes are the ones its runs find.
    if (s.definitions.empty()) {
        const std::string ini = cncsys::settingsLocation(cncsys::ProgramDirectory()).iniPath;
        // Reads Lang in the [Language] section of the suite's ini (default 1) to choose which
        // definitions file to use.
        const long lang = cncsys::getProfileInt("Language", "Lang", 1, ini);
        s.definitions = cncsys::definitionFilePath(cncsys::ProgramDirectory(), static_cast<int>(lang));
    }
    if (s.cliPath.empty())
        s.cliPath = programDir + "/lanvoy-cli";
    if (s.webDir.empty()) {
        const std::string installed = programDir + "/../share/lanvoyd/web";
        // The web folder is set only when an index.html is found there; otherwise it stays empty.
        if (platform::fileInfo(installed + "/index.html"))
            s.webDir = installed;
    }
    return c;
}

} // namespace service
