#pragma once

// Problems found in the settings and definition files: a number out of its
// field's range, a count too large to follow. The readers keep the default,
// go on, and name the problem here; each program shows it once.

#include <functional>
#include <string>

namespace cncsys {

struct FileWarning {
    std::string file;
    std::string section;
    std::string key;
    std::string text; // what was wrong and what was done instead

    // "<file>: [<section>] <key>: <text>"
    std::string message() const;
    bool operator==(const FileWarning&) const = default;
};

using FileWarningHandler = std::function<void(const FileWarning&)>;

// The program's handler (none at first: warnings are then only returned by
// the readers). A warning reaches the handler once in the life of the
// process however often its file is read; the handler runs on the thread
// of the reader.
void setFileWarningHandler(FileWarningHandler handler);
void reportFileWarning(const FileWarning& warning);

// A handler that writes "<program>: warning: <message>" on standard error.
FileWarningHandler stderrFileWarnings(std::string program);

} // namespace cncsys
