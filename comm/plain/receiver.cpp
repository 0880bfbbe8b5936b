/*
 * Receives a program that a control punches over a serial line. The settings are checked first.
 * With XON/XOFF flow, one XON is sent to let the control start. Chunks read from the port are fed
 * to a PunchReader until it takes the ending '%', the line goes silent, the stop is set, the port
 * fails or the reader finds damage. Every ending returns the text read so far with the byte count.
 * The device overload only opens the port and defers to the port overload.
 */
#include "receiver.h"

#include "tape_code.h"

#include <chrono>

namespace plain {

ReceiveReport receiveTape(platform::SerialPort& port, const Settings& settings, int waitMs,
                          const platform::Event& stop, const ReceiveProgress& progress)
{
    ReceiveReport r;
    if (const auto why = whyUnusable(settings)) {
        r.why = *why;
        return r;
    }
    const platform::Event* wakes[] = {&stop};
    if (settings.flow == Flow::XonXoff) {
        // With parity made in software, the XON goes out with its parity bit like every other
        // character.
        const std::uint8_t xon = softParity(settings) ? withParity(kXon, settings.parity) : kXon;
        if (port.write(&xon, 1, 1000, wakes) != 1) {
            r.ending = stop.isSet() ? ReceiveEnding::Cancelled : ReceiveEnding::LineFailed;
            r.why = stop.isSet() ? "cancelled" : "the serial line failed";
            return r;
        }
    }
    PunchReader reader(settings);
    std::uint8_t buf[1024];
    using Clock = std::chrono::steady_clock;
    const auto begun = Clock::now();
    for (;;) {
        int timeout = settings.silenceMs;
        // Before the first byte, waitMs bounds the whole wait, counted from the start. For
        // example, 30000 with 12000 already gone gives 18000. A negative waitMs waits without
        // limit, and after any byte each read waits silenceMs.
        if (r.bytes == 0 && waitMs >= 0) {
            const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(
                                    Clock::now() - begun).count();
            timeout = static_cast<int>(std::max<long long>(0, waitMs - waited));
        } else if (r.bytes == 0) {
            timeout = -1;
        }
        const int n = port.read(buf, sizeof buf, 0, wakes, timeout);
        if (n < 0) {
            r.ending = ReceiveEnding::LineFailed;
            r.why = "the serial line failed";
            break;
        }
        if (n == 0) {
            // A read of 0 means a stop or a time-out; the stop is checked first so a cancel is
            // never reported as silence.
            if (stop.isSet()) {
                r.ending = ReceiveEnding::Cancelled;
                r.why = "cancelled";
            } else if (!reader.started()) {
                r.ending = ReceiveEnding::NothingCame;
                r.why = r.bytes == 0 ? "the control punched nothing"
                                     : "the control sent no program, only leader";
            } else {
                // The program began but no '%' came before the silence. No reason text is set, and
                // the text so far is kept.
                r.ending = ReceiveEnding::Silence;
            }
            break;
        }
        // Counts every byte read, leader included, and that total is what progress receives.
        r.bytes += static_cast<std::uint64_t>(n);
        if (!reader.feed(buf, static_cast<std::size_t>(n))) {
            r.ending = ReceiveEnding::Damaged;
            r.why = reader.why();
            break;
        }
        if (progress)
            progress(r.bytes);
        if (reader.ended()) {
            r.ending = ReceiveEnding::Percent;
            break;
        }
    }
    // Kept for every ending, so a caller can still see what arrived before a failure.
    r.text = reader.text();
    return r;
}

ReceiveReport receiveTape(const std::string& device, const Settings& settings, int waitMs,
                          const platform::Event& stop, const ReceiveProgress& progress)
{
    // The port is opened in the line mode the settings describe, and the same mode is used to
    // explain a failure to open.
    auto port = platform::SerialPort::open(device, lineMode(settings));
    if (!port) {
        ReceiveReport r;
        r.why = "cannot open " + device + ": " +
                platform::SerialPort::whyNotOpened(device, lineMode(settings));
        return r;
    }
    return receiveTape(*port, settings, waitMs, stop, progress);
}

} // namespace plain
