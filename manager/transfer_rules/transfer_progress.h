#pragma once

// The progress of one transfer as the progress window shows it: the file
// list with its marks, the byte counters, the done and size texts, the
// percentage, the speed, the retry count and the file number. The window
// draws from this class and formats the texts that come from the language
// table ("文件 n/m", "n 字节/秒") with the numbers it gives.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lanvoy {

class TransferProgress
{
public:
    // The K value of a byte count: 1 below 1024 bytes, else the count in
    // KiB rounded half up (a remainder of 512 or more adds 1).
    static std::uint32_t KValue(std::uint32_t bytes);
    // A byte count as people read it: "812 B", "1.3 kB", "1.4 MB", "2.0 GB"
    // (units of 1024, one decimal from kB on).
    static std::string amountText(std::uint64_t bytes);
    // A time as a clock shows it: "0:07", "12:05", "1:02:33".
    static std::string durationText(std::uint64_t seconds);

    // A new transfer: every counter 0, one list line per file ("    " and
    // the path), no line marked, file 1 of paths.size(), lastTick = nowMs.
    void start(std::vector<std::string> paths, std::uint64_t nowMs);

    // A file begins (index from 0, size in bytes): its counters and the
    // current-file bar restart, the size text shows its size, its line is
    // marked active and the file label shows index + 1.
    void beginFile(int index, std::uint32_t size);
    // The announced size of the whole transfer (the overall bar's range).
    void setWhole(std::uint32_t total);
    // Bytes moved by the serial-modem library; `countForSpeed` false for
    // bytes the library excludes from the speed.
    void modemProgress(std::uint32_t bytes, bool countForSpeed);
    // TFFC progress: bytes of the current file and of the whole transfer.
    void tffcProgress(std::uint32_t fileDone, std::uint32_t overallDone);

    // Marks a line: the line marked before becomes "##" if it was active;
    // this one becomes "->" (active) or two spaces (a skipped file).
    void markFile(int line, bool active);
    // Shows another file number in the file label (the local-file question
    // shows the number of the file it asks about).
    void setFileNumber(int number) { m_fileNumber = number; }
    // A skipped receive: the current file's counters restart and the
    // current file moves on by one.
    void skipFile();

    // The speed update (every second): time passes only while not paused.
    void tick(std::uint64_t nowMs);
    void setPaused(bool paused) { m_paused = paused; }
    // A block repeated after a failure.
    void retry() { ++m_retryCount; }

    // "12K" and "/100K" once a file has begun; empty before.
    const std::string& doneText() const { return m_doneText; }
    const std::string& sizeText() const { return m_sizeText; }
    // 0 to 99; 100 or more shows as 99.
    int percent() const { return m_percent; }
    std::uint64_t bytesPerSecond() const { return m_bytesPerSecond; }
    // The speed in kB/s (1024 bytes) with one decimal, "12.5"; empty until
    // the first speed update has measured any time.
    std::string kbPerSecondText() const;
    // Whole seconds until the transfer ends at the measured speed; nothing
    // while the speed or the whole size is not known.
    std::optional<std::uint64_t> secondsLeft() const;
    // The file label: "文件" while fileCount() is 0, else file n of m.
    int fileNumber() const { return m_fileNumber; }
    int fileCount() const { return static_cast<int>(m_lines.size()); }
    const std::vector<std::string>& lines() const { return m_lines; }
    // 1 while the line is or was the active file, else 0.
    int lineData(int line) const;
    int markedLine() const { return m_markedLine; }
    int retries() const { return m_retryCount; }
    int currentFile() const { return m_currentFile; }
    bool paused() const { return m_paused; }

    std::uint32_t speedBytes() const { return m_speedBytes; }
    std::uint32_t totalBytes() const { return m_totalBytes; }
    std::uint32_t fileStartBytes() const { return m_fileStartBytes; }
    std::uint32_t overallDone() const { return m_overallDone; }
    std::uint32_t fileDone() const { return m_fileDone; }
    std::uint64_t elapsedMs() const { return m_elapsedMs; }
    std::uint64_t lastTick() const { return m_lastTick; }

    // The bars: range and position of the current file and of the whole.
    std::uint32_t fileBarRange() const { return m_fileBarRange; }
    std::uint32_t fileBarPos() const { return m_fileBarPos; }
    std::uint32_t overallBarRange() const { return m_overallBarRange; }
    std::uint32_t overallBarPos() const { return m_overallBarPos; }

private:
    static std::string kText(const char* prefix, std::uint32_t bytes);
    static int cappedPercent(std::uint64_t percent);

    std::vector<std::string> m_lines;
    std::vector<int> m_lineData;
    int m_markedLine = -1;
    int m_currentFile = -1;
    int m_fileNumber = 0;
    int m_retryCount = 0;
    bool m_paused = false;

    std::uint32_t m_speedBytes = 0;
    std::uint32_t m_totalBytes = 0;
    std::uint32_t m_fileStartBytes = 0;
    std::uint32_t m_overallDone = 0;
    std::uint32_t m_fileDone = 0;
    std::uint64_t m_elapsedMs = 0;
    std::uint64_t m_lastTick = 0;
    std::uint64_t m_bytesPerSecond = 0;

    std::uint32_t m_fileBarRange = 0;
    std::uint32_t m_fileBarPos = 0;
    std::uint32_t m_overallBarRange = 0;
    std::uint32_t m_overallBarPos = 0;

    // Empty until a file's size is known.
    std::string m_doneText;
    std::string m_sizeText;
    int m_percent = 0;
};

} // namespace lanvoy
