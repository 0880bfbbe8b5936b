// The counters and texts of a transfer's progress.

#include "transfer_progress.h"

#include <cstddef>
#include <cstdio>
#include <iterator>
#include <utility>

namespace lanvoy {
namespace {

// At or above this many bytes the percentage divides by a hundredth of the total instead of
// multiplying by 100 first; below it the product is taken in 64 bits.
constexpr std::uint32_t kTffcExactBelow = 2000000;

} // namespace

std::uint32_t TransferProgress::KValue(std::uint32_t bytes)
{
    if (bytes < 1024)
        return 1;
    // Rounds half up: 1535 bytes gives 1, 1536 gives 1 + 1 = 2. Anything under 1024, including 0,
    // gives 1.
    return bytes / 1024 + (bytes % 1024 >= 512 ? 1 : 0);
}

std::string TransferProgress::amountText(std::uint64_t bytes)
{
    if (bytes < 1024)
        return std::to_string(bytes) + " B";
    static const char* const kUnits[] = {"kB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // The 1023.95 bound moves a value that %.1f would round to "1024.0" into the next unit. For
    // example, 1048570 bytes gives 1023.99 kB, so it prints "1.0 MB". Past TB the value keeps
    // growing in TB.
    while (value >= 1023.95 && unit + 1 < std::size(kUnits)) {
        value /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
    return text;
}

std::string TransferProgress::durationText(std::uint64_t seconds)
{
    char text[32];
    // For example, 3753 seconds gives h 1, m 2, s 33, printed "1:02:33". With no hours it prints
    // "m:ss".
    const auto h = seconds / 3600, m = seconds / 60 % 60, s = seconds % 60;
    if (h > 0)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(h),
                      static_cast<unsigned long long>(m), static_cast<unsigned long long>(s));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(m),
                      static_cast<unsigned long long>(s));
    return text;
}

std::string TransferProgress::kbPerSecondText() const
{
    // Stays empty until tick() has counted some unpaused time, even if bytes have moved.
    if (m_elapsedMs == 0)
        return {};
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", static_cast<double>(m_bytesPerSecond) / 1024);
    return text;
}

std::optional<std::uint64_t> TransferProgress::secondsLeft() const
{
    if (m_bytesPerSecond == 0 || m_totalBytes == 0 || m_overallDone > m_totalBytes)
        return std::nullopt;
    const std::uint64_t left = m_totalBytes - m_overallDone;
    // Rounds up, so 1000 bytes left at 300 B/s gives 4 seconds, not 3.
    return (left + m_bytesPerSecond - 1) / m_bytesPerSecond;
}

std::string TransferProgress::kText(const char* prefix, std::uint32_t bytes)
{
    return prefix + std::to_string(KValue(bytes)) + "K";
}

int TransferProgress::cappedPercent(std::uint64_t percent)
{
    // A finished transfer still shows 99; 100 is never returned.
    return percent >= 100 ? 99 : static_cast<int>(percent);
}

void TransferProgress::start(std::vector<std::string> paths, std::uint64_t nowMs)
{
    *this = TransferProgress();
    m_lines = std::move(paths);
    for (std::string& line : m_lines)
        line.insert(0, "    ");
    m_lineData.assign(m_lines.size(), 0);
    m_fileNumber = 1;
    m_lastTick = nowMs;
}

void TransferProgress::beginFile(int index, std::uint32_t size)
{
    m_fileStartBytes = 0;
    m_fileDone = 0;
    m_fileBarRange = size;
    m_fileBarPos = 0;
    m_sizeText = kText("/", size);
    m_doneText = "0K";
    m_fileNumber = index + 1;
    // The previous file's line changes to "##" here, before m_currentFile moves to this index.
    markFile(index, true);
    m_currentFile = index;
}

void TransferProgress::setWhole(std::uint32_t total)
{
    m_overallBarRange = total;
    m_totalBytes = total;
}

void TransferProgress::modemProgress(std::uint32_t bytes, bool countForSpeed)
{
    // Bytes excluded from the speed still advance the done counters, the percentage and both bars.
    if (countForSpeed) {
        m_speedBytes += bytes;
        m_fileStartBytes += bytes;
    }
    m_overallDone += bytes;
    m_fileDone += bytes;
    m_doneText = kText("", m_fileDone);
    // With no total yet the percentage keeps its old value.
    if (m_totalBytes != 0)
        m_percent = cappedPercent(std::uint64_t{m_overallDone} * 100 / m_totalBytes);
    m_fileBarPos += bytes;
    m_overallBarPos += bytes;
}

void TransferProgress::tffcProgress(std::uint32_t fileDone, std::uint32_t overallDone)
{
    // TFFC reports running totals, so these values replace the counters instead of adding to them.
    m_speedBytes = overallDone;
    m_overallDone = overallDone;
    m_fileStartBytes = fileDone;
    m_fileDone = fileDone;
    m_doneText = kText("", fileDone);
    if (m_totalBytes != 0) {
        if (overallDone < kTffcExactBelow) {
            m_percent = cappedPercent(std::uint64_t{overallDone} * 100 / m_totalBytes);
        } else {
            // Large transfers divide by one hundredth of the total; a total
            // below 100 bytes is long passed here.
            const std::uint32_t hundredth = m_totalBytes / 100;
            // For example, a total of 5000000 gives a hundredth of 50000, so 2500000 done gives
            // 50.
            m_percent = hundredth == 0 ? 99 : cappedPercent(overallDone / hundredth);
        }
    }
    m_fileBarPos = fileDone;
    m_overallBarPos = overallDone;
}

void TransferProgress::markFile(int line, bool active)
{
    const auto count = static_cast<int>(m_lines.size());
    if (m_markedLine >= 0 && m_markedLine < count) {
        const auto marked = static_cast<std::size_t>(m_markedLine);
        // A line that markFile left with data 0 (a skipped file) keeps its two spaces instead of
        // getting "##".
        if (m_lineData[marked] == 1)
            m_lines[marked].replace(0, 2, "##");
    }
    // An out-of-range line still clears the previous mark but leaves m_markedLine pointing at it.
    if (line < 0 || line >= count)
        return;
    const auto at = static_cast<std::size_t>(line);
    m_lines[at].replace(0, 2, active ? "->" : "  ");
    m_lineData[at] = active ? 1 : 0;
    m_markedLine = line;
}

void TransferProgress::skipFile()
{
    m_fileStartBytes = 0;
    m_fileDone = 0;
    // Only the counters and the index change; the bars, the texts and the marks stay as they were.
    ++m_currentFile;
}

void TransferProgress::tick(std::uint64_t nowMs)
{
    if (!m_paused && nowMs > m_lastTick)
        m_elapsedMs += nowMs - m_lastTick;
    // lastTick moves even while paused or when the clock goes back, so that interval never counts
    // later.
    m_lastTick = nowMs;
    if (m_elapsedMs != 0)
        m_bytesPerSecond = std::uint64_t{m_speedBytes} * 1000 / m_elapsedMs;
}

int TransferProgress::lineData(int line) const
{
    if (line < 0 || line >= static_cast<int>(m_lineData.size()))
        return 0;
    return m_lineData[static_cast<std::size_t>(line)];
}

} // namespace lanvoy
