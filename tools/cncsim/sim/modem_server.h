#pragma once

// The CNC side of the serial-modem protocol: numbered file areas in the file
// store (folder "area<N>" under the root), listing, sending with the exists
// question, receiving, deleting, busy pauses, and DNC by lines into
// "dnc-modem.txt" in the DNC output folder. Areas and files are reached as
// the file store reaches its names: a symbolic link is never followed.

#include "faults.h"
#include "packet.h"
#include "root_dir.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <optional>

namespace cncsim {

struct ModemFaults {
    int busyEvery = 0;        // > 0: every Nth data block is first answered "busy"
    int busyPolls = 2;        // how many times in a row
    int forbidCode = 0;       // 20 or 22: writing and deleting files are refused
    int silentAfter = 0;      // > 0: no answers at all after N requests
    bool noDisconnectAck = false;
    int dncHoldEvery = 0;     // > 0: DNC holds after every Nth line for busyPolls polls
    int dncCancelAfter = 0;   // > 0: the operator cancels at line N
    int dncErrorsAfter = 0;   // > 0: too many errors at line N
};

class ModemServer {
public:
    ModemServer(std::filesystem::path root, std::filesystem::path dncDir, const ModemFaults& faults,
                const Faults& lineFaults, Dice& dice);

    // The answer to a request, or nothing when the CNC stays silent.
    std::optional<halvern::Packet> onPacket(const halvern::Packet& request);

    int duplicates() const { return m_duplicates.load(); }
    int busyAnswers() const { return m_busyAnswers.load(); }

private:
    halvern::Packet handle(const halvern::Packet& request);
    // The folder of a file area (made when `make`), invalid when missing or a link.
    platform::RootedDir areaFolder(int area, bool make) const;
    void dropIncoming();
    halvern::Packet list(const halvern::Packet& request);
    halvern::Packet openWrite(const halvern::Packet& request);
    halvern::Packet writeData(const halvern::Packet& request);
    halvern::Packet closeWrite(const halvern::Packet& request);
    halvern::Packet openRead(const halvern::Packet& request);
    halvern::Packet readData(const halvern::Packet& request);
    halvern::Packet remove(const halvern::Packet& request);
    halvern::Packet dncLine(const halvern::Packet& request);
    halvern::Packet dncPoll();

    RootDir m_root;
    std::filesystem::path m_dncDir;
    const ModemFaults& m_faults;
    const Faults& m_lineFaults;
    Dice& m_dice;

    std::optional<std::uint8_t> m_lastSequence;
    halvern::Packet m_lastAnswer;
    int m_requests = 0;
    int m_blocks = 0;
    int m_busyLeft = 0;
    std::atomic<int> m_duplicates{0};
    std::atomic<int> m_busyAnswers{0};

    // The file being received from the computer, under a hidden name in its
    // area until complete.
    platform::RootedFile m_incoming;
    platform::RootedDir m_incomingArea;
    std::string m_incomingName;
    std::string m_incomingFinal;
    std::uint32_t m_incomingSize = 0;
    std::uint32_t m_written = 0;
    // The file being sent to the computer.
    platform::RootedFile m_outgoing;

    std::ofstream m_dncOut;
    int m_dncLines = 0;
    int m_dncHoldLeft = 0;
};

} // namespace cncsim
