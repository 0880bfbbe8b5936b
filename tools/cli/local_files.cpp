/*
 * Checks the local side of a transfer before anything moves, and reads local files, giving each
 * problem in words. For files to send, checkLocalSides applies unreadableFile. For files to
 * receive, it applies makeFolder, unwritableFolder and unreplaceable, remembering each folder's
 * outcome. readWholeFile reads a file after the same check as unreadableFile. Errors from
 * std::filesystem and the C library come back as the system's text for the error number.
 */
#include "local_files.h"

#include "shown_text.h"

#include "platform/error_text.h"
#include "platform/file_stream.h"
#include "platform/partial_file.h"
#include "platform/utf8_path.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace cli {
namespace {

struct FileCloser {
    // File uses this to close each opened stream when it goes out of scope; unique_ptr does not
    // call it for a null stream.
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The folder part of a path as the user wrote it ("." for none).
std::string folderOf(const std::string& path)
{
    const std::string parent = platform::utf8Of(platform::pathFromUtf8(path).parent_path());
    // A bare name has no parent, so "prog.nc" gives "." and "out/prog.nc" gives "out".
    return parent.empty() ? "." : parent;
}

// Why nothing can be found at `path` whose lookup failed with `ec`.
std::string missing(const std::string& path, const std::error_code& ec, bool folder)
{
    if (ec == std::errc::no_such_file_or_directory) {
        const std::string parent = folderOf(path);
        std::error_code parentEc;
        // A missing entry is told apart by its folder. For jobs/o1.nc with no jobs folder, the
        // message names the folder jobs; with the folder there, it says no such file.
        if (!fs::is_directory(platform::pathFromUtf8(parent), parentEc))
            return "no such folder " + shownPath(parent);
        return folder ? "no such folder" : "no such file";
    }
    if (ec == std::errc::not_a_directory)
        return "a part of the path is a file, not a folder";
    return "cannot be looked at: " + systemReason(ec.value());
}

} // namespace

std::string systemReason(int error)
{
    return platform::errorText(error);
}

std::optional<std::string> unreadableFile(const std::string& path)
{
    std::error_code ec;
    // fs::status follows symbolic links, so a link to a regular file passes.
    const fs::file_status st = fs::status(platform::pathFromUtf8(path), ec);
    if (ec)
        return missing(path, ec, false);
    if (fs::is_directory(st))
        return "a folder, not a file";
    if (!fs::is_regular_file(st))
        return "not a regular file";
    // errno is cleared so that the reason after a failed open belongs to the open.
    errno = 0;
    File f(platform::openFile(path, "rb"));
    if (!f)
        return "cannot be read: " + systemReason(errno);
    char byte;
    // One byte is read to catch a file that opens but cannot be read. An empty file reads nothing
    // without an error and counts as readable.
    if (std::fread(&byte, 1, 1, f.get()) == 0 && std::ferror(f.get()))
        return "cannot be read: " + systemReason(errno);
    return std::nullopt;
}

std::optional<std::string> readWholeFile(const std::string& path, std::string& why)
{
    if (const auto problem = unreadableFile(path)) {
        why = *problem;
        return std::nullopt;
    }
    // The file is opened again after the check, and a failure in between is still reported.
    File f(platform::openFile(path, "rb"));
    if (!f) {
        why = "cannot be read: " + systemReason(errno);
        return std::nullopt;
    }
    std::string bytes;
    char buf[65536];
    for (;;) {
        const std::size_t n = std::fread(buf, 1, sizeof buf, f.get());
        bytes.append(buf, n);
        // A short read ends the loop, whether at end of file or on an error; ferror below tells
        // them apart.
        if (n < sizeof buf)
            break;
    }
    if (std::ferror(f.get())) {
        why = "cannot be read: " + systemReason(errno);
        return std::nullopt;
    }
    return bytes;
}

std::optional<std::string> makeFolder(const std::string& dir)
{
    std::error_code ec;
    const fs::path folder = platform::pathFromUtf8(dir);
    if (fs::is_directory(folder, ec))
        return std::nullopt;
    // Anything already there that is not a folder is refused rather than replaced.
    if (fs::exists(folder, ec))
        return "a file, not a folder";
    fs::create_directories(folder, ec);
    if (ec)
        return "cannot make the folder: " + systemReason(ec.value());
    return std::nullopt;
}

std::optional<std::string> unwritableFolder(const std::string& dir)
{
    int error = 0;
    const std::string probe = platform::utf8Of(platform::pathFromUtf8(dir) / "lanvoy-cli");
    // The probe is a real file that is closed and removed at once; only whether it could be
    // created decides the answer.
    auto partial = platform::createPartialFile(probe, error);
    if (!partial)
        return "cannot create files in " + shownPath(dir) + ": " + systemReason(error);
    std::fclose(partial->file);
    platform::removeFile(partial->path);
    return std::nullopt;
}

std::optional<std::string> unreplaceable(const std::string& path)
{
    std::error_code ec;
    if (fs::is_directory(platform::pathFromUtf8(path), ec))
        return shownPath(path) + " is a folder";
    return std::nullopt;
}

void checkLocalSides(std::vector<TransferItem>& items, bool sending, int code)
{
    // Receiving many files into one folder makes and probes that folder only once: the map keeps
    // each folder's reason, or nothing when it is usable.
    std::map<std::string, std::optional<std::string>> folders; // each looked at once
    for (TransferItem& it : items) {
        // Items already decided, and those with no local path, are left as they are.
        if (it.decided() || it.local.empty())
            continue;
        if (sending) {
            if (const auto why = unreadableFile(it.local))
                it.fail(*why, code);
            continue;
        }
        const std::string folder = folderOf(it.local);
        auto known = folders.find(folder);
        if (known == folders.end()) {
            std::optional<std::string> why = makeFolder(folder);
            // A folder that could not be made is named in the reason; one that exists or was made
            // is then probed for new files.
            if (why)
                why = "the folder " + shownPath(folder) + ": " + *why;
            else
                why = unwritableFolder(folder);
            known = folders.emplace(folder, why).first;
        }
        // A folder's failure fails every item in it; only with a usable folder is the item's own
        // path checked.
        if (known->second)
            it.fail(*known->second, code);
        else if (const auto why = unreplaceable(it.local))
            it.fail(*why, code);
    }
}

} // namespace cli
