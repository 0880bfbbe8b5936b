/*
 * Runs one DNC channel's transfer from a plain thread. OwnerQueue fills a CommOwnerWindow whose
 * post callback appends each post to a mutex-guarded deque and wakes the waiting thread.
 * runTransfer takes posts one at a time in 50 ms slices and hands status and error codes to the
 * Feeder. It sends the block the feeder returns, and it stops on the feeder's end step, a stop
 * request, a failed send or the idle limit. Every way out goes through one closing lambda, which
 * may cancel and close the channel and copies the feeder's counts into the result.
 */
#include "session.h"

namespace dncfeed {

OwnerQueue::OwnerQueue()
{
    // The window carries this object as its context, so the static post callback can recover the
    // queue; the queue must live as long as the window pointer is in use.
    m_window.context = this;
    m_window.post = &OwnerQueue::post;
}

void OwnerQueue::post(void* self, unsigned m, uintptr_t w, intptr_t l)
{
    auto* q = static_cast<OwnerQueue*>(self);
    {
        std::lock_guard lock(q->m_lock);
        q->m_posts.push_back({m, w, l});
    }
    // Notifying after the lock is released lets the woken thread take the mutex at once.
    q->m_arrived.notify_one();
}

std::optional<Posted> OwnerQueue::next(int timeoutMs)
{
    std::unique_lock lock(m_lock);
    // The predicate covers spurious wake-ups and a post that arrived before the wait began; a
    // time-out with the queue still empty yields nothing.
    if (!m_arrived.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                            [this] { return !m_posts.empty(); }))
        return std::nullopt;
    const Posted p = m_posts.front();
    m_posts.pop_front();
    return p;
}

RunResult runTransfer(CommSockInstance* inst, int channel, Feeder& feeder, OwnerQueue& queue,
                      const RunOptions& options)
{
    RunResult result;
    auto finish = [&](Ending ending, bool showMessage, bool cancelFirst) {
        // The cancel packet is queued before the close, and closing waits for
        // a queued frame to leave.
        if (cancelFirst)
            DNC_SendCancelCmdEx(inst, channel);
        if (options.closeAtEnd)
            DNC_CloseEx(inst, channel);
        result.ending = ending;
        result.showMessage = showMessage;
        result.blocks = feeder.blocksAcknowledged();
        result.nextLine = feeder.acknowledgedLine();
        result.unacknowledged = feeder.unacknowledged();
        result.repeatsSeen = feeder.repeatsSeen();
        result.certainLine = feeder.certainLine();
        return result;
    };

    constexpr int kSliceMs = 50; // how often a stop request is looked at
    // Any post resets the counter, so with the default limit 1200 empty 50 ms slices in a row
    // (60000 ms) end the run as a communication error, with a cancel sent first.
    int idleMs = 0;
    for (;;) {
        // A user stop ends without a message and sends a cancel only while the feeder reports that
        // it is sending.
        if (options.stop && options.stop->isSet())
            return finish(Ending::StoppedByUser, false, feeder.sending());
        const auto posted = queue.next(kSliceMs);
        if (!posted) {
            idleMs += kSliceMs;
            if (idleMs >= options.idleLimitMs)
                return finish(Ending::CommError, true, true);
            continue;
        }
        idleMs = 0;
        const int code = static_cast<int>(posted->wParam);
        Step step;
        if (posted->message == DNC_MSG_STATUS)
            step = feeder.onStatus(code);
        else if (posted->message == DNC_MSG_ERROR)
            step = feeder.onError(code);
        if (step.kind == Step::Send) {
            // A refused send ends with a message but sends no cancel.
            if (!DNC_SendDataEx(inst, channel, step.block.sections.data(),
                                static_cast<unsigned>(step.block.sections.size()),
                                step.block.command))
                return finish(Ending::CommError, true, false);
            if (options.progress)
                options.progress(feeder);
        } else if (step.kind == Step::End) {
            return finish(step.ending, step.showMessage, step.cancelFirst);
        }
    }
}

} // namespace dncfeed
