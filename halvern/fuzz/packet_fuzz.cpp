// Bytes from a CNC that lies: random lines cut into envelopes, decoded into
// packets, and every answer parser run over every payload. Nothing may read
// or write past a buffer, and what comes out must respect the limits.

#include "packet.h"

#include <cstdlib>

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

void parseAll(const std::vector<std::uint8_t>& payload)
{
    check(payload.size() <= halvern::kMaxPayload);
    if (auto list = halvern::parseListPart(payload)) {
        check(list->entries.size() <= list->total && list->entries.size() <= 255);
        for (const auto& e : list->entries)
            check(e.name.size() <= halvern::kMaxName);
    }
    if (auto opened = halvern::parseOpenedForReading(payload))
        check(opened->name.size() <= halvern::kMaxName);
    if (auto block = halvern::parseDataBlock(payload))
        check(block->bytes.size() <= halvern::kBlockBytes);
    (void)halvern::parseErrorCode(payload);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // As one envelope body.
    halvern::Packet packet;
    if (halvern::decodeBody(data, size, packet) == halvern::Decoded::Packet)
        parseAll(packet.payload);

    // As a line: fed in chunks whose sizes come from the input itself.
    halvern::PacketReader reader;
    std::size_t pos = 0;
    while (pos < size) {
        const std::size_t chunk = 1 + data[pos] % 97;
        const std::size_t n = std::min(chunk, size - pos);
        reader.append(data + pos, n);
        pos += n;
        while (auto p = reader.next())
            parseAll(p->payload);
    }

    // Whatever was decoded encodes back to an envelope that decodes the same.
    if (packet.payload.size() <= halvern::kMaxPayload && !packet.payload.empty()) {
        const auto envelope = halvern::encodePacket(packet);
        halvern::PacketReader again;
        again.append(envelope.data(), envelope.size());
        const auto back = again.next();
        check(back && back->payload == packet.payload && back->type == packet.type);
    }
    return 0;
}
