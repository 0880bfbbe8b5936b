/*
 * Keeps one process-wide warning handler and the set of messages already passed to it, so
 * reportFileWarning forwards each distinct message only once. setFileWarningHandler swaps the
 * handler under the same lock.
 */
#include "file_warnings.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <utility>

namespace cncsys {
namespace {

struct Reporter {
    std::mutex lock;
    FileWarningHandler handler;
    std::set<std::string> shown;
};

Reporter& reporter()
{
    static Reporter r;
    return r;
}

} // namespace

std::string FileWarning::message() const
{
    return file + ": [" + section + "] " + key + ": " + text;
}

void setFileWarningHandler(FileWarningHandler handler)
{
    Reporter& r = reporter();
    const std::lock_guard<std::mutex> hold(r.lock);
    r.handler = std::move(handler);
}

void reportFileWarning(const FileWarning& warning)
{
    Reporter& r = reporter();
    FileWarningHandler handler;
    {
        const std::lock_guard<std::mutex> hold(r.lock);
        // With no handler set, the message is not recorded, so it still reaches a handler set
        // later. The handler is copied and then called outside the lock, so it may itself report
        // warnings or set a handler.
        if (!r.handler || !r.shown.insert(warning.message()).second)
            return;
        handler = r.handler;
    }
    handler(warning);
}

FileWarningHandler stderrFileWarnings(std::string program)
{
    return [program = std::move(program)](const FileWarning& w) {
        std::fprintf(stderr, "%s: warning: %s\n", program.c_str(), w.message().c_str());
    };
}

} // namespace cncsys
