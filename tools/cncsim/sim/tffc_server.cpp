/*
 * Answers TFFC request payloads for a simulated CNC. handle checks the four-byte header, then
 * looks for an error injected by the faults for the command, or for 6300 plus the subcommand under
 * command 63. With no fault set, it reads fields at fixed offsets and calls the file store;
 * extended answers command 63's subcommands. Every reply echoes bytes 0 to 2 and sets the reply
 * bit, plus the error bit when the code is not zero. An error reply is cut to the command's fixed
 * prefix and then carries the code. Across requests the file store is shared, and so are the servo
 * and motor number strings that command 62 can replace.
 */
#include "tffc_server.h"

#include "comm/core/byte_order.h"

#include <algorithm>
#include <cstring>

using brevix::getU16;
using brevix::putU16;
using brevix::putU32;

namespace cncsim {
namespace {

constexpr std::uint8_t kReplyBit = 0x80;
constexpr std::uint8_t kErrorBit = 0x40;
constexpr int kUnknownCommand = 0x8001;
constexpr int kWrongLength = 0x8002;
constexpr int kBadHandle = 0x8007;
constexpr int kNotMounted = 0x8012;

// Where an error reply carries its result code, by command.
std::size_t errorOffset(std::uint8_t command)
{
    // Example: for read (2) and write (3), the count at 6 and the offset at 8 to 11 stay in the
    // error reply, and the code goes at 12. Commands not listed carry only the code, at 4.
    switch (command) {
    case 1: case 10: return 8;
    case 2: case 3: return 12;
    case 8: case 9: case 62: case 63: return 6;
    default: return 4;
    }
}

// The zero-terminated name at `offset` with its u16 length before it.
std::optional<std::string> nameAt(const std::uint8_t* p, std::size_t len, std::size_t lengthAt)
{
    // Gives nothing when the length field is cut off, is zero, or points past the end. The name
    // stops at the first zero inside its n bytes, so a name with no terminator is still taken
    // whole.
    if (lengthAt + 2 > len)
        return std::nullopt;
    const std::uint16_t n = getU16(p + lengthAt);
    const std::size_t start = lengthAt + 2;
    if (n == 0 || start + n > len)
        return std::nullopt;
    const auto* text = reinterpret_cast<const char*>(p + start);
    return std::string(text, strnlen(text, n));
}

// Each text goes out followed by one zero byte.
void appendText(std::vector<std::uint8_t>& out, const std::string& text)
{
    out.insert(out.end(), text.begin(), text.end());
    out.push_back(0);
}

} // namespace

// A rule reads "COMMAND=CODE". Base 0 accepts decimal, 0x hex or leading-zero octal, so "2=0x8005"
// makes every read fail with 0x8005. A later rule for the same key replaces the earlier one. A
// rule without '=', or with a part stoi cannot read (it throws), gives false.
bool Faults::addError(const std::string& rule)
{
    const auto eq = rule.find('=');
    if (eq == std::string::npos)
        return false;
    try {
        const int command = std::stoi(rule.substr(0, eq), nullptr, 0);
        const int code = std::stoi(rule.substr(eq + 1), nullptr, 0);
        errorFor[command] = code;
        return true;
    } catch (...) {
        return false;
    }
}

std::optional<std::vector<std::uint8_t>> TffcServer::handle(const std::uint8_t* req,
                                                            std::size_t len)
{
    // A payload with bit 0x80 set in byte 3 is itself a reply, and it gets no answer; neither does
    // one shorter than the header.
    if (len < 4 || (req[3] & kReplyBit))
        return std::nullopt;
    const std::uint8_t cls = req[2];
    // Only the low six bits name the command, so an error bit set in a request is ignored.
    const std::uint8_t command = req[3] & 0x3F;
    std::vector<std::uint8_t> body; // reply bytes from offset 4
    int code = 0;

    // A field is read only when both of its bytes lie inside the request. A short request
    // therefore gives nothing here rather than a read past its end.
    auto u16 = [&](std::size_t at) -> std::optional<std::uint16_t> {
        if (at + 2 > len)
            return std::nullopt;
        return getU16(req + at);
    };
    auto injected = [&](int key) {
        const auto it = m_faults.errorFor.find(key);
        return it == m_faults.errorFor.end() ? 0 : it->second;
    };

    // Example: command 63 with subcommand 5 looks up key 6305, so a fault can hit a single
    // subcommand. When the subcommand field is missing, the command's own key 63 is used.
    if (command == 63 && u16(4)) {
        code = injected(6300 + *u16(4));
    } else {
        code = injected(command);
    }

    if (code == 0) {
        switch (command) {
        case 1: { // open file
            const auto mode = u16(4);
            const auto name = nameAt(req, len, 6);
            std::uint16_t h = 0;
            // The mode is at 4 and the name's length at 6. When either is missing the code is
            // kWrongLength; the error reply then keeps bytes 4 to 7 only, not the handle at 8.
            code = mode && name ? m_store.open(*name, *mode, h) : kWrongLength;
            body.assign(6, 0);
            putU16(body.data() + 4, h);
            break;
        }
        case 2: { // read file
            const auto h = u16(4), wanted = u16(6), lo = u16(8), hi = u16(10);
            if (!h || !wanted || !lo || !hi) {
                code = kWrongLength;
                break;
            }
            // The offset comes in two u16 halves, low first. Example: lo 0x0010 and hi 0x0001 give
            // 0x10010.
            const std::uint32_t offset = *lo | (static_cast<std::uint32_t>(*hi) << 16);
            std::vector<std::uint8_t> data;
            // A request for more than 1026 bytes is refused before the store is called.
            code = *wanted > 1026 ? kWrongLength : m_store.read(*h, offset, *wanted, data);
            body.assign(8, 0);
            putU16(body.data() + 2, static_cast<std::uint16_t>(data.size()));
            putU32(body.data() + 4, offset);
            if (code == 0)
                body.insert(body.end(), data.begin(), data.end());
            break;
        }
        case 3: { // write file
            const auto h = u16(4), n = u16(6), lo = u16(8), hi = u16(10);
            // All n data bytes, which start at 12, must be in the request.
            if (!h || !n || !lo || !hi || 12 + static_cast<std::size_t>(*n) > len) {
                code = kWrongLength;
                break;
            }
            const std::uint32_t offset = *lo | (static_cast<std::uint32_t>(*hi) << 16);
            code = m_store.write(*h, offset, req + 12, *n);
            body.assign(8, 0);
            // The count is zero when the store refused the write; the error reply still keeps it,
            // together with the offset.
            putU16(body.data() + 2, code == 0 ? *n : 0);
            putU32(body.data() + 4, offset);
            break;
        }
        case 4: { // close file
            const auto h = u16(4);
            // A missing handle field counts as a bad handle here, not as a wrong length.
            code = h ? m_store.close(*h) : kBadHandle;
            break;
        }
        case 5: { // delete file
            const auto name = nameAt(req, len, 4);
            code = name ? m_store.remove(*name) : kWrongLength;
            break;
        }
        case 6: { // file status
            const auto name = nameAt(req, len, 4);
            std::uint8_t record[52];
            // On success the reply is the record's size (52), then the record itself.
            code = name ? m_store.status(*name, record) : kWrongLength;
            if (code == 0) {
                body.assign(2, 0);
                putU16(body.data(), sizeof record);
                body.insert(body.end(), record, record + sizeof record);
            }
            break;
        }
        case 8: { // open directory
            const auto name = nameAt(req, len, 6);
            std::uint16_t h = 0;
            code = name ? m_store.openDir(*name, h) : kWrongLength;
            body.assign(4, 0);
            putU16(body.data() + 2, h);
            break;
        }
        case 9: { // close directory
            const auto h = u16(4);
            code = h ? m_store.closeDir(*h) : kBadHandle;
            break;
        }
        case 10: { // read directory
            const auto h = u16(4), wanted = u16(6);
            std::vector<std::uint8_t> entries;
            std::uint16_t count = 0;
            // Whatever is asked, at most 1028 bytes of entries are requested from the store.
            code = h && wanted ? m_store.readDir(*h, std::min<std::uint16_t>(*wanted, 1028),
                                                 entries, count)
                               : kWrongLength;
            body.assign(6, 0);
            putU16(body.data() + 2, count);
            putU16(body.data() + 4, static_cast<std::uint16_t>(entries.size()));
            body.insert(body.end(), entries.begin(), entries.end());
            break;
        }
        case 11:
        case 12: { // make or remove directory
            const auto name = nameAt(req, len, 6);
            code = !name ? kWrongLength
                 : command == 11 ? m_store.makeDir(*name) : m_store.removeDir(*name);
            break;
        }
        case 15: // close all
            m_store.closeAll();
            break;
        case 62: { // servo control
            const auto op = u16(4), n = u16(6);
            // This command exists only in class 210; in any other class it is an unknown command,
            // before its length is checked.
            if (cls != 210 || !op || !n || 8 + static_cast<std::size_t>(*n) > len) {
                code = cls != 210 ? kUnknownCommand : kWrongLength;
                break;
            }
            // Ops 1 and 2 work on the servo numbers, and ops 3 and 4 on the motor numbers. Ops 2
            // and 4 replace the text with the request's bytes up to the first zero within n. Ops 1
            // and 3 only read it. Both answer with the current text and its terminating zero.
            std::string& numbers = (*op <= 2) ? m_servoNumbers : m_motorNumbers;
            if (*op == 2 || *op == 4) {
                const auto* text = reinterpret_cast<const char*>(req + 8);
                numbers.assign(text, strnlen(text, *n));
            } else if (*op != 1 && *op != 3) {
                code = kUnknownCommand;
                break;
            }
            std::vector<std::uint8_t> data;
            appendText(data, numbers);
            body.assign(4, 0);
            putU16(body.data() + 2, static_cast<std::uint16_t>(data.size()));
            body.insert(body.end(), data.begin(), data.end());
            break;
        }
        case 63: { // extended
            const auto sub = u16(4), n = u16(6);
            if (!sub || !n) {
                code = kWrongLength;
                break;
            }
            // The data is clipped to what the request really holds, but the length it declared is
            // still passed on, since subcommand 2 cuts its answer to that length. The header and
            // the length field are both present, so len is at least 8.
            const std::size_t dataLen = std::min<std::size_t>(*n, len - 8);
            const auto data = extended(*sub, req + 8, dataLen, *n, code);
            body.assign(4, 0);
            putU16(body.data() + 2, static_cast<std::uint16_t>(data.size()));
            body.insert(body.end(), data.begin(), data.end());
            break;
        }
        default:
            code = kUnknownCommand;
        }
    }

    std::vector<std::uint8_t> reply(4, 0);
    reply[0] = req[0];
    reply[1] = req[1];
    reply[2] = cls;
    // The error bit follows the final code, whether it was injected or came from the store.
    reply[3] = static_cast<std::uint8_t>(command | kReplyBit | (code ? kErrorBit : 0));
    if (code == 0) {
        reply.insert(reply.end(), body.begin(), body.end());
    } else {
        // The error reply keeps what the command's reply carries before its
        // code (read and write: count and offset), then the code.
        const std::size_t at = errorOffset(command);
        // Example: a failed read gives at = 12, so the reply is 14 bytes, the 8 bytes of count and
        // offset are kept, and the code sits at 12. When the error was injected, body is empty, so
        // nothing is copied and the bytes before the code stay zero.
        reply.resize(at + 2, 0);
        const std::size_t keep = std::min(body.size(), at - 4);
        std::copy_n(body.begin(), keep, reply.begin() + 4);
        putU16(reply.data() + at, static_cast<std::uint16_t>(code));
    }
    return reply;
}

std::vector<std::uint8_t> TffcServer::extended(std::uint16_t sub, const std::uint8_t* data,
                                               std::size_t n, std::uint16_t lengthField, int& code)
{
    std::vector<std::uint8_t> out;
    auto text = [&] {
        const auto* t = reinterpret_cast<const char*>(data);
        return std::string(t, strnlen(t, n));
    };
    switch (sub) {
    case 1: appendText(out, m_id.version); break;
    case 2: { // partition name, cut to the length asked for
        appendText(out, "SIM0");
        // Example: a length field of 3 gives "SIM" with no terminating zero; a length of 5 or more
        // keeps the zero.
        out.resize(std::min<std::size_t>(out.size(), lengthField));
        break;
    }
    case 3: m_store.setMounted(true); break;
    case 4: m_store.setMounted(false); break;
    case 5:
        // A failed format gives 0x8019.
        if (!m_store.format())
            code = 0x8019;
        break;
    case 16: {
        out.resize(4);
        putU32(out.data(), m_id.systemType);
        appendText(out, m_id.systemName);
        break;
    }
    case 17:
    case 18: { // running or edited program of a channel
        // The channel byte of the request is echoed back, or 1 when the request has no data.
        out.push_back(n > 0 ? data[0] : 1);
        appendText(out, sub == 17 ? "O0001" : "O0002");
        break;
    }
    case 19: appendText(out, "LADDER.LD"); break;
    // These subcommands succeed with an empty answer; 34, 35 and 38 answer with a single zero
    // byte.
    case 20: case 21: case 22: case 23: break;
    case 24: appendText(out, "cncsim hardware"); break;
    case 32: case 33: case 37: break;
    case 34: case 35: case 38: out.push_back(0); break;
    case 36: {
        // A size is given only while the store is mounted, and subcommands 3 and 4 switch that
        // state.
        if (!m_store.mounted()) {
            code = kNotMounted;
            break;
        }
        out.resize(4);
        // The file name is the data up to its first zero.
        putU32(out.data(), m_store.sizeOf(text()));
        break;
    }
    default: code = kUnknownCommand;
    }
    return out;
}

} // namespace cncsim
