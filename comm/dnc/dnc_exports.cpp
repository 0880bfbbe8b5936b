// The DNC_* exports.

#include "brevix/dnc.h"
#include "comm/core/byte_order.h"
#include "comm/core/socket_address.h"
#include "comm/dnc/channel.h"

#include <cstdio>
#include <cstring>

using brevix::dnc::Channel;

namespace {

// Runs `fn` on the channel registered on `inst`. It returns `failure` when there is no such
// channel or when anything throws, so no exception crosses the C boundary. `Result` is deduced
// from `failure`, so each lambda must return that type (int here).
template <class Result, class Fn>
Result onChannel(CommSockInstance* inst, int channel, Result failure, Fn&& fn) noexcept
{
    try {
        Channel* ch = Channel::of(inst, channel);
        return ch ? fn(*ch) : failure;
    } catch (...) {
        return failure;
    }
}

void selectNet(CommSockInstance* inst, int channel, int kind, const unsigned char* address,
               int localPort, int remotePort)
{
    // A null address records no device and leaves the earlier setting in place.
    if (!address)
        return;
    // The remote port is cut to 16 bits: 70000 would become 4464. The local port goes on as the
    // device id.
    const auto sockAddr = brevix::makeSockAddr(address, static_cast<std::uint16_t>(remotePort));
    DNC_CommSettingEx(inst, channel, kind, localPort, sockAddr.data());
}

} // namespace

extern "C" {

int DNC_RegisterEx(CommSockInstance* inst, const CommOwnerWindow* owner, int channel)
{
    // A throwing registration reports 0, the same result as an already registered channel.
    try {
        return Channel::registerOn(inst, owner, channel) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

void DNC_CommSettingEx(CommSockInstance* inst, int channel, int kind, int id, const void* settings)
{
    onChannel(inst, channel, 0, [&](Channel& ch) {
        ch.setDevice(kind, id, settings);
        return 0;
    });
}

void DNC_SelectComPortEx(CommSockInstance* inst, int channel, int port, int baud)
{
    char mode[32];
    // A baud of 9600 gives the mode text "9600,n,8,1". The buffer holds any int, so snprintf never
    // truncates here.
    std::snprintf(mode, sizeof mode, "%d,n,8,1", baud);
    DNC_CommSettingEx(inst, channel, COMMDEV_SERIAL, port, mode);
}

void DNC_SelectNetEx(CommSockInstance* inst, int channel, const unsigned char* address,
                     int localPort, int remotePort)
{
    selectNet(inst, channel, COMMDEV_UDP, address, localPort, remotePort);
}

void DNC_SelectTcpNetEx(CommSockInstance* inst, int channel, const unsigned char* address,
                        int localPort, int remotePort)
{
    selectNet(inst, channel, COMMDEV_TCP, address, localPort, remotePort);
}

int DNC_StartEx(CommSockInstance* inst, int channel)
{
    return onChannel(inst, channel, 0, [](Channel& ch) { return ch.start(); });
}

int DNC_SendDataEx(CommSockInstance* inst, int channel, const void* data, unsigned length,
                   unsigned char command)
{
    return onChannel(inst, channel, 0, [&](Channel& ch) {
        return ch.send(static_cast<const std::uint8_t*>(data), length, command);
    });
}

int DNC_SendCancelCmdEx(CommSockInstance* inst, int channel)
{
    // -1 rather than 0, because 0 means the cancel packet was sent.
    return onChannel(inst, channel, -1, [](Channel& ch) { return ch.sendCancel(); });
}

void DNC_CloseEx(CommSockInstance* inst, int channel)
{
    onChannel(inst, channel, 0, [](Channel& ch) {
        ch.close();
        return 0;
    });
}

void DNC_SetOverTimeEx(CommSockInstance* inst, int channel, int ms)
{
    onChannel(inst, channel, 0, [&](Channel& ch) {
        ch.setTimeout(ms);
        return 0;
    });
}

int DNC_SerialSection(void* buffer, int size, const char* text, int* used)
{
    if (!buffer || !text || size < 0)
        return 0;
    auto* buf = static_cast<std::uint8_t*>(buffer);
    const std::size_t room = static_cast<std::size_t>(size);
    const std::size_t textLength = std::strlen(text);
    // Even an empty text needs two bytes of room, because an end word must fit.
    if (textLength > 0xFFFF || room < textLength + 2)
        return 0;
    std::size_t pos = 0;
    std::size_t remaining = room;
    // Walks the length-prefixed sections until it reads a zero length word. For size 16 holding
    // one 3-byte section and text "XY": k=3 passes 3+2+2≤16, pos becomes 5 and remaining 11, and
    // the word at 5 is zero.
    for (;;) {
        // A buffer filled with sections that has no zero word inside it is refused.
        if (pos + 2 > room)
            return 0; // no end word inside the buffer
        const std::size_t k = brevix::getU16(buf + pos);
        if (k == 0)
            break;
        // An early refusal when the text cannot follow this section. The exact fit is checked
        // again after the walk.
        if (k + textLength + 2 > remaining)
            return 0;
        pos += k + 2;
        remaining -= k + 2;
    }
    // With an empty text nothing is written, but the walk has still confirmed the layout, and
    // `used` gives the end word's offset.
    if (textLength > 0) {
        if (textLength + 2 > remaining)
            return 0;
        // In the example, 2+2≤11, so the text's length and bytes go at 5 and `used` becomes 9.
        brevix::putU16(buf + pos, static_cast<std::uint16_t>(textLength));
        std::memcpy(buf + pos + 2, text, textLength);
        pos += textLength + 2;
    }
    if (used)
        *used = static_cast<int>(pos);
    return 1;
}

// ---- default instance, channel 1 ------------------------------------------

int DNC_Register(const CommOwnerWindow* owner)
{
    return DNC_RegisterEx(CommSock_GetDefaultInstance(), owner, 1);
}

void DNC_CommSetting(int kind, int id, const void* settings)
{
    DNC_CommSettingEx(CommSock_GetDefaultInstance(), 1, kind, id, settings);
}

void DNC_SelectComPort(int port, int baud)
{
    DNC_SelectComPortEx(CommSock_GetDefaultInstance(), 1, port, baud);
}

void DNC_SelectNet(const unsigned char* address, int localPort, int remotePort)
{
    DNC_SelectNetEx(CommSock_GetDefaultInstance(), 1, address, localPort, remotePort);
}

void DNC_SelectTcpNet(const unsigned char* address, int localPort, int remotePort)
{
    // This goes through DNC_SelectNetEx, so it records UDP, not TCP.
    DNC_SelectNetEx(CommSock_GetDefaultInstance(), 1, address, localPort, remotePort);
}

int DNC_Start(void)
{
    return DNC_StartEx(CommSock_GetDefaultInstance(), 1);
}

int DNC_SendData(const void* data, unsigned length, unsigned char command)
{
    return DNC_SendDataEx(CommSock_GetDefaultInstance(), 1, data, length, command);
}

int DNC_SendCancelCmd(void)
{
    return DNC_SendCancelCmdEx(CommSock_GetDefaultInstance(), 1);
}

void DNC_Close(void)
{
    DNC_CloseEx(CommSock_GetDefaultInstance(), 1);
}

void DNC_SetOverTime(int ms)
{
    DNC_SetOverTimeEx(CommSock_GetDefaultInstance(), 1, ms);
}

} // extern "C"
