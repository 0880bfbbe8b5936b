#pragma once

// Running lanvoy-cli's commands in the test's own process, with what they
// print on each stream.

#include "platform/event.h"

#include <string>
#include <vector>

namespace cli_test {

struct CliRun {
    int status = -1;
    std::string out;
    std::string err;
};

// lanvoy-cli with these arguments; `cancelled`: as if Ctrl+C came before
// the command began.
CliRun runCli(std::vector<std::string> args, bool cancelled = false);
// ... with `stop` as its Ctrl+C, which another thread may set while it runs.
CliRun runCli(std::vector<std::string> args, const platform::Event& stop);

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b);

// How often `part` occurs in `text`.
std::size_t count(const std::string& text, const std::string& part);

// True when `text` is well-formed UTF-8 (checked here on its own, not by the
// program's code).
bool wellFormedUtf8(const std::string& text);

// Sets an environment variable for the life of the object (null: unset).
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string m_name;
    bool m_had = false;
    std::string m_old;
};

} // namespace cli_test
