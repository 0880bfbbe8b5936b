/*
 * Keeps one process-wide Session that owns the serial link and a worker thread, so that only the
 * worker touches the line. The owner's thread stores the owner window, port, mode and timing under
 * m_mutex, and hands all line work to the worker as jobs. queue appends a job and wakes
 * workerLoop. runAndWait also blocks the caller until its job is done, pumping the owner's window
 * every kPumpMs. connect must open the link and get a connect answer before it returns 0.
 * disconnect sends a disconnect, stops the worker and closes the link, and results reach the owner
 * as posted messages.
 */
#include "session.h"

#include <chrono>

namespace halvern {

namespace {
// How long runAndWait waits on the job's future before it pumps the owner's window again.
constexpr int kPumpMs = 20;
} // namespace

Session& Session::instance()
{
    static Session session;
    return session;
}

Session::~Session()
{
    // Setting the cancel event before stopWorker lets a job blocked in an exchange return, so the
    // join inside stopWorker can finish.
    m_cancel.set(); // a job still waiting on the CNC ends
    stopWorker();
}

void Session::setOwner(const CommOwnerWindow* owner)
{
    std::lock_guard lock(m_mutex);
    // A null owner clears the flag, after which post drops every message and ask returns 0.
    m_hasOwner = owner != nullptr;
    m_owner = owner ? *owner : CommOwnerWindow{};
}

bool Session::setPort(int port, const char* mode)
{
    // A null mode, a mode that parseSerialMode rejects, or a port below 1 returns false and leaves
    // the stored port and mode unchanged.
    const auto parsed = mode ? platform::parseSerialMode(mode) : std::nullopt;
    if (!parsed || port < 1)
        return false;
    std::lock_guard lock(m_mutex);
    m_port = port;
    m_mode = *parsed;
    return true;
}

void Session::setTiming(int replyTimeoutMs, int retries, int busyPollMs)
{
    std::lock_guard lock(m_mutex);
    // A timeout or poll of zero or less, or negative retries, keeps the current value, so one
    // setting can change alone; zero retries is accepted.
    if (replyTimeoutMs > 0)
        m_timing.replyTimeoutMs = replyTimeoutMs;
    if (retries >= 0)
        m_timing.retries = retries;
    if (busyPollMs > 0)
        m_timing.busyPollMs = busyPollMs;
}

void Session::post(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // The owner is copied under the lock and posted to outside it, so the owner handling the
    // message never holds m_mutex against the worker.
    CommOwnerWindow owner;
    {
        std::lock_guard lock(m_mutex);
        if (!m_hasOwner)
            return;
        owner = m_owner;
    }
    CommOwner_Post(&owner, message, wParam, lParam);
}

std::intptr_t Session::ask(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    CommOwnerWindow owner;
    {
        std::lock_guard lock(m_mutex);
        if (!m_hasOwner)
            return 0;
        owner = m_owner;
    }
    return CommOwner_Send(&owner, message, wParam, lParam);
}

void Session::onLinkError(int code, int severity)
{
    // Severity travels as lParam; refused passes 2 for the read-only and not-permitted codes and 1
    // for any other.
    post(HALVERN_MSG_ERROR, static_cast<std::uintptr_t>(code), severity);
}

void Session::onCncBusy(bool busy)
{
    // Start of busy posts two events, CNC busy then paused; its end posts resumed, the order the
    // busy test checks.
    if (busy) {
        event(HALVERN_EVENT_CNC_BUSY, 1);
        event(HALVERN_EVENT_PAUSED, 0);
    } else {
        event(HALVERN_EVENT_RESUMED, 0);
    }
}

// --- The worker --------------------------------------------------------------------

void Session::startWorker()
{
    // A second start while a worker runs does nothing; the stop flag is cleared so a worker
    // started after a stop does not exit at once.
    if (m_worker.joinable())
        return;
    m_stopWorker = false;
    m_worker = std::thread([this] { workerLoop(); });
}

void Session::stopWorker()
{
    if (!m_worker.joinable())
        return;
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so the worker cannot miss it between checking its wait predicate and
        // sleeping.
        m_stopWorker = true;
    }
    m_wake.notify_all();
    m_worker.join();
}

void Session::queue(std::function<void()> job)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(std::move(job));
    }
    m_wake.notify_all();
}

void Session::runAndWait(std::function<void()> job)
{
    // The queued lambda holds the task by reference, which stays valid because this function
    // returns only after the future is ready; done.get() rethrows anything the job threw.
    std::packaged_task<void()> task(std::move(job));
    auto done = task.get_future();
    queue([&task] { task(); });
    // The owner's window stays alive while the line works (a listing at a
    // low baud rate takes seconds), and a cancel can arrive.
    while (done.wait_for(std::chrono::milliseconds(kPumpMs)) != std::future_status::ready) {
        CommOwnerWindow owner;
        {
            std::lock_guard lock(m_mutex);
            owner = m_hasOwner ? m_owner : CommOwnerWindow{};
        }
        CommOwner_Pump(&owner);
    }
    done.get();
}

void Session::workerLoop()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopWorker || !m_jobs.empty(); });
            // After a stop request the jobs still queued run first; the loop returns only once the
            // queue is empty.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        // The job runs outside the lock so the owner's thread can queue jobs and change settings
        // meanwhile.
        job();
    }
}

Link::Result Session::exchange(std::uint8_t type, const std::vector<std::uint8_t>& payload,
                               Packet& answer)
{
    Timing timing;
    {
        std::lock_guard lock(m_mutex);
        // Timing is copied under the lock so a setTiming from the owner's thread cannot change it
        // during an exchange.
        timing = m_timing;
    }
    return m_link.exchange(type, payload, answer, timing, m_cancel, this);
}

Link::Result Session::quietExchange(std::uint8_t type, const std::vector<std::uint8_t>& payload,
                                    Packet& answer, int retries)
{
    Timing timing;
    {
        std::lock_guard lock(m_mutex);
        timing = m_timing;
    }
    // The caller's retry count replaces the configured one, and the never-set event and null
    // observer mean a cancel cannot stop this exchange and no error is posted.
    timing.retries = retries;
    static const platform::Event never;
    return m_link.exchange(type, payload, answer, timing, never, nullptr);
}

bool Session::answerIs(const Packet& answer, std::uint8_t request)
{
    // A success answer is the request type with the reply bit: kMaster 0x02 expects 0x82; kBusy,
    // kError or kExists never match.
    return answer.type == (request | kReplyBit);
}

// An answer that refuses the request: the CNC's code, or "unknown answer".
void Session::refused(const Packet& answer)
{
    // Any answer but kError, or a kError whose payload holds no code, reports unknown answer.
    int code = HALVERN_ERR_UNKNOWN_REPLY;
    if (answer.type == kError)
        code = parseErrorCode(answer.payload).value_or(HALVERN_ERR_UNKNOWN_REPLY);
    const int severity = code == HALVERN_ERR_READ_ONLY || code == HALVERN_ERR_NOT_PERMITTED ? 2 : 1;
    onLinkError(code, severity);
}

// --- The link ----------------------------------------------------------------------

int Session::connect()
{
    // A second connect first closes the previous link and worker; the recorded file starts of the
    // last session are dropped too.
    disconnect();
    int port;
    platform::SerialMode mode;
    {
        std::lock_guard lock(m_mutex);
        port = m_port;
        mode = m_mode;
        m_fileStarts.clear();
    }
    // Returns 1 when the port does not open, 2 when the CNC does not greet, 0 when connected.
    if (!m_link.open(port, mode))
        return 1;
    // A cancel left set by the last session would otherwise end the first cancellable exchange of
    // this one.
    m_cancel.reset();
    startWorker();
    bool greeted = false;
    runAndWait([&] {
        Packet answer;
        std::vector<std::uint8_t> hello;
        Writer(hello).u8(kProtocolVersion);
        // The greeting gets two retries, and only a connect answer counts as a greeting.
        greeted = quietExchange(kConnect, hello, answer, 2) == Link::Result::Answer
                  && answerIs(answer, kConnect);
    });
    if (!greeted) {
        stopWorker();
        m_link.close();
        return 2;
    }
    return 0;
}

bool Session::takeMaster()
{
    // Without a worker or while DNC runs nothing is queued; true only means queued, and the
    // outcome arrives later as a ready event or an error message.
    if (!m_worker.joinable() || m_dncRunning)
        return false;
    queue([this] {
        Packet answer;
        const auto result = exchange(kMaster, {}, answer);
        if (result != Link::Result::Answer)
            return;
        if (answerIs(answer, kMaster))
            event(HALVERN_EVENT_READY, 0);
        else
            refused(answer);
    });
    return true;
}

void Session::cancel() { m_cancel.set(); }

int Session::disconnect()
{
    // No worker means no link is open, which counts as a clean disconnect.
    if (!m_worker.joinable())
        return 0;
    // A transfer still running ends first.
    if (m_transferRunning)
        m_cancel.set();
    bool acknowledged = false;
    runAndWait([&] {
        Packet answer;
        acknowledged = quietExchange(kDisconnect, {}, answer, 1) == Link::Result::Answer
                       && answerIs(answer, kDisconnect);
    });
    stopWorker();
    m_link.close();
    // The cancel is cleared once the link is closed; the result is 1 when the CNC did not
    // acknowledge the disconnect.
    m_cancel.reset();
    return acknowledged ? 0 : 1;
}

} // namespace halvern
