/*
 * Converts between program text and tape bytes, in ISO (with parity set in software when
 * softParity holds) or in EIA through a fixed pairs table. TapeWriter encodes each line with its
 * end, and the leader; PunchReader takes received bytes one by one, skipping blank tape, rub-outs
 * and device controls, checking parity, and keeps the text from the first printing character to
 * the closing '%'. programNumber pulls the first O-number out of a received text.
 */
#include "tape_code.h"

#include <array>
#include <bit>
#include <cctype>
#include <cstdio>

namespace plain {
namespace {

struct EiaPair {
    char iso;
    std::uint8_t eia;
};

// EIA RS-244: each code has an odd number of holes in tracks 1 to 7.
constexpr EiaPair kEia[] = {
    {'0', 0x20}, {'1', 0x01}, {'2', 0x02}, {'3', 0x13}, {'4', 0x04}, {'5', 0x15}, {'6', 0x16},
    {'7', 0x07}, {'8', 0x08}, {'9', 0x19}, {'A', 0x61}, {'B', 0x62}, {'C', 0x73}, {'D', 0x64},
    {'E', 0x75}, {'F', 0x76}, {'G', 0x67}, {'H', 0x68}, {'I', 0x79}, {'J', 0x51}, {'K', 0x52},
    {'L', 0x43}, {'M', 0x54}, {'N', 0x45}, {'O', 0x46}, {'P', 0x57}, {'Q', 0x58}, {'R', 0x49},
    {'S', 0x32}, {'T', 0x23}, {'U', 0x34}, {'V', 0x25}, {'W', 0x26}, {'X', 0x37}, {'Y', 0x38},
    {'Z', 0x29}, {' ', 0x10}, {'+', 0x70}, {'-', 0x40}, {'/', 0x31}, {'.', 0x6B}, {',', 0x3B},
    {'%', 0x0B}, {'(', 0x1A}, {')', 0x4A}, {'&', 0x0E}, {'\t', 0x3E},
};

// Skipped by the reader in both codes.
constexpr std::uint8_t kDel = 0x7F;

std::string hexByte(std::uint8_t b)
{
    char text[8];
    // For example, 10 gives "0x0A".
    std::snprintf(text, sizeof text, "0x%02X", b);
    return text;
}

void appendLineEnd(LineEnd end, std::string& out)
{
    switch (end) {
    case LineEnd::Lf: out += '\n'; break;
    case LineEnd::CrLf: out += "\r\n"; break;
    case LineEnd::Cr: out += '\r'; break;
    }
}

// The DC codes a tape punch sends around its output (DC2 punch on, DC4 off)
// and the flow-control pair.
bool isDeviceControl(std::uint8_t c)
{
    return c >= 0x11 && c <= 0x14;
}

} // namespace

std::optional<std::uint8_t> eiaCode(char c)
{
    // Lower-case letters are encoded as their upper-case codes; the table is searched in order,
    // and a character without an entry gives nothing.
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const EiaPair& p : kEia) {
        if (p.iso == upper)
            return p.eia;
    }
    return std::nullopt;
}

// Reverse lookup: the ISO character of the first pair with that code, or nothing for a byte
// outside the table.
std::optional<char> isoOfEia(std::uint8_t code)
{
    for (const EiaPair& p : kEia) {
        if (p.eia == code)
            return p.iso;
    }
    return std::nullopt;
}

std::uint8_t withParity(std::uint8_t c, char parity)
{
    const std::uint8_t low = c & 0x7F;
    const bool oddOnes = (std::popcount(static_cast<unsigned>(low)) & 1) != 0;
    // Sets bit 7 so that the ones total even for 'e' and odd otherwise; for example 'A' (0x41, two
    // ones) stays 0x41 for even and becomes 0xC1 for odd. Only reached through put when softParity
    // holds, so parity is 'e' or 'o'.
    const bool setBit = parity == 'e' ? oddOnes : !oddOnes;
    return static_cast<std::uint8_t>(low | (setBit ? 0x80 : 0));
}

bool parityHolds(std::uint8_t byte, char parity)
{
    // Counts all eight bits, the parity bit included.
    const bool odd = (std::popcount(static_cast<unsigned>(byte)) & 1) != 0;
    return parity == 'e' ? !odd : odd;
}

bool TapeWriter::put(unsigned char c, std::vector<std::uint8_t>& out) const
{
    // EIA codes are used as they stand, with no parity added.
    if (m_settings.code == Code::Eia) {
        const auto code = eiaCode(static_cast<char>(c));
        if (!code)
            return false;
        out.push_back(*code);
        return true;
    }
    // In seven bits a byte with bit 7 set has no code, and the line is refused.
    if (m_settings.dataBits == 7 && c >= 0x80)
        return false;
    out.push_back(softParity(m_settings) ? withParity(c, m_settings.parity) : c);
    return true;
}

bool TapeWriter::line(std::string_view text, std::vector<std::uint8_t>& out,
                      std::string& why) const
{
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (!put(c, out)) {
            // The column is 1-based; Tape::next adds the line number in front.
            why = "the character " + hexByte(c) + " at column " + std::to_string(i + 1) +
                  " has no " + (m_settings.code == Code::Eia ? "EIA" : "seven-bit ISO") +
                  " code";
            return false;
        }
    }
    // EIA ends every block with kEiaEob, whatever the lineEnd setting.
    if (m_settings.code == Code::Eia) {
        out.push_back(kEiaEob);
        return true;
    }
    std::string end;
    appendLineEnd(m_settings.lineEnd, end);
    for (const char c : end)
        put(static_cast<unsigned char>(c), out);
    return true;
}

void TapeWriter::leader(std::vector<std::uint8_t>& out) const
{
    for (std::size_t i = 0; i < m_settings.leaderCount; ++i) {
        // An EIA leader of NUL is raw 0x00; a space leader, and any ISO leader, goes through put,
        // so it gets the table's code or the parity bit.
        if (m_settings.code == Code::Eia && m_settings.leaderChar == '\0')
            out.push_back(0x00); // blank tape: sprocket holes only
        else
            put(static_cast<unsigned char>(m_settings.leaderChar), out);
    }
}

bool isPercentLine(std::string_view line)
{
    const auto first = line.find_first_not_of(" \t\r\n");
    const auto last = line.find_last_not_of(" \t\r\n");
    // True only for a single '%' with nothing but whitespace around it: "% " is one, "%%" and ""
    // are not.
    return first != std::string_view::npos && first == last && line[first] == '%';
}

bool PunchReader::feed(const std::uint8_t* data, std::size_t n)
{
    // Stops at the ending '%'; bytes after it in the same buffer are neither taken nor counted in
    // m_fed. Returns false at the first bad byte, with m_why set.
    for (std::size_t i = 0; i < n && !m_ended; ++i) {
        ++m_fed;
        if (!take(data[i]))
            return false;
    }
    return true;
}

bool PunchReader::take(std::uint8_t byte)
{
    const Settings& s = m_settings;
    char c = 0;
    if (s.code == Code::Eia) {
        if (byte == 0x00 || byte == kDel || byte == 0x11 || byte == 0x12 || byte == 0x14)
            return true; // blank tape, a punched-over character, punch on/off
        // EOB becomes the configured ISO line end, but only after the text has begun, so EOBs in
        // the leader add nothing.
        if (byte == kEiaEob) {
            if (m_started)
                appendLineEnd(s.lineEnd, m_text);
            return true;
        }
        const auto iso = isoOfEia(byte);
        if (!iso) {
            m_why = "byte " + std::to_string(m_fed) + " (" + hexByte(byte) + ") is no EIA code";
            return false;
        }
        c = *iso;
    } else {
        // Parity is checked on the whole byte before bit 7 is stripped.
        if (softParity(s) && !parityHolds(byte, s.parity)) {
            m_why = "parity error at byte " + std::to_string(m_fed) + " (" + hexByte(byte) + ")";
            return false;
        }
        if (s.dataBits == 7)
            byte &= 0x7F;
        if (byte == 0x00 || byte == kDel || isDeviceControl(byte))
            return true;
        c = static_cast<char>(byte);
    }
    if (!m_started) {
        // Whitespace before the first character is skipped; the first other character, usually
        // '%', begins the text.
        if (c == ' ' || c == '\r' || c == '\n' || c == '\t')
            return true;
        m_started = true;
        m_text += c;
        return true;
    }
    m_text += c;
    // The first '%' only opens the text; the next one ends it. For "%\nO1\n%", the text ends at
    // the second '%'.
    if (c == '%')
        m_ended = true;
    return true;
}

// Looks for the first line whose first non-blank character is 'O', 'o' or ':' followed by at least
// one digit, and gives "O" and those digits: " :0123 (X)" gives "O0123". A line like "O(NAME)" has
// no digits, so the search goes on to the next line.
std::optional<std::string> programNumber(std::string_view text)
{
    std::size_t at = 0;
    while (at < text.size()) {
        const auto end = text.find_first_of("\r\n", at);
        std::string_view line = text.substr(at, end == std::string_view::npos ? end : end - at);
        const auto first = line.find_first_not_of(" \t");
        if (first != std::string_view::npos &&
            (line[first] == 'O' || line[first] == 'o' || line[first] == ':')) {
            std::size_t digits = first + 1;
            while (digits < line.size() && std::isdigit(static_cast<unsigned char>(line[digits])))
                ++digits;
            if (digits > first + 1)
                return "O" + std::string(line.substr(first + 1, digits - first - 1));
        }
        if (end == std::string_view::npos)
            break;
        at = end + 1;
    }
    return std::nullopt;
}

} // namespace plain
