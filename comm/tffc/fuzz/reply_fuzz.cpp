// A hostile CNC: every request is answered with the fuzz input as the reply
// body (behind a head that matches the request), so that each command's
// reply handling meets lengths that lie, short replies and stray bytes.
// Output buffers have exactly the size the caller promises, so the
// sanitizers catch any write past them.
//
// Input: byte 0 picks the operation, byte 1 bit 0 makes error replies,
// byte 2 sizes the caller's buffer where it has a size, the rest is the body.

#include "brevix/tffc.h"
#include "platform/socket.h"

#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

namespace {

// Reply shared between the fuzz entry, which sets it before each operation, and answer, which
// copies it; lock guards both members.
struct Hostile {
    std::mutex lock;
    std::vector<std::uint8_t> body;
    bool error = false;
};

Hostile g_hostile;

int answer(CommSockInstance* cnc, const unsigned char* header, const unsigned char* req, int len)
{
    // Requests of fewer than 4 bytes have no head to echo and are dropped unanswered.
    if (len < 4)
        return 0;
    std::vector<std::uint8_t> reply = {req[0], req[1], req[2], 0};
    {
        std::lock_guard guard(g_hostile.lock);
        // Byte 3 keeps the request's low six bits, sets 0x80, and sets 0x40 for error replies:
        // request byte 0x05 becomes 0x85, or 0xC5 with error set.
        reply[3] = static_cast<std::uint8_t>((req[3] & 0x3F) | 0x80 | (g_hostile.error ? 0x40 : 0));
        // Copied under the lock, so the body sent is always one whole fuzz input.
        reply.insert(reply.end(), g_hostile.body.begin(), g_hostile.body.end());
    }
    CommSockRecord record;
    CommSock_SockCreateEx(cnc, &record, 12, header[1], header[2], 2);
    CommSock_SendPackEx(cnc, &record, reply.data(), static_cast<int>(reply.size()), 0);
    return 0;
}

struct Pair {
    CommSockInstance* pc;
    CommSockInstance* cnc;
};

Pair& pair()
{
    // Built once, on the first input: two instances on loopback, each sending to the other's port,
    // so the CNC side can answer the PC side.
    static Pair p = [] {
        const unsigned char loopback[4] = {127, 0, 0, 1};
        Pair made{CommSock_CreateInstance(), CommSock_CreateInstance()};
        const int pcPort = platform::findFreeUdpPort();
        const int cncPort = platform::findFreeUdpPort();
        // The CNC side gets node 100, the same node that TFFC_RegisterEx addresses below.
        CommSock_SetLocalMacEx(made.cnc, 100);
        // Any failed setup step aborts the run at once.
        if (!CommSock_SelectNetEx(made.pc, loopback, pcPort, cncPort) ||
            !CommSock_SelectNetEx(made.cnc, loopback, cncPort, pcPort) ||
            !CommSock_RegisterServiceEx(made.cnc, 12, nullptr, answer, nullptr) ||
            !TFFC_RegisterEx(made.pc, 100, 12, nullptr))
            std::abort();
        // Short 300 ms waits and no retransmission keep an unanswered request from stalling each
        // input for long.
        TFFC_SetWaitTimeEx(made.pc, 300, 300, 300);
        TFFC_SetRetranTimesEx(made.pc, 0);
        return made;
    }();
    return p;
}

template <class T>
std::unique_ptr<T[]> exactly(std::size_t n)
{
    // A size of 0 still gets one element so that get() points at storage; every size used here is
    // at least 1.
    return std::make_unique<T[]>(n == 0 ? 1 : n);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Inputs need the three control bytes; those above 1100 bytes are skipped.
    if (size < 3 || size > 1100)
        return 0;
    CommSockInstance* pc = pair().pc;
    {
        std::lock_guard guard(g_hostile.lock);
        g_hostile.error = (data[1] & 1) != 0;
        g_hostile.body.assign(data + 3, data + size);
    }
    const auto room = static_cast<unsigned short>(1 + data[2] * 4); // 1..1021
    std::uint32_t offset = 0;
    unsigned short length = room;
    // Twelve operations, chosen by byte 0 modulo 12: byte 13 picks case 1.
    switch (data[0] % 12) {
    case 0: {
        auto buf = exactly<std::uint8_t>(room);
        TFFC_ReadFileEx(pc, 1, &offset, buf.get(), &length);
        break;
    }
    case 1: {
        auto buf = exactly<std::uint8_t>(room);
        TFFC_WriteFileEx(pc, 1, &offset, buf.get(), &length);
        break;
    }
    case 2: {
        auto record = exactly<std::uint8_t>(TFFC_STATUS_RECORD);
        TFFC_FileStatEx(pc, "O1", record.get());
        break;
    }
    case 3: {
        auto buf = exactly<std::uint8_t>(room);
        unsigned short count = 0;
        TFFC_ReadDirEx(pc, 1, buf.get(), &length, &count);
        break;
    }
    case 4: {
        TffcDirData* h = TFFC_OpenDirDataHandleEx(pc, "/");
        auto entry = exactly<TffcDirEntry>(1);
        // Reads at most 8 entries, ending early on a null handle or a 0 result.
        for (int i = 0; h && i < 8 && TFFC_ReadDirDataEx(pc, h, entry.get()); ++i) {
        }
        // Closing is called even when opening returned null.
        TFFC_CloseDirDataHandleEx(pc, h);
        break;
    }
    case 5: {
        auto slots = exactly<TffcDirEntry>(3);
        TFFC_GetDirDataEx(pc, "/", slots.get(), 3);
        break;
    }
    case 6: {
        // No size argument here, so the buffer has the TFFC_MAX_REPLY_DATA bytes the header asks
        // for.
        auto buf = exactly<std::uint8_t>(TFFC_MAX_REPLY_DATA);
        TFFC_GetCncSysInfoEx(pc, buf.get());
        break;
    }
    case 7: {
        auto buf = exactly<std::uint8_t>(room);
        TFFC_GetPatitionEx(pc, buf.get(), &length);
        break;
    }
    case 8: {
        auto buf = exactly<std::uint8_t>(TFFC_MAX_REPLY_DATA);
        // length 0, so the servo request carries no data and buffer only receives reply data.
        length = 0;
        TFFC_ServoCtrl(pc, 1, buf.get(), &length);
        break;
    }
    case 9: {
        unsigned short handle = 0;
        TFFC_OpenFileEx(pc, "O1", TFFC_MODE_READ, &handle);
        break;
    }
    case 10: {
        std::uint32_t bytes = 0;
        TFFC_GetRemoteFileSizeEx(pc, "O1", &bytes);
        break;
    }
    case 11: {
        // Zero-initialised: no words and a null data pointer.
        TffcTestRequest req{};
        req.command = 6;
        auto out = exactly<std::uint8_t>(room);
        TFFC_TestEx(pc, &req, out.get(), room);
        break;
    }
    }
    return 0;
}
