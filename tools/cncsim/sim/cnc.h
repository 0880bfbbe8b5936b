#pragma once

// A simulated CNC: frames in, reply frames out, and the loops that carry
// them over UDP, TCP or a serial line.

#include "dnc_server.h"
#include "faults.h"
#include "file_store.h"
#include "modem_server.h"
#include "tffc_server.h"

#include "platform/event.h"
#include "platform/pty.h"
#include "platform/socket.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <vector>

namespace cncsim {

struct CncConfig {
    std::uint8_t node = 100;
    Identity identity;
    Faults faults;
    std::filesystem::path root;
    bool mounted = true;
    // How long an open file or directory handle may go unused before an open
    // that finds its table full takes its place (see FileStore).
    std::chrono::milliseconds handleIdle = FileStore::kHandleIdle;
    DncFaults dnc;
    ModemFaults modem;
    std::filesystem::path dncOutput; // empty: the root
};

using Frame = std::vector<std::uint8_t>;

class SimulatedCnc {
public:
    explicit SimulatedCnc(const CncConfig& config);

    // The frames to send back for one received frame (none, one, or two
    // when answering twice).
    std::vector<Frame> onFrame(const std::uint8_t* frame, std::size_t len);

    const Faults& faults() const { return m_config.faults; }
    const DncServer& dnc() const { return m_dnc; }
    ModemServer& modem() { return m_modem; }
    const ModemServer& modem() const { return m_modem; }
    Dice& dice() { return m_dice; }

private:
    CncConfig m_config;
    FileStore m_store;
    TffcServer m_tffc;
    Dice m_dice;
    DncServer m_dnc;
    ModemServer m_modem;
};

// Each loop serves until `stop` is set.
void serveUdp(SimulatedCnc& cnc, platform::UdpSocket& socket, const platform::Event& stop);
// A stream keeps no frame boundaries: the frames of one answer leave with a
// short pause between them, so that each arrives in a receive of its own.
void serveTcp(SimulatedCnc& cnc, platform::TcpListener& listener, const platform::Event& stop);
// baud > 0 paces both directions to the line rate (10 bits a byte).
void serveSerial(SimulatedCnc& cnc, platform::PtyMaster& line, const platform::Event& stop,
                 unsigned baud);
// The serial-modem protocol on a serial line, paced the same way.
void serveModem(SimulatedCnc& cnc, platform::PtyMaster& line, const platform::Event& stop,
                unsigned baud);

} // namespace cncsim
