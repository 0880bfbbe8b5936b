#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace cli {

enum class LinkKind { None, Udp, Tcp, Serial, Ftp };
enum class Overwrite { Ask, Always, Never };

struct Options {
    LinkKind link = LinkKind::None;
    std::array<std::uint8_t, 4> address{};
    std::string host;            // --udp, --tcp: a host name, resolved into address before use
    std::uint16_t port = 0;
    std::uint16_t localPort = 0; // 0: any free port
    std::string serial;          // a port number or a device path
    std::string ftpUser;         // --ftp: the control's FTP user
    std::string ftpFolder;       // --ftp: the control's folder (default: the login folder)
    int baud = 115200;
    std::uint8_t node = 100;
    std::uint8_t localNode = 254;
    int timeoutMs = 3000;
    bool timeoutGiven = false; // dnc: --timeout also sets the acknowledgement time-out
    int blockSize = 1024;
    int retries = 3;
    std::size_t maxEntries = 100000; // ls: the most entries a listing may have
    bool json = false;
    bool progressJson = false; // progress on stderr as JSON lines, for a program that reads it
    bool verify = false; // put, get: check what the transfer left behind
    Overwrite overwrite = Overwrite::Ask;
    std::string to;     // put: CNC folder; get: local folder
    std::string filter; // discover
    bool modem = false; // serial-modem protocol (protocol 2000 CNCs)
    bool plain = false; // plain RS-232 text (protocol 2002 CNCs)
    int area = 1;       // modem: the file area
    int channel = 1;    // dnc
    long fromLine = 1;  // dnc, counted from 1
    bool restore = false;          // dnc: a restart preamble before the start line
    bool dryRun = false;           // dnc: print the plan, send nothing
    std::string resume;            // dnc: the run ("last" or its name) to resume
    bool despiteWarnings = false;  // dnc: send a restart the model calls unsafe
    bool localDiff = false;        // diff: two local files
    int showVersion = 0;           // versions: print this version's bytes
    std::string project;     // receive: the project the files join
    std::string into;        // receive: where they go (default: the project's folder)
    std::string definitions; // the CNC definitions (default: the program's)
    std::string cncModel;    // put, get: the CNC model the journal names; new-project: its model;
                             // inspect: the model whose dialect reads the program
    long rapidRateMmPerMin = 0; // inspect: the rapid rate for the time (0: the dialect's)
    std::string label;       // new-project: the project's label
    std::string journal;     // the transfer journal (default: the user's)
    bool noJournal = false;
    // --service: the command goes to lanvoyd at this URL instead of over a link.
    std::string service;
    std::string tokenFile; // the token's file (default: LANVOYD_TOKEN, else the user's)
    std::string machine;   // the service's machine the job is for
    std::string folder;    // service machine add|change: its program folder
    std::string command;
    std::vector<std::string> args;
};

struct UsageError {
    std::string message;
};

struct HelpWanted {};

struct VersionWanted {};

std::variant<Options, UsageError, HelpWanted, VersionWanted> parseOptions(int argc, char** argv);

extern const char* const kUsage;
// "lanvoy-cli <version>", what --version prints.
extern const char* const kVersionLine;

} // namespace cli
