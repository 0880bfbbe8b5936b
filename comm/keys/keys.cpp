// The key and machine-keyboard services.

#include "brevix/keys.h"
#include "comm/core/byte_order.h"
#include "comm/core/instance.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>

namespace {

// Each service uses the same number for its source and destination service in its record.
constexpr std::uint8_t kKeyService = 13;
constexpr std::uint8_t kPanelService = 14;
constexpr std::uint8_t kCncNode = 100;

struct KeyRecord {
    CommSockRecord record;
};

// The lamp state is written by the receive thread and read by callers: a
// lock keeps a query from seeing half an update.
struct PanelRecord {
    // Must come first in the same way as in KeyRecord, because registerService fills `record` for
    // either type.
    CommSockRecord record;
    std::mutex lock;
    std::uint8_t leds[8] = {};
};

int ignore(CommSockInstance*, const unsigned char*, const unsigned char*, int)
{
    return 0;
}

int updateLeds(CommSockInstance* inst, const unsigned char*, const unsigned char* payload,
               int length)
{
    // The record comes from the instance's service table, so a report that arrives before
    // MKB_RegisterEx has no record and is dropped.
    auto* rec = static_cast<PanelRecord*>(inst->serviceData(kPanelService));
    if (!rec || length <= 0)
        return 0;
    std::lock_guard guard(rec->lock);
    // Copies at most 8 bytes. A 3-byte report changes only the first three lamp bytes, and the
    // rest keep their last values.
    std::memcpy(rec->leds, payload, std::min<std::size_t>(static_cast<std::size_t>(length), 8));
    return 0;
}

template <class Record>
bool registerService(CommSockInstance* inst, std::uint8_t service, CommSockCallback onPacket)
{
    if (!inst)
        return false;
    auto* rec = new (std::nothrow) Record;
    if (!rec)
        return false;
    // The record is reset before its fields are set, so any field left unset here is zero.
    rec->record = CommSockRecord{};
    rec->record.localMac = inst->localNode();
    rec->record.srcService = service;
    rec->record.dstMac = kCncNode;
    rec->record.dstService = service;
    rec->record.tag = 2;
    if (!inst->registerService({service, ignore, onPacket, rec,
                                [](void* data) { delete static_cast<Record*>(data); }})) {
        delete rec;
        return false;
    }
    return true;
}

} // namespace

extern "C" {

int KB_RegisterEx(CommSockInstance* inst)
{
    // Key events from the CNC are ignored; only sending matters for this service.
    return registerService<KeyRecord>(inst, kKeyService, ignore) ? 1 : 0;
}

int KB_SendKeyEx(CommSockInstance* inst, int first, int second)
{
    auto* rec = inst ? static_cast<KeyRecord*>(inst->serviceData(kKeyService)) : nullptr;
    if (!rec)
        return -1;
    // Only the low byte of each value is kept. For example, 0x1234 is sent as 0x34.
    const std::uint8_t packet[2] = {static_cast<std::uint8_t>(first & 0xFF),
                                    static_cast<std::uint8_t>(second & 0xFF)};
    return inst->send(rec->record, packet, sizeof packet);
}

int MKB_RegisterEx(CommSockInstance* inst)
{
    return registerService<PanelRecord>(inst, kPanelService, updateLeds) ? 1 : 0;
}

int MKB_SendDataEx(CommSockInstance* inst, const void* data8, uint32_t value)
{
    auto* rec = inst ? static_cast<PanelRecord*>(inst->serviceData(kPanelService)) : nullptr;
    if (!rec || !data8)
        return -1;
    std::uint8_t packet[12];
    // Packet layout: the 8 data bytes, then the value in bytes 8 to 11, written by putU32.
    std::memcpy(packet, data8, 8);
    brevix::putU32(packet + 8, value);
    return inst->send(rec->record, packet, sizeof packet);
}

void MKB_GetLedStateEx(CommSockInstance* inst, void* out8)
{
    auto* rec = inst ? static_cast<PanelRecord*>(inst->serviceData(kPanelService)) : nullptr;
    if (!rec || !out8)
        return;
    // Takes the same lock as updateLeds, so the 8 bytes come from a single report.
    std::lock_guard guard(rec->lock);
    std::memcpy(out8, rec->leds, 8);
}

int KB_Register(void)
{
    // Each plain function calls its Ex form with the default instance.
    return KB_RegisterEx(CommSock_GetDefaultInstance());
}

int KB_SendKey(int first, int second)
{
    return KB_SendKeyEx(CommSock_GetDefaultInstance(), first, second);
}

int MKB_Register(void)
{
    return MKB_RegisterEx(CommSock_GetDefaultInstance());
}

int MKB_SendData(const void* data8, uint32_t value)
{
    return MKB_SendDataEx(CommSock_GetDefaultInstance(), data8, value);
}

void MKB_GetLedState(void* out8)
{
    MKB_GetLedStateEx(CommSock_GetDefaultInstance(), out8);
}

} // extern "C"
