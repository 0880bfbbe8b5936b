/*
 * A fake owner window for tests: window() returns a CommOwnerWindow whose post, send and pump
 * callbacks come back into this object through its context pointer. Each posted or sent message is
 * recorded under a mutex, together with a copy of the string or file-start record its lParam
 * points at. Recording a message also wakes any waitFor. Sent messages get their return value from
 * `answer`, and posted ones are passed on to `onPost`. The object must outlive every use of the
 * window it hands out, since the callbacks keep a raw pointer to it.
 */
#pragma once

// An owner window for tests: records every posted and sent message, answers
// questions through a callback, and lets the test wait for a message.

#include "halvern/halvern.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

struct OwnerMessage {
    unsigned message = 0;
    std::uintptr_t wParam = 0;
    std::intptr_t lParam = 0;
    std::string text; // 3124: the local path; 3137: the CNC name
    std::uint32_t size = 0; // 3124: the file's size
    bool sent = false;
    std::size_t index = 0; // place in the order of arrival
};

class RecordingOwner {
public:
    using Predicate = std::function<bool(const OwnerMessage&)>;
    // Defaults to 0 for every sent message; a test replaces it to give the owner's decision for a
    // question.
    std::function<std::intptr_t(const OwnerMessage&)> answer = [](const OwnerMessage&) {
        return std::intptr_t{0};
    };
    // Called for each posted message on the thread that posts it.
    std::function<void(const OwnerMessage&)> onPost;
    int pumps = 0; // pump() calls, on the owner's thread

    CommOwnerWindow window()
    {
        CommOwnerWindow w{};
        w.context = this;
        w.post = [](void* c, unsigned m, std::uintptr_t wp, std::intptr_t lp) {
            auto* self = static_cast<RecordingOwner*>(c);
            const OwnerMessage msg = self->record(m, wp, lp, false);
            // onPost runs after the message is recorded, so a waiter may already have seen it.
            if (self->onPost)
                self->onPost(msg);
        };
        w.send = [](void* c, unsigned m, std::uintptr_t wp, std::intptr_t lp) {
            auto* self = static_cast<RecordingOwner*>(c);
            const OwnerMessage msg = self->record(m, wp, lp, true);
            // answer runs outside the lock, so it may call waitFor, all or size without
            // deadlocking.
            return self->answer(msg);
        };
        w.pump = [](void* c) { ++static_cast<RecordingOwner*>(c)->pumps; };
        return w;
    }

    // The first message from `from` on that matches, waiting up to timeoutMs.
    std::optional<OwnerMessage> waitFor(const Predicate& match, std::size_t from = 0,
                                        int timeoutMs = 30000)
    {
        std::unique_lock lock(m_mutex);
        std::optional<OwnerMessage> found;
        // The scan from `from` runs again on every notify and spurious wake-up, so a message
        // recorded before the call is found at once. To skip older messages, pass size() taken
        // before acting. On timeout, found stays empty.
        m_changed.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
            for (std::size_t i = from; i < m_messages.size(); ++i)
                if (match(m_messages[i])) {
                    found = m_messages[i];
                    return true;
                }
            return false;
        });
        return found;
    }

    // Returns a copy, so the test can walk it while the worker keeps recording.
    std::vector<OwnerMessage> all()
    {
        std::lock_guard lock(m_mutex);
        return m_messages;
    }

    std::size_t size()
    {
        std::lock_guard lock(m_mutex);
        return m_messages.size();
    }

    static Predicate event(int kind)
    {
        return [kind](const OwnerMessage& m) {
            return m.message == HALVERN_MSG_EVENT && m.wParam == static_cast<std::uintptr_t>(kind);
        };
    }
    static Predicate message(unsigned id)
    {
        return [id](const OwnerMessage& m) { return m.message == id; };
    }
    // Matches error messages whose lParam is 1 to 3; other values, such as 4, do not match.
    static Predicate fatal()
    {
        return [](const OwnerMessage& m) {
            return m.message == HALVERN_MSG_ERROR && m.lParam >= 1 && m.lParam <= 3;
        };
    }

private:
    OwnerMessage record(unsigned m, std::uintptr_t wp, std::intptr_t lp, bool sent)
    {
        OwnerMessage msg;
        msg.message = m;
        msg.wParam = wp;
        msg.lParam = lp;
        msg.sent = sent;
        // The pointed-to data is the sender's and may not outlive the call (the local-exists path
        // is a stack buffer in receiveOne), so the text is copied before answer or onPost runs.
        if (m == HALVERN_MSG_FILE_START && lp) {
            msg.text = reinterpret_cast<const HalvernFileStart*>(lp)->localPath;
            msg.size = reinterpret_cast<const HalvernFileStart*>(lp)->size;
        }
        if ((m == HALVERN_MSG_CNC_FILE_EXISTS || (m == HALVERN_MSG_EVENT && wp == HALVERN_EVENT_LOCAL_FILE_EXISTS)) && lp)
            msg.text = reinterpret_cast<const char*>(lp);
        {
            std::lock_guard lock(m_mutex);
            // The index is taken under the same lock as the push_back, so it always equals the
            // message's position in m_messages.
            msg.index = m_messages.size();
            m_messages.push_back(msg);
        }
        // Notified after the lock is released, so woken waiters can take it at once.
        m_changed.notify_all();
        return msg;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<OwnerMessage> m_messages;
};
