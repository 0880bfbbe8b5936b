/*
 * Carries one request at a time to the CNC and waits for the answer that carries the same sequence
 * number. open clears the PacketReader, so bytes left from an earlier port never decode as
 * answers. exchange encodes and writes the request, then feeds line bytes into the reader until
 * its answer arrives, a damaged frame is counted, the deadline passes or cancel is set. A busy
 * reply is asked again under a new sequence number without using a retry. Damaged or missing
 * answers count against Timing::retries and are reported to the observer, if one is given.
 */
#include "link.h"

#include "halvern/halvern.h"
#include "platform/clock.h"

#include <array>

namespace halvern {

bool Link::open(int port, const platform::SerialMode& mode)
{
    // The previous port is released before the new one is opened. m_baud is recorded even when
    // opening fails.
    close();
    m_port = brevix::openSerialLine(platform::serialPortPath(port), mode);
    m_baud = mode.baud;
    m_reader.clear();
    return m_port != nullptr;
}

void Link::close() { m_port.reset(); }

int Link::attemptMs(std::size_t requestBytes, std::uint8_t type, const Timing& timing) const
{
    // The request's bytes, then the answer's (a data block when reading).
    const std::size_t answerBytes = type == kReadData ? 2 * (kMaxPayload + 8) : 64;
    const auto lineMs = static_cast<long long>((requestBytes + answerBytes) * 10'000ull / m_baud);
    return timing.replyTimeoutMs + static_cast<int>(lineMs);
}

Link::Result Link::exchange(std::uint8_t type, const std::vector<std::uint8_t>& payload,
                            Packet& answer, const Timing& timing, const platform::Event& cancel,
                            LinkObserver* observer)
{
    if (!m_port)
        return Result::Dead;
    const platform::Event* wakes[] = {&cancel};
    std::array<std::uint8_t, 1200> buffer{};
    // Each exchange takes a fresh number, which wraps at 256. That is how late answers to earlier
    // requests are recognised and skipped.
    std::uint8_t sequence = ++m_sequence;
    int failures = 0;
    bool busy = false;
    const auto lineLost = [&] {
        // No retry can bring back a connection the device server closed.
        if (observer)
            observer->onLinkError(HALVERN_ERR_TOO_MANY, 2);
        return Result::Dead;
    };
    for (;;) {
        if (cancel.isSet())
            return Result::Cancelled;
        if (m_port->lost())
            return lineLost();
        // The envelope is rebuilt on each attempt with the same sequence number, so an answer that
        // arrives after a time-out still matches the repeat.
        const auto bytes = encodePacket({type, sequence, payload});
        const int budget = attemptMs(bytes.size(), type, timing);
        m_port->write(bytes.data(), bytes.size(), budget, wakes); // a short write shows as a time-out

        enum class Outcome { Waiting, Answered, Busy, Damaged, TimedOut } outcome = Outcome::Waiting;
        // Snapshot of the reader's damaged count. A frame damaged during this attempt ends the
        // wait at once and counts as a failure, instead of waiting out the whole budget.
        const int damagedBefore = m_reader.damaged();
        const auto deadline = platform::monotonicMs() + static_cast<std::uint64_t>(budget);
        while (outcome == Outcome::Waiting) {
            while (auto packet = m_reader.next()) {
                if (packet->sequence != sequence)
                    continue; // a late answer to an earlier request
                if (packet->type == kBusy) {
                    outcome = Outcome::Busy;
                } else {
                    answer = std::move(*packet);
                    outcome = Outcome::Answered;
                }
                break;
            }
            if (outcome != Outcome::Waiting)
                break;
            if (m_reader.damaged() != damagedBefore) {
                outcome = Outcome::Damaged;
                break;
            }
            const long long left = static_cast<long long>(deadline)
                                   - static_cast<long long>(platform::monotonicMs());
            if (left <= 0) {
                outcome = Outcome::TimedOut;
                break;
            }
            // Waits at most the time left, and the cancel event can wake it early.
            const int n = m_port->read(buffer.data(), buffer.size(), 0, wakes, static_cast<int>(left));
            if (cancel.isSet())
                return Result::Cancelled;
            if (n > 0)
                m_reader.append(buffer.data(), static_cast<std::size_t>(n));
            else if (n < 0 && m_port->lost())
                return lineLost();
            else if (n < 0 && cancel.wait(static_cast<int>(left)))
                return Result::Cancelled; // the line is down: wait out the attempt
        }

        switch (outcome) {
        case Outcome::Answered:
            if (busy && observer)
                observer->onCncBusy(false);
            return Result::Answer;
        case Outcome::Busy:
            // Not done by the CNC: ask again later, as a new request.
            if (!busy && observer)
                observer->onCncBusy(true);
            busy = true;
            // A busy reply is not a failure. The new sequence number below keeps a late busy reply
            // to this request from being taken as an answer to the next one.
            if (cancel.wait(timing.busyPollMs))
                return Result::Cancelled;
            sequence = ++m_sequence;
            continue;
        default:
            break;
        }
        ++failures;
        if (observer)
            observer->onLinkError(outcome == Outcome::Damaged ? HALVERN_ERR_CHECKSUM : HALVERN_ERR_TIMEOUT, 0);
        // With retries 5, the sixth failed attempt returns Dead. With 0, the first failed attempt
        // does.
        if (failures > timing.retries) {
            if (observer)
                observer->onLinkError(HALVERN_ERR_TOO_MANY, 2);
            return Result::Dead;
        }
    }
}

} // namespace halvern
