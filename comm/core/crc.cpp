/*
 * Computes the two checksums of the frame format: a CRC-8 shifted one bit at a time, and a CRC-16
 * that handles a byte per step through a 256-entry table built at compile time.
 */
#include "comm/core/crc.h"

#include <array>

namespace brevix {
namespace {

constexpr std::array<std::uint16_t, 256> makeCrc16Table()
{
    std::array<std::uint16_t, 256> table{};
    for (unsigned i = 0; i < 256; ++i) {
        // Each entry is the CRC-16 of byte i alone. The byte is put in the top of the register and
        // shifted out over eight steps; crc may grow past 16 bits until the cast trims it.
        unsigned crc = i << 8;
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000u) ? (crc << 1) ^ 0x1021u : crc << 1;
        table[i] = static_cast<std::uint16_t>(crc);
    }
    return table;
}

constexpr auto kCrc16Table = makeCrc16Table();
// Example: for i = 1, 0x100 reaches 0x8000 after seven shifts, and the eighth gives 0x11021, which
// is stored as 0x1021.
static_assert(kCrc16Table[1] == 0x1021);

} // namespace

std::uint8_t crc8(const std::uint8_t* data, std::size_t len)
{
    unsigned reg = 0;
    for (std::size_t i = 0; i < len; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            // Feeding data bits MSB first and XORing the polynomial when the outgoing bit differs
            // from the input bit is the same as XORing each byte into the register first.
            const bool top = (reg & 0x80u) != 0;
            const bool in = ((data[i] >> bit) & 1u) != 0;
            reg = (reg << 1) & 0xFFu;
            if (top != in)
                reg ^= 0x07u;
        }
    }
    return static_cast<std::uint8_t>(reg);
}

std::uint16_t crc16(const std::uint8_t* data, std::size_t len, std::uint16_t crc)
{
    for (std::size_t i = 0; i < len; ++i)
        crc = static_cast<std::uint16_t>(kCrc16Table[((crc >> 8) ^ data[i]) & 0xFFu] ^ (crc << 8));
    return crc;
}

} // namespace brevix
