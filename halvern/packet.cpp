/*
 * Turns packets into framed envelopes and back, and reads and writes their payload fields. A body
 * is the type, the sequence, a 16-bit payload length and the payload, framed and checked by
 * brevix. PacketReader gathers line bytes in a ring, cuts out whole envelopes and counts each
 * abandoned or undecodable one in m_damaged, which Link watches to detect a damaged answer. Writer
 * appends fields low byte first, with one-byte-length names. Reader sets a sticky failure flag, so
 * a parser can read every field and check the outcome once.
 */
#include "packet.h"

#include "comm/core/byte_order.h"
#include "comm/core/crc.h"

namespace halvern {

std::vector<std::uint8_t> encodePacket(const Packet& packet)
{
    // A longer payload is cut to kMaxPayload, and the length field records the bytes actually
    // sent.
    const std::size_t n = std::min(packet.payload.size(), kMaxPayload);
    std::vector<std::uint8_t> body(kPacketHeader + n);
    body[0] = packet.type;
    body[1] = packet.sequence;
    brevix::putU16(&body[2], static_cast<std::uint16_t>(n));
    std::copy(packet.payload.begin(), packet.payload.begin() + static_cast<long>(n), body.begin() + 4);
    std::vector<std::uint8_t> envelope(brevix::kMaxEnvelope);
    // The buffer is sized for the largest envelope, then shrunk to the length buildEnvelope
    // returns.
    envelope.resize(brevix::buildEnvelope(body.data(), body.size(), envelope.data()));
    return envelope;
}

Decoded decodeBody(const std::uint8_t* body, std::size_t len, Packet& out)
{
    // The body carries two trailing bytes beyond the packet, which packetLen drops. For a 10-byte
    // body, packetLen is 8, so the length field must read 4. Damaged means the integrity check
    // failed. Malformed means the body is intact but its length field disagrees.
    if (len < kPacketHeader + 2 || !brevix::envelopeBodyIntact(body, len))
        return Decoded::Damaged;
    const std::size_t packetLen = len - 2;
    const std::size_t payloadLen = brevix::getU16(body + 2);
    if (payloadLen != packetLen - kPacketHeader || payloadLen > kMaxPayload)
        return Decoded::Malformed;
    out.type = body[0];
    out.sequence = body[1];
    out.payload.assign(body + kPacketHeader, body + packetLen);
    return Decoded::Packet;
}

PacketReader::PacketReader()
    : m_ring(std::make_unique<brevix::ReceiveRing>()), m_body(brevix::kMaxEnvelopeBody)
{
}

void PacketReader::append(const std::uint8_t* bytes, std::size_t len)
{
    brevix::ringAppend(*m_ring, bytes, len);
}

void PacketReader::clear() { m_ring->clear(); }

std::optional<Packet> PacketReader::next()
{
    // Damaged envelopes are skipped, not returned, so one bad frame does not block the good ones
    // after it. Nothing is returned only when no complete envelope remains.
    for (;;) {
        const brevix::CutResult cut = brevix::ringCutEnvelope(*m_ring, m_body.data(), m_body.size());
        if (cut.status == brevix::CutStatus::Incomplete)
            return std::nullopt;
        if (cut.status == brevix::CutStatus::Abandoned) {
            ++m_damaged;
            continue;
        }
        Packet packet;
        if (decodeBody(m_body.data(), cut.length, packet) == Decoded::Packet)
            return packet;
        ++m_damaged;
    }
}

Writer& Writer::u8(std::uint8_t v)
{
    m_out.push_back(v);
    return *this;
}

Writer& Writer::u16(std::uint16_t v)
{
    m_out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    m_out.push_back(static_cast<std::uint8_t>(v >> 8));
    return *this;
}

Writer& Writer::u32(std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_out.push_back(static_cast<std::uint8_t>((v >> (8 * i)) & 0xFF));
    return *this;
}

Writer& Writer::name(const std::string& s)
{
    // A name longer than kMaxName is cut, and its one-byte length prefix matches the bytes
    // written.
    const std::size_t n = std::min(s.size(), kMaxName);
    u8(static_cast<std::uint8_t>(n));
    m_out.insert(m_out.end(), s.begin(), s.begin() + static_cast<long>(n));
    return *this;
}

Writer& Writer::bytes(const std::uint8_t* p, std::size_t n)
{
    m_out.insert(m_out.end(), p, p + n);
    return *this;
}

bool Reader::take(std::size_t n)
{
    // Once failed, every later read fails and yields 0 or an empty value. m_pos only advances
    // after take succeeds, so m_len - m_pos cannot underflow.
    if (m_failed || m_len - m_pos < n) {
        m_failed = true;
        return false;
    }
    return true;
}

std::uint8_t Reader::u8()
{
    if (!take(1))
        return 0;
    return m_p[m_pos++];
}

std::uint16_t Reader::u16()
{
    if (!take(2))
        return 0;
    const std::uint16_t v = brevix::getU16(m_p + m_pos);
    m_pos += 2;
    return v;
}

std::uint32_t Reader::u32()
{
    if (!take(4))
        return 0;
    const std::uint32_t v = brevix::getU32(m_p + m_pos);
    m_pos += 4;
    return v;
}

std::string Reader::name()
{
    const std::size_t n = u8();
    // If the length byte itself failed, n is 0, but take still fails because the flag is already
    // set.
    if (!take(n))
        return std::string();
    std::string s(reinterpret_cast<const char*>(m_p + m_pos), n);
    m_pos += n;
    return s;
}

std::vector<std::uint8_t> Reader::rest()
{
    if (m_failed)
        return {};
    std::vector<std::uint8_t> bytes(m_p + m_pos, m_p + m_len);
    m_pos = m_len;
    return bytes;
}

std::optional<ListPart> parseListPart(const std::vector<std::uint8_t>& payload)
{
    Reader r(payload);
    ListPart part;
    part.total = r.u32();
    // The count is one byte, so a part holds at most 255 entries, and the loop stops early once a
    // read fails.
    const std::size_t count = r.u8();
    for (std::size_t i = 0; i < count && r.ok(); ++i) {
        ListEntry e;
        e.size = r.u32();
        e.name = r.name();
        part.entries.push_back(std::move(e));
    }
    // Trailing bytes are rejected, and so are more entries than total claims. For example, total 3
    // with 4 entries gives nothing.
    if (!r.ok() || !r.atEnd() || part.entries.size() > part.total)
        return std::nullopt;
    return part;
}

std::optional<OpenedForReading> parseOpenedForReading(const std::vector<std::uint8_t>& payload)
{
    Reader r(payload);
    OpenedForReading o;
    o.size = r.u32();
    o.name = r.name();
    if (!r.ok() || !r.atEnd())
        return std::nullopt;
    return o;
}

std::optional<DataBlock> parseDataBlock(const std::vector<std::uint8_t>& payload)
{
    Reader r(payload);
    DataBlock block;
    block.offset = r.u32();
    block.bytes = r.rest();
    // A payload shorter than the 4-byte offset fails here.
    if (!r.ok() || block.bytes.size() > kBlockBytes)
        return std::nullopt;
    return block;
}

std::optional<std::uint16_t> parseErrorCode(const std::vector<std::uint8_t>& payload)
{
    Reader r(payload);
    const std::uint16_t code = r.u16();
    // The payload must be exactly two bytes.
    if (!r.ok() || !r.atEnd())
        return std::nullopt;
    return code;
}

} // namespace halvern
