/*
 * Checks that the settings can drive a line, and derives from them the port's mode and the number
 * of bits a character takes, which the sender uses to time the line.
 */
#include "settings.h"

namespace plain {

std::optional<std::string> whyUnusable(const Settings& s)
{
    if (s.baud == 0)
        return "no baud rate";
    if (s.dataBits != 7 && s.dataBits != 8)
        return "data bits must be 7 or 8";
    if (s.parity != 'n' && s.parity != 'e' && s.parity != 'o')
        return "parity must be none, even or odd";
    if (s.stopBits != 1 && s.stopBits != 2)
        return "stop bits must be 1 or 2";
    if (s.code == Code::Eia && s.dataBits != 8)
        return "EIA needs eight data bits: its end of block is the eighth track";
    if (s.leaderChar != '\0' && s.leaderChar != ' ')
        return "the leader is NUL or space";
    if (s.xoffOverrun == 0)
        return "the bytes a control takes after XOFF must be at least 1";
    return std::nullopt;
}

bool softParity(const Settings& s)
{
    // Parity is left to the encoder and decoder only with seven data bits; with eight bits the
    // port handles parity itself.
    return s.dataBits == 7 && s.parity != 'n';
}

platform::SerialMode lineMode(const Settings& s)
{
    platform::SerialMode mode;
    mode.baud = s.baud;
    // With soft parity, 7E2 opens the port as 8N2: the same 11 bits per character on the wire.
    mode.dataBits = softParity(s) ? 8 : s.dataBits;
    mode.parity = softParity(s) ? 'n' : s.parity;
    mode.stopBitsTimesTen = s.stopBits * 10;
    mode.rtsCts = s.flow == Flow::RtsCts;
    return mode;
}

int bitsPerChar(const Settings& s)
{
    // For 7E2, 1+7+1+2 gives 11; for 8N1 it gives 10.
    return 1 + s.dataBits + (s.parity != 'n' ? 1 : 0) + s.stopBits;
}

} // namespace plain
