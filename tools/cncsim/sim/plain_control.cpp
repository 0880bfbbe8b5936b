#include "plain_control.h"

#include "plain/tape_code.h"

#include <algorithm>
#include <chrono>
#include <deque>
#include <fstream>
#include <sstream>
#include <vector>

namespace cncsim {
namespace {

using Clock = std::chrono::steady_clock;
using Nanos = std::chrono::nanoseconds;

// The UART's receive FIFO: bytes taken off the pty that are still "on the
// wire". A control that stops taking (CTS low) leaves the rest in the pty,
// where the computer's writes pile up.
constexpr std::size_t kWireBytes = 64;

std::vector<std::uint8_t> tapeOf(const std::string& text, const plain::Settings& s)
{
    plain::TapeWriter writer(s);
    std::vector<std::uint8_t> out;
    std::string why;
    writer.leader(out);
    std::vector<std::string_view> lines;
    std::size_t at = 0;
    while (at < text.size()) {
        auto end = text.find('\n', at);
        std::string_view l(text.data() + at, (end == std::string::npos ? text.size() : end) - at);
        if (!l.empty() && l.back() == '\r')
            l.remove_suffix(1);
        lines.push_back(l);
        if (end == std::string::npos)
            break;
        at = end + 1;
    }
    if (lines.empty() || !plain::isPercentLine(lines.front()))
        writer.line("%", out, why);
    for (const auto l : lines)
        writer.line(l, out, why); // a character without a code is left out
    if (lines.size() < 2 || !plain::isPercentLine(lines.back()))
        writer.line("%", out, why);
    writer.leader(out);
    return out;
}

} // namespace

PlainControl::PlainControl(std::filesystem::path root, PlainControlConfig config)
    : m_root(std::move(root)), m_config(std::move(config))
{
}

bool PlainControl::punch(const std::string& name)
{
    if (name.empty() || name.find_first_of("/\\") != std::string::npos ||
        !std::filesystem::is_regular_file(m_root / name))
        return false;
    std::lock_guard lock(m_mutex);
    if (!m_punchRequest.empty())
        return false;
    m_punchRequest = name;
    m_punchWanted.set();
    return true;
}

void PlainControl::reset()
{
    m_resetWanted = true;
    m_punchWanted.set(); // wakes the line's loop
}

PlainControlStats PlainControl::stats() const
{
    std::lock_guard lock(m_mutex);
    return m_stats;
}

std::string PlainControl::command(const std::string& line)
{
    std::istringstream words(line);
    std::string verb, name;
    words >> verb >> name;
    if (verb == "punch")
        return punch(name) ? "ok" : "error: no such file, or a punch is on";
    if (verb == "reset") {
        reset();
        return "ok";
    }
    if (verb == "status") {
        const PlainControlStats s = stats();
        return "read " + std::to_string(s.bytesRead) + " programs " +
               std::to_string(s.programsRead) + " xoffs " + std::to_string(s.xoffs) +
               " most-after-xoff " + std::to_string(s.mostAfterXoff) + " overrun " +
               (s.overrun ? "yes" : "no") + " punches " + std::to_string(s.punches);
    }
    return "error: punch NAME, reset or status";
}

void PlainControl::serve(platform::PtyMaster& pty, const platform::Event& stop)
{
    const plain::Settings& s = m_config.line;
    const bool paced = s.baud > 0;
    const Nanos charTime(paced ? 1'000'000'000LL * plain::bitsPerChar(s) / s.baud : 0);
    const bool xonXoff = s.flow == plain::Flow::XonXoff;
    const bool rtsCts = s.flow == plain::Flow::RtsCts;
    auto flowByte = [&](std::uint8_t c) {
        return plain::softParity(s) ? plain::withParity(c, s.parity) : c;
    };

    std::deque<std::uint8_t> wire; // taken off the pty, not yet at the control
    Clock::time_point busyStart{};
    std::uint64_t delivered = 0;   // bytes of the busy stretch that reached the control
    double fill = 0;               // bytes in the read buffer
    auto lastDrain = Clock::now();
    bool stopped = false;          // XOFF sent (or CTS low)
    bool alarm = false;
    bool holding = false;
    std::uint64_t afterXoff = 0;
    // When this thread ran late, the bytes it takes at once had come over
    // the line earlier: its XOFF went out late by that many characters,
    // which the computer cannot be blamed for.
    Clock::time_point byteDue{};
    std::uint64_t xoffLate = 0;
    plain::PunchReader reader(s);
    std::string armed = m_config.armedPunch;

    std::vector<std::uint8_t> punchTape;
    std::size_t punchAt = 0;
    bool punchHeld = false;
    Clock::time_point punchStart{};

    auto sendFlow = [&](std::uint8_t c) {
        const std::uint8_t b = flowByte(c);
        pty.write(&b, 1);
    };
    auto stopLine = [&] {
        if (stopped)
            return;
        stopped = true;
        afterXoff = 0;
        xoffLate = paced && Clock::now() > byteDue
                       ? static_cast<std::uint64_t>((Clock::now() - byteDue) / charTime)
                       : 0;
        std::lock_guard lock(m_mutex);
        ++m_stats.xoffs;
        if (xonXoff)
            sendFlow(plain::kXoff);
    };
    auto storeProgram = [&] {
        const std::string& text = reader.text();
        const auto number = plain::programNumber(text);
        const std::string name = number ? *number + ".CNC" : "PROGRAM.CNC";
        std::ofstream(m_root / name, std::ios::binary) << text;
        {
            std::lock_guard lock(m_mutex);
            ++m_stats.programsRead;
        }
        m_programStored.set();
    };
    auto startPunch = [&](const std::string& name) {
        std::ifstream in(m_root / name, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        punchTape = tapeOf(text, s);
        punchAt = 0;
        punchHeld = false;
        punchStart = Clock::now();
        std::lock_guard lock(m_mutex);
        ++m_stats.punches;
    };
    // One byte reaches the control.
    auto take = [&](std::uint8_t b) {
        {
            std::lock_guard lock(m_mutex);
            ++m_stats.bytesRead;
        }
        // The computer's flow control of a punch, and its ready signal.
        const std::uint8_t c7 = b & 0x7F;
        if (c7 == plain::kXon && !armed.empty() && punchTape.empty()) {
            startPunch(armed);
            armed.clear();
            return;
        }
        if (!punchTape.empty() && (c7 == plain::kXoff || c7 == plain::kXon)) {
            punchHeld = c7 == plain::kXoff;
            return;
        }
        if (alarm)
            return;
        if (stopped) {
            ++afterXoff;
            std::lock_guard lock(m_mutex);
            m_stats.mostAfterXoff =
                std::max(m_stats.mostAfterXoff, afterXoff - std::min(afterXoff, xoffLate));
        }
        fill += 1;
        const double lateRoom = stopped ? static_cast<double>(xoffLate) : 0.0;
        if (fill > static_cast<double>(m_config.bufferBytes) + lateRoom) {
            alarm = true;
            stopLine();
            std::lock_guard lock(m_mutex);
            m_stats.overrun = true;
            return;
        }
        if (!reader.feed(&b, 1)) {
            reader = plain::PunchReader(s); // a damaged tape is not stored
        } else if (reader.ended()) {
            storeProgram();
            reader = plain::PunchReader(s);
        }
        if (m_config.drainPerSecond <= 0)
            fill = 0;
        const std::uint64_t read = stats().bytesRead;
        if (m_config.holdAfter > 0 && read >= m_config.holdAfter) {
            holding = true;
            stopLine();
        }
        const double room = static_cast<double>(m_config.bufferBytes) - fill;
        const double late = static_cast<double>(m_config.lateXoff);
        if (room + late <= static_cast<double>(m_config.xoffRoom))
            stopLine();
    };

    std::uint8_t buf[kWireBytes];
    bool idle = true;
    auto arrive = [&](const std::uint8_t* data, int n) {
        if (n <= 0)
            return;
        if (idle) { // the first byte after a pause is there now
            busyStart = Clock::now() - charTime;
            delivered = 0;
            idle = false;
        }
        wire.insert(wire.end(), data, data + n);
    };
    while (!stop.isSet()) {
        std::string request;
        {
            std::lock_guard lock(m_mutex);
            if (!m_punchRequest.empty() && punchTape.empty()) {
                request = m_punchRequest;
                m_punchRequest.clear();
                m_punchWanted.reset();
            }
        }
        if (!request.empty())
            startPunch(request);
        if (m_resetWanted.exchange(false)) {
            m_punchWanted.reset();
            alarm = holding = stopped = false;
            fill = 0;
            reader = plain::PunchReader(s);
            m_config.holdAfter = 0;
        }

        const auto now = Clock::now();
        // The machine uses the buffer.
        if (m_config.drainPerSecond > 0) {
            const double used =
                std::chrono::duration<double>(now - lastDrain).count() * m_config.drainPerSecond;
            fill = std::max(0.0, fill - used);
        }
        lastDrain = now;
        if (stopped && !alarm && !holding && fill <= static_cast<double>(m_config.xonBelow)) {
            stopped = false;
            if (xonXoff)
                sendFlow(plain::kXon);
        }

        // Bytes off the pty onto the "wire", and from there at the line's
        // pace into the control.
        if (wire.size() < kWireBytes) {
            const int n = pty.read(buf, kWireBytes - wire.size(), 0);
            if (n < 0) {
                stop.wait(10); // the other side is not open
                continue;
            }
            arrive(buf, n);
        }
        const bool taking = !(rtsCts && (stopped || alarm));
        if (taking && !wire.empty()) {
            std::size_t due = wire.size();
            if (paced) {
                const auto passed = static_cast<std::uint64_t>((now - busyStart) / charTime);
                due = passed > delivered ? static_cast<std::size_t>(
                                               std::min<std::uint64_t>(due, passed - delivered))
                                         : 0;
            }
            for (std::size_t i = 0; i < due && !(rtsCts && stopped); ++i) {
                const std::uint8_t b = wire.front();
                wire.pop_front();
                byteDue = busyStart + charTime * static_cast<long long>(delivered);
                ++delivered;
                take(b);
            }
            // The line is idle only when the computer has nothing on it:
            // bytes still in the pty are on their way.
            if (wire.empty()) {
                const int n = pty.read(buf, kWireBytes, 0);
                if (n > 0)
                    wire.insert(wire.end(), buf, buf + n);
                else
                    idle = true;
            }
        }

        // The punch, at the line's pace.
        const bool punching = !punchTape.empty();
        if (punching && punchHeld) {
            punchStart = now - charTime * static_cast<long long>(punchAt);
        } else if (punching) {
            std::size_t due = punchTape.size() - punchAt;
            if (paced) {
                const auto passed = static_cast<std::size_t>((now - punchStart) / charTime);
                due = passed > punchAt ? std::min(due, passed - punchAt) : 0;
            }
            due = std::min<std::size_t>(due, 256);
            if (due > 0 && pty.write(punchTape.data() + punchAt, due))
                punchAt += due;
            if (punchAt == punchTape.size()) {
                punchTape.clear();
                punchAt = 0;
            }
        }

        const bool busy = !wire.empty() || !punchTape.empty() ||
                          (stopped && fill > 0 && m_config.drainPerSecond > 0);
        if (busy) {
            // Timed work waits a millisecond, but bytes that come meanwhile
            // are taken as they come, so that a pause of the line starts
            // its next stretch when the computer's bytes arrive.
            const platform::Event* wakes[] = {&stop};
            if (wire.size() < kWireBytes) {
                arrive(buf, pty.read(buf, kWireBytes - wire.size(), 1, wakes));
            } else {
                stop.wait(1);
            }
        } else {
            // Nothing to time: wait for the computer's bytes, the operator or the stop.
            const platform::Event* wakes[] = {&stop, &m_punchWanted};
            const int n = pty.read(buf, kWireBytes, 50, wakes);
            if (n < 0)
                stop.wait(10);
            arrive(buf, n);
        }
    }
}

void serveControlSocket(PlainControl& control, platform::TcpListener& listener,
                        const platform::Event& stop)
{
    const platform::Event* wakes[] = {&stop};
    while (!stop.isSet()) {
        auto client = listener.accept(wakes);
        if (!client)
            continue;
        std::string line;
        std::uint8_t buf[256];
        while (line.find('\n') == std::string::npos && line.size() < 4096) {
            const int n = client->receive(buf, sizeof buf, wakes);
            if (n <= 0)
                break;
            line.append(reinterpret_cast<const char*>(buf), static_cast<std::size_t>(n));
        }
        const std::string answer = control.command(line.substr(0, line.find('\n'))) + "\n";
        client->send(reinterpret_cast<const std::uint8_t*>(answer.data()), answer.size(), wakes);
    }
}

} // namespace cncsim
