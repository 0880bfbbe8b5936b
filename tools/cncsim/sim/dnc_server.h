#pragma once

// The CNC side of DNC (services 21 and 22) and of the key services (13, 14).
// Each channel writes the lines it receives to "dnc-channel-<n>.txt" in its
// output folder, so that a test can compare them with the program.

#include "faults.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <vector>

namespace cncsim {

struct DncFaults {
    int dropPercent = 0;     // packets ignored
    int resendPercent = 0;   // blocks answered with "resend" (0x10 0x02)
    int cancelAfter = 0;     // > 0: cancel (0x60 0x02) in place of the ack of block N
    int stopAfter = 0;       // > 0: stop for too many errors (0x10 0x12) at block N
    int unknownAfter = 0;    // > 0: an unknown reply (0x10 0x77) at block N
    int silentAfter = 0;     // > 0: no answer to block N or anything after it
    bool ackTwice = false;   // every acknowledgement is sent twice
    int repeatAfterMs = 0;   // > 0: ...the second this long after the first, the
                             // CNC taking nothing meanwhile
    bool startAckEachCopy = false; // a block that came again is answered with the
                                   // start acknowledgement, not an acknowledgement
    int ignoreStarts = 0;    // start packets ignored (a CNC not listening yet)
    int startAcks = 0;       // stray acknowledgements sent right after the start's answer
    bool notices = false;    // a notice (0x10 0x13) before every ack
    bool announce = false;   // ask for the first block with 0x60 0x01
    double linesPerSecond = 0; // > 0: the machining pace
};

using Payload = std::vector<std::uint8_t>;
// In a list of answers: the CNC pauses for repeatAfterMs before the next.
inline const Payload kAnswerPause{};

class DncServer {
public:
    DncServer(std::filesystem::path outputDir, const DncFaults& faults, Dice& dice);

    // The payloads to answer with on the same service, in order.
    std::vector<Payload> onDnc(int channel, const std::uint8_t* p, std::size_t len);
    // Blocks that came again (resent by the computer) and were taken once.
    int duplicates() const { return m_duplicates.load(); }
    // Blocks ignored on purpose (--dnc-drop): each must come again.
    int dropped() const { return m_dropped.load(); }
    const DncFaults& faults() const { return m_faults; }
    // Key and panel packets are recorded; a panel packet is answered with
    // the LED state (its first 8 data bytes).
    std::vector<Payload> onKeys(std::uint8_t service, const std::uint8_t* p, std::size_t len);

private:
    struct ChannelState {
        std::ofstream out;
        std::optional<std::uint8_t> lastSequence;
        int blocks = 0;
        bool running = false;
        bool silent = false;
    };
    ChannelState& state(int channel) { return m_channels[channel == 2 ? 1 : 0]; }

    std::filesystem::path m_dir;
    const DncFaults& m_faults;
    Dice& m_dice;
    ChannelState m_channels[2];
    std::atomic<int> m_duplicates{0};
    std::atomic<int> m_dropped{0};
    int m_startsIgnored = 0;
};

} // namespace cncsim
