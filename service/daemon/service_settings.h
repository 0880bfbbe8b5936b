#pragma once

// lanvoyd's settings: the file (/etc/lanvoyd/lanvoyd.conf by default,
// section [lanvoyd]) and the command line over it.

#include <optional>
#include <string>

namespace service {

struct ServiceSettings {
    std::string listen = "127.0.0.1";
    int port = 8470;
    std::string dataDir = "/var/lib/lanvoyd"; // the store, the journal, versions, DNC run records
    std::string definitions;                  // the CNC definitions ("": lanvoy-cli's own)
    std::string cliPath;                      // "": lanvoy-cli beside lanvoyd
    std::string webDir;                       // "": the shop page beside lanvoyd, when installed
    int probeSeconds = 60;

    std::string storePath() const { return dataDir + "/lanvoyd.sqlite"; }
    std::string journalPath() const { return dataDir + "/transfers.tsv"; }
};

struct CommandLine {
    ServiceSettings settings;
    bool foreground = false;
    std::string addTokenRole; // --add-token ROLE [LABEL]
    std::string addTokenLabel;
    bool help = false;
    bool version = false;
};

// The settings of the file and the arguments; nothing, with the reason in
// `error`, when either is wrong.
std::optional<CommandLine> parseCommandLine(int argc, char** argv, std::string& error);

extern const char* const kServiceUsage;

} // namespace service
