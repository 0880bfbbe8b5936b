// Serial device: frames travel in envelopes; bytes from the port collect in a
// receive ring from which complete envelopes are cut. The port is a local
// device or a device server on the network (serial_line.h).

#include "comm/core/damage_log.h"
#include "comm/core/device.h"
#include "comm/core/envelope.h"
#include "comm/core/serial_line.h"
#include "platform/serial_port.h"

#include <array>
#include <cstring>
#include <memory>
#include <string>

namespace brevix {
namespace {

constexpr int kMaxPort = 1024;
constexpr std::size_t kPortReadSize = 1050;
constexpr int kInterByteGapMs = 3;
constexpr int kWriteTimeoutMs = 5000;
constexpr std::size_t kSmallestReportedBody = 5;

class SerialDevice final : public CommDev {
public:
    SerialDevice(int port, std::unique_ptr<SerialLine> line,
                 const platform::SerialMode& mode)
        : CommDev(COMMDEV_SERIAL, port), m_line(std::move(line)), m_mode(mode)
    {
    }

    bool linkLost() const override { return m_line->lost(); }

protected:
    int doConfigure(const void* settings) override
    {
        if (!settings)
            return -1;
        const auto mode = platform::parseSerialMode(static_cast<const char*>(settings));
        if (!mode)
            return -1;
        // The same mode again changes nothing: applying it would purge the
        // line, and with it what another user of the port has in flight
        // (two DNC channels share one port).
        std::lock_guard lock(m_modeLock);
        if (*mode == m_mode)
            return 0;
        if (!m_line->apply(*mode))
            return -1;
        m_mode = *mode;
        return 0;
    }

    // Only the receive thread reads a line, on its own timing.
    int doRead(std::uint8_t* buf, std::size_t size, const platform::Event* attention,
               int /*timeoutMs*/) override
    {
        if (stopped())
            return 0;
        // Every complete envelope already held goes out before the port is read.
        if (const int held = cutHeldFrame(buf, size); held != 0)
            return held;

        // Bytes are taken as they come. The read ends at a pause of the
        // inter-byte gap as it always did, or as soon as a whole envelope is
        // held: an answer is handed on without waiting out the gap behind it.
        std::array<std::uint8_t, kPortReadSize> chunk;
        const platform::Event* wakes[] = {&m_stop, attention};
        const std::size_t wakeCount = attention ? 2 : 1;
        int wait = -1;
        for (;;) {
            const int n = m_line->read(chunk.data(), chunk.size(), 0, std::span(wakes, wakeCount),
                                       wait);
            if (stopped())
                return 0;
            if (n <= 0)
                return cutHeldFrame(buf, size);
            {
                std::lock_guard lock(m_ringLock);
                ringAppend(m_ring, chunk.data(), static_cast<std::size_t>(n));
            }
            if (const int cut = cutHeldFrame(buf, size); cut != 0)
                return cut;
            wait = kInterByteGapMs;
        }
    }

    int doWrite(const std::uint8_t* frame, std::size_t len) override
    {
        if (stopped() || len > kMaxFrame)
            return 0;
        std::lock_guard lock(m_writeLock);
        const std::size_t envelopeLen = buildEnvelope(frame, len, m_envelope.data());
        const platform::Event* wakes[] = {&m_stop};
        const int n = m_line->write(m_envelope.data(), envelopeLen, kWriteTimeoutMs, wakes);
        return stopped() ? 0 : n;
    }

private:
    // The next frame from the ring: its length, -1 for a damaged envelope
    // worth reporting, 0 when no complete envelope is held.
    int cutHeldFrame(std::uint8_t* buf, std::size_t size)
    {
        std::lock_guard lock(m_ringLock);
        for (;;) {
            const CutResult cut = ringCutEnvelope(m_ring, m_body.data(), m_body.size());
            if (cut.status == CutStatus::Incomplete)
                return 0;
            if (cut.status == CutStatus::Abandoned)
                continue;
            if (envelopeBodyIntact(m_body.data(), cut.length)) {
                const std::size_t frameLen = cut.length - 2;
                // An empty frame carries nothing; one larger than the reader's
                // buffer cannot be handed on whole.
                if (frameLen == 0 || frameLen > size)
                    continue;
                std::memcpy(buf, m_body.data(), frameLen);
                return static_cast<int>(frameLen);
            }
            logDamagedEnvelope(m_body.data(), cut.length);
            if (cut.length >= kSmallestReportedBody) {
                std::memcpy(buf, m_body.data(), std::min(cut.length, size));
                return -1;
            }
        }
    }

    std::unique_ptr<SerialLine> m_line;
    std::mutex m_modeLock;
    platform::SerialMode m_mode;
    std::mutex m_ringLock;
    ReceiveRing m_ring;
    std::array<std::uint8_t, kMaxEnvelopeBody> m_body{}; // reader only
    std::mutex m_writeLock;
    std::array<std::uint8_t, kMaxEnvelope> m_envelope{}; // writer only
};

} // namespace

CommDev* createSerialDevice(int port, const void* settings)
{
    if (port < 1 || port > kMaxPort || !settings)
        return nullptr;
    const auto mode = platform::parseSerialMode(static_cast<const char*>(settings));
    if (!mode)
        return nullptr;
    auto line = openSerialLine(platform::serialPortPath(port), *mode);
    if (!line)
        return nullptr;
    return keepIfUsable(new SerialDevice(port, std::move(line), *mode));
}

} // namespace brevix
