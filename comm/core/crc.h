#pragma once

#include <cstddef>
#include <cstdint>

namespace brevix {

// CRC-8, polynomial 0x07, initial 0, no reflection, no final XOR: the frame
// header check over header bytes 1 to 4.
std::uint8_t crc8(const std::uint8_t* data, std::size_t len);

// CRC-16/XMODEM (polynomial 0x1021, initial 0, no reflection, no final XOR),
// table-driven. Continues from `crc`; running it over data followed by its own
// CRC (high byte first) gives 0.
std::uint16_t crc16(const std::uint8_t* data, std::size_t len, std::uint16_t crc = 0);

} // namespace brevix
