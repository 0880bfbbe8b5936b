// The transfer journal: its check sum, its line format, and appending.

#include "settings_location.h"
#include "dnc_run_log.h"
#include "version_settings.h"
#include "version_store.h"
#include "transfer_journal.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace cncsys;

TEST(Journal, Crc32OfKnownTexts)
{
    // The standard CRC-32 check value for the nine digits; an empty text gives 0.
    EXPECT_EQ(crc32("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32("", 0), 0u);
    // Continued over two parts, the same as over the whole.
    EXPECT_EQ(crc32("6789", 4, crc32("12345", 5)), 0xCBF43926u);
    // Longer than a turn of eight bytes, and split off the eight-byte beat.
    const char fox[] = "The quick brown fox jumps over the lazy dog";
    EXPECT_EQ(crc32(fox, 43), 0x414FA339u);
    // 11 + 32 = 43 bytes; the third argument carries on from the sum of the first part.
    EXPECT_EQ(crc32(fox + 11, 32, crc32(fox, 11)), 0x414FA339u);
}

TEST(Journal, LinesKeepTheirFieldsWhateverTheNames)
{
    JournalEntry e;
    e.program = "lanvoy";
    e.cnc = "QT40";
    e.link = "udp 127.0.0.1:6000";
    e.send = false;
    e.localPath = "/tmp/a\tb\\c\nd.CNC";
    e.cncName = "/prog/O0001.CNC";
    e.bytes = 12;
    e.crc32 = 0xAB;
    // send false writes "receive", the check sum prints as eight lowercase hex digits with leading
    // zeros, and the result, not set here, prints as ok.
    EXPECT_EQ(TransferJournal::format(e, "2026-12-13 10:00:00"),
              "2026-12-13 10:00:00\tlanvoy\tQT40\tudp 127.0.0.1:6000\treceive\t"
              "/tmp/a\\tb\\\\c\\nd.CNC\t/prog/O0001.CNC\t12\t000000ab\tok");
    e.crc32.reset();
    e.result = "cancelled";
    const std::string line = TransferJournal::format(e, "t");
    // Without a check sum its field is left empty: the last 13 characters are "12", two tabs and
    // "cancelled".
    EXPECT_EQ(line.substr(line.size() - 13), "12\t\tcancelled");
}

TEST(Journal, AppendsUnderOneHeaderAndReportsAFolderItCannotWrite)
{
    std::random_device rd;
    const fs::path dir = fs::temp_directory_path() / ("journal-" + std::to_string(rd()));
    // The sub folder does not exist yet; the first append has to create it.
    TransferJournal journal((dir / "sub/transfers.tsv").string());
    JournalEntry e;
    e.program = "lanvoy-cli";
    EXPECT_TRUE(journal.append(e));
    EXPECT_TRUE(journal.append(e));
    std::ifstream in(journal.path());
    std::string first, line;
    // Only the first append writes the header, so two appends give one header and two lines.
    std::getline(in, first);
    EXPECT_EQ(first, TransferJournal::header());
    int lines = 0;
    while (std::getline(in, line))
        ++lines;
    EXPECT_EQ(lines, 2);

    // A journal whose place is a folder cannot be written.
    fs::create_directories(dir / "taken.tsv");
    // A folder where the file should be makes opening for writing fail, and append reports it by
    // returning false.
    EXPECT_FALSE(TransferJournal((dir / "taken.tsv").string()).append(e));
    in.close(); // an open file cannot be removed on Windows
    fs::remove_all(dir);
}

TEST(Journal, DigestOfAFile)
{
    std::random_device rd;
    const fs::path file = fs::temp_directory_path() / ("digest-" + std::to_string(rd()));
    std::ofstream(file, std::ios::binary) << "123456789";
    // For the nine digits the digest gives 9 bytes and the check value above; once the file is
    // removed, nothing comes back.
    const auto d = digestFile(file.string());
    ASSERT_TRUE(d);
    EXPECT_EQ(d->bytes, 9u);
    EXPECT_EQ(d->crc32, 0xCBF43926u);
    fs::remove(file);
    EXPECT_FALSE(digestFile(file.string()));
}

#if defined(_WIN32)
// The C run-time's way; an empty value removes the variable.
static int setenv(const char* name, const char* value, int) { return ::_putenv_s(name, value); }
static int unsetenv(const char* name) { return ::_putenv_s(name, ""); }
#endif

namespace {

// Sets a variable for the life of the object, then puts the old value back.
class ScopedEnv {
public:
    // The old value is copied into a string, because the pointer getenv returns may not survive
    // the setenv that follows.
    ScopedEnv(const char* name, const std::string& value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv()
    {
        // With no old value the variable is removed rather than set empty, so the environment is
        // as it was before.
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    // Only the pointer is kept, so the name must outlive the object; the string literals passed
    // here do.
    const char* m_name;
    std::optional<std::string> m_old;
};

} // namespace

// Where the settings file and the logs go.
TEST(SettingsLocation, BesideAWritableProgramInTheUsersFoldersOtherwise)
{
#if defined(_WIN32)
    GTEST_SKIP() << "the user's folders on Windows are the known folders, which no variable moves";
#endif
    // The process id keeps concurrent runs of the suite apart; clearing first drops anything a
    // killed run left.
    const fs::path root = fs::temp_directory_path() / ("settings-location-" + std::to_string(::getpid()));
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "home");
    // A settings file beside the program, for the installed case to copy.
    std::ofstream(root / "bin/RUZEZ.ini") << "[Language]\nLang=1\n";
    const std::string bin = (root / "bin").string() + "/";
    // Both XDG variables point into the test folder, so the settings and logs land under root.
    const ScopedEnv config("XDG_CONFIG_HOME", (root / "home/config").string());
    const ScopedEnv data("XDG_DATA_HOME", (root / "home/data").string());
    std::optional<ScopedEnv> named;
    // RUZEZ_INI is set but empty and must not count as naming a file; the optional lets it be
    // swapped for a real name later.
    named.emplace("RUZEZ_INI", "");

    // A writable program folder keeps the settings beside the program and leaves logDirectory
    // empty.
    const auto beside = cncsys::settingsLocation(bin, true);
    EXPECT_EQ(beside.iniPath, bin + "RUZEZ.ini");
    EXPECT_EQ(beside.logDirectory, "");

    // Installed: the program folder's copy is taken over once, then kept.
    const auto installed = cncsys::settingsLocation(bin, false);
    EXPECT_EQ(installed.iniPath, (root / "home/config/cnccommsuite/RUZEZ.ini").string());
    EXPECT_EQ(installed.logDirectory, (root / "home/data/lanvoy").string());
    // The call creates the log folder, not just names it.
    EXPECT_TRUE(fs::is_directory(installed.logDirectory));
    std::ifstream copied(installed.iniPath);
    std::string text((std::istreambuf_iterator<char>(copied)), {});
    EXPECT_EQ(text, "[Language]\nLang=1\n");
    // After the copy is edited, a second call must leave it alone rather than copy the program
    // folder's file over it again.
    std::ofstream(installed.iniPath) << "[Language]\nLang=0\n";
    cncsys::settingsLocation(bin, false);
    std::ifstream kept(installed.iniPath);
    EXPECT_EQ(std::string((std::istreambuf_iterator<char>(kept)), {}), "[Language]\nLang=0\n");

    // Named outright.
    named.reset();
    named.emplace("RUZEZ_INI", (root / "demo.ini").string());
    // A named file wins whether or not the program folder is writable.
    EXPECT_EQ(cncsys::settingsLocation(bin, true).iniPath, (root / "demo.ini").string());
    EXPECT_EQ(cncsys::settingsLocation(bin, false).iniPath, (root / "demo.ini").string());
    copied.close(); // an open file cannot be removed on Windows
    kept.close(); // an open file cannot be removed on Windows
    fs::remove_all(root);
}

TEST(DncRuns, RecordsComeBackAsWrittenAndTheLastOfAProgramIsFound)
{
    const fs::path dir = fs::temp_directory_path() / ("dnc-runs-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // The run log sits in the journal's folder; dir was removed, so find on the missing log comes
    // back empty.
    const DncRunLog log = DncRunLog::besideJournal((dir / "transfers.tsv").string());
    EXPECT_EQ(log.path(), (dir / "dnc-runs.tsv").string());
    EXPECT_FALSE(log.find("last"));

    DncRunRecord a;
    a.run = log.newRunName();
    a.started = "2026-12-13 10:00:00";
    a.ended = "2026-12-13 10:05:00";
    a.program = "lanvoy-cli";
    // A tab in cnc and a newline in cause would each split a tab-separated line, yet both must
    // come back unchanged.
    a.cnc = "QT40\tMill";
    a.link = "udp 127.0.0.1:6000";
    a.path = "/parts/O100.CNC";
    a.crc32 = 0xDEADBEEF;
    a.lines = 812345;
    a.startLine = 1;
    a.acknowledged = 4503;
    a.result = "failed";
    a.cause = "no acknowledgement of block 106\nafter 20 resends";
    ASSERT_TRUE(log.append(a));
    DncRunRecord b = a;
    b.run = log.newRunName();
    EXPECT_NE(b.run, a.run);
    b.path = "/parts/O200.CNC";
    b.startLine = 10;
    b.preamble = 12;
    b.acknowledged = 9;
    b.result = "completed";
    b.cause.clear();
    ASSERT_TRUE(log.append(b));
    {
        // A short line after the two records is skipped on read, so two runs come back.
        std::ofstream damaged(log.path(), std::ios::app);
        damaged << "a line\twith too few fields\n";
    }

    const auto runs = log.read();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(runs[0].cnc, a.cnc);
    EXPECT_EQ(runs[0].cause, a.cause);
    EXPECT_EQ(runs[0].crc32, a.crc32);
    // resumeLine is one past the last acknowledged line: 4503 + 1 = 4504.
    EXPECT_EQ(runs[0].resumeLine(), 4504u);
    EXPECT_EQ(runs[1].preamble, 12u);
    // Without a path, last is the newest record of all; with one, the newest run of that program.
    EXPECT_EQ(log.find("last")->run, b.run);
    EXPECT_EQ(log.find("last", "/parts/O100.CNC")->run, a.run);
    EXPECT_EQ(log.find(a.run)->acknowledged, 4503u);
    EXPECT_FALSE(log.find("no-such-run"));
    std::ifstream in(log.path());
    std::string first;
    std::getline(in, first);
    EXPECT_EQ(first, DncRunLog::header());
    in.close(); // an open file cannot be removed on Windows
    fs::remove_all(dir);
}

TEST(Versions, EachReplaceKeepsOneVersionAndEqualContentsOnce)
{
    const fs::path dir = fs::temp_directory_path() / ("versions-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir / "project");
    const std::string file = (dir / "project" / "O100.CNC").string();
    // At most three versions per file, and 1u << 20 bytes, 1 MiB, in all.
    VersionStore store((dir / "versions").string(), VersionLimits{3, 1u << 20});
    std::string error;
    // With no file yet, keepFile keeps nothing and returns false but leaves error empty, so a
    // missing file is not an error.
    EXPECT_FALSE(store.keepFile(file, "received", "QT40", error)); // nothing there yet
    EXPECT_TRUE(error.empty());

    auto write = [&](const std::string& text) { std::ofstream(file, std::ios::binary) << text; };
    write("G01 X1\r\n");
    ASSERT_TRUE(store.keepFile(file, "received", "QT40", error)) << error;
    write("G01 X2\r\n");
    ASSERT_TRUE(store.keepFile(file, "saved", "", error));
    write("G01 X1\r\n"); // as the first again
    ASSERT_TRUE(store.keepBytes(file, "G01 X1\r\n", "cnc", "QT40", error));
    auto kept = store.versions(file);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept[0].origin, "received");
    EXPECT_EQ(kept[0].cnc, "QT40");
    EXPECT_EQ(kept[1].origin, "saved");
    EXPECT_EQ(kept[2].number, 3);
    // Equal bytes share one object file, so three versions need only two objects.
    EXPECT_EQ(kept[0].object, kept[2].object); // the same bytes, kept once
    EXPECT_EQ(kept[0].crc32, crc32("G01 X1\r\n", 8));
    std::size_t objects = 0;
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir / "versions" / "objects"))
        ++objects;
    EXPECT_EQ(objects, 2u);
    EXPECT_EQ(*store.contents(kept[1]), "G01 X2\r\n");

    // A restore keeps what it replaces; the oldest go past the file's limit.
    ASSERT_TRUE(store.restore(file, kept[1], error)) << error;
    std::ifstream in(file, std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "G01 X2\r\n");
    kept = store.versions(file);
    ASSERT_EQ(kept.size(), 3u);
    EXPECT_EQ(kept.front().number, 2);
    EXPECT_EQ(kept.back().origin, "restored");
    in.close(); // an open file cannot be removed on Windows
    fs::remove_all(dir);
}

TEST(Versions, SettingsComeFromTheSettingsFileWithinTheirRanges)
{
    const fs::path dir = fs::temp_directory_path() / ("versions-ini-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const std::string ini = (dir / "RUZEZ.ini").string();
    struct Row {
        const char* text;
        int perFile;
        std::uint64_t total;
        bool keepCopy;
        std::uint64_t largest;
    };
    const VersionSettings d;
    // Rows: an empty section keeps every default; good values are taken, TotalMB=2 as 2u << 20 =
    // 2,097,152 bytes and CncCopyLargestKB=64 as 65,536; a zero count, a total too large for 64
    // bits, a KeepCncCopy other than 0 or 1 and a negative size each fall back to the default.
    for (const Row& r : {
             Row{"", d.limits.perFile, d.limits.totalBytes, true, d.cncCopyLargest},
             Row{"PerFile=3\nTotalMB=2\nKeepCncCopy=0\nCncCopyLargestKB=64\n", 3, 2u << 20, false,
                 64u << 10},
             Row{"PerFile=0\nTotalMB=99999999999999999999\nKeepCncCopy=2\nCncCopyLargestKB=-1\n",
                 d.limits.perFile, d.limits.totalBytes, true, d.cncCopyLargest},
         }) {
        // Truncating rewrites the file for each row, so no key from an earlier row lingers.
        std::ofstream(ini, std::ios::trunc) << "[Versions]\n" << r.text;
        const VersionSettings s = VersionSettings::read(ini);
        EXPECT_EQ(s.limits.perFile, r.perFile) << r.text;
        EXPECT_EQ(s.limits.totalBytes, r.total) << r.text;
        EXPECT_EQ(s.keepCncCopy, r.keepCopy) << r.text;
        EXPECT_EQ(s.cncCopyLargest, r.largest) << r.text;
    }
    fs::remove_all(dir);
}

TEST(Versions, TheStoreKeepsToItsSize)
{
    const fs::path dir = fs::temp_directory_path() / ("versions-size-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    // The 50 per file never binds here; the 10,000-byte total does.
    VersionStore store((dir / "versions").string(), VersionLimits{50, 10'000});
    std::string error;
    for (int i = 0; i < 10; ++i) // 10 versions of 3,000 bytes each
        ASSERT_TRUE(store.keepBytes((dir / "A.NC").string(), std::string(3000, char('a' + i)),
                                    "saved", "", error));
    const auto kept = store.versions((dir / "A.NC").string());
    ASSERT_EQ(kept.size(), 3u); // 9,000 bytes fit, 12,000 do not
    // The newest three, numbers 8 to 10, remain; 1 to 7 were dropped oldest first.
    EXPECT_EQ(kept.front().number, 8);
    std::uintmax_t bytes = 0;
    for (const auto& e : fs::directory_iterator(dir / "versions" / "objects"))
        bytes += fs::file_size(e.path());
    // The object files on disk, not just the version list, stay within the total.
    EXPECT_LE(bytes, 10'000u);
    fs::remove_all(dir);
}
