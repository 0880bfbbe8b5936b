// DNC by lines: the CNC answers each line with what it wants next.

#include "session.h"

namespace halvern {

int Session::dncStart()
{
    if (m_transferRunning)
        return 0;
    dncClose();
    if (connect() != 0)
        return 0;
    m_dncRunning = true;
    bool started = false;
    runAndWait([&] {
        Packet answer;
        const auto result = exchange(kDncStart, {}, answer);
        started = result == Link::Result::Answer && answer.type == kDncNext;
        if (result == Link::Result::Answer)
            dncAnswer(result, answer);
    });
    if (!started) {
        m_dncRunning = false;
        disconnect();
    }
    return started ? 1 : 0;
}

bool Session::dncSend(std::string text, int position)
{
    if (!m_dncRunning || text.size() > kBlockBytes || position < 0 || position > 2)
        return false;
    queue([this, text = std::move(text), position] {
        if (!m_dncRunning || m_cancel.isSet())
            return;
        std::vector<std::uint8_t> line;
        Writer(line).u8(static_cast<std::uint8_t>(position))
            .bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
        Packet answer;
        dncAnswer(exchange(kDncLine, line, answer), answer);
    });
    return true;
}

// Turns the CNC's answer into the status the owner sees; while the CNC holds,
// asks again until it wants the next line, stops, or the run is closed.
void Session::dncAnswer(Link::Result result, const Packet& first)
{
    Packet answer = first;
    bool noticed = false;
    for (;;) {
        if (result != Link::Result::Answer)
            return; // dead line (reported) or closed
        switch (answer.type) {
        case kDncNext:
            post(HALVERN_MSG_DNC_STATUS, 1, 0);
            return;
        case kDncCancel:
            post(HALVERN_MSG_DNC_STATUS, 2, 0);
            return;
        case kDncErrors:
            post(HALVERN_MSG_DNC_STATUS, 4, 0);
            return;
        case kDncHold:
            if (!noticed)
                post(HALVERN_MSG_DNC_STATUS, 3, 0);
            noticed = true;
            break;
        default:
            onLinkError(HALVERN_ERR_UNKNOWN_REPLY, 2);
            return;
        }
        int pollMs;
        {
            std::lock_guard lock(m_mutex);
            pollMs = m_timing.busyPollMs;
        }
        if (m_cancel.wait(pollMs))
            return;
        result = exchange(kDncPoll, {}, answer);
    }
}

void Session::dncClose()
{
    if (!m_dncRunning)
        return;
    m_dncRunning = false;
    m_cancel.set(); // a poll in progress ends
    runAndWait([this] {
        Packet answer;
        quietExchange(kDncEnd, {}, answer, 1);
    });
    disconnect();
}

} // namespace halvern
