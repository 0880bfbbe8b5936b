// The FTP client against a real FTP server (pyftpdlib) on loopback.

#include "ftp_client.h"
#include "ftp_test_server.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

namespace fs = std::filesystem;

namespace {

constexpr const char* kUser = "operator";
constexpr const char* kPassword = "s3cret-Pa55";

// A fixed seed gives the same bytes on every run, so a failure can be repeated.
std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

std::vector<std::uint8_t> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

class FtpClient : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A random folder name keeps runs that happen at the same time from sharing files.
        m_root = fs::temp_directory_path() / ("ftp-client-" + std::to_string(std::random_device()()));
        fs::create_directories(m_root / "prog");
        // The server serves m_root, and every account defaults to its "prog" folder.
        m_server = std::make_unique<testing_support::FtpTestServer>(m_root, kUser, kPassword);
        ASSERT_TRUE(m_server->started()) << m_server->problem();
    }
    void TearDown() override
    {
        // The server is stopped before its folder is deleted.
        m_server.reset();
        fs::remove_all(m_root);
    }
    ftp::Account account(std::string directory = "prog", std::string password = kPassword) const
    {
        return {"127.0.0.1", m_server->port(), kUser, std::move(password), std::move(directory)};
    }

    fs::path m_root;
    std::unique_ptr<testing_support::FtpTestServer> m_server;
};

TEST_F(FtpClient, FilesGoAreListedComeBackAndAreDeleted)
{
    ftp::Client client(account());
    const struct {
        std::string name;
        std::vector<std::uint8_t> bytes;
    } files[] = {
        {"O0001.NC", randomBytes(70000, 1)},
        {"WITH SPACE%.NC", randomBytes(10, 2)},
        {"EMPTY.NC", {}},
    };
    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        std::uint64_t lastDone = 0;
        const auto sent = client.send(f.name, f.bytes, [&](std::uint64_t done, std::uint64_t) {
            lastDone = done;
        });
        ASSERT_TRUE(sent.ok) << sent.why;
        EXPECT_EQ(readFile(m_root / "prog" / f.name), f.bytes);
        // For the empty file, progress is never called because onProgress skips 0 bytes done.
        // lastDone stays 0, which equals the size.
        EXPECT_EQ(lastDone, f.bytes.size());
    }
    std::vector<std::string> names;
    const auto listed = client.list(names);
    ASSERT_TRUE(listed.ok) << listed.why;
    EXPECT_EQ(names, (std::vector<std::string>{"EMPTY.NC", "O0001.NC", "WITH SPACE%.NC"}));

    for (const auto& f : files) {
        SCOPED_TRACE(f.name);
        // Starts non-empty to show that receive replaces the contents rather than appending.
        std::vector<std::uint8_t> back = {1, 2, 3};
        const auto got = client.receive(f.name, back);
        ASSERT_TRUE(got.ok) << got.why;
        EXPECT_EQ(back, f.bytes);
        const auto removed = client.remove(f.name);
        EXPECT_TRUE(removed.ok) << removed.why;
        // The server's folder is checked directly, not through a later list.
        EXPECT_FALSE(fs::exists(m_root / "prog" / f.name));
    }
}

TEST_F(FtpClient, FailuresSayWhyAndNeverThePassword)
{
    struct Case {
        const char* name;
        ftp::Account account;
        std::function<ftp::Outcome(ftp::Client&)> call;
        const char* said;
    };
    std::vector<std::uint8_t> sink;
    const Case cases[] = {
        {"WrongPassword", account("prog", "not-it"),
         [](ftp::Client& c) {
             std::vector<std::string> n;
             return c.list(n);
         },
         "530"},
        {"NoSuchFile", account(), [&](ftp::Client& c) { return c.receive("NONE.NC", sink); },
         "550"},
        {"NoSuchFolder", account("nowhere"),
         [](ftp::Client& c) {
             std::vector<std::string> n;
             return c.list(n);
         },
         "550"},
        {"DeleteMissing", account(), [](ftp::Client& c) { return c.remove("NONE.NC"); }, "550"},
        {"NameWithAPath", account(), [&](ftp::Client& c) { return c.receive("../x", sink); },
         "not a file name"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ftp::Client client(c.account);
        const ftp::Outcome out = c.call(client);
        EXPECT_FALSE(out.ok);
        // Each case's text is either the server's reply code that perform adds for codes from 400
        // up, or refusedName's words.
        EXPECT_NE(out.why.find(c.said), std::string::npos) << out.why;
        // The password must appear in no failure text, including the server's replies that perform
        // passes on.
        EXPECT_EQ(out.why.find(c.account.password), std::string::npos) << out.why;
    }
}

TEST_F(FtpClient, AStopCancelsATransfer)
{
    // The stop is already set, so the first progress tick aborts the upload and perform reports it
    // as cancelled.
    platform::Event stop(true);
    ftp::Client client(account(), &stop);
    const auto bytes = randomBytes(1000, 3);
    const auto out = client.send("X.NC", bytes);
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.cancelled);
}

TEST(FtpNames, PlainNamesOnly)
{
    for (const char* good : {"O0001.NC", "a b", "%x"})
        EXPECT_TRUE(ftp::isPlainName(good)) << good;
    // "a\r\nDELE b" is the case of a second FTP command riding in a name.
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "a\r\nDELE b", "a\tb"})
        EXPECT_FALSE(ftp::isPlainName(bad)) << bad;
}

TEST(FtpUrls, FoldersAreEscapedAndRootedWhenAbsolute)
{
    const struct {
        const char* directory;
        const char* url;
    } cases[] = {
        {"", "ftp://10.0.0.60:21/"},
        {"prog", "ftp://10.0.0.60:21/prog/"},
        {"/CNC_MEM/USER/PATH1", "ftp://10.0.0.60:21/%2FCNC_MEM/USER/PATH1/"},
        {"my progs/", "ftp://10.0.0.60:21/my%20progs/"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ftp::Client({"10.0.0.60", 21, "u", "p", c.directory}).folderUrl(), c.url);
}

} // namespace
