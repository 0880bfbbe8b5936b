#pragma once

// The library's one link and the worker thread that runs its exchanges.
// The owner's thread queues jobs; jobs that the owner waits for (connect,
// list, delete, disconnect) are queued too, so that only the worker ever
// touches the line.

#include "halvern/halvern.h"
#include "link.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace halvern {

// One file of a transfer, its buffers copied out of the caller's descriptor.
struct FileJob {
    std::string first, second, third;
    std::uint8_t area = 0;
    std::uint8_t fileClass = 1;
    std::uint32_t size = 0;
    bool overwrite = false;
};

class Session : public LinkObserver {
public:
    static Session& instance();
    ~Session() override;

    void setOwner(const CommOwnerWindow* owner);
    bool setPort(int port, const char* mode);
    void setTiming(int replyTimeoutMs, int retries, int busyPollMs);

    int connect();
    bool takeMaster();
    // Starts sending (or receiving) on the worker: 0, or 1 when it cannot start.
    int startTransfer(std::vector<FileJob> files, bool sending);
    int deleteFiles(std::vector<FileJob> files);
    std::optional<std::vector<ListEntry>> list(std::uint8_t area);
    void cancel();
    int disconnect();

    int dncStart();
    bool dncSend(std::string text, int position);
    void dncClose();

    // LinkObserver, on the worker thread.
    void onLinkError(int code, int severity) override;
    void onCncBusy(bool busy) override;

private:
    Session() = default;

    void post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t ask(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    void event(int kind, std::intptr_t value) { post(HALVERN_MSG_EVENT, static_cast<std::uintptr_t>(kind), value); }

    void startWorker();
    void stopWorker();
    void queue(std::function<void()> job);
    // Runs the job on the worker and returns when it is done, pumping the
    // owner's window meanwhile.
    void runAndWait(std::function<void()> job);
    void workerLoop();

    Link::Result exchange(std::uint8_t type, const std::vector<std::uint8_t>& payload, Packet& answer);
    // An exchange that reports nothing and ignores a cancel: abort, disconnect.
    Link::Result quietExchange(std::uint8_t type, const std::vector<std::uint8_t>& payload,
                               Packet& answer, int retries);
    bool answerIs(const Packet& answer, std::uint8_t request);
    void refused(const Packet& answer);

    // true when every file was done or skipped
    bool runSend(const std::vector<FileJob>& files);
    bool runReceive(const std::vector<FileJob>& files);
    bool sendOne(const FileJob& file, int number);
    bool receiveOne(const FileJob& file, int number);
    const HalvernFileStart* recordFileStart(std::uint32_t size, std::uint32_t area,
                                            const std::string& localPath);
    void abortFile();
    void dncAnswer(Link::Result result, const Packet& answer);

    std::mutex m_mutex; // guards the fields the owner's thread and the worker share
    CommOwnerWindow m_owner{};
    bool m_hasOwner = false;
    int m_port = 1;
    platform::SerialMode m_mode;
    Timing m_timing;

    Link m_link; // the worker's
    platform::Event m_cancel;
    std::atomic<bool> m_transferRunning{false};
    std::atomic<bool> m_dncRunning{false};

    std::thread m_worker;
    std::condition_variable m_wake;
    std::deque<std::function<void()>> m_jobs;
    bool m_stopWorker = false;

    struct FileStart {
        HalvernFileStart record{};
        std::string path;
    };
    std::deque<std::unique_ptr<FileStart>> m_fileStarts;
};

} // namespace halvern
