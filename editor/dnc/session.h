#pragma once

// Running a DNC transfer on one channel without a window: the DNC service's
// posts land in a queue, and the thread that drives the run takes them out
// in order and answers each with the feeder's next step.

#include "feeder.h"

#include "brevix/dnc.h"
#include "platform/event.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace dncfeed {

struct Posted {
    unsigned message;
    uintptr_t wParam;
    intptr_t lParam;
};

// An owner window whose posts wait in a queue for the owner's thread.
class OwnerQueue {
public:
    OwnerQueue();
    const CommOwnerWindow* window() const { return &m_window; }
    // The next post, waiting up to timeoutMs; nothing on time-out.
    std::optional<Posted> next(int timeoutMs);

private:
    static void post(void* self, unsigned m, uintptr_t w, intptr_t l);
    CommOwnerWindow m_window{};
    std::mutex m_lock;
    std::condition_variable m_arrived;
    std::deque<Posted> m_posts;
};

struct RunResult {
    Ending ending = Ending::CommError;
    bool showMessage = true;
    std::size_t blocks = 0;   // blocks the CNC acknowledged
    std::size_t nextLine = 0; // the line after the last one it acknowledged
    Unacknowledged unacknowledged; // the block left without acknowledgement
    // The CNC repeats its answers: the counts above may hold a late repeat,
    // and a resume starts after certainLine (see Feeder::certainLine).
    bool repeatsSeen = false;
    std::size_t certainLine = 0;
};

struct RunOptions {
    const platform::Event* stop = nullptr;       // set: cancel and close
    bool closeAtEnd = true;                      // DNC_CloseEx when the run ends
    std::function<void(const Feeder&)> progress; // after each block sent
    int idleLimitMs = 60000;                     // nothing heard this long: error
};

// Drives a started channel until the transfer ends.
RunResult runTransfer(CommSockInstance* instance, int channel, Feeder& feeder, OwnerQueue& queue,
                      const RunOptions& options);

} // namespace dncfeed
