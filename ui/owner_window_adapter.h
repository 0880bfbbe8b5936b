#pragma once

// The owner window of the communication libraries as a QObject. A post from
// any thread is queued and handled in order on the adapter's thread; a send
// on that thread is answered at once, and from another thread it waits until
// the adapter's thread has answered; a pump handles what is pending once.
// Messages named as progress are coalesced: of a run of the same progress
// message waiting together only the newest is handled.

#include "brevix/comm_sock.h"

#include <QObject>
#include <QSet>

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>

namespace ui {

class OwnerWindowAdapter : public QObject {
    Q_OBJECT
public:
    using Handler = std::function<std::intptr_t(unsigned message, std::uintptr_t wParam,
                                                std::intptr_t lParam)>;

    explicit OwnerWindowAdapter(Handler handler, QObject* parent = nullptr);
    ~OwnerWindowAdapter() override;

    // The target to hand to the libraries; valid while the adapter lives.
    const CommOwnerWindow* target() const { return &m_target; }

    // Message numbers whose runs are coalesced (progress reports).
    void setProgressMessages(QSet<unsigned> messages);

    // Handles the queued posts, then the thread's other pending events
    // (paint, input, queued sends) once.
    void pump();

protected:
    bool event(QEvent* e) override;

private:
    struct Posted {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };

    void post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t send(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    void deliverQueued();

    Handler m_handler;
    CommOwnerWindow m_target{};
    std::mutex m_lock;
    std::deque<Posted> m_queue;
    bool m_wakePending = false;
    QSet<unsigned> m_progress;
};

} // namespace ui
