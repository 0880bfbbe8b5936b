#pragma once

// Halvern packets: type, sequence number, payload length (u16 LE), payload,
// carried in the serial envelope (DLE STX ... CRC-16 DLE ETX) of the core.
// Shared by the library and the simulated CNC; no I/O here.

#include "comm/core/envelope.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace halvern {

constexpr std::size_t kPacketHeader = 4;
constexpr std::size_t kBlockBytes = 1024;   // file bytes per data block
constexpr std::size_t kMaxPayload = 1100;   // any packet's payload
constexpr std::size_t kMaxName = 255;       // bytes of a name on the wire
constexpr std::uint8_t kProtocolVersion = 1;

enum Type : std::uint8_t {
    // Requests, computer to CNC.
    kConnect = 0x01,
    kMaster = 0x02,
    kDisconnect = 0x03,
    kList = 0x10,
    kOpenWrite = 0x11,
    kWriteData = 0x12,
    kCloseWrite = 0x13,
    kOpenRead = 0x14,
    kReadData = 0x15,
    kCloseRead = 0x16,
    kAbort = 0x17,
    kDelete = 0x18,
    kDncStart = 0x20,
    kDncLine = 0x21,
    kDncPoll = 0x22,
    kDncEnd = 0x23,
    // Answers, CNC to computer. A request's success answer is its type | 0x80.
    kReplyBit = 0x80,
    kDncNext = 0xA1,   // send the next line
    kDncHold = 0xA2,   // the CNC's buffer is full: poll
    kDncCancel = 0xA3, // the operator cancelled
    kDncErrors = 0xA4, // the CNC stopped after too many errors
    kExists = 0xE1,    // open for writing: the CNC has the file
    kBusy = 0xEE,      // not done: ask again later
    kError = 0xEF,     // refused: u16 code
};

struct Packet {
    std::uint8_t type = 0;
    std::uint8_t sequence = 0;
    std::vector<std::uint8_t> payload;
};

// The envelope of a packet (payload of at most kMaxPayload bytes).
std::vector<std::uint8_t> encodePacket(const Packet& packet);

enum class Decoded { Packet, Damaged, Malformed };
// A cut envelope body (packet and its CRC): Damaged when the CRC fails,
// Malformed when the length field does not match what came.
Decoded decodeBody(const std::uint8_t* body, std::size_t len, Packet& out);

// Bytes from the line in, packets out.
class PacketReader {
public:
    PacketReader();
    void append(const std::uint8_t* bytes, std::size_t len);
    // The next packet held, or nothing; damaged and malformed ones are
    // counted and skipped.
    std::optional<Packet> next();
    int damaged() const { return m_damaged; }
    void clear();

private:
    std::unique_ptr<brevix::ReceiveRing> m_ring;
    std::vector<std::uint8_t> m_body;
    int m_damaged = 0;
};

// --- Payload fields ------------------------------------------------------------

class Writer {
public:
    explicit Writer(std::vector<std::uint8_t>& out) : m_out(out) {}
    Writer& u8(std::uint8_t v);
    Writer& u16(std::uint16_t v);
    Writer& u32(std::uint32_t v);
    Writer& name(const std::string& s); // u8 length, bytes (cut at kMaxName)
    Writer& bytes(const std::uint8_t* p, std::size_t n);

private:
    std::vector<std::uint8_t>& m_out;
};

// Reads fields; any read past the end sets failed and gives zeros.
class Reader {
public:
    explicit Reader(const std::vector<std::uint8_t>& in) : m_p(in.data()), m_len(in.size()) {}
    Reader(const std::uint8_t* p, std::size_t len) : m_p(p), m_len(len) {}
    std::uint8_t u8();
    std::uint16_t u16();
    std::uint32_t u32();
    std::string name();
    std::vector<std::uint8_t> rest();
    bool ok() const { return !m_failed; }
    bool atEnd() const { return m_pos == m_len; }

private:
    bool take(std::size_t n);
    const std::uint8_t* m_p;
    std::size_t m_len;
    std::size_t m_pos = 0;
    bool m_failed = false;
};

// --- Answers the computer reads ------------------------------------------------

struct ListEntry {
    std::string name;
    std::uint32_t size = 0;
};

struct ListPart {
    std::uint32_t total = 0; // entries in the area
    std::vector<ListEntry> entries;
};

struct OpenedForReading {
    std::uint32_t size = 0;
    std::string name; // the name as the CNC keeps it
};

struct DataBlock {
    std::uint32_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

std::optional<ListPart> parseListPart(const std::vector<std::uint8_t>& payload);
std::optional<OpenedForReading> parseOpenedForReading(const std::vector<std::uint8_t>& payload);
std::optional<DataBlock> parseDataBlock(const std::vector<std::uint8_t>& payload);
std::optional<std::uint16_t> parseErrorCode(const std::vector<std::uint8_t>& payload);

} // namespace halvern
