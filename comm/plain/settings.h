#pragma once

// How a control that speaks plain text over RS-232 wants its line: the tape
// code, the line ends, the leader, the framing, the flow control and the
// waits. One set per CNC model (the definitions' Plain* keys).

#include "platform/serial_port.h"

#include <cstddef>
#include <optional>
#include <string>

namespace plain {

enum class Code { Iso, Eia };
enum class LineEnd { Lf, CrLf, Cr };
enum class Flow { XonXoff, RtsCts, None };

struct Settings {
    unsigned baud = 9600;
    Code code = Code::Iso;
    LineEnd lineEnd = LineEnd::CrLf; // ISO only: EIA ends a block with its EOB code
    char leaderChar = '\0';          // NUL or space, before the first % and after the last
    std::size_t leaderCount = 20;
    char parity = 'e';               // 'n', 'e' or 'o'
    int dataBits = 7;                // 7 or 8
    int stopBits = 2;                // 1 or 2
    Flow flow = Flow::XonXoff;
    // Bytes the control's buffer still takes after it sent XOFF (or dropped
    // CTS): the sender never has more than this on the way.
    std::size_t xoffOverrun = 64;
    int xonTimeoutMs = 120000; // the control holding the line longer fails the run
    int silenceMs = 5000;      // a punch that pauses this long has ended
    // Bytes the control may hold read but not yet run (its read buffer and
    // look-ahead): a cut drip-feed counts as run only the lines that left
    // at least this long before the last byte did.
    std::size_t readAhead = 256;
};

// Why the settings cannot drive a line (EIA in seven bits, a parity or a
// size the codes do not know), or nothing.
std::optional<std::string> whyUnusable(const Settings& settings);

// Seven data bits with parity travel as eight bits without: the parity bit
// is then set by the encoder and checked by the decoder. The wire carries
// the same signal either way, and a line that cannot set parity (a
// pseudo-terminal, some USB adapters) still carries it.
bool softParity(const Settings& settings);

// The port's mode for the settings.
platform::SerialMode lineMode(const Settings& settings);

// Bits a character takes on the line: start, data, parity, stop.
int bitsPerChar(const Settings& settings);

// The flow-control bytes of a control.
constexpr std::uint8_t kXon = 0x11;  // DC1
constexpr std::uint8_t kXoff = 0x13; // DC3

} // namespace plain
