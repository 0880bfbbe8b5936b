// FTP controls in the definitions, and their passwords kept with the settings.

#include "cnc_sys_config.h"
#include "ftp_passwords.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace {

struct Folder {
    // A random number in the folder's name keeps tests run at the same time apart; the destructor
    // removes the folder and everything in it.
    Folder() : path(fs::temp_directory_path() / ("ftp-pw-" + std::to_string(std::random_device()())))
    {
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    fs::path path;
};

// Reads the whole file in binary, so line ends come back as stored.
std::string fileText(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(FtpDefinitions, AControlOfProtocol2003NamesItsServer)
{
    Folder dir;
    const fs::path cfg = dir.path / "d.cfg";
    // Lines end in "\r\n"; the second system uses protocol 2001, not 2003, and still gives an
    // FtpAddress.
    std::ofstream(cfg) << "[MAIN]\r\nSupports=2\r\n"
                          "[CNCSYS1]\r\nName=Mill FTP\r\nType=7\r\nProtocol=2003\r\n"
                          "FtpAddress=10.0.0.60\r\nFtpPort=2121\r\nFtpUser=cnc\r\n"
                          "FtpFolder=/CNC_MEM/USER\r\n"
                          "[CNCSYS2]\r\nName=Lathe\r\nType=8\r\nProtocol=2001\r\nFtpAddress=x\r\n";
    cncsys::CncSysConfigTable table;
    table.Load(cfg.string(), cncsys::CncSysConfigTable::kSystems);
    ASSERT_EQ(table.systems().size(), 2u);
    const auto& ftp = table.systems()[0];
    EXPECT_EQ(ftp.protocol, cncsys::kProtocolFtp);
    EXPECT_EQ(ftp.ftpAddress, "10.0.0.60");
    EXPECT_EQ(ftp.ftpPort, 2121);
    EXPECT_EQ(ftp.ftpUser, "cnc");
    EXPECT_EQ(ftp.ftpFolder, "/CNC_MEM/USER");
    EXPECT_EQ(table.systems()[1].ftpAddress, ""); // only an FTP control has a server
}

TEST(FtpPasswords, KeptObfuscatedForTheUserAlone)
{
    Folder dir;
    const std::string ini = (dir.path / "RUZEZ.ini").string();
    // The password file takes the settings file's name with a .ftp extension, in the same folder.
    EXPECT_EQ(cncsys::ftpPasswordFile(ini), (dir.path / "RUZEZ.ftp").string());
    const std::string a = cncsys::ftpAccount("cnc", "10.0.0.60", 21);
    const std::string b = cncsys::ftpAccount("op", "mill-3", 2121);
    // The account key joins user, server and port as user@server:port, so one user on two servers
    // or ports gets two keys.
    EXPECT_EQ(a, "cnc@10.0.0.60:21");
    EXPECT_FALSE(cncsys::ftpPassword(ini, a));

    std::string why;
    // The password holds an "=" and bytes above ASCII, so the round trip shows both survive.
    ASSERT_TRUE(cncsys::storeFtpPassword(ini, a, "s3cret=Pa55\xC3\xA9", why)) << why;
    ASSERT_TRUE(cncsys::storeFtpPassword(ini, b, "s3cret=Pa55\xC3\xA9", why)) << why;
    EXPECT_EQ(cncsys::ftpPassword(ini, a), "s3cret=Pa55\xC3\xA9");
    EXPECT_EQ(cncsys::ftpPassword(ini, b), "s3cret=Pa55\xC3\xA9");

    const fs::path file = cncsys::ftpPasswordFile(ini);
    const std::string text = fileText(file);
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_NE(text.find(a + "="), std::string::npos) << text;
    // The same password reads differently for two accounts.
    const auto valueOf = [&](const std::string& account) {
        const auto at = text.find(account + "=") + account.size() + 1;
        return text.substr(at, text.find('\n', at) - at);
    };
    EXPECT_NE(valueOf(a), valueOf(b));
#if !defined(_WIN32)
    // On POSIX the file must be readable and writable by its owner and by no one else.
    EXPECT_EQ(fs::status(file).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
#endif
    EXPECT_FALSE(fs::exists(dir.path / "RUZEZ.ini")); // the settings file is not touched

    ASSERT_TRUE(cncsys::storeFtpPassword(ini, a, "", why)) << why; // forgotten
    EXPECT_FALSE(cncsys::ftpPassword(ini, a));
    // Forgetting a's password leaves b's in place.
    EXPECT_TRUE(cncsys::ftpPassword(ini, b));
    // An account holding "=" is refused, since "=" divides account from value in a stored line.
    EXPECT_FALSE(cncsys::storeFtpPassword(ini, "a=b", "x", why));
}

} // namespace
