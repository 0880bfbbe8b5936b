// lanvoy-cli's answers to paths that cannot be used and links that do not
// open: each names the path or the address and the reason, and none ends in
// an exception. Against a simulated CNC in the test's own process.

#include "cli_run.h"

#include "sim_thread.h"

#include "platform/serial_port.h"
#include "platform/socket.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using namespace cli_test;
using cncsim::Transport;

namespace {

// A command line and what it must say. In the arguments and the expected
// text, {link} stands for the simulated CNC's link, {dir} for the test's
// local folder, {closed} for a TCP address nobody listens on, {noFiles}
// for a folder that takes no new files, {sep} for the separator the program
// joins folders with, {port1000} for the device of serial port 1000 and
// {noSuchPort} for the system's words on opening it (left out on Windows,
// whose words differ from Wine's).
struct PathCase {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string said; // a part of standard error
    bool needsUnprivileged = false; // the case rests on file permissions
    bool posixOnly = false;         // ... or on a file only a POSIX system has
};

void PrintTo(const PathCase& c, std::ostream* os)
{
    *os << c.name;
}

const PathCase kCases[] = {
    {"DncOfAFolder", {"{link}", "dnc", "{dir}/FOLDER"}, 1, "{dir}/FOLDER: a folder, not a file"},
    {"DncOfAMissingFile", {"{link}", "dnc", "{dir}/NONE.NC"}, 1, "{dir}/NONE.NC: no such file"},
    {"DncInAMissingFolder", {"{link}", "dnc", "{dir}/none/P.NC"}, 1, "no such folder {dir}/none"},
    {"ModemDncOfAFolder", {"--serial", "1000", "--modem", "dnc", "{dir}/FOLDER"}, 1,
     "{dir}/FOLDER: a folder, not a file"},
    {"DncOfAnUnreadableFile", {"{link}", "dnc", "{dir}/LOCKED.NC"}, 1,
     "{dir}/LOCKED.NC: cannot be read: Permission denied", true},
    {"DncOfAFileThatFailsToRead", {"{link}", "dnc", "/proc/self/mem"}, 1,
     "/proc/self/mem: cannot be read: Input/output error", false, true},
    {"PutOfAFolder", {"{link}", "put", "{dir}/FOLDER"}, 1, "{dir}/FOLDER: a folder, not a file"},
    {"PutOfAMissingFile", {"{link}", "put", "{dir}/NONE.NC"}, 1, "{dir}/NONE.NC: no such file"},
    {"PutOfAnUnreadableFile", {"{link}", "put", "{dir}/LOCKED.NC"}, 1,
     "{dir}/LOCKED.NC: cannot be read: Permission denied", true},
    {"PutOfAFileThatFailsToRead", {"{link}", "put", "/proc/self/mem"}, 1,
     "/proc/self/mem: cannot be read: Input/output error", false, true},
    {"GetIntoAFolderThatTakesNoFiles", {"{link}", "--to", "{noFiles}", "get", "A.NC"}, 1,
     "A.NC: cannot create files in {noFiles}: ", false, true},
    {"GetIntoAFile", {"{link}", "--to", "{dir}/PROG.NC", "get", "A.NC"}, 1,
     "A.NC: the folder {dir}/PROG.NC: a file, not a folder"},
    {"GetOverAFolder", {"{link}", "--to", "{dir}/over", "get", "A.NC"}, 1,
     "A.NC: {dir}/over{sep}A.NC is a folder"},
    {"SendProjectThatIsAFolder", {"{link}", "send-project", "{dir}/FOLDER"}, 1,
     "the project file {dir}{sep}FOLDER: a folder, not a file"},
    {"DefinitionsThatFailToRead",
     {"--definitions", "/proc/self/mem", "--cnc-model", "X", "new-project", "{dir}/N.ncp"}, 1,
     "cannot read the CNC definitions /proc/self/mem: cannot be read: Input/output error", false,
     true},
    {"RmOfAMissingFile", {"{link}", "rm", "NONE.NC"}, 1, "NONE.NC: no such file on the CNC"},
    {"RmOfAFolderWithFiles", {"{link}", "rm", "FULL"}, 1, "FULL: a folder, not a file"},
    {"LsOfAMissingFolder", {"{link}", "ls", "NONE"}, 1, "listing NONE: no such folder on the CNC"},
    {"LsOfAFile", {"{link}", "ls", "A.NC"}, 1, "listing A.NC: a file, not a folder"},
    {"SerialPortByNumber", {"--serial", "1000", "info"}, 1,
     "cannot open serial port 1000 ({port1000}) at 115200 baud: {noSuchPort}"},
    {"ModemSerialPortByNumber", {"--serial", "1000", "--modem", "ls"}, 1,
     "cannot open serial port 1000 ({port1000}) at 115200 baud: {noSuchPort}"},
    {"SerialDeviceThatIsNoLine", {"--serial", "/dev/null", "info"}, 1,
     "cannot open serial port /dev/null at 115200 baud: not a serial line"},
    {"SerialPortBeyondTheLast", {"--serial", "99999999999", "info"}, 1,
     "cannot open serial port 99999999999 at 115200 baud: no such port"},
    {"TcpConnectionRefused", {"--tcp", "{closed}", "info"}, 1,
     "cannot connect to the CNC at {closed} over TCP: Connection refused"},
};

bool privileged()
{
#if defined(_WIN32)
    return false; // Windows has no user whom file permissions never stop
#else
    return ::geteuid() == 0;
#endif
}

// Windows keeps only a read-only flag of a file's permissions, has no
// /proc or /sys, and words its errors its own way.
constexpr bool kOnWindows =
#if defined(_WIN32)
    true;
#else
    false;
#endif

// A simulated CNC with a file and a folder of files; a local folder with a
// program, one nobody may read, a folder, a folder where a file would
// arrive, and a folder that takes no files.
class CliPaths : public testing::Test {
protected:
    CliPaths() : m_dir("cli-paths"), m_store("cli-paths-cnc")
    {
        cncsim::CncConfig config;
        config.root = m_store.path();
        cncsim::writeFile(m_store.path() / "A.NC", std::string("G01 X1\r\n"));
        cncsim::writeFile(m_store.path() / "FULL" / "O1.NC", std::string("G01\r\n"));
        m_sim = std::make_unique<cncsim::SimThread>(Transport::Udp, config);

        const fs::path dir = m_dir.path();
        cncsim::writeFile(dir / "PROG.NC", std::string("G01 X1\r\n"));
        cncsim::writeFile(dir / "LOCKED.NC", std::string("G01 X1\r\n"));
        fs::permissions(dir / "LOCKED.NC", fs::perms::none);
        fs::create_directories(dir / "FOLDER");
        fs::create_directories(dir / "over" / "A.NC");
        fs::create_directories(dir / "no-files");
        fs::permissions(dir / "no-files", fs::perms::owner_read | fs::perms::owner_exec);
    }
    ~CliPaths() override
    {
        fs::permissions(m_dir.path() / "no-files", fs::perms::owner_all);
    }

    // A folder that takes no new files: for a privileged user one of the
    // system's (the permissions of an ordinary folder do not hold it back).
    std::string noFilesFolder() const
    {
        return privileged() ? "/sys" : (m_dir.path() / "no-files").string();
    }

    std::string substituted(std::string text) const
    {
        const std::pair<std::string, std::string> names[] = {
            {"{dir}", m_dir.path().string()},
            {"{noFiles}", noFilesFolder()},
            {"{closed}", "127.0.0.1:" + std::to_string(m_closedPort)},
            {"{sep}", std::string(1, static_cast<char>(fs::path::preferred_separator))},
            {"{port1000}", platform::serialPortPath(1000)},
            {"{noSuchPort}", kOnWindows ? "" : "No such file or directory"},
        };
        for (const auto& [from, to] : names) {
            for (auto at = text.find(from); at != std::string::npos; at = text.find(from))
                text.replace(at, from.size(), to);
        }
        if (kOnWindows) // where lanvoy-cli shows a path with backslashes only
            std::replace(text.begin(), text.end(), '/', '\\');
        return text;
    }

    std::vector<std::string> arguments(const std::vector<std::string>& given) const
    {
        std::vector<std::string> args = {"--no-journal", "--timeout", "500"};
        for (const std::string& a : given) {
            if (a == "{link}")
                args = args + std::vector<std::string>{
                                  "--udp", "127.0.0.1:" + std::to_string(m_sim->port())};
            else
                args.push_back(substituted(a));
        }
        return args;
    }

    cncsim::TempDir m_dir;
    cncsim::TempDir m_store;
    std::unique_ptr<cncsim::SimThread> m_sim;
    // A TCP port that was free a moment ago: its listener is gone again.
    std::uint16_t m_closedPort =
        platform::TcpListener::listen({{127, 0, 0, 1}, 0})->localPort();
};

class CliLocalPaths : public CliPaths, public testing::WithParamInterface<PathCase> {};

} // namespace

TEST_P(CliLocalPaths, TheMessageNamesThePathAndTheReason)
{
    const PathCase& c = GetParam();
    if (c.needsUnprivileged && privileged())
        GTEST_SKIP() << "file permissions do not hold a privileged user back";
    if ((c.needsUnprivileged || c.posixOnly) && kOnWindows)
        GTEST_SKIP() << "rests on a file or a permission only a POSIX system has";
    const CliRun r = runCli(arguments(c.args));
    EXPECT_EQ(r.status, c.status) << r.out << r.err;
    EXPECT_NE(r.err.find(substituted(c.said)), std::string::npos) << r.err;
}

INSTANTIATE_TEST_SUITE_P(Cases, CliLocalPaths, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<PathCase>& row) {
                             return std::string(row.param.name);
                         });

TEST_F(CliPaths, GetMakesAMissingFolder)
{
    const fs::path to = m_dir.path() / "new" / "sub";
    const CliRun r = runCli(arguments({"{link}", "--to", to.string(), "get", "A.NC"}));
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(cncsim::readText(to / "A.NC"), "G01 X1\r\n");
}
