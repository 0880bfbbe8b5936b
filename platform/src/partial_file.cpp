#include "platform/partial_file.h"

#include "platform/file_stream.h"

#include <cerrno>
#include <random>

namespace platform {
namespace {

// What ends the target's folder in its path.
#if defined(_WIN32)
constexpr const char* kSeparators = "/\\";
#else
constexpr const char* kSeparators = "/";
#endif

// Bytes of the target's name kept in the partial file's name, so that the
// whole name stays far below the file system's limit.
constexpr std::size_t kNameBytes = 64;
constexpr int kAttempts = 32;

std::string randomPart(std::mt19937& engine)
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
    std::uniform_int_distribution<std::size_t> pick(0, sizeof kChars - 2);
    std::string part(8, ' ');
    for (char& c : part)
        c = kChars[pick(engine)];
    return part;
}

} // namespace

std::optional<PartialFile> createPartialFile(const std::string& target, int& error)
{
    const std::size_t slash = target.find_last_of(kSeparators);
    const std::string folder = slash == std::string::npos ? "" : target.substr(0, slash + 1);
    std::string name = slash == std::string::npos ? target : target.substr(slash + 1);
    if (name.size() > kNameBytes) {
        std::size_t cut = kNameBytes;
        while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
            --cut; // not inside a UTF-8 sequence
        name.resize(cut);
    }
    std::random_device seed;
    std::mt19937 engine(seed());
    for (int attempt = 0; attempt < kAttempts; ++attempt) {
        PartialFile partial;
        partial.path = folder + "." + name + "." + randomPart(engine) + ".part";
        int reason = 0;
        // Created by this call or not at all: the "x" of fopen is not that
        // everywhere.
        partial.file = createFileExclusive(partial.path, reason);
        if (partial.file)
            return partial;
        if (reason != EEXIST) {
            error = reason;
            return std::nullopt;
        }
    }
    error = EEXIST;
    return std::nullopt;
}

} // namespace platform
