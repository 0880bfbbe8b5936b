/*
 * Runs each read on its own std::thread, with a Job shared between that thread and the reader.
 * start() stops the current read, bumps m_generation and keeps the thread in m_threads. run()
 * reads the bytes, parses them with the Job's control, which carries the stop flag and the bytes
 * done, builds the Toolpath and posts the result back by a queued call. That call emits finished
 * only while its generation is still the reader's, and reap() joins threads once their Job has
 * ended.
 */
#include "program_reader.h"

#include <QMetaObject>

#include <fstream>
#include <new>

namespace sorlet::toolpath {

struct ProgramReader::Job {
    std::uint64_t generation = 0;
    std::shared_ptr<const std::string> text;
    std::string path; // read from here when there is no text
    gcode::Dialect dialect;
    gcode::ReadControl control;
    // Atomic because the worker sets it for a file while progress() reads it on the reader's
    // thread.
    std::atomic<std::size_t> size{0};
    std::atomic<bool> ended{false};
};

ProgramReader::ProgramReader(QObject* parent) : QObject(parent) {}

ProgramReader::~ProgramReader()
{
    // Every read is told to stop before any is joined, so they wind down together.
    for (auto& [thread, job] : m_threads)
        job->control.stop = true;
    for (auto& [thread, job] : m_threads)
        thread.join();
}

void ProgramReader::read(std::shared_ptr<const std::string> text, const gcode::Dialect& dialect)
{
    auto job = std::make_shared<Job>();
    job->size = text->size();
    job->text = std::move(text);
    job->dialect = dialect;
    start(std::move(job));
}

void ProgramReader::readFile(const std::string& path, const gcode::Dialect& dialect)
{
    auto job = std::make_shared<Job>();
    job->path = path;
    job->dialect = dialect;
    start(std::move(job));
}

void ProgramReader::stop()
{
    if (m_current)
        m_current->control.stop = true;
    m_current.reset();
    // A result a stopped read has already posted carries the old generation and is dropped.
    ++m_generation;
    reap();
}

double ProgramReader::progress() const
{
    if (!m_current)
        return 0;
    const std::size_t size = m_current->size;
    return size ? double(m_current->control.bytesDone) / double(size) : 0;
}

void ProgramReader::start(std::shared_ptr<Job> job)
{
    stop();
    job->generation = m_generation;
    m_current = job;
    // The thread uses `this`; the destructor joins every thread before the reader goes.
    m_threads.emplace_back(std::thread([this, job] { run(job); }), job);
}

void ProgramReader::run(std::shared_ptr<Job> job)
{
    std::shared_ptr<const Toolpath> result;
    try {
        std::shared_ptr<const std::string> text = job->text;
        bool readable = true;
        if (!text) {
            auto bytes = std::make_shared<std::string>();
            // Opened at the end so tellg() gives the file's size.
            std::ifstream in(job->path, std::ios::binary | std::ios::ate);
            readable = bool(in);
            if (readable) {
                bytes->resize(static_cast<std::size_t>(in.tellg()));
                job->size = bytes->size();
                in.seekg(0);
                readable = bool(in.read(bytes->data(), std::streamsize(bytes->size())));
            }
            text = std::move(bytes);
        }
        if (readable && !job->control.stop) {
            std::optional<gcode::Program> program =
                gcode::readProgram(*text, job->dialect, &job->control);
            text.reset(); // the bytes go before the boxes are made
            job->text.reset();
            if (!program || job->control.stop) {
                job->ended = true;
                return; // stopped
            }
            result = std::make_shared<const Toolpath>(std::move(*program));
        }
    } catch (const std::bad_alloc&) {
        result.reset(); // too large to draw: shown as no program
    }
    const std::uint64_t generation = job->generation;
    QMetaObject::invokeMethod(
        this,
        [this, generation, result] {
            reap();
            if (generation != m_generation)
                return; // a newer read runs, or the read was stopped
            m_current.reset();
            emit finished(result);
        },
        Qt::QueuedConnection);
    // ended is set last, after the result is posted, so reap() joins only a thread that has
    // nothing left to do.
    job->ended = true;
}

void ProgramReader::reap()
{
    for (auto it = m_threads.begin(); it != m_threads.end();) {
        if (it->second->ended) {
            it->first.join();
            it = m_threads.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace sorlet::toolpath
