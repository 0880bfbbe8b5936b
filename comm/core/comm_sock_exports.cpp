// The CommSock_* exports, in both forms: the Ex form takes the instance, the
// plain form acts on the default instance.

#include "brevix/comm_sock.h"
#include "comm/core/damage_log.h"
#include "comm/core/export_guard.h"
#include "comm/core/instance.h"
#include "comm/core/socket_address.h"

#include <atomic>
#include <cstdio>

using brevix::guarded;

namespace {

// Stored with release and loaded with acquire, so a thread that sees the default instance through
// CommSock_GetDefaultInstance also sees it fully created.
std::atomic<CommSockInstance*> g_defaultInstance{nullptr};

CommSockInstance* defaultInstance()
{
    return g_defaultInstance.load(std::memory_order_acquire);
}

// The local port, masked to 16 bits, becomes the device id (70000 gives 4464), and the remote port
// goes into the socket address built from `address`; a null instance or address gives 0.
int selectNet(CommSockInstance* inst, int kind, const unsigned char* address, int localPort,
              int remotePort)
{
    if (!inst || !address)
        return 0;
    const auto sockAddr = brevix::makeSockAddr(address, static_cast<std::uint16_t>(remotePort));
    return inst->selectDevice(kind, localPort & 0xFFFF, sockAddr.data());
}

} // namespace

extern "C" {

int CommSock_Init(void)
{
    // An earlier default instance is forgotten, not closed: a caller may
    // still hold it and close it with CommSock_CloseEx.
    CommSockInstance* inst = guarded<CommSockInstance*>(nullptr, CommSockInstance::create);
    if (!inst)
        return 0;
    g_defaultInstance.store(inst, std::memory_order_release);
    return 1;
}

CommSockInstance* CommSock_CreateInstance(void)
{
    return guarded<CommSockInstance*>(nullptr, CommSockInstance::create);
}

CommSockInstance* CommSock_GetDefaultInstance(void)
{
    return defaultInstance();
}

int CommSock_RegisterServiceEx(CommSockInstance* inst, unsigned char service,
                               CommSockCallback onError, CommSockCallback onPacket,
                               void* serviceData)
{
    if (!inst)
        return 0;
    // The instance's true or false becomes 1 or 0 for C callers.
    return inst->registerService({service, onError, onPacket, serviceData}) ? 1 : 0;
}

void* CommSock_GetServiceDataEx(CommSockInstance* inst, unsigned char service)
{
    return inst ? inst->serviceData(service) : nullptr;
}

unsigned char CommSock_SetLocalMacEx(CommSockInstance* inst, unsigned char mac)
{
    // Without an instance the given node number is returned unchanged.
    return inst ? inst->setLocalNode(mac) : mac;
}

int CommSock_SockCreateEx(CommSockInstance* inst, CommSockRecord* record,
                          unsigned char srcService, unsigned char dstMac,
                          unsigned char dstService, int tag)
{
    // Service 0 is refused; the record is cleared first, so fields not set below are zero.
    if (!inst || !record || srcService == 0)
        return -1;
    *record = CommSockRecord{};
    // The local node is copied into the record now, so a later CommSock_SetLocalMacEx does not
    // change records already made.
    record->localMac = inst->localNode();
    record->srcService = srcService;
    record->dstMac = dstMac;
    record->dstService = dstService;
    record->tag = tag;
    return 0;
}

int CommSock_SendPackEx(CommSockInstance* inst, const CommSockRecord* record,
                        const void* payload, int length, int /*reserved*/)
{
    // A zero length may come with a null payload; a negative length, or a positive one with no
    // payload, returns -1.
    if (!inst || !record || length < 0 || (length > 0 && !payload))
        return -1;
    return guarded(-1, [&] {
        return inst->send(*record, static_cast<const std::uint8_t*>(payload),
                          static_cast<std::size_t>(length));
    });
}

int CommSock_SendBroadcastPackEx(CommSockInstance* inst, unsigned char service,
                                 const void* payload, int length, int reserved)
{
    // Node 255 is the broadcast destination, with the same service at both ends; the record's
    // local node stays zero.
    CommSockRecord record{};
    record.srcService = service;
    record.dstMac = 255;
    record.dstService = service;
    return CommSock_SendPackEx(inst, &record, payload, length, reserved);
}

int CommSock_SelectDeviceEx(CommSockInstance* inst, int kind, int id, const void* settings)
{
    if (!inst)
        return 0;
    return guarded(0, [&] { return inst->selectDevice(kind, id, settings); });
}

int CommSock_SelectComPortEx(CommSockInstance* inst, int port, int baud)
{
    // The serial mode text is the baud, no parity, 8 data bits and 1 stop bit: 9600 gives
    // "9600,n,8,1", which fits in 32 characters for any int.
    char mode[32];
    std::snprintf(mode, sizeof mode, "%d,n,8,1", baud);
    return CommSock_SelectDeviceEx(inst, COMMDEV_SERIAL, port, mode);
}

int CommSock_SelectNetEx(CommSockInstance* inst, const unsigned char* address, int localPort,
                         int remotePort)
{
    return guarded(0, [&] { return selectNet(inst, COMMDEV_UDP, address, localPort, remotePort); });
}

int CommSock_SelectTcpNetEx(CommSockInstance* inst, const unsigned char* address, int localPort,
                            int remotePort)
{
    return guarded(0, [&] { return selectNet(inst, COMMDEV_TCP, address, localPort, remotePort); });
}

int CommSock_DeviceSettingEx(CommSockInstance* inst, const void* settings)
{
    if (!inst)
        return 0;
    return guarded(0, [&] { return inst->deviceSetting(settings); });
}

CommDev* CommSock_GetDeviceEx(CommSockInstance* inst)
{
    return inst ? inst->device() : nullptr;
}

void CommSock_CloseDeviceEx(CommSockInstance* inst)
{
    if (inst)
        brevix::guardedVoid([&] { inst->closeDevice(); });
}

void CommSock_CloseEx(CommSockInstance* inst)
{
    brevix::guardedVoid([&] {
        // The default is cleared only when close reports success and the default is still this
        // instance, so a default set meanwhile by another thread is kept.
        if (CommSockInstance::close(inst)) {
            CommSockInstance* expected = inst;
            g_defaultInstance.compare_exchange_strong(expected, nullptr);
        }
    });
}

// ---- default-instance forms ----------------------------------------------

int CommSock_RegisterService(unsigned char service, CommSockCallback onError,
                             CommSockCallback onPacket, void* serviceData)
{
    // The default-instance forms pass a null instance before CommSock_Init or after
    // CommSock_Close, and the Ex forms' null checks then return their failure values.
    return CommSock_RegisterServiceEx(defaultInstance(), service, onError, onPacket,
                                      serviceData);
}

unsigned char CommSock_SetLocalMac(unsigned char mac)
{
    return CommSock_SetLocalMacEx(defaultInstance(), mac);
}

int CommSock_SockCreate(CommSockRecord* record, unsigned char srcService, unsigned char dstMac,
                        unsigned char dstService, int tag)
{
    return CommSock_SockCreateEx(defaultInstance(), record, srcService, dstMac, dstService, tag);
}

int CommSock_SendPack(const CommSockRecord* record, const void* payload, int length,
                      int reserved)
{
    return CommSock_SendPackEx(defaultInstance(), record, payload, length, reserved);
}

int CommSock_SendBroadcastPack(unsigned char service, const void* payload, int length,
                               int reserved)
{
    return CommSock_SendBroadcastPackEx(defaultInstance(), service, payload, length, reserved);
}

int CommSock_SelectDevice(int kind, int id, const void* settings)
{
    return CommSock_SelectDeviceEx(defaultInstance(), kind, id, settings);
}

int CommSock_SelectComPort(int port, int baud)
{
    return CommSock_SelectComPortEx(defaultInstance(), port, baud);
}

int CommSock_SelectNet(const unsigned char* address, int localPort, int remotePort)
{
    return CommSock_SelectNetEx(defaultInstance(), address, localPort, remotePort);
}

int CommSock_SelectTcpNet(const unsigned char* address, int localPort, int remotePort)
{
    // The default-instance form opens UDP, as CommSock_SelectNet does.
    return CommSock_SelectNetEx(defaultInstance(), address, localPort, remotePort);
}

int CommSock_DeviceSetting(const void* settings)
{
    return CommSock_DeviceSettingEx(defaultInstance(), settings);
}

CommDev* CommSock_GetDevice(void)
{
    return CommSock_GetDeviceEx(defaultInstance());
}

void CommSock_CloseDevice(void)
{
    CommSock_CloseDeviceEx(defaultInstance());
}

void CommSock_SetLogDirectory(const char* dir)
{
    brevix::guardedVoid([&] { brevix::setDamageLogDirectory(dir); });
}

void CommSock_Close(void)
{
    // Exchange takes the default and clears it in one step, so two calls at once cannot both close
    // the same instance.
    CommSockInstance* inst = g_defaultInstance.exchange(nullptr, std::memory_order_acq_rel);
    brevix::guardedVoid([&] { CommSockInstance::close(inst); });
}

} // extern "C"
