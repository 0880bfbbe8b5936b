// Round trips of a 64-byte frame between two instances over loopback UDP:
// the computer sends, the CNC's service answers from its callback, the
// computer's callback wakes the sender. Prints round trips per second and the
// process CPU time each costs.

#include "brevix/comm_sock.h"
#include "platform/socket.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>

namespace {

std::mutex g_lock;
std::condition_variable g_answered;
// Counts answers received. It is written by the answered callback and read by main's wait, both
// under g_lock.
long g_answers = 0;

// Runs as the CNC instance's service. It addresses a reply from fields of the received header and
// sends the same payload back.
int answer(CommSockInstance* cnc, const unsigned char* header, const unsigned char* payload,
           int length)
{
    CommSockRecord record;
    CommSock_SockCreateEx(cnc, &record, header[4], header[1], header[2], 2);
    CommSock_SendPackEx(cnc, &record, payload, length, 0);
    return 0;
}

int answered(CommSockInstance*, const unsigned char*, const unsigned char*, int)
{
    {
        std::lock_guard lock(g_lock);
        ++g_answers;
    }
    // Notifies after the lock is released, so the woken waiter does not block on it at once.
    g_answered.notify_one();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const long trips = argc > 1 ? std::atol(argv[1]) : 20000;
    const unsigned char loopback[4] = {127, 0, 0, 1};
    CommSockInstance* pc = CommSock_CreateInstance();
    CommSockInstance* cnc = CommSock_CreateInstance();
    // The value 100 matches what the computer's record names when it is created below.
    CommSock_SetLocalMacEx(cnc, 100);
    const int pcPort = platform::findFreeUdpPort();
    const int cncPort = platform::findFreeUdpPort();
    // Each instance sends to the other's port. Any failure in set-up stops the run before the
    // loop.
    if (!pc || !cnc || !CommSock_SelectNetEx(pc, loopback, pcPort, cncPort) ||
        !CommSock_SelectNetEx(cnc, loopback, cncPort, pcPort) ||
        !CommSock_RegisterServiceEx(pc, 12, nullptr, answered, nullptr) ||
        !CommSock_RegisterServiceEx(cnc, 12, nullptr, answer, nullptr)) {
        std::fprintf(stderr, "set-up failed\n");
        return 1;
    }
    CommSockRecord record;
    CommSock_SockCreateEx(pc, &record, 12, 100, 12, 2);
    // 64 - 5 = 59 bytes of payload, so the frame comes to 64 bytes.
    unsigned char payload[64 - 5] = {};

    const std::clock_t cpuStart = std::clock();
    const auto start = std::chrono::steady_clock::now();
    for (long i = 0; i < trips; ++i) {
        if (CommSock_SendPackEx(pc, &record, payload, sizeof payload, 0) != 0) {
            std::fprintf(stderr, "send refused\n");
            return 1;
        }
        // The lock is taken after the send, so the answer may already be counted. The predicate
        // g_answers > i covers that: after trip i, counting from 0, there are i + 1 answers.
        std::unique_lock lock(g_lock);
        if (!g_answered.wait_for(lock, std::chrono::seconds(2), [&] { return g_answers > i; })) {
            std::fprintf(stderr, "round trip %ld lost\n", i);
            return 1;
        }
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // std::clock counts the CPU time of the whole process, so the callback threads are included.
    const double cpu = static_cast<double>(std::clock() - cpuStart) / CLOCKS_PER_SEC;
    std::printf("64-byte frame round trips over loopback UDP: %ld in %.3f s\n", trips, seconds);
    std::printf("  %.0f round trips/s, %.1f us each, %.1f us CPU each (all threads)\n",
                static_cast<double>(trips) / seconds, seconds * 1e6 / static_cast<double>(trips),
                cpu * 1e6 / static_cast<double>(trips));
    CommSock_CloseEx(pc);
    CommSock_CloseEx(cnc);
    return 0;
}
