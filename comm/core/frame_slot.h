#pragma once

#include "comm/core/frame.h"

#include <array>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>

namespace brevix {

// A one-frame hand-over place between producers (callers' threads) and one
// consumer (a worker thread). The length says who owns the buffer: 0 the
// producers, otherwise the consumer, which works on the frame without the
// lock and frees the slot afterwards.
class FrameSlot {
public:
    // Waits up to timeoutMs for the slot to be free, then lets build() write
    // the frame into the buffer; build returns its length. False on time-out.
    template <class Build>
    bool fill(int timeoutMs, Build&& build)
    {
        std::unique_lock lock(m_lock);
        if (!m_freed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                              [this] { return m_length == 0; }))
            return false;
        m_length = build(m_buffer.data());
        return true;
    }

    // If a frame is held, hands it to use(data, length) and frees the slot.
    template <class Use>
    void drain(Use&& use)
    {
        std::size_t length;
        {
            std::lock_guard lock(m_lock);
            length = m_length;
        }
        if (length == 0)
            return;
        use(m_buffer.data(), length);
        clear();
    }

    void clear()
    {
        {
            std::lock_guard lock(m_lock);
            m_length = 0;
        }
        m_freed.notify_all();
    }

    bool empty()
    {
        std::lock_guard lock(m_lock);
        return m_length == 0;
    }

    // Waits up to timeoutMs until the slot is free.
    void waitEmpty(int timeoutMs)
    {
        std::unique_lock lock(m_lock);
        m_freed.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return m_length == 0; });
    }

private:
    std::mutex m_lock;
    std::condition_variable m_freed;
    std::size_t m_length = 0;
    std::array<std::uint8_t, kMaxFrame> m_buffer{};
};

} // namespace brevix
