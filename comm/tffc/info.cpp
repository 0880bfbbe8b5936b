// CNC information and control: extended sub-codes, servo control, discovery.

#include "comm/core/byte_order.h"
#include "comm/tffc/service.h"
#include "platform/clock.h"

#include <algorithm>
#include <cstring>
#include <vector>

using namespace brevix::tffc;

namespace {

// Each discovery wait lasts this long; a wait that ends without a reply sends the request again.
constexpr int kDiscoveryReplyWaitMs = 1000;
// Discovery stops once this much time has passed since the first send, even if fewer than `count`
// devices have answered.
constexpr std::uint64_t kDiscoveryTotalMs = 5000;
// The system-information sub-code, shared by the single-CNC query and by discovery.
constexpr std::uint16_t kSysInfo = 16;

// Sub-code without request data, reply into the caller's buffer.
int query(CommSockInstance* inst, std::uint16_t sub, void* buffer)
{
    return withService(inst, [&](Service& svc) -> int {
        // With a null buffer the capacity passed is 0, so `extended` is asked to copy none of the
        // reply data.
        return extended(svc, sub, nullptr, 0, buffer, buffer ? TFFC_MAX_REPLY_DATA : 0, nullptr);
    });
}

// Sub-code whose request data is the first `n` bytes of the caller's buffer.
int queryWithLead(CommSockInstance* inst, std::uint16_t sub, void* buffer, std::size_t n)
{
    return withService(inst, [&](Service& svc) -> int {
        if (!buffer)
            return svc.refuse(TFFC_E_LENGTH, cmd::kExtended);
        // The leading bytes are copied out first because the reply is written over the same
        // buffer; `n` must not exceed 2, and the callers here pass 1 or 2.
        std::uint8_t lead[2];
        std::memcpy(lead, buffer, n);
        return extended(svc, sub, lead, n, buffer, TFFC_MAX_REPLY_DATA, nullptr);
    });
}

int channelQuery(CommSockInstance* inst, std::uint16_t sub, int channel, void* buffer)
{
    // The channel number becomes the single request byte; a null buffer falls through to the
    // length refusal in `queryWithLead`.
    if (buffer)
        *static_cast<std::uint8_t*>(buffer) = static_cast<std::uint8_t>(channel);
    return queryWithLead(inst, sub, buffer, 1);
}

int servoText(CommSockInstance* inst, int operation, char* text)
{
    // Without text, nothing is sent: the refusal reports a length error and the servo request's
    // end parameter.
    if (!text)
        return withService(inst, [](Service& svc) -> int {
            return svc.refuse(TFFC_E_LENGTH, (kServoClass << 16) | cmd::kServo);
        });
    // The length counts the terminating zero and is capped at 0xFFFF to fit the u16;
    // `TFFC_ServoCtrl` then refuses anything over `TFFC_MAX_EXT_DATA`.
    auto length = static_cast<unsigned short>(std::min<std::size_t>(std::strlen(text) + 1, 0xFFFF));
    return TFFC_ServoCtrl(inst, operation, text, &length);
}

int servoRead(CommSockInstance* inst, int operation, void* buffer)
{
    // A read sends no request data: `n` is 0, so the body holds only the operation and a zero
    // length.
    unsigned short length = 0;
    return TFFC_ServoCtrl(inst, operation, buffer, &length);
}

} // namespace

extern "C" {

int TFFC_GetVersionEx(CommSockInstance* inst, void* buffer)
{
    // The version request carries the first two bytes of the caller's buffer as its request data.
    return queryWithLead(inst, 1, buffer, 2);
}

int TFFC_GetCncSysInfoEx(CommSockInstance* inst, void* buffer)
{
    return query(inst, kSysInfo, buffer);
}

int TFFC_GetRunSorletEx(CommSockInstance* inst, int channel, void* buffer)
{
    return channelQuery(inst, 17, channel, buffer);
}

int TFFC_GetEditSorletEx(CommSockInstance* inst, int channel, void* buffer)
{
    return channelQuery(inst, 18, channel, buffer);
}

int TFFC_GetRunLdFileEx(CommSockInstance* inst, void* buffer)
{
    return query(inst, 19, buffer);
}

int TFFC_UpdateFileEx(CommSockInstance* inst, int kind, void* buffer)
{
    // Only kinds 0 to 3 are accepted, mapping to sub-codes 20 to 23; other kinds return at once,
    // without sending and without notifications.
    if (kind < 0 || kind > 3)
        return Service::of(inst) ? TFFC_E_UNKNOWN_COMMAND : TFFC_E_NO_SERVICE;
    return query(inst, static_cast<std::uint16_t>(20 + kind), buffer);
}

int TFFC_GetCncSysHWInfoEx(CommSockInstance* inst, void* buffer)
{
    return query(inst, 24, buffer);
}

int TFFC_ReloadPlcParamEx(CommSockInstance* inst)
{
    return query(inst, 32, nullptr);
}

int TFFC_RequestResartPlcEx(CommSockInstance* inst)
{
    return query(inst, 33, nullptr);
}

int TFFC_GetResartPlcStateEx(CommSockInstance* inst, void* buffer)
{
    return queryWithLead(inst, 34, buffer, 1);
}

int TFFC_GetProgramRunStateEx(CommSockInstance* inst, void* buffer)
{
    return queryWithLead(inst, 35, buffer, 1);
}

int TFFC_GetPartResSizeEx(CommSockInstance* inst, const char* name, void* buffer)
{
    return withService(inst, [&](Service& svc) -> int {
        // A null name is sent as an empty string, which is one zero byte of request data.
        const char* n = name ? name : "";
        return extended(svc, 36, n, std::strlen(n) + 1, buffer,
                        buffer ? TFFC_MAX_REPLY_DATA : 0, nullptr);
    });
}

int TFFC_RequestImgUpgradeEx(CommSockInstance* inst)
{
    return query(inst, 37, nullptr);
}

int TFFC_GetImgUpgradeStateEx(CommSockInstance* inst, void* buffer)
{
    return queryWithLead(inst, 38, buffer, 1);
}

int TFFC_ReadServoNOEx(CommSockInstance* inst, void* buffer)
{
    return servoRead(inst, 1, buffer);
}

int TFFC_WriteServoNOEx(CommSockInstance* inst, char* text)
{
    return servoText(inst, 2, text);
}

int TFFC_ReadMotorNOEx(CommSockInstance* inst, void* buffer)
{
    return servoRead(inst, 3, buffer);
}

int TFFC_WriteMotorNOEx(CommSockInstance* inst, char* text)
{
    return servoText(inst, 4, text);
}

int TFFC_ServoCtrl(CommSockInstance* inst, int operation, void* buffer, unsigned short* length)
{
    return withService(inst, [&](Service& svc) -> int {
        // This end parameter puts the servo class in the high 16 bits and the command in the low
        // 16 bits, matching the one `servoText` uses.
        constexpr intptr_t kEnd = (kServoClass << 16) | cmd::kServo;
        const std::size_t n = length ? *length : 0;
        if (n > TFFC_MAX_EXT_DATA || (n > 0 && !buffer))
            return svc.refuse(TFFC_E_LENGTH, kEnd);
        Body body;
        // The body is the operation (u16), the data length (u16), then the data itself.
        body.u16(static_cast<std::uint16_t>(operation)).u16(static_cast<std::uint16_t>(n)).bytes(buffer, n);
        Request req{kServoClass, cmd::kServo, body.data(), body.size(), WaitKind::Servo, true, kEnd};
        return svc.exchange(req, [&](const Reply& r) -> int {
            if (r.isError()) {
                if (length)
                    *length = 0;
                // On an error reply the caller's length is set to 0 and the result code is read
                // from offset 6.
                return r.errorCode(6);
            }
            // A good reply holds its data length at offset 6 and the data from offset 8; a missing
            // length field, or data shorter than it claims, counts as a length error.
            const auto got = r.u16(6);
            if (!got || !r.has(8, *got))
                return TFFC_E_LENGTH;
            // The copy is limited to `TFFC_MAX_REPLY_DATA`, and `*length` reports the bytes
            // actually copied rather than the length the reply declared.
            const std::size_t copied = buffer ? std::min<std::size_t>(*got, TFFC_MAX_REPLY_DATA) : 0;
            if (copied > 0)
                std::memcpy(buffer, r.data() + 8, copied);
            if (length)
                *length = static_cast<unsigned short>(copied);
            return 0;
        });
    });
}

// Returns the number of records filled. Each device is counted once per far IP, and only if its
// name contains `filter`; a null filter accepts every name.
int TFFC_GetDeviceSysInfoEx(CommSockInstance* inst, TffcDeviceInfo* records, int count,
                            const char* filter)
{
    Service* svc = Service::of(inst);
    if (!svc)
        return 0;
    try {
        std::uint8_t head[4];
        brevix::putU16(head, kSysInfo);
        brevix::putU16(head + 2, 0);
        const auto seq = svc->queue(0, cmd::kExtended, head, sizeof head);
        // The comma operator sends the refusal notifications and then returns 0 devices.
        if (!seq)
            return svc->refuse(TFFC_E_QUEUE, cmd::kExtended), 0;

        int found = 0;
        std::vector<std::uint32_t> seen;
        const std::uint64_t start = platform::monotonicMs();
        // With null records or a count of 0 or less, the loop is skipped: the result is 0 and the
        // ended notification is still sent.
        while (found < count && records) {
            if (auto reply = svc->awaitReply(*seq, 0, cmd::kExtended, kDiscoveryReplyWaitMs)) {
                if (reply->isError()) {
                    const int code = reply->errorCode(6);
                    // The reply is released first, so the error callback runs without holding the
                    // reply lock.
                    reply.reset();
                    svc->notifyError(code);
                } else {
                    // `awaitReply` stored the sender of the matched reply, so this IP belongs to
                    // the device that just answered.
                    const std::uint32_t ip = svc->farIp();
                    const auto n = reply->u16(6);
                    // System information: type at 0, the name text from 4.
                    if (n && *n >= 4 && reply->has(8, *n) &&
                        std::find(seen.begin(), seen.end(), ip) == seen.end()) {
                        const std::uint8_t* info = reply->data() + 8;
                        // The name runs from byte 4 to the declared length; for example n = 12
                        // gives 8 bytes, cut at the first zero on the next line.
                        std::string name(reinterpret_cast<const char*>(info + 4), *n - 4u);
                        name.resize(std::strlen(name.c_str()));
                        if (!filter || name.find(filter) != std::string::npos) {
                            TffcDeviceInfo& rec = records[found++];
                            std::memset(&rec, 0, sizeof rec);
                            // The memset leaves a terminating zero, because at most `sizeof
                            // rec.name - 1` bytes are copied.
                            std::memcpy(rec.name, name.data(), std::min(name.size(), sizeof rec.name - 1));
                            rec.type = brevix::getU32(info);
                            rec.ip = ip;
                            seen.push_back(ip);
                        }
                    }
                }
            } else if (!svc->queue(0, cmd::kExtended, head, sizeof head, *seq)) {
                svc->refuse(TFFC_E_QUEUE, cmd::kExtended);
                return found;
            }
            // The total time is checked after every pass, whether or not a reply came.
            if (platform::monotonicMs() - start >= kDiscoveryTotalMs)
                break;
        }
        svc->notify(TFFC_MSG_STATE, TFFC_STATE_ENDED, cmd::kExtended);
        return found;
    } catch (...) {
        return 0;
    }
}

// ---- default-instance forms ------------------------------------------------

int TFFC_GetVersion(void* buffer)
{
    // Each plain form forwards to its Ex twin with the default instance; results and notifications
    // are the twin's.
    return TFFC_GetVersionEx(CommSock_GetDefaultInstance(), buffer);
}

int TFFC_GetCncSysInfo(void* buffer)
{
    return TFFC_GetCncSysInfoEx(CommSock_GetDefaultInstance(), buffer);
}

int TFFC_GetCncSysHWInfo(void* buffer)
{
    return TFFC_GetCncSysHWInfoEx(CommSock_GetDefaultInstance(), buffer);
}

int TFFC_GetRunSorlet(int channel, void* buffer)
{
    return TFFC_GetRunSorletEx(CommSock_GetDefaultInstance(), channel, buffer);
}

int TFFC_GetEditSorlet(int channel, void* buffer)
{
    // The plain form asks for the running program, as its twin does.
    return TFFC_GetRunSorletEx(CommSock_GetDefaultInstance(), channel, buffer);
}

int TFFC_GetRunLdFile(void* buffer)
{
    return TFFC_GetRunLdFileEx(CommSock_GetDefaultInstance(), buffer);
}

int TFFC_GetPartResSize(const char* name, void* buffer)
{
    return TFFC_GetPartResSizeEx(CommSock_GetDefaultInstance(), name, buffer);
}

int TFFC_RequestImgUpgrade(void)
{
    return TFFC_RequestImgUpgradeEx(CommSock_GetDefaultInstance());
}

int TFFC_GetImgUpgradeState(void* buffer)
{
    return TFFC_GetImgUpgradeStateEx(CommSock_GetDefaultInstance(), buffer);
}

int TFFC_ReadServoNO(void* buffer)
{
    return TFFC_ReadServoNOEx(CommSock_GetDefaultInstance(), buffer);
}

int TFFC_WriteServoNO(char* text)
{
    return TFFC_WriteServoNOEx(CommSock_GetDefaultInstance(), text);
}

int TFFC_ReadMotorNO(void* buffer)
{
    return TFFC_ReadMotorNOEx(CommSock_GetDefaultInstance(), buffer);
}

int TFFC_WriteMotorNO(char* text)
{
    return TFFC_WriteMotorNOEx(CommSock_GetDefaultInstance(), text);
}

int TFFC_GetDeviceSysInfo(TffcDeviceInfo* records, int count, const char* filter)
{
    return TFFC_GetDeviceSysInfoEx(CommSock_GetDefaultInstance(), records, count, filter);
}

} // extern "C"
