/*
 * Reads and writes a version store's per-file index, and writes any store file whole. writeWhole
 * fills a partial file and replaces the target only after every byte is written, flushed and
 * closed, removing the partial file on any failure. readIndex keeps only rows that are whole and
 * well-formed, whose numbers rise, and whose object names match their own CRC-32 and size, so rows
 * that were cut off or added by hand are left out. readAll leaves errno set, so a caller can tell
 * a missing index from an unreadable one.
 */
#include "version_index.h"

#include "transfer_journal.h"

#include "platform/error_text.h"
#include "platform/file_stream.h"
#include "platform/partial_file.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>

namespace cncsys::versions {

// Each byte is xored in and then multiplied, in FNV-1a order.
std::uint64_t fnv64(std::string_view bytes)
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char c : bytes) {
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ull;
    }
    return h;
}

std::string hex(std::uint64_t v, int digits)
{
    char text[24];
    // Zero-padded lowercase to `digits` places: hex(0xabc, 8) gives "00000abc".
    std::snprintf(text, sizeof text, "%0*llx", digits, static_cast<unsigned long long>(v));
    return text;
}

namespace {

template <class T> bool parse(std::string_view t, T& out, int base)
{
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out, base);
    // Refuses empty text, trailing text ("12x") and values that do not fit, for which from_chars
    // reports result_out_of_range.
    return !t.empty() && ec == std::errc() && end == t.data() + t.size();
}

std::string reason(int error)
{
    // An error code of zero becomes EIO, so the text always names a cause.
    return platform::errorText(error ? error : EIO);
}

} // namespace

Index readIndex(const std::string& file, bool* unreadable)
{
    Index index;
    std::string error;
    // Cleared so that after a failure errno holds readAll's own code.
    errno = 0;
    const auto text = readAll(file, error);
    if (!text) {
        // A missing index is just an empty one; only other failures are reported as unreadable.
        if (unreadable && errno != ENOENT)
            *unreadable = true;
        return index;
    }
    std::string_view rest = *text;
    while (!rest.empty()) {
        const std::size_t end = rest.find('\n');
        if (end == std::string_view::npos)
            break; // a last line without its end was never written whole
        const std::string_view line = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        const auto f = splitFields(line);
        if (f.size() == 2 && f[0] == "#path") {
            index.path = unescapedField(f[1]);
            continue;
        }
        // Header lines and lines with a wrong field count are skipped.
        if (f.size() != 7)
            continue;
        Version v;
        v.time = unescapedField(f[1]);
        v.origin = unescapedField(f[2]);
        v.cnc = unescapedField(f[3]);
        v.object = unescapedField(f[6]);
        // A row's number must be above the last row kept. After row 1, a later row numbered 1, or
        // 2147483648 (which does not fit an int), is skipped.
        const int last = index.versions.empty() ? 0 : index.versions.back().number;
        // The length check is needed because parse also accepts fewer than eight hex digits.
        if (parse(f[0], v.number, 10) && v.number > last && parse(f[4], v.crc32, 16) &&
            f[4].size() == 8 && parse(f[5], v.size, 10) && isObjectName(v.object, v.crc32, v.size))
            index.versions.push_back(std::move(v));
    }
    return index;
}

bool writeIndex(const std::string& file, const Index& index, std::string& error)
{
    // The path line comes first, then the rows in the field order that readIndex reads back.
    std::string text = "#path\t" + escapedField(index.path) + "\n";
    for (const Version& v : index.versions) {
        text += std::to_string(v.number) + "\t" + escapedField(v.time) + "\t" +
                escapedField(v.origin) + "\t" + escapedField(v.cnc) + "\t" + hex(v.crc32, 8) +
                "\t" + std::to_string(v.size) + "\t" + escapedField(v.object) + "\n";
    }
    return writeWhole(file, text, error);
}

bool writeWhole(const std::string& path, std::string_view bytes, std::string& error)
{
    int code = 0;
    auto partial = platform::createPartialFile(path, code);
    if (!partial) {
        error = reason(code);
        return false;
    }
    errno = 0;
    // The flush makes buffered write errors, such as EFBIG or ENOSPC, show up here instead of
    // being lost.
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), partial->file) == bytes.size() &&
              std::fflush(partial->file) == 0;
    code = errno;
    if (std::fclose(partial->file) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && platform::replaceFile(partial->path, path, code))
        return true;
    // On any failure the partial file is removed, so no partial file is left behind.
    platform::removeFile(partial->path);
    error = reason(code);
    return false;
}

std::optional<std::string> readAll(const std::string& path, std::string& error)
{
    std::FILE* f = platform::openFile(path, "rb");
    if (!f) {
        const int code = errno;
        error = reason(code);
        // fclose or error-text lookups in the caller's path could change errno, so it is set again
        // from the saved code.
        errno = code; // for a caller that tells a missing file apart
        return std::nullopt;
    }
    std::string bytes;
    char buffer[65536];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, f)) > 0)
        bytes.append(buffer, got);
    const bool failed = std::ferror(f) != 0;
    const int code = errno;
    std::fclose(f);
    if (failed) {
        error = reason(code);
        return std::nullopt;
    }
    return bytes;
}

bool isPartialName(const std::string& name)
{
    const auto endsWith = [&](std::string_view end) {
        // The name must be longer than the suffix, so a name of just ".part" does not count.
        return name.size() > end.size() &&
               name.compare(name.size() - end.size(), end.size(), end) == 0;
    };
    // ".NAME.<random>.part" as written now; "NAME.partial" as stores of
    // earlier versions left them.
    return (!name.empty() && name[0] == '.' && endsWith(".part")) || endsWith(".partial");
}

} // namespace cncsys::versions

namespace cncsys {

bool isObjectName(const std::string& name, std::uint32_t crc32, std::uint64_t size)
{
    // "<16 hex>-<8 hex>-<size>" and perhaps "-<n>": the same text as the
    // store writes, so that nothing but its own files is ever named.
    const std::string base = "-" + versions::hex(crc32, 8) + "-" + std::to_string(size);
    // Sixteen hex digits followed by the CRC-32 and size part is the shortest possible name.
    if (name.size() < 16 + base.size())
        return false;
    for (std::size_t i = 0; i < 16; ++i) {
        const char c = name[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    if (name.compare(16, base.size(), base) != 0)
        return false;
    const std::string_view tail = std::string_view(name).substr(16 + base.size());
    if (tail.empty())
        return true;
    int n = 0;
    // An optional "-n" suffix must be positive, with no leading zero and at most nine digits, so
    // it fits an int. With CRC 1234abcd and size 8, "0123456789abcdef-1234abcd-8-2" passes, but
    // "-02" or "-0" fails.
    return tail.size() <= 10 && tail[0] == '-' && tail.size() > 1 && tail[1] != '0' &&
           versions::parse(tail.substr(1), n, 10) && n > 0;
}

} // namespace cncsys
