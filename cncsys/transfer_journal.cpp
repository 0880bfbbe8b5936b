/*
 * Builds transfer journal lines and appends them. An entry becomes one tab-separated line with
 * escaped fields and is written with a single fwrite, with the header line first when the file
 * does not exist yet. The field escaping, splitting and time text are shared with other logs
 * written the same way. A table-driven CRC-32 digests files; its tables are built once on first
 * use and only read after that.
 */
#include "transfer_journal.h"

#include "platform/file_stream.h"
#include "platform/user_folders.h"
#include "platform/utf8_path.h"

#include <array>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace fs = std::filesystem;

namespace cncsys {
namespace {

// Eight tables, so that eight bytes are folded into the CRC at a time
// (slicing by eight): a file is checked at memory speed, not a byte a turn.
using CrcTables = std::array<std::array<std::uint32_t, 256>, 8>;

// A function-local static is built once, on the first call, and C++ makes that first build safe
// across threads.
const CrcTables& crcTables()
{
    static const CrcTables tables = [] {
        CrcTables t{};
        for (std::uint32_t i = 0; i < 256; ++i) {
            std::uint32_t c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1u) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[0][i] = c;
        }
        for (std::size_t k = 1; k < 8; ++k) {
            for (std::size_t i = 0; i < 256; ++i)
                t[k][i] = t[0][t[k - 1][i] & 0xFFu] ^ (t[k - 1][i] >> 8);
        }
        return t;
    }();
    return tables;
}

} // namespace

std::string escapedField(const std::string& field)
{
    std::string out;
    out.reserve(field.size());
    for (char c : field) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

std::string unescapedField(std::string_view field)
{
    std::string out;
    out.reserve(field.size());
    for (std::size_t i = 0; i < field.size(); ++i) {
        // A backslash at the very end has nothing to escape, so it is kept as it is.
        if (field[i] != '\\' || i + 1 == field.size()) {
            out += field[i];
            continue;
        }
        const char c = field[++i];
        // Any other escaped character stands for itself, so "\\\\" gives one backslash and "\\x"
        // gives "x".
        out += c == 't' ? '\t' : c == 'n' ? '\n' : c == 'r' ? '\r' : c;
    }
    return out;
}

std::vector<std::string_view> splitFields(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        // With npos, substr takes the rest of the line. An empty line gives one empty field, and
        // "a\t" gives "a" and "".
        fields.push_back(line.substr(start, tab == std::string_view::npos ? tab : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

std::string localTimeText(std::time_t t)
{
    std::tm local{};
    static std::mutex lock; // localtime shares its result
    {
        std::lock_guard hold(lock);
        // If localtime fails, `local` stays zero-initialised and that is what gets formatted.
        if (const std::tm* l = std::localtime(&t))
            local = *l;
    }
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
}

namespace {

std::string now()
{
    return localTimeText(std::time(nullptr));
}

} // namespace

std::uint32_t crc32(const void* data, std::size_t n, std::uint32_t crc)
{
    const CrcTables& t = crcTables();
    const auto* p = static_cast<const unsigned char*>(data);
    // The inversion on entry undoes the one on exit, so a result can be passed back in to
    // continue. crc32(b, nb, crc32(a, na)) equals the CRC of a followed by b, and "123456789"
    // gives cbf43926.
    crc = ~crc;
    for (; n >= 8; n -= 8, p += 8) {
        // The first four bytes, read little-endian, are xored into the state. The last four bytes
        // only need table lookups.
        const std::uint32_t low = crc ^ (std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 |
                                         std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24);
        crc = t[7][low & 0xFFu] ^ t[6][(low >> 8) & 0xFFu] ^ t[5][(low >> 16) & 0xFFu] ^
              t[4][low >> 24] ^ t[3][p[4]] ^ t[2][p[5]] ^ t[1][p[6]] ^ t[0][p[7]];
    }
    // The remaining zero to seven bytes are folded in one at a time.
    for (; n > 0; --n, ++p)
        crc = t[0][(crc ^ *p) & 0xFFu] ^ (crc >> 8);
    return ~crc;
}

std::optional<FileDigest> digestFile(const std::string& path)
{
    std::ifstream in(platform::pathFromUtf8(path), std::ios::binary);
    if (!in)
        return std::nullopt;
    FileDigest d{0, 0};
    std::array<char, 65536> buffer;
    // The last short read sets eof and fail, but gcount still counts its bytes, so they are folded
    // in before the loop ends.
    while (in) {
        in.read(buffer.data(), buffer.size());
        const auto got = static_cast<std::size_t>(in.gcount());
        d.crc32 = crc32(buffer.data(), got, d.crc32);
        d.bytes += got;
    }
    // Only a read error sets bad; reaching the end of the file is the normal way out.
    if (in.bad())
        return std::nullopt;
    return d;
}

std::string defaultJournalPath()
{
    const std::string data = platform::userDataFolder();
    // Without a user data folder, the journal goes to the temporary folder.
    const fs::path base = data.empty() ? fs::temp_directory_path() : platform::pathFromUtf8(data);
    return platform::utf8Of(base / "lanvoy" / "transfers.tsv");
}

TransferJournal::TransferJournal() : m_path(defaultJournalPath()) {}

std::string TransferJournal::folder() const
{
    return platform::utf8Of(platform::pathFromUtf8(m_path).parent_path());
}

const char* TransferJournal::header()
{
    return "#time\tprogram\tcnc\tlink\tdirection\tlocal\tcncName\tbytes\tcrc32\tresult";
}

std::string TransferJournal::format(const JournalEntry& e, const std::string& time)
{
    char crc[16] = "";
    // No CRC gives an empty field, as the header describes for a file that did not arrive whole.
    if (e.crc32)
        std::snprintf(crc, sizeof crc, "%08x", *e.crc32);
    std::string line = time;
    // The time text is written as given, unescaped; only the nine fields after it are escaped.
    for (const std::string& field :
         {e.program, e.cnc, e.link, std::string(e.send ? "send" : "receive"), e.localPath,
          e.cncName, std::to_string(e.bytes), std::string(crc), e.result})
        line += "\t" + escapedField(field);
    return line;
}

bool TransferJournal::append(const JournalEntry& entry)
{
    std::error_code ec;
    fs::create_directories(platform::pathFromUtf8(folder()), ec);
    const bool fresh = !fs::exists(platform::pathFromUtf8(m_path), ec);
    // One write per line, appended: lines of two programs never interleave.
    std::string text = (fresh ? std::string(header()) + "\n" : std::string()) +
                       format(entry, now()) + "\n";
    std::FILE* f = platform::openFile(m_path, "ab");
    if (!f)
        return false;
    const bool written = std::fwrite(text.data(), 1, text.size(), f) == text.size();
    // fclose flushes what was buffered, so a failure to close also means the line may not be on
    // disk.
    return std::fclose(f) == 0 && written;
}

} // namespace cncsys
