// The version store on a full disk and under processes racing: POSIX only,
// for the file size limit that stands for a full disk and for fork().

#include "version_store.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <set>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace cncsys;

namespace {

fs::path freshDir(const char* name)
{
    const fs::path dir =
        fs::temp_directory_path() / (std::string(name) + "-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    return dir;
}

std::vector<std::string> partialFiles(const fs::path& root)
{
    std::vector<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.path().extension() == ".part" ||
            e.path().string().find(".partial") != std::string::npos)
            found.push_back(e.path().string());
    return found;
}

// While it lives, no file of this process grows past `bytes`: writes past
// it fail with EFBIG, as writes to a full disk fail with ENOSPC.
class FileSizeLimit
{
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        ::getrlimit(RLIMIT_FSIZE, &m_old);
        m_oldSignal = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = m_old;
        limit.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &m_old);
        std::signal(SIGXFSZ, m_oldSignal);
    }

private:
    rlimit m_old{};
    void (*m_oldSignal)(int) = nullptr;
};

} // namespace

TEST(VersionStoreFull, AKeepThatDoesNotFitSaysTheSystemsWordsAndLeavesNothingBehind)
{
    const fs::path dir = freshDir("version-full");
    VersionStore store((dir / "versions").string());
    const std::string file = (dir / "O100.CNC").string();
    std::string error;
    ASSERT_TRUE(store.keepBytes(file, "G01 X1\r\n", "received", "QT40", error)) << error;
    {
        FileSizeLimit limit(100'000);
        EXPECT_FALSE(store.keepBytes(file, std::string(262'144, 'G'), "received", "QT40", error));
    }
    EXPECT_NE(error.find("File too large"), std::string::npos) << error;
    EXPECT_NE(error.find(file), std::string::npos) << error;
    EXPECT_TRUE(partialFiles(dir).empty()) << partialFiles(dir).front();
    // Partial files that programs killed while writing left go at the next
    // keep, of this store's form and of earlier ones.
    std::ofstream(dir / "versions" / "objects" / ".x.abcd1234.part") << "x";
    std::ofstream(dir / "versions" / "index" / "0123456789abcdef.tsv.partial") << "x";
    // What was kept stays, and later keeps work again.
    EXPECT_EQ(store.versions(file).size(), 1u);
    EXPECT_TRUE(store.keepBytes(file, "G01 X2\r\n", "received", "QT40", error)) << error;
    EXPECT_EQ(store.versions(file).size(), 2u);
    EXPECT_TRUE(partialFiles(dir).empty()) << partialFiles(dir).front();
    fs::remove_all(dir);
}

TEST(VersionStoreRace, ProcessesKeepingAndPruningAtOnceLeaveEveryRowWithItsContents)
{
    const fs::path dir = freshDir("version-race");
    const std::string root = (dir / "versions").string();
    constexpr int kProcesses = 4;
    constexpr int kKeeps = 40;
    std::vector<pid_t> children;
    for (int p = 0; p < kProcesses; ++p) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            // Small limits, so that every keep prunes.
            VersionStore store(root, VersionLimits{5, 20'000});
            int failures = 0;
            for (int k = 0; k < kKeeps; ++k) {
                std::string error;
                const std::string file = (dir / (k % 2 ? "A.NC" : "B.NC")).string();
                if (!store.keepBytes(
                        file,
                        std::string(static_cast<std::size_t>(1000 + 10 * k + p), char('a' + p)),
                        "received", "", error))
                    ++failures;
            }
            ::_exit(failures == 0 ? 0 : 1);
        }
        children.push_back(pid);
    }
    for (const pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    const VersionStore store(root);
    std::size_t rows = 0;
    for (const char* name : {"A.NC", "B.NC"}) {
        const auto kept = store.versions((dir / name).string());
        EXPECT_FALSE(kept.empty()) << name;
        EXPECT_LE(kept.size(), 5u) << name;
        for (const Version& v : kept) {
            std::string why;
            EXPECT_TRUE(store.contents(v, why)) << name << " " << v.number << ": " << why;
            ++rows;
        }
    }
    // Every keep made a row, numbered without a gap or a repeat.
    for (const char* name : {"A.NC", "B.NC"}) {
        const auto kept = store.versions((dir / name).string());
        ASSERT_FALSE(kept.empty());
        EXPECT_EQ(kept.back().number, kProcesses * kKeeps / 2) << name;
    }
    EXPECT_GT(rows, 0u);
    EXPECT_TRUE(partialFiles(dir).empty());
    fs::remove_all(dir);
}
