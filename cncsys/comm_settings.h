#pragma once

// The communication settings of both programs, section [CommSet] of
// RUZEZ.ini: the device (serial port or network), port and baud, the CNC's
// address and ports, and in Sorlet the CNC type last chosen.

#include "cnc_sys_config.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cncsys {

constexpr std::uint32_t kDeviceSerial = 0;
constexpr std::uint32_t kDeviceNetwork = 2;

// The range each key is read in; a number outside keeps the default.
struct CommSettings {
    std::uint32_t commDevice = kDeviceSerial;             // any 32-bit value
    int port = 1;                                         // 1 to 300, the numbered serial ports
    std::uint32_t baud = 115200;                          // 1 upward
    std::array<std::uint8_t, 4> destIp{192, 168, 0, 100}; // octets 0 to 255
    std::uint32_t localPort = 6001;                       // 0 to 65535
    std::uint32_t destPort = 6000;                        // 0 to 65535
    std::uint32_t cncType = 0;                            // Sorlet only; 0 to the largest int

    // The serial line's settings text: "<baud>,n,8,1".
    std::string modeText() const;

    // Reads every key (Lanvoy: all but CNCType); absent keys keep the
    // defaults. Sorlet's CNC type defaults to the first definition's type.
    // A number outside its key's range keeps the default; the result names
    // each such key (they are also reported through reportFileWarning()).
    std::vector<FileWarning> ReadCommSettings(const std::string& iniPath, Flavour flavour,
                                              const CncSysConfigTable* table = nullptr);
    // Lanvoy writes the device, then the serial or the network keys of that
    // device only; Sorlet writes every key.
    void WriteCommSettings(const std::string& iniPath, Flavour flavour) const;
};

// The local UDP port for a network connection with the CNC at destIp: the
// first port from (3rd octet * 256 + 4th octet, plus 1000 when below 64535)
// that can be bound; 65536 when none can.
std::uint32_t FindFreeLocalPort(const std::array<std::uint8_t, 4>& destIp);

// The node address for the computer: 254 on a serial line; on the network
// the last octet of the host's first address, or 25 for 0, 100, 254, 255 or
// when the address cannot be found.
std::uint8_t LocalNodeAddress(std::uint32_t commDevice);

} // namespace cncsys
