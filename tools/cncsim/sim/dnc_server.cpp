/*
 * Plays the CNC's side of a DNC transfer on two channels, and logs key and panel packets. A start
 * packet opens a fresh output file for its channel and is answered with a request for the first
 * block. Each later block carries a sequence byte followed by length-prefixed lines, which are
 * appended to that file with CRLF. DncFaults choose drops, resends, how repeats are answered, a
 * hang and a special reply at a given block, with the percentages drawn from the shared Dice.
 */
#include "dnc_server.h"

#include "comm/core/byte_order.h"
#include "platform/utf8_path.h"

#include <chrono>
#include <string>
#include <thread>

namespace cncsim {
namespace {

const Payload kAck = {0x10, 0x00};
const Payload kResend = {0x10, 0x02};
const Payload kStop = {0x10, 0x12};
const Payload kNotice = {0x10, 0x13};
const Payload kUnknown = {0x10, 0x77};
const Payload kStartAck = {0x10, 0xAA};
const Payload kNext = {0x60, 0x00};
const Payload kNextAnnounced = {0x60, 0x01};
const Payload kCancel = {0x60, 0x02};

} // namespace

DncServer::DncServer(std::filesystem::path outputDir, const DncFaults& faults, Dice& dice)
    : m_dir(std::move(outputDir)), m_faults(faults), m_dice(dice)
{
}

std::vector<Payload> DncServer::onDnc(int channel, const std::uint8_t* p, std::size_t len)
{
    if (len < 2)
        return {};
    // Channel 2 uses the second slot, and any other channel number shares the first.
    ChannelState& ch = state(channel);
    // Lost blocks: the start and the computer's cancel always arrive.
    if (p[0] == 0x00 && p[1] != 0x55 && m_dice.roll(m_faults.dropPercent)) {
        ++m_dropped;
        return {};
    }
    if (p[0] == 0x60 && p[1] == 0x02) { // the computer cancels
        ch.running = false;
        return {};
    }
    if (p[0] != 0x00)
        return {};
    if (p[1] == 0x55) {
        if (len < 3 || p[2] != 0x00)
            return {};
        // This count is shared by both channels: the first ignoreStarts starts are ignored,
        // whichever channel sends them.
        if (m_startsIgnored < m_faults.ignoreStarts) {
            ++m_startsIgnored;
            return {};
        }
        // A start: a fresh output file, then ask for the first block.
        const std::string name = "dnc-channel-" + std::to_string(channel) + ".txt";
        ch.out = std::ofstream(m_dir / platform::pathFromUtf8(name),
                               std::ios::binary | std::ios::trunc);
        ch.lastSequence.reset();
        ch.blocks = 0;
        ch.running = true;
        ch.silent = false;
        // The frame that moves the transfer on goes first: over a stream two
        // frames may arrive as one, and only its first two bytes are read.
        std::vector<Payload> answers = {m_faults.announce ? kNextAnnounced : kNext, kStartAck};
        answers.insert(answers.end(), static_cast<std::size_t>(m_faults.startAcks), kAck);
        return answers;
    }
    if (len < 3 || !ch.running || ch.silent)
        return {};
    const std::uint8_t sequence = p[2];
    // lastSequence is reset at each start, so the first block after a start is never taken as a
    // repeat.
    if (ch.lastSequence == sequence) {
        ++m_duplicates;
        if (m_faults.startAckEachCopy)
            return {kStartAck};
        return {kAck}; // a block sent again after a lost answer: take it once
    }
    // A resend is drawn before the sequence is recorded, so when the block comes again it is taken
    // as new.
    if (m_dice.roll(m_faults.resendPercent))
        return {kResend};
    // With silentAfter 3 this fires when blocks is 2, so blocks 1 and 2 are answered and the third
    // is not.
    if (m_faults.silentAfter > 0 && ch.blocks + 1 >= m_faults.silentAfter) {
        ch.silent = true; // the CNC hangs: this block and all after go unanswered
        return {};
    }
    ch.lastSequence = sequence;
    ++ch.blocks;

    std::size_t pos = 3;
    std::size_t lines = 0;
    // Each line is a 2-byte length followed by that many bytes. A length that runs past the packet
    // ends parsing, and that line is lost.
    while (pos + 2 <= len) {
        const std::size_t n = brevix::getU16(p + pos);
        pos += 2;
        if (pos + n > len)
            break;
        ch.out.write(reinterpret_cast<const char*>(p + pos), static_cast<std::streamsize>(n));
        ch.out.write("\r\n", 2);
        pos += n;
        ++lines;
    }
    ch.out.flush();
    if (m_faults.linesPerSecond > 0) {
        // Sleeps the serving thread: 5 lines at 10 lines a second hold it for 0.5 s.
        std::this_thread::sleep_for(std::chrono::duration<double>(
            static_cast<double>(lines) / m_faults.linesPerSecond));
    }

    // blocks is at least 1 here, so a setting of zero never matches. The order of checks gives
    // cancel first, then stop, unknown, notices and double acks.
    if (m_faults.cancelAfter == ch.blocks) {
        ch.running = false;
        return {kCancel};
    }
    if (m_faults.stopAfter == ch.blocks) {
        ch.running = false;
        return {kStop};
    }
    if (m_faults.unknownAfter == ch.blocks)
        return {kUnknown};
    if (m_faults.notices)
        return {kAck, kNotice};
    // kAnswerPause is an empty payload. It becomes an empty frame, which answer() turns into a
    // pause of repeatAfterMs.
    if (m_faults.ackTwice && m_faults.repeatAfterMs > 0)
        return {kAck, kAnswerPause, kAck};
    if (m_faults.ackTwice)
        return {kAck, kAck};
    return {kAck};
}

std::vector<Payload> DncServer::onKeys(std::uint8_t service, const std::uint8_t* p,
                                       std::size_t len)
{
    // The log is opened in append mode on every call and closed when the call returns.
    std::ofstream log(m_dir / "keys.log", std::ios::app);
    if (service == 13 && len >= 2) {
        log << "key " << int(p[0]) << ' ' << int(p[1]) << '\n';
        return {};
    }
    // A panel packet needs 12 bytes: 8 status bytes and a 32-bit value at offset 8.
    if (service == 14 && len >= 12) {
        log << "panel";
        for (std::size_t i = 0; i < 8; ++i)
            log << ' ' << int(p[i]);
        log << ' ' << brevix::getU32(p + 8) << '\n';
        return {Payload(p, p + 8)};
    }
    return {};
}

} // namespace cncsim
