/*
 * Builds frames and envelopes through the core's own builders, lays out socket addresses, reads
 * files, and collects what registered callbacks deliver. Inbox stores each delivery under its
 * mutex and signals a condition variable, so a test can wait for a count instead of sleeping.
 * registerInboxService hands two instantiations of record to the instance as its callbacks. Each
 * finds its inbox pair through the service data block of the service named in header byte 4.
 */
#include "test_support.h"

#include "comm/core/envelope.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace testing_support {

Bytes makeFrame(std::uint8_t srcNode, std::uint8_t srcService, std::uint8_t dstNode,
                std::uint8_t dstService, const Bytes& payload)
{
    // Fields not set here stay zero; the source node goes to buildFrame directly.
    CommSockRecord record{};
    record.srcService = srcService;
    record.dstMac = dstNode;
    record.dstService = dstService;
    Bytes frame(payload.size() + brevix::kHeaderSize);
    brevix::buildFrame(record, srcNode, payload.data(), payload.size(), frame.data());
    return frame;
}

Bytes envelopeOf(const Bytes& frame)
{
    // Sized for the largest envelope, then cut to the length buildEnvelope returns.
    Bytes out(brevix::kMaxEnvelope);
    out.resize(brevix::buildEnvelope(frame.data(), frame.size(), out.data()));
    return out;
}

std::vector<std::uint8_t> sockAddr(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                   std::uint8_t d, std::uint16_t port)
{
    // Laid out as an IPv4 sockaddr_in: family 2 low byte first, then the port high byte first
    // (4001 gives 0x0F, 0xA1), four address bytes, and eight zero bytes.
    return {2, 0, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port & 0xFF),
            a, b, c, d, 0, 0, 0, 0, 0, 0, 0, 0};
}

std::string readTextFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void Inbox::add(const unsigned char* header, const unsigned char* payload, int length)
{
    {
        std::lock_guard lock(m_lock);
        // Only the 5 header bytes are kept. The payload is copied only for a positive length, and
        // the length is stored as given.
        m_items.push_back({Bytes(header, header + 5),
                           length > 0 ? Bytes(payload, payload + length) : Bytes{}, length});
    }
    m_arrived.notify_all();
}

bool Inbox::waitFor(std::size_t count)
{
    std::unique_lock lock(m_lock);
    return m_arrived.wait_for(lock, std::chrono::seconds(5),
                              [&] { return m_items.size() >= count; });
}

std::vector<Inbox::Item> Inbox::items()
{
    std::lock_guard lock(m_lock);
    return m_items;
}

namespace {

struct InboxService {
    Inbox* packets;
    Inbox* errors;
};

template <Inbox* InboxService::*Which>
int record(CommSockInstance* inst, const unsigned char* header, const unsigned char* payload,
           int length)
{
    // Which picks the packets or the errors inbox. A missing block or a null inbox leaves the
    // delivery unrecorded.
    auto* svc = static_cast<InboxService*>(CommSock_GetServiceDataEx(inst, header[4]));
    if (svc && svc->*Which)
        (svc->*Which)->add(header, payload, length);
    return 0;
}

} // namespace

bool registerInboxService(CommSockInstance* instance, std::uint8_t service, Inbox* packets,
                          Inbox* errors)
{
    auto* block = static_cast<InboxService*>(std::calloc(1, sizeof(InboxService)));
    block->packets = packets;
    block->errors = errors;
    // On success the block stays with the registration; on failure it is freed here.
    if (CommSock_RegisterServiceEx(instance, service, record<&InboxService::errors>,
                                   record<&InboxService::packets>, block))
        return true;
    std::free(block);
    return false;
}

} // namespace testing_support
