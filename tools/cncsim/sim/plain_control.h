#pragma once

// A control that speaks plain text on its serial line: in "read" it takes
// a program as an ISO or EIA tape into a read buffer of N bytes, which the
// machine empties at its own pace; it sends XOFF when the buffer is nearly
// full and XON when it has drained (or holds CTS low, then high), and stores
// each program it read in the root under its O-number. A punch sends a
// program of the root as a tape, started by the operator (punch()) or, when
// armed, by the computer's XON. Faults: a late XOFF (the buffer then takes
// fewer bytes after it than the computer may count on), a stop that never
// ends. A buffer that overflows is the control's alarm: it holds the line
// stopped for good.

#include "plain/settings.h"

#include "platform/event.h"
#include "platform/pty.h"
#include "platform/socket.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace cncsim {

struct PlainControlConfig {
    plain::Settings line;           // code, framing, flow, line end and leader of a punch
    std::size_t bufferBytes = 256;  // the read buffer
    std::size_t xoffRoom = 64;      // XOFF (CTS low) when this much room is left
    std::size_t lateXoff = 0;       // fault: XOFF this many bytes later than the room says
    std::size_t xonBelow = 64;      // XON (CTS high) once the buffer holds no more than this
    double drainPerSecond = 0;      // characters the machine uses a second (0: at once)
    std::uint64_t holdAfter = 0;    // fault: stop the line after this many bytes, for good
    std::string armedPunch;         // a file of the root punched when the computer sends XON
};

struct PlainControlStats {
    std::uint64_t bytesRead = 0;
    std::uint64_t mostAfterXoff = 0; // the most bytes that came after an XOFF before XON
    int xoffs = 0;
    int programsRead = 0;
    int punches = 0;
    bool overrun = false; // the buffer overflowed: the control's alarm
};

class PlainControl {
public:
    PlainControl(std::filesystem::path root, PlainControlConfig config);

    // Serves the line until the stop; baud > 0 paces both directions.
    void serve(platform::PtyMaster& line, const platform::Event& stop);

    // The operator's punch of a file of the root; false when it is missing
    // or a punch is on already.
    bool punch(const std::string& name);

    PlainControlStats stats() const;
    // The operator's reset: an alarm or a held line ends (without XON: the
    // control waits for the next tape), the hold fault with it.
    void reset();
    // Set each time a program read was stored.
    const platform::Event& programStored() const { return m_programStored; }
    // The text of the answer to a control socket's line ("punch NAME",
    // "status").
    std::string command(const std::string& line);

private:
    std::filesystem::path m_root;
    PlainControlConfig m_config;
    mutable std::mutex m_mutex;
    PlainControlStats m_stats;
    std::string m_punchRequest;
    platform::Event m_punchWanted;
    platform::Event m_programStored;
    std::atomic<bool> m_resetWanted{false};
};

// The operator's desk over TCP: one command line a connection, answered
// with one line; until the stop.
void serveControlSocket(PlainControl& control, platform::TcpListener& listener,
                        const platform::Event& stop);

} // namespace cncsim
