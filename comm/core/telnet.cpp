/*
 * Encodes telnet output by doubling IAC bytes and wrapping commands and subnegotiations in their
 * markers. Input is decoded byte by byte by a state machine whose state stays in the Decoder
 * between feed calls, so an escape, command or subnegotiation cut across two reads is finished on
 * the next call.
 */
#include "comm/core/telnet.h"

namespace brevix::telnet {

void appendEscaped(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> data)
{
    for (const std::uint8_t b : data) {
        out.push_back(b);
        if (b == kIac)
            out.push_back(kIac);
    }
}

void appendCommand(std::vector<std::uint8_t>& out, std::uint8_t verb, std::uint8_t option)
{
    out.insert(out.end(), {kIac, verb, option});
}

void appendSubnegotiation(std::vector<std::uint8_t>& out, std::uint8_t option,
                          std::span<const std::uint8_t> payload)
{
    out.insert(out.end(), {kIac, kSb, option});
    // The payload is escaped but the closing IAC SE is not, so the receiver can tell a payload
    // 0xFF (sent as IAC IAC) from the end marker.
    appendEscaped(out, payload);
    out.insert(out.end(), {kIac, kSe});
}

void Decoder::feed(std::span<const std::uint8_t> bytes, std::vector<std::uint8_t>& data,
                   std::vector<Command>& commands)
{
    for (const std::uint8_t b : bytes) {
        switch (m_state) {
        case State::Data:
            if (b == kIac)
                m_state = State::Iac;
            else
                data.push_back(b);
            break;
        case State::Iac:
            if (b == kIac) {
                data.push_back(kIac);
                m_state = State::Data;
            } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                m_verb = b;
                m_state = State::Verb;
            } else if (b == kSb) {
                m_state = State::SbOption;
            } else {
                m_state = State::Data; // a command without an option
            }
            break;
        case State::Verb:
            // The option byte completes the three-byte command; for example IAC DO 44 gives an
            // Option command with verb kDo and option 44.
            commands.push_back({Command::Kind::Option, m_verb, b, {}});
            m_state = State::Data;
            break;
        case State::SbOption:
            // The pending subnegotiation and the overflow flag start fresh for each new one, so a
            // dropped long one does not taint the next.
            m_sb = {Command::Kind::Subnegotiation, 0, b, {}};
            m_sbTooLong = false;
            m_state = State::SbData;
            break;
        case State::SbData:
            if (b == kIac) {
                m_state = State::SbIac;
            } else if (m_sb.payload.size() < kMaxSubnegotiation) {
                m_sb.payload.push_back(b);
            } else {
                // Further bytes are discarded, but the subnegotiation is still parsed to its end
                // and then dropped as a whole.
                m_sbTooLong = true;
            }
            break;
        case State::SbIac:
            if (b == kIac) {
                // A doubled IAC counts as one payload byte toward the kMaxSubnegotiation limit.
                if (m_sb.payload.size() < kMaxSubnegotiation)
                    m_sb.payload.push_back(kIac);
                else
                    m_sbTooLong = true;
                m_state = State::SbData;
            } else {
                // IAC SE ends it; any other command after IAC inside a
                // subnegotiation ends it as well, so that a peer that never
                // sends SE cannot swallow the data behind it.
                if (!m_sbTooLong)
                    commands.push_back(std::move(m_sb));
                m_sb = {};
                if (b == kSe)
                    m_state = State::Data;
                else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                    m_verb = b;
                    m_state = State::Verb;
                } else {
                    m_state = State::Data;
                }
            }
            break;
        }
    }
}

} // namespace brevix::telnet
