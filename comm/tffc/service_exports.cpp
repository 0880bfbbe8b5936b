// Registration, settings, the link test and raw requests of the TFFC service.

#include "comm/core/byte_order.h"
#include "comm/tffc/service.h"

#include <algorithm>
#include <cstring>

using namespace brevix::tffc;

namespace {

// Calls fn on the instance's Service only when Service::of finds one; with no service the call
// does nothing, so every setter built on it silently ignores such an instance.
template <class Fn>
void withServiceVoid(CommSockInstance* inst, Fn&& fn)
{
    if (Service* svc = Service::of(inst))
        fn(*svc);
}

} // namespace

extern "C" {

// Turns registerOn's result into 1 or 0, and turns any exception into 0 so that nothing is thrown
// across the C interface. The tests show a second registration of the same instance returning 0.
int TFFC_RegisterEx(CommSockInstance* inst, unsigned char dstMac, unsigned char service,
                    const CommOwnerWindow* owner)
{
    try {
        return Service::registerOn(inst, dstMac, service, owner) ? 1 : 0;
    } catch (...) {
        return 0;
    }
}

// Same as TFFC_RegisterEx, on the instance that CommSock_GetDefaultInstance returns; the other
// plain-named wrappers below follow the same pattern.
int TFFC_Register(unsigned char dstMac, unsigned char service, const CommOwnerWindow* owner)
{
    return TFFC_RegisterEx(CommSock_GetDefaultInstance(), dstMac, service, owner);
}

// Returns 0 whether or not a service was found, so the result says nothing about success.
int TFFC_SetMsgProcEx(CommSockInstance* inst, TffcMsgProc notify, TffcMsgProc query, void* value)
{
    withServiceVoid(inst, [&](Service& svc) { svc.setCallbacks(notify, query, value); });
    return 0;
}

void TFFC_SetRetranTimesEx(CommSockInstance* inst, unsigned short times)
{
    withServiceVoid(inst, [&](Service& svc) { svc.retransmitTimes = times; });
}

void TFFC_SetRetranTimes(unsigned short times)
{
    TFFC_SetRetranTimesEx(CommSock_GetDefaultInstance(), times);
}

// Accepts only 64 to 1024 inclusive. For example, 63 or 1025 returns 0 and keeps the old
// blockSize. It also returns 0 before any service is registered.
int TFFC_SetTranDataLenEx(CommSockInstance* inst, unsigned short size)
{
    Service* svc = Service::of(inst);
    if (!svc || size < 64 || size > 1024)
        return 0;
    svc->blockSize = size;
    return 1;
}

int TFFC_SetTranDataLen(unsigned short size)
{
    return TFFC_SetTranDataLenEx(CommSock_GetDefaultInstance(), size);
}

void TFFC_SetDesMacEx(CommSockInstance* inst, unsigned char dstMac)
{
    withServiceVoid(inst, [&](Service& svc) { svc.setDestinationNode(dstMac); });
}

void TFFC_SetDesMac(unsigned char dstMac)
{
    TFFC_SetDesMacEx(CommSock_GetDefaultInstance(), dstMac);
}

void TFFC_SetSerPIDEx(CommSockInstance* inst, unsigned char service)
{
    withServiceVoid(inst, [&](Service& svc) { svc.setSourceService(service); });
}

void TFFC_SetSerPID(unsigned char service)
{
    TFFC_SetSerPIDEx(CommSock_GetDefaultInstance(), service);
}

// A negative time is stored as 0; for example, -5 becomes 0.
void TFFC_SetWaitTimeEx(CommSockInstance* inst, int longWait, int normalWait, int extendedWait)
{
    withServiceVoid(inst, [&](Service& svc) {
        svc.longWaitMs = std::max(longWait, 0);
        svc.normalWaitMs = std::max(normalWait, 0);
        svc.extendedWaitMs = std::max(extendedWait, 0);
    });
}

void TFFC_SetServoCtrlWaitTimeEx(CommSockInstance* inst, int servoWait)
{
    withServiceVoid(inst, [&](Service& svc) { svc.servoWaitMs = std::max(servoWait, 0); });
}

void TFFC_SetWaitModeEx(CommSockInstance* inst, unsigned short mode)
{
    withServiceVoid(inst, [&](Service& svc) { svc.waitMode = mode; });
}

// Only raises the cancel flag and returns at once, without waiting for a running transfer.
void TFFC_CancelTranEx(CommSockInstance* inst)
{
    withServiceVoid(inst, [](Service& svc) { svc.cancel = true; });
}

void TFFC_CancelTran(void)
{
    TFFC_CancelTranEx(CommSock_GetDefaultInstance());
}

int TFFC_SendTestLinkCmdEx(CommSockInstance* inst)
{
    return withService(inst, [](Service& svc) -> int {
        // The body is laid out as a little-endian sub-code of 1, then a little-endian byte count
        // of 2, then the two data bytes.
        const std::uint8_t body[6] = {1, 0, 2, 0, 0, 0}; // sub-code 1, two zero bytes
        // Nothing waits for a reply to this request: once it is queued, the result is 0.
        if (!svc.queue(0, cmd::kExtended, body, sizeof body))
            return svc.refuse(TFFC_E_QUEUE, cmd::kExtended);
        return 0;
    });
}

int TFFC_SendTestLinkCmd(void)
{
    return TFFC_SendTestLinkCmdEx(CommSock_GetDefaultInstance());
}

int TFFC_TestEx(CommSockInstance* inst, const TffcTestRequest* request, void* out, int outSize)
{
    Service* svc = Service::of(inst);
    // At most 6 words fit in the request; a missing request or more words gives 0 before anything
    // is built.
    if (!svc || !request || request->wordCount > 6)
        return 0;
    try {
        Body body;
        for (std::uint32_t i = 0; i < request->wordCount; ++i)
            body.u16(request->words[i]);
        if (request->dataLength > 0 && request->data)
            body.bytes(request->data, request->dataLength);
        // Packs the class into the upper 16 bits and the command into the lower 16. For example,
        // class 210 and command 62 give (210 << 16) | 62; this value is the lParam of the
        // notifications.
        const intptr_t end = (request->requestClass << 16) | request->command;
        // A body too long for one request is refused with TFFC_E_LENGTH and is never queued.
        if (!body.fits()) {
            svc->refuse(TFFC_E_LENGTH, end);
            return 0;
        }
        // The caller's own sequence number is sent; for example, 0x1234 goes out as the bytes
        // 0x34, 0x12.
        const auto seq = svc->queue(request->requestClass, request->command, body.data(),
                                    body.size(), request->sequence);
        if (!seq) {
            svc->refuse(TFFC_E_QUEUE, end);
            return 0;
        }
        int copied = 0;
        // If no reply arrives within the normal wait time, copied stays 0, and ENDED is still
        // notified below.
        if (auto reply = svc->awaitReply(*seq, request->requestClass, request->command,
                                         svc->waitTime(WaitKind::Normal))) {
            if (out && outSize > 0) {
                // The whole reply is copied, header included, cut to outSize. For example, a
                // 9-byte reply with outSize 6 copies and returns 6.
                copied = static_cast<int>(std::min<std::size_t>(reply->length(),
                                                                static_cast<std::size_t>(outSize)));
                std::memcpy(out, reply->data(), static_cast<std::size_t>(copied));
            }
        }
        svc->notify(TFFC_MSG_STATE, TFFC_STATE_ENDED, end);
        return copied;
    } catch (...) {
        return 0;
    }
}

int TFFC_Test(const TffcTestRequest* request, void* out, int outSize)
{
    return TFFC_TestEx(CommSock_GetDefaultInstance(), request, out, outSize);
}

} // extern "C"
