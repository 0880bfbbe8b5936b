/*
 * Turns bytes that come from a CNC or from the user into text that can be printed without acting
 * on a terminal. utf8CharAt decodes one well-formed character at a time, and both isValidUtf8 and
 * the private shown walk a text with it. shown escapes each byte that is not UTF-8, each control
 * character and each listed character beyond ASCII, and copies everything else as its raw bytes.
 * The public shown* functions differ only in how they split lines and in whether a backslash stays
 * single, which happens on Windows for paths and messages.
 */
#include "shown_text.h"

#include <algorithm>
#include <cstdio>

namespace cli {
namespace {

// Characters beyond ASCII that must not reach a terminal as they are: the C1
// controls (some terminals obey them), and the marks and overrides that
// change the direction of the text after them or break its line, so that
// what is shown is not what is there.
bool isUnsafeBeyondAscii(char32_t c)
{
    return (c >= 0x80 && c <= 0x9F) || c == 0x061C || c == 0x200E || c == 0x200F ||
           (c >= 0x2028 && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

// "\xHH"
void appendHexByte(std::string& out, unsigned char byte)
{
    // Shared by every \xHH escape, so 0x1B becomes "\x1b" and a Latin-1 0xE4 becomes "\xe4", both
    // in lower case.
    static const char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0F];
}

} // namespace

std::optional<Utf8Char> utf8CharAt(std::string_view bytes)
{
    if (bytes.empty())
        return std::nullopt;
    const auto b0 = static_cast<unsigned char>(bytes[0]);
    if (b0 < 0x80)
        return Utf8Char{b0, 1};
    std::size_t length = 0;
    char32_t code = 0;
    char32_t lowest = 0;
    // Lead bytes 0xC0 and 0xC1 fall to the else branch because they could only start an overlong
    // two-byte form.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        length = 2;
        code = b0 & 0x1Fu;
        lowest = 0x80;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        length = 3;
        code = b0 & 0x0Fu;
        lowest = 0x800;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        length = 4;
        code = b0 & 0x07u;
        lowest = 0x10000;
    } else {
        return std::nullopt;
    }
    // A sequence cut short by the end of the input is refused before any continuation byte is read
    // past the end.
    if (bytes.size() < length)
        return std::nullopt;
    for (std::size_t i = 1; i < length; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if ((b & 0xC0u) != 0x80u)
            return std::nullopt;
        // Worked example: "é" is C3 A9, so code starts as 0x03 and becomes (0x03 << 6) | 0x29 =
        // 0xE9, with a length of 2.
        code = (code << 6) | (b & 0x3Fu);
    }
    // Rejects overlong forms by comparing against the smallest code point of each length (E0 80 80
    // decodes to 0, which is below 0x800), and also rejects code points above U+10FFFF and
    // surrogates.
    if (code < lowest || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return std::nullopt;
    return Utf8Char{code, length};
}

bool isValidUtf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        const auto c = utf8CharAt(bytes);
        if (!c)
            return false;
        bytes.remove_prefix(c->length);
    }
    return true;
}

namespace {

std::string shown(std::string_view bytes, bool backslashSeparates)
{
    std::string out;
    out.reserve(bytes.size());
    while (!bytes.empty()) {
        const auto c = utf8CharAt(bytes);
        // A byte that starts no valid character is escaped on its own, and decoding restarts at
        // the very next byte.
        if (!c) {
            appendHexByte(out, static_cast<unsigned char>(bytes[0]));
            bytes.remove_prefix(1);
            continue;
        }
        const std::string_view raw = bytes.substr(0, c->length);
        bytes.remove_prefix(c->length);
        switch (c->code) {
        case '\\': out += backslashSeparates ? "\\" : "\\\\"; continue;
        case '\n': out += "\\n"; continue;
        case '\r': out += "\\r"; continue;
        case '\t': out += "\\t"; continue;
        default: break;
        }
        // Only an ASCII control reaches this branch, so its code point fits in the single escaped
        // byte.
        if (c->code < 0x20 || c->code == 0x7F) {
            appendHexByte(out, static_cast<unsigned char>(c->code));
        } else if (isUnsafeBeyondAscii(c->code)) {
            char text[16];
            std::snprintf(text, sizeof text, "\\u{%04x}", static_cast<unsigned>(c->code));
            out += text;
        } else {
            out += raw;
        }
    }
    return out;
}

} // namespace

std::string shownText(std::string_view bytes)
{
    return shown(bytes, false);
}

std::string shownProgram(std::string_view bytes)
{
    std::string out;
    while (!bytes.empty()) {
        const std::size_t end = bytes.find('\n');
        std::string_view line = bytes.substr(0, end);
        // A CR is dropped only when an LF follows it: "A\r\nB\r" comes out as "A\nB\\r". A text
        // that ends in LF ends in a line end without an empty line after it.
        if (!line.empty() && line.back() == '\r' && end != std::string_view::npos)
            line.remove_suffix(1);
        out += shownText(line);
        if (end == std::string_view::npos)
            break;
        out += '\n';
        bytes.remove_prefix(end + 1);
    }
    return out;
}

std::string shownPath(std::string_view path)
{
#if defined(_WIN32)
    // A project stores its paths with "/", which Windows takes as well: a
    // path is shown in the one form a Windows user reads and can paste.
    std::string native(path);
    // Windows example: "a/b\c" is shown as a\b\c, with each backslash single.
    std::replace(native.begin(), native.end(), '/', '\\');
    return shown(native, true);
#else
    return shown(path, false);
#endif
}

std::string shownMessage(std::string_view text)
{
#if defined(_WIN32)
    return shown(text, true);
#else
    return shown(text, false);
#endif
}

std::string shownDiffName(std::string_view name)
{
    // rfind with position 0 is a starts-with test.
    return name.rfind("CNC:", 0) == 0 ? shownText(name) : shownPath(name);
}

std::string hexBytes(std::string_view bytes)
{
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (const char b : bytes) {
        const auto v = static_cast<unsigned char>(b);
        out += kDigits[v >> 4];
        out += kDigits[v & 0x0F];
    }
    return out;
}

} // namespace cli
