/*
 * Keeps FTP passwords in a file of "account=text" lines derived from the settings path. The text
 * is "x1:" followed by hex digits of the password XORed with a stream seeded from the account
 * name. storeFtpPassword reads the whole file into a map, changes one entry and writes every line
 * anew. ftpPassword reads the same map and turns one entry back into the password. The map is
 * ordered, so the file is always rewritten sorted by account.
 */
#include "ftp_passwords.h"

#include "platform/error_text.h"
#include "platform/partial_file.h"
#include "platform/utf8_path.h"

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

namespace cncsys {
namespace {

constexpr std::string_view kTag = "x1:";

// A key stream from the account's name (FNV-1a, then xorshift): each
// account's text looks different even for the same password.
std::string mixed(const std::string& account, const std::string& text)
{
    std::uint64_t state = 1469598103934665603ull;
    for (const char c : account) {
        state ^= static_cast<unsigned char>(c);
        state *= 1099511628211ull;
    }
    std::string out = text;
    for (char& c : out) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        c = static_cast<char>(static_cast<unsigned char>(c) ^ static_cast<unsigned char>(state));
    }
    return out;
}

// Two lowercase hex digits per byte after the tag, so a 5-byte password becomes "x1:" followed by
// 10 digits.
std::string hidden(const std::string& account, const std::string& password)
{
    static const char digits[] = "0123456789abcdef";
    std::string out(kTag);
    for (const char c : mixed(account, password)) {
        out += digits[static_cast<unsigned char>(c) >> 4];
        out += digits[static_cast<unsigned char>(c) & 15];
    }
    return out;
}

std::optional<std::string> shown(const std::string& account, std::string_view text)
{
    // Rejects text without the tag or with an odd digit count. Only the lowercase digits that
    // hidden writes are accepted, so any other character gives nothing.
    if (text.substr(0, kTag.size()) != kTag || (text.size() - kTag.size()) % 2 != 0)
        return std::nullopt;
    text.remove_prefix(kTag.size());
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const auto value = [](char c) -> int {
            return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        };
        const int hi = value(text[i]), lo = value(text[i + 1]);
        if (hi < 0 || lo < 0)
            return std::nullopt;
        bytes += static_cast<char>(hi * 16 + lo);
    }
    return mixed(account, bytes);
}

std::map<std::string, std::string> readLines(const std::string& path)
{
    std::map<std::string, std::string> lines;
    std::ifstream in(platform::pathFromUtf8(path), std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        // Splits at the last '='. storeFtpPassword refuses accounts holding '=', and the hex text
        // holds none. A missing file gives an empty map, and a repeated account keeps its last
        // line.
        const std::size_t eq = line.rfind('=');
        if (eq != std::string::npos && eq > 0)
            lines[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return lines;
}

} // namespace

std::string ftpAccount(const std::string& user, const std::string& host, int port)
{
    return user + "@" + host + ":" + std::to_string(port);
}

std::string ftpPasswordFile(const std::string& iniPath)
{
    // A dot counts as an extension only after the last slash: "RUZEZ.ini" gives "RUZEZ.ftp", while
    // "/cfg.d/RUZEZ" gives "/cfg.d/RUZEZ.ftp".
    const std::size_t dot = iniPath.rfind('.');
    const std::size_t slash = iniPath.find_last_of("/\\");
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    return (hasExtension ? iniPath.substr(0, dot) : iniPath) + ".ftp";
}

bool storeFtpPassword(const std::string& iniPath, const std::string& account,
                      const std::string& password, std::string& why)
{
    namespace fs = std::filesystem;
    if (account.find_first_of("=\r\n") != std::string::npos) {
        why = "an account name cannot hold '=' or a line end";
        return false;
    }
    const std::string path = ftpPasswordFile(iniPath);
    auto lines = readLines(path);
    if (password.empty())
        lines.erase(account);
    else
        lines[account] = hidden(account, password);

    int error = 0;
    // The lines go to a partial file that is renamed over the password file only after every line
    // is written and the file closed. The old file therefore stays as it was when anything fails.
    auto partial = platform::createPartialFile(path, error);
    if (!partial) {
        why = platform::errorText(error);
        return false;
    }
    // Only the user may read it, before a byte of it is written.
    std::error_code ec;
    fs::permissions(platform::pathFromUtf8(partial->path),
                    fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace, ec);
    bool ok = !ec;
    for (const auto& [key, value] : lines) {
        const std::string line = key + "=" + value + "\n";
        ok = ok && std::fwrite(line.data(), 1, line.size(), partial->file) == line.size();
    }
    ok = std::fclose(partial->file) == 0 && ok;
    if (ok)
        fs::rename(platform::pathFromUtf8(partial->path), platform::pathFromUtf8(path), ec);
    if (!ok || ec) {
        // why is set before the remove, because the remove reuses ec.
        why = ec ? ec.message() : "the file could not be written";
        fs::remove(platform::pathFromUtf8(partial->path), ec);
        return false;
    }
    return true;
}

std::optional<std::string> ftpPassword(const std::string& iniPath, const std::string& account)
{
    const auto lines = readLines(ftpPasswordFile(iniPath));
    const auto it = lines.find(account);
    if (it == lines.end())
        return std::nullopt;
    // Also gives nothing when the stored text is not in the form hidden writes.
    return shown(account, it->second);
}

} // namespace cncsys
