#pragma once

// The characters of a program on the wire: ISO (seven-bit ASCII, with the
// parity bit when the settings put it in the eighth bit) or EIA RS-244 (one
// case of letters, odd parity in the fifth track, EOB in the eighth). No
// I/O: the sender, the receiver and the simulated control share it.

#include "settings.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plain {

// The EIA code of an ISO character, or nothing when EIA has none. Letters
// of either case share a code; '%' is EIA's rewind stop (ER).
std::optional<std::uint8_t> eiaCode(char c);
// The ISO character of an EIA code (letters upper case), or nothing.
std::optional<char> isoOfEia(std::uint8_t code);
constexpr std::uint8_t kEiaEob = 0x80;
constexpr std::uint8_t kEiaEr = 0x0B;

// The byte with bit 7 set or cleared so that the eight bits have the parity
// ('e' or 'o').
std::uint8_t withParity(std::uint8_t c, char parity);
bool parityHolds(std::uint8_t byte, char parity);

class TapeWriter {
public:
    explicit TapeWriter(const Settings& settings) : m_settings(settings) {}

    // Appends the line's characters and its line end in the wire's code;
    // false with the reason when a character has no code there.
    bool line(std::string_view text, std::vector<std::uint8_t>& out, std::string& why) const;
    // The leader (or trailer): the settings' count of NULs or spaces.
    void leader(std::vector<std::uint8_t>& out) const;

private:
    bool put(unsigned char c, std::vector<std::uint8_t>& out) const;
    Settings m_settings;
};

// Whether a line of a program is the tape's '%' mark (blanks around it
// allowed).
bool isPercentLine(std::string_view line);

// Reads what a control punches: the leader (NULs, blanks, line ends,
// DEL and the DC codes of the tape punch) is dropped, the parity bit is
// checked and dropped as the settings have it, EIA becomes ISO text with
// the settings' line end; the text runs from the first character (the
// starting '%') to the ending '%'.
class PunchReader {
public:
    explicit PunchReader(const Settings& settings) : m_settings(settings) {}

    // Takes bytes from the line; stops taking at the ending '%'. False when
    // a byte is damaged (parity) or has no meaning in the code; why() says
    // which, counting bytes from the first one fed.
    bool feed(const std::uint8_t* data, std::size_t n);

    bool started() const { return m_started; }
    bool ended() const { return m_ended; }
    const std::string& text() const { return m_text; }
    const std::string& why() const { return m_why; }
    std::uint64_t bytesFed() const { return m_fed; }

private:
    bool take(std::uint8_t byte);
    Settings m_settings;
    std::string m_text;
    std::string m_why;
    std::uint64_t m_fed = 0;
    bool m_started = false;
    bool m_ended = false;
};

// The text of the O-number a program names at the start of a line ("O1234"
// of "O1234 (PART)"; Fanuc's ':' counts as 'O'), or nothing.
std::optional<std::string> programNumber(std::string_view text);

} // namespace plain
