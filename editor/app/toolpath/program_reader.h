#pragma once

// Reads programs for the toolpath view on worker threads, from a snapshot
// of the document's bytes or from the program's file, so that the window
// never waits. A new read tells the one before it to stop; only the newest
// read's result is handed on (finished, on the reader's thread).

#include "toolpath.h"

#include "program_model.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace sorlet::toolpath {

class ProgramReader : public QObject {
    Q_OBJECT
public:
    explicit ProgramReader(QObject* parent = nullptr);
    // Stops the reads still running and waits for their threads.
    ~ProgramReader() override;

    void read(std::shared_ptr<const std::string> text, const gcode::Dialect& dialect);
    // The file's bytes, read on the worker too (a large program that the
    // editor shows from its file).
    void readFile(const std::string& path, const gcode::Dialect& dialect);
    // Stops the current read; nothing is handed on for it.
    void stop();

    bool busy() const { return m_current != nullptr; }
    // The share of the current read done, 0 to 1.
    double progress() const;

signals:
    // The newest read's program; null when its file could not be read.
    void finished(std::shared_ptr<const Toolpath> toolpath);

private:
    struct Job;
    void start(std::shared_ptr<Job> job);
    void run(std::shared_ptr<Job> job);
    // Joins the threads whose reads have ended.
    void reap();

    std::vector<std::pair<std::thread, std::shared_ptr<Job>>> m_threads;
    std::shared_ptr<Job> m_current;
    std::uint64_t m_generation = 0;
};

} // namespace sorlet::toolpath
