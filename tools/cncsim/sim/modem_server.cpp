/*
 * The CNC side of the modem protocol: onPacket applies the configured faults (silence, busy
 * answers to data blocks, lost acknowledgements) and repeats the remembered answer for a repeated
 * sequence number, then handle dispatches by packet type. A received file is written under a
 * hidden name in its area folder and renamed to its real name only when closeWrite finds every
 * announced byte; dropIncoming deletes it otherwise. One outgoing file is open for reading at a
 * time. DNC lines go to a text file opened by the DNC start request. Names must pass plainName,
 * and each area folder is reached through the root.
 */
#include "modem_server.h"

#include <algorithm>

namespace cncsim {

namespace fs = std::filesystem;
using halvern::Packet;
using halvern::Reader;
using halvern::Writer;
using platform::NodeInfo;
using platform::RootedDir;
using platform::RootedFile;

namespace {

constexpr std::uint16_t kNoSuchFile = 9;
constexpr std::uint16_t kBadData = 21;
// Cap on the bytes of entries in one list answer; list stops before the entry that would pass it.
constexpr std::size_t kListPayload = 1000;

// The reply keeps the request's type with the reply bit set.
Packet ok(const Packet& request, std::vector<std::uint8_t> payload = {})
{
    return {static_cast<std::uint8_t>(request.type | halvern::kReplyBit), request.sequence,
            std::move(payload)};
}

Packet error(const Packet& request, std::uint16_t code)
{
    Packet p{halvern::kError, request.sequence, {}};
    Writer(p.payload).u16(code);
    return p;
}

// A name is accepted only as one part inside its area folder: "O1234" passes, while "a/b", "C:x"
// and any name starting with '.' fail. The dot rule also keeps the hidden ".name.incoming" files
// out of list, openRead and remove.
bool plainName(const std::string& name)
{
    if (name.empty() || name == "." || name == ".." || name[0] == '.')
        return false;
    return std::none_of(name.begin(), name.end(), [](char ch) {
        const auto c = static_cast<unsigned char>(ch);
        return c < 0x20 || c == 0x7F || ch == '/' || ch == '\\' || ch == ':';
    });
}

} // namespace

ModemServer::ModemServer(fs::path root, fs::path dncDir, const ModemFaults& faults,
                         const Faults& lineFaults, Dice& dice)
    : m_root(std::move(root)), m_dncDir(std::move(dncDir)), m_faults(faults),
      m_lineFaults(lineFaults), m_dice(dice)
{
}

// Area 3 is the folder "area3" under the root. Whether the path passed a link is reported through
// throughLink, which is discarded here.
RootedDir ModemServer::areaFolder(int area, bool make) const
{
    bool throughLink = false;
    return m_root.openFolder({"area" + std::to_string(area)}, 1, throughLink, make);
}

std::optional<Packet> ModemServer::onPacket(const Packet& request)
{
    // With silentAfter 5, requests 1 to 5 are answered and none after. The counter only moves
    // while the fault is set.
    if (m_faults.silentAfter > 0 && ++m_requests > m_faults.silentAfter)
        return std::nullopt;
    // m_lastSequence starts empty, so the first request never matches. A repeated block is
    // answered without being written twice. Connect is exempt, so a new session reusing the
    // sequence still resets the transfers.
    if (m_lastSequence == request.sequence && request.type != halvern::kConnect) {
        ++m_duplicates; // asked again: the answer was lost or damaged
        return m_lastAnswer;
    }
    const bool block = request.type == halvern::kWriteData || request.type == halvern::kReadData;
    // With busyEvery 3 and busyPolls 2, the third block gets two busy answers and its third try is
    // handled. m_blocks is not counted while a busy run is on, so those retries do not advance it.
    if (block && m_faults.busyEvery > 0) {
        if (m_busyLeft == 0 && ++m_blocks % m_faults.busyEvery == 0)
            m_busyLeft = m_faults.busyPolls;
        if (m_busyLeft > 0) {
            --m_busyLeft;
            ++m_busyAnswers;
            return Packet{halvern::kBusy, request.sequence, {}}; // not done, not remembered
        }
    }
    Packet answer = handle(request);
    // Some handlers build answers with sequence 0 (kExists, the DNC replies); it is set here.
    answer.sequence = request.sequence;
    // The disconnect has already been handled, but it gets no reply and is not remembered.
    if (request.type == halvern::kDisconnect && m_faults.noDisconnectAck)
        return std::nullopt;
    m_lastSequence = request.sequence;
    m_lastAnswer = answer;
    // The answer is already remembered, so the client's retry of a lost reply gets it through the
    // repeated-sequence path.
    const bool lossy = block || request.type == halvern::kDncLine;
    if (lossy && m_dice.roll(m_lineFaults.dropReplyPercent))
        return std::nullopt; // done, but the acknowledgement is lost
    return answer;
}

// The answer's sequence number is set by the caller.
Packet ModemServer::handle(const Packet& request)
{
    switch (request.type) {
    // A new connection discards a half-received file and the open outgoing one. The reply carries
    // the protocol version and a name.
    case halvern::kConnect: {
        dropIncoming();
        m_outgoing.close();
        Packet p = ok(request);
        Writer(p.payload).u8(halvern::kProtocolVersion).name("CNCSIM");
        return p;
    }
    // These requests close only the outgoing file. A file being received is kept.
    case halvern::kMaster:
    case halvern::kDisconnect:
    case halvern::kCloseRead:
        m_outgoing.close();
        return ok(request);
    case halvern::kAbort:
        dropIncoming();
        m_outgoing.close();
        return ok(request);
    case halvern::kList: return list(request);
    case halvern::kOpenWrite: return openWrite(request);
    case halvern::kWriteData: return writeData(request);
    case halvern::kCloseWrite: return closeWrite(request);
    case halvern::kOpenRead: return openRead(request);
    case halvern::kReadData: return readData(request);
    case halvern::kDelete: return remove(request);
    // Starting DNC truncates the output file and clears the line count and any hold. It answers
    // DncNext rather than a plain reply.
    case halvern::kDncStart:
        fs::create_directories(m_dncDir);
        m_dncOut.close();
        m_dncOut.open(m_dncDir / "dnc-modem.txt", std::ios::binary | std::ios::trunc);
        m_dncLines = 0;
        m_dncHoldLeft = 0;
        return {halvern::kDncNext, request.sequence, {}};
    case halvern::kDncLine: return dncLine(request);
    case halvern::kDncPoll: return dncPoll();
    case halvern::kDncEnd:
        m_dncOut.close();
        return ok(request);
    default:
        return error(request, kBadData);
    }
}

// The hidden file is deleted only when a receive is open, and the removal's outcome is ignored.
// The area handle is cleared in every case.
void ModemServer::dropIncoming()
{
    if (m_incoming) {
        m_incoming.close();
        int reason = 0;
        m_incomingArea.removeFile(m_incomingName, reason);
    }
    m_incomingArea = RootedDir();
}

// Payload: area byte and start index. The answer holds the total number of files, how many follow
// (at most 255 and kListPayload bytes), and for each its size and name, sorted by name. A client
// pages by asking again from start plus count. A missing area gives a total of 0.
Packet ModemServer::list(const Packet& request)
{
    Reader r(request.payload);
    const int area = r.u8();
    const std::uint32_t start = r.u32();
    std::vector<std::pair<std::string, std::uint32_t>> files;
    const RootedDir folder = areaFolder(area, false);
    int reason = 0;
    for (const std::string& name : folder ? folder.names(reason) : std::vector<std::string>()) {
        const NodeInfo node = folder.info(name);
        if (node.kind == NodeInfo::Kind::File && plainName(name))
            files.emplace_back(name, static_cast<std::uint32_t>(node.size));
    }
    std::sort(files.begin(), files.end());
    std::vector<std::uint8_t> entries;
    std::uint8_t count = 0;
    for (std::size_t i = start; i < files.size() && count < 255; ++i) {
        std::vector<std::uint8_t> one;
        Writer(one).u32(files[i].second).name(files[i].first);
        if (entries.size() + one.size() > kListPayload)
            break;
        entries.insert(entries.end(), one.begin(), one.end());
        ++count;
    }
    Packet p = ok(request);
    Writer(p.payload).u32(static_cast<std::uint32_t>(files.size())).u8(count).bytes(entries.data(), entries.size());
    return p;
}

// Payload: area, class (ignored), flags whose bit 0 allows overwriting, announced size, name.
// forbidCode refuses the request before anything is read or touched.
Packet ModemServer::openWrite(const Packet& request)
{
    Reader r(request.payload);
    const int area = r.u8();
    r.u8(); // class
    const bool overwrite = r.u8() & 1;
    const std::uint32_t size = r.u32();
    const std::string name = r.name();
    if (m_faults.forbidCode)
        return error(request, static_cast<std::uint16_t>(m_faults.forbidCode));
    if (!r.ok() || !plainName(name))
        return error(request, kNoSuchFile);
    RootedDir folder = areaFolder(area, true);
    const NodeInfo there = folder ? folder.info(name) : NodeInfo{};
    if (!folder || (there.kind != NodeInfo::Kind::Missing && there.kind != NodeInfo::Kind::File))
        return error(request, kNoSuchFile); // a link or a folder is not a file to replace
    // An existing file without the overwrite flag gets kExists and is left as it is.
    if (there.kind == NodeInfo::Kind::File && !overwrite)
        return {halvern::kExists, 0, {}};
    // Any earlier unfinished receive is discarded before the new hidden file is made.
    dropIncoming();
    m_incomingName = "." + name + ".incoming";
    int reason = 0;
    // A link of that name is refused, a dangling one never followed to create
    // its target.
    m_incoming = folder.openFile(m_incomingName, RootedDir::Access::Replace, reason);
    if (!m_incoming)
        return error(request, kNoSuchFile);
    m_incomingArea = std::move(folder);
    m_incomingFinal = name;
    m_incomingSize = size;
    m_written = 0;
    return ok(request);
}

Packet ModemServer::writeData(const Packet& request)
{
    Reader r(request.payload);
    const std::uint32_t offset = r.u32();
    const auto bytes = r.rest();
    // Blocks must arrive in order and stay within the announced size. For size 1000 with 512 bytes
    // written, a 488-byte block at offset 512 is accepted and the reply carries 1000; a block at
    // offset 0 is refused.
    if (!m_incoming || offset != m_written || m_written + bytes.size() > m_incomingSize)
        return error(request, kBadData);
    if (!m_incoming.writeAt(m_written, bytes.data(), bytes.size()))
        return error(request, kBadData);
    m_written += static_cast<std::uint32_t>(bytes.size());
    Packet p = ok(request);
    Writer(p.payload).u32(m_written);
    return p;
}

Packet ModemServer::closeWrite(const Packet& request)
{
    Reader r(request.payload);
    const std::uint32_t size = r.u32();
    // The closing size must equal both the bytes written and the size from openWrite; otherwise
    // the hidden file is deleted.
    if (!m_incoming || size != m_written || size != m_incomingSize) {
        dropIncoming();
        return error(request, kBadData);
    }
    const bool closed = m_incoming.close();
    int reason = 0;
    // A link put there meanwhile is replaced, never what it points to.
    const bool renamed =
        closed && m_incomingArea.rename(m_incomingName, m_incomingFinal, reason);
    // On a failed close or rename the hidden file is removed. A failed close answers kBadData, and
    // a failed rename answers kNoSuchFile.
    if (!renamed)
        m_incomingArea.removeFile(m_incomingName, reason);
    m_incomingArea = RootedDir();
    return renamed ? ok(request) : error(request, closed ? kNoSuchFile : kBadData);
}

Packet ModemServer::openRead(const Packet& request)
{
    Reader r(request.payload);
    const int area = r.u8();
    const std::string name = r.name();
    // The previous outgoing file is closed even when this open then fails.
    m_outgoing.close();
    const RootedDir folder = r.ok() && plainName(name) ? areaFolder(area, false) : RootedDir();
    const NodeInfo node = folder ? folder.info(name) : NodeInfo{};
    if (node.kind != NodeInfo::Kind::File)
        return error(request, kNoSuchFile);
    int reason = 0;
    m_outgoing = folder.openFile(name, RootedDir::Access::Read, reason);
    if (!m_outgoing)
        return error(request, kNoSuchFile);
    Packet p = ok(request);
    Writer(p.payload).u32(static_cast<std::uint32_t>(node.size)).name(name);
    return p;
}

Packet ModemServer::readData(const Packet& request)
{
    Reader r(request.payload);
    const std::uint32_t offset = r.u32();
    // A request for more than kBlockBytes is cut down to it. A failed or exhausted read gives an
    // empty block, and the answer repeats the offset.
    const std::size_t wanted = std::min<std::size_t>(r.u16(), halvern::kBlockBytes);
    if (!m_outgoing)
        return error(request, kBadData);
    std::vector<std::uint8_t> bytes(wanted);
    const std::int64_t got = m_outgoing.readAt(offset, bytes.data(), wanted);
    bytes.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    Packet p = ok(request);
    Writer(p.payload).u32(offset).bytes(bytes.data(), bytes.size());
    return p;
}

Packet ModemServer::remove(const Packet& request)
{
    Reader r(request.payload);
    const int area = r.u8();
    const std::string name = r.name();
    if (m_faults.forbidCode)
        return error(request, static_cast<std::uint16_t>(m_faults.forbidCode));
    const RootedDir folder = r.ok() && plainName(name) ? areaFolder(area, false) : RootedDir();
    int reason = 0;
    // Only a plain file is removed. A folder, a link or a missing name gets kNoSuchFile.
    if (!folder || folder.info(name).kind != NodeInfo::Kind::File ||
        !folder.removeFile(name, reason))
        return error(request, kNoSuchFile);
    return ok(request);
}

// Payload: a position byte, then the line's text, written as is; position 2 flushes. Only the
// first matching fault applies, tested in the order cancel, errors, hold.
Packet ModemServer::dncLine(const Packet& request)
{
    Reader r(request.payload);
    const int position = r.u8();
    const auto text = r.rest();
    if (!m_dncOut.is_open() || !r.ok())
        return {halvern::kError, 0, {kBadData, 0}};
    m_dncOut.write(reinterpret_cast<const char*>(text.data()), static_cast<std::streamsize>(text.size()));
    ++m_dncLines;
    if (position == 2)
        m_dncOut.flush();
    if (m_faults.dncCancelAfter > 0 && m_dncLines == m_faults.dncCancelAfter)
        return {halvern::kDncCancel, 0, {}};
    if (m_faults.dncErrorsAfter > 0 && m_dncLines == m_faults.dncErrorsAfter)
        return {halvern::kDncErrors, 0, {}};
    if (m_faults.dncHoldEvery > 0 && m_dncLines % m_faults.dncHoldEvery == 0) {
        m_dncHoldLeft = m_faults.busyPolls;
        return {halvern::kDncHold, 0, {}};
    }
    return {halvern::kDncNext, 0, {}};
}

// With busyPolls 2, the line's reply is the first hold and sets the count to 2. The first poll
// lowers it to 1 and holds again, and the second poll answers DncNext. So busyPolls holds are
// given in all.
Packet ModemServer::dncPoll()
{
    if (m_dncHoldLeft > 1) {
        --m_dncHoldLeft;
        return {halvern::kDncHold, 0, {}};
    }
    m_dncHoldLeft = 0;
    return {halvern::kDncNext, 0, {}};
}

} // namespace cncsim
