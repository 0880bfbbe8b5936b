#pragma once

// The telnet layer of an RFC 2217 line (RFC 854, RFC 2217): data bytes with
// IAC (0xFF) doubled, option commands (WILL, WONT, DO, DONT) and
// subnegotiations (IAC SB <option> ... IAC SE). Pure functions and a
// decoder with no I/O, so that a stream split anywhere decodes the same.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace brevix::telnet {

constexpr std::uint8_t kIac = 255;
constexpr std::uint8_t kDont = 254;
constexpr std::uint8_t kDo = 253;
constexpr std::uint8_t kWont = 252;
constexpr std::uint8_t kWill = 251;
constexpr std::uint8_t kSb = 250;
constexpr std::uint8_t kSe = 240;

constexpr std::uint8_t kOptBinary = 0;
constexpr std::uint8_t kOptEcho = 1;
constexpr std::uint8_t kOptSuppressGoAhead = 3;
constexpr std::uint8_t kOptComPort = 44;

// COM-PORT-OPTION commands as the client sends them; the server answers
// with the same command plus 100.
namespace comport {
constexpr std::uint8_t kSetBaudRate = 1;
constexpr std::uint8_t kSetDataSize = 2;
constexpr std::uint8_t kSetParity = 3;
constexpr std::uint8_t kSetStopSize = 4;
constexpr std::uint8_t kSetControl = 5;
constexpr std::uint8_t kNotifyLineState = 6;
constexpr std::uint8_t kNotifyModemState = 7;
constexpr std::uint8_t kPurgeData = 12;
constexpr std::uint8_t kServerOffset = 100;

// SET-CONTROL values.
constexpr std::uint8_t kFlowNone = 1;
constexpr std::uint8_t kFlowXonXoff = 2;
constexpr std::uint8_t kFlowHardware = 3;
constexpr std::uint8_t kDtrOn = 8;
constexpr std::uint8_t kDtrOff = 9;
constexpr std::uint8_t kRtsOn = 11;
constexpr std::uint8_t kRtsOff = 12;

constexpr std::uint8_t kPurgeBoth = 3;
} // namespace comport

// Appends the data bytes with every IAC doubled.
void appendEscaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data);
// IAC <verb> <option>.
void appendCommand(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option);
// IAC SB <option> <payload, IAC doubled> IAC SE.
void appendSubnegotiation(std::vector<std::uint8_t>& out, std::uint8_t option,
                          std::span<const std::uint8_t> payload);

// What the decoder found besides data.
struct Command {
    enum class Kind { Option, Subnegotiation } kind = Kind::Option;
    std::uint8_t verb = 0; // WILL, WONT, DO or DONT for an option command
    std::uint8_t option = 0;
    std::vector<std::uint8_t> payload; // of a subnegotiation, unescaped
};

// Splits the received stream into data and commands. Other telnet commands
// (NOP, GA, BRK, ...) are dropped; a subnegotiation longer than
// kMaxSubnegotiation is dropped whole.
class Decoder {
public:
    static constexpr std::size_t kMaxSubnegotiation = 64;

    // Data bytes go to `data`, commands to `commands`, both appended in order.
    void feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data,
              std::vector<Command>& commands);

private:
    enum class State { Data, Iac, Verb, SbOption, SbData, SbIac };
    State m_state = State::Data;
    std::uint8_t m_verb = 0;
    Command m_sb;
    bool m_sbTooLong = false;
};

} // namespace brevix::telnet
