#pragma once

// The CNC system definitions of "Config/RUZEZ_<n>.cfg": one record per CNC
// model with its protocol, name rules, file groups, CNC places and new-file
// templates, and the lists of editing tools and file types; read once into
// a table that answers the lookups of both programs.

#include "file_warnings.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cncsys {

constexpr int kProtocolModem = 2000; // serial-modem library
constexpr int kProtocolTffc = 2001;  // file-transfer protocol
constexpr int kProtocolPlain = 2002; // plain RS-232 text (ISO/EIA tape)
constexpr int kProtocolFtp = 2003;   // a control with an FTP server (comm/ftp)

// Which program reads the file: Lanvoy keeps 30 characters of a name,
// Sorlet 14 and its DNC path count.
enum class Flavour { Lanvoy, Sorlet };

// Name patterns: "*.EXT" matches by extension without regard to case; "*.*"
// is a catch-all for the lookups that have one; any other item is an exact
// name, also without regard to case.
using Patterns = std::vector<std::string>;

bool patternMatches(const std::string& pattern, std::string_view name);

struct NewFileTemplate {
    std::string menuText;     // at most 19 characters
    std::string defaultName;  // at most 19
    std::string templatePath; // resolved against the program directory
};

struct FileSpecies {
    std::string name; // at most 99 characters
    Patterns patterns;
};

struct CncPathRule {
    int area = 0;         // file-area number under the serial-modem protocol
    std::string pathText; // CNC directory under the file-transfer protocol
    Patterns patterns;
};

struct EditTool {
    std::string program; // resolved against the program directory
    Patterns patterns;
};

struct FileTypeRule {
    int type = 0; // 5 part program; 1 and 3 cannot go to a CNC
    Patterns patterns;
};

// How a plain-text control (Protocol=2002) wants its serial line, from its
// model's keys; each key missing or not understood keeps its default, which
// fits the common controls (ISO, 7 data bits, even parity, 2 stop bits,
// XON/XOFF). The baud rate is the communication settings'.
//   PlainCode=ISO|EIA           the tape code (EIA needs PlainDataBits=8)
//   PlainLineEnd=CRLF|LF|CR     an ISO line's end (EIA ends a block with EOB)
//   PlainLeader=NUL|SPACE       the leader and trailer's character
//   PlainLeaderCount=20         ... and how many (0 to 1000)
//   PlainParity=E|O|N           PlainDataBits=7|8   PlainStopBits=1|2
//   PlainFlow=XONXOFF|RTSCTS|NONE
//   PlainXoffOverrun=64         bytes the control still takes after XOFF or
//                               CTS low: never more are on the way (1 to 65536)
//   PlainXonTimeout=120         seconds the control may hold the line stopped
//                               before a transfer fails (1 to 86400)
//   PlainSilence=5              seconds of silence that end a punch (1 to 3600)
//   PlainReadAhead=256          bytes the control may hold read but not yet run:
//                               a cut drip-feed resumes that far back (0 to 1048576)
struct PlainTextKeys {
    bool eia = false;
    char lineEnd = 'b'; // 'l' LF, 'r' CR, 'b' both (CR LF)
    char leaderChar = '\0';
    int leaderCount = 20;
    char parity = 'e';
    int dataBits = 7;
    int stopBits = 2;
    char flow = 'x'; // 'x' XON/XOFF, 'h' RTS/CTS, 'n' none
    int xoffOverrun = 64;
    int xonTimeoutSeconds = 120;
    int silenceSeconds = 5;
    int readAhead = 256;
};

struct CncSysConfig {
    std::string name;
    int type = -1;
    int protocol = 0;
    int dncPath = 1; // Sorlet only
    int tfNameLen = 12;
    int indexDncTool = -1;
    std::vector<NewFileTemplate> newFiles; // at most 10 each
    std::vector<FileSpecies> species;
    std::vector<CncPathRule> paths;
    std::vector<std::string> forceNames;
    // How the model's part programs are written, for reading them as motion:
    // Machine=Lathe (else a mill), DiameterX (1: X words are diameters; a
    // lathe's default), NoDecimalPoint (1: a number without a point counts
    // least increments of 0.001 mm), RapidRate (mm/min, default 10000),
    // ToolChangeStopsSpindle (1: M06 leaves the spindle stopped).
    bool lathe = false;
    bool diameterX = false;
    bool decimalPointless = false;
    int rapidRate = 10000;
    bool toolChangeStopsSpindle = false;
    // The moves around a restart's restored state: RestartRetract and
    // RestartApproach, lines separated by "|" ({X} {Y} {Z} {F} stand for
    // the start position and feed); empty: the machine family's own.
    std::string restartRetract;
    std::string restartApproach;
    // A control of protocol 2003: its FTP server (FtpAddress, FtpPort,
    // FtpUser, FtpFolder). The password is not here: it is kept with the
    // settings (ftp_passwords.h).
    std::string ftpAddress;
    int ftpPort = 21;
    std::string ftpUser;
    std::string ftpFolder;
    PlainTextKeys plain; // Protocol=2002
};

class CncSysConfigTable {
public:
    enum Parts { kSystems = 1, kTools = 2, kFileTypes = 4, kAll = 0xFFFF };

    // The most numbered entries a count key is followed to, whatever the
    // count says: a larger count is a damaged file, named once in
    // warnings(), and the entries after the maximum are not looked for
    // (two thousand million lookups would take the program hours). A model
    // keeps at most 10 new files, paths and species; the room above that is
    // for entries that are missing or damaged on the way.
    static constexpr std::size_t kMostModels = 1000;      // [MAIN] Supports
    static constexpr std::size_t kMostMainEntries = 1000; // [MAIN] Tools, FileTypes
    static constexpr std::size_t kMostModelEntries = 100; // NewFileCount, PathCount, SpeciesCount

    explicit CncSysConfigTable(Flavour flavour = Flavour::Lanvoy) : m_flavour(flavour) {}

    // Reads the parts selected; a missing file gives an empty table (Sorlet
    // then gets its two built-in models). `programDir` resolves tool and
    // template paths (default: the program's own directory).
    void Load(const std::string& path, int parts, const std::string& programDir = {});

    const std::string& path() const { return m_path; }
    // What the last Load found wrong: counts beyond their maximum, numbers
    // outside their field's range (each keeps its default).
    const std::vector<FileWarning>& warnings() const { return m_warnings; }
    // How many numbered entries (CNCSYS<n>, Path<n>, Tool<n>, ...) the last
    // Load looked for.
    std::size_t entriesTried() const { return m_entriesTried; }
    const std::vector<CncSysConfig>& systems() const { return m_systems; }
    const std::vector<EditTool>& tools() const { return m_tools; }
    const std::vector<FileTypeRule>& fileTypes() const { return m_fileTypes; }

    int IndexOfType(int type) const;
    bool CopyOfType(int type, CncSysConfig& out) const;
    // The tool for a local file, or null.
    const EditTool* FindEditTool(std::string_view fileName) const;
    int FindFileType(std::string_view fileName) const;
    static int FindSpecies(std::string_view fileName, const CncSysConfig& def);
    static bool PathAccepts(std::string_view fileName, const CncPathRule& rule);
    static int FindPathArea(std::string_view fileName, const CncSysConfig& def);
    static std::string FindPathDir(std::string_view fileName, const CncSysConfig& def);
    static std::string NewFileFilter(const NewFileTemplate& tmpl);

private:
    Flavour m_flavour;
    std::string m_path;
    std::vector<CncSysConfig> m_systems;
    std::vector<EditTool> m_tools;
    std::vector<FileTypeRule> m_fileTypes;
    std::vector<FileWarning> m_warnings;
    std::size_t m_entriesTried = 0;
};

// "Config/RUZEZ_<lang>.cfg" beside the program directory's parent, as the
// programs find it ("../Config/RUZEZ_%d.cfg" from the program directory).
std::string definitionFilePath(const std::string& programDir, int lang);

} // namespace cncsys
