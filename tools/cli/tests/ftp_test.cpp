// lanvoy-cli with a control that has an FTP server: a real one (Debian's
// pyftpdlib) on loopback, with a user and a password kept with the settings.

#include "cli_run.h"

#include "ftp_passwords.h"
#include "ftp_test_server.h"
#include "sim_thread.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using namespace cli_test;

namespace {

// The test account; the password must appear in no output and no journal line.
constexpr const char* kUser = "cnc";
constexpr const char* kPassword = "Mill-3-pw!";

// The control folder is what the FTP test server serves, with a prog folder that cli() names as
// the remote folder. Passwords are kept in the ini file. The server starts in the constructor, and
// each test asserts started() before using it.
struct Fixture {
    Fixture()
        : dir("cli-ftp"), control(dir.path() / "control"), local(dir.path() / "local"),
          ini((dir.path() / "RUZEZ.ini").string()), journal((dir.path() / "journal.txt").string())
    {
        fs::create_directories(control / "prog");
        fs::create_directories(local);
        server = std::make_unique<testing_support::FtpTestServer>(control, kUser, kPassword);
    }
    std::vector<std::string> cli(std::vector<std::string> args) const
    {
        // The given arguments follow the FTP address, the user, the remote folder and the journal.
        // No password is passed, so the CLI must find the kept one.
        return std::vector<std::string>{"--ftp", "127.0.0.1:" + std::to_string(server->port()),
                                        "--user", kUser, "--ftp-folder", "prog", "--journal",
                                        journal} +
               args;
    }
    bool keepPassword(const std::string& password) const
    {
        std::string why;
        // The password is kept under an account key built from user, host and port, the key the
        // CLI looks up for this server. The reason for a failure is dropped, and only the returned
        // flag matters.
        return cncsys::storeFtpPassword(
            ini, cncsys::ftpAccount(kUser, "127.0.0.1", server->port()), password, why);
    }

    cncsim::TempDir dir;
    fs::path control;
    fs::path local;
    std::string ini;
    std::string journal;
    std::unique_ptr<testing_support::FtpTestServer> server;
};

TEST(CliFtp, PutLsGetRmWithTheKeptPassword)
{
    Fixture f;
    ASSERT_TRUE(f.server->started()) << f.server->problem();
    // The settings are read from the fixture's ini. The override variable is unset, so only the
    // kept password can log in.
    const ScopedEnv settings("RUZEZ_INI", f.ini.c_str());
    const ScopedEnv noOverride("LANVOY_FTP_PASSWORD", nullptr);
    ASSERT_TRUE(f.keepPassword(kPassword));

    // Random binary content checks that a put and a get carry the bytes unchanged.
    const auto a = cncsim::randomBytes(30000, 5);
    cncsim::writeFile(f.local / "O0001.NC", a);
    cncsim::writeFile(f.local / "O0002.NC", std::string("G01 X1\r\nM30\r\n"));
    std::string said;

    CliRun r = runCli(f.cli({"put", (f.local / "O0001.NC").string(),
                             (f.local / "O0002.NC").string()}));
    // Every output is gathered so the password can be searched for across all of them at the end.
    said += r.out + r.err;
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(cncsim::readFile(f.control / "prog" / "O0001.NC"), a);

    r = runCli(f.cli({"ls"}));
    said += r.out + r.err;
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "O0001.NC\nO0002.NC\n");

    // A receive over a local file keeps the file's bytes as a version first.
    const fs::path back = f.dir.path() / "back";
    cncsim::writeFile(back / "O0002.NC", std::string("OLD\r\n"));
    // One of the three names does not exist on the control. The command exits 1, but the two
    // others still arrive.
    r = runCli(f.cli({"--to", back.string(), "get", "O0001.NC", "O0002.NC", "NONE.NC"}));
    said += r.out + r.err;
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_EQ(cncsim::readFile(back / "O0001.NC"), a);
    // O0002.NC is overwritten with the control's copy. Its old bytes are expected back as version
    // 1 of that file in the journal.
    EXPECT_EQ(cncsim::readText(back / "O0002.NC"), "G01 X1\r\nM30\r\n");
    EXPECT_FALSE(fs::exists(back / "NONE.NC"));
    EXPECT_NE(r.err.find("cannot receive NONE.NC"), std::string::npos) << r.err;
    // Only the two received files are in the folder, so the failed receive left nothing behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(back), fs::directory_iterator()), 2)
        << "no partial file stays";
    r = runCli({"--journal", f.journal, "versions", (back / "O0002.NC").string(), "--show", "1"});
    EXPECT_EQ(r.out, "OLD\r\n") << r.err;

    r = runCli(f.cli({"rm", "O0001.NC"}));
    said += r.out + r.err;
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_FALSE(fs::exists(f.control / "prog" / "O0001.NC"));

    // The journal: a line for each file of the transfers, with the link.
    const std::string lines = cncsim::readText(f.journal);
    EXPECT_EQ(count(lines, "\n"), 6u) << lines; // the heading and five files
    // Each journal line names the link with its user.
    EXPECT_NE(lines.find("ftp cnc@127.0.0.1:"), std::string::npos) << lines;
    // The password shows nowhere.
    EXPECT_EQ((said + lines).find(kPassword), std::string::npos);
}

TEST(CliFtp, WithoutAPasswordOrWithAWrongOneNothingMoves)
{
    Fixture f;
    ASSERT_TRUE(f.server->started()) << f.server->problem();
    const ScopedEnv settings("RUZEZ_INI", f.ini.c_str());
    const ScopedEnv noOverride("LANVOY_FTP_PASSWORD", nullptr);
    // With no password kept, the CLI refuses, names the account and points to ftp-login.
    CliRun r = runCli(f.cli({"ls"}));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("no password kept for cnc@127.0.0.1:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("ftp-login"), std::string::npos) << r.err;

    ASSERT_TRUE(f.keepPassword("wrong-one"));
    cncsim::writeFile(f.local / "A.NC", std::string("G0\r\n"));
    r = runCli(f.cli({"put", (f.local / "A.NC").string()}));
    EXPECT_EQ(r.status, 1);
    // A wrong password gets the server's 530 reply through to the user, but never the password
    // itself, and the file does not land on the control.
    EXPECT_NE(r.err.find("530"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("wrong-one"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(f.control / "prog" / "A.NC"));
}

TEST(CliFtp, OptionsThatDoNotGoTogether)
{
    const struct {
        std::vector<std::string> args;
        const char* said;
    } cases[] = {
        {{"--ftp", "10.0.0.60", "ls"}, "--ftp and --user go together"},
        {{"--udp", "10.0.0.60:6000", "--user", "u", "ls"}, "--ftp and --user go together"},
        {{"--ftp", "10.0.0.60", "--user", "u", "info"}, "not available with an FTP control"},
        {{"--udp", "10.0.0.60:6000", "ftp-login"}, "ftp-login goes with --ftp"},
    };
    for (const auto& c : cases) {
        const CliRun r = runCli(c.args);
        // Options that do not fit together exit 2, unlike a failed transfer, which exits 1.
        EXPECT_EQ(r.status, 2) << c.said;
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
    }
}

} // namespace
