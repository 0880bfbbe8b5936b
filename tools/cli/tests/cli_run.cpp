/*
 * Runs lanvoy-cli's commands inside the test's own process and records the exit status and both
 * output streams. The arguments get a program name in front, as in a main-style argv, and are
 * parsed. A usage error is returned at once as the status plus its message, and in that case the
 * command never runs. Otherwise stdout and stderr are captured around cli::run. Small helpers for
 * building arguments, counting matches, checking UTF-8 and setting the environment for one scope
 * sit alongside.
 */
#include "cli_run.h"

#include "commands.h"
#include "options.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace cli_test {

#if defined(_WIN32)
namespace {
// The C run-time's way; an empty value removes the variable.
int setenv(const char* name, const char* value, int) { return ::_putenv_s(name, value); }
// Setting the variable to an empty value through _putenv_s removes it.
int unsetenv(const char* name) { return ::_putenv_s(name, ""); }
} // namespace
#endif

CliRun runCli(std::vector<std::string> args, bool cancelled)
{
    platform::Event stop;
    // Because the stop is set before the run, the command finds it at its first look.
    if (cancelled)
        stop.set();
    return runCli(std::move(args), stop);
}

CliRun runCli(std::vector<std::string> args, const platform::Event& stop)
{
    args.insert(args.begin(), "lanvoy-cli");
    std::vector<char*> argv;
    // The pointers point into the strings of args, which live until the function returns.
    for (auto& a : args)
        argv.push_back(a.data());
    const auto parsed = cli::parseOptions(static_cast<int>(argv.size()), argv.data());
    // A usage error's message becomes err unchanged, because nothing was captured yet.
    if (const auto* bad = std::get_if<cli::UsageError>(&parsed))
        return {cli::kExitUsage, "", bad->message};
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    CliRun r;
    r.status = cli::run(std::get<cli::Options>(parsed), stop);
    r.out = testing::internal::GetCapturedStdout();
    r.err = testing::internal::GetCapturedStderr();
    return r;
}

std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    // The search resumes one past each match, so matches that overlap count: count("aaa", "aa") is
    // 2.
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

bool wellFormedUtf8(const std::string& text)
{
    std::size_t i = 0;
    while (i < text.size()) {
        const auto b = static_cast<unsigned char>(text[i]);
        // n is the number of continuation bytes, and 99 marks a byte that cannot start a
        // character.
        std::size_t n = b < 0x80 ? 0 : b >= 0xC2 && b <= 0xDF ? 1 : b >= 0xE0 && b <= 0xEF ? 2
                                   : b >= 0xF0 && b <= 0xF4 ? 3 : 99;
        // A lead byte whose last continuation byte would lie past the end makes the text
        // ill-formed.
        if (n == 99 || (n > 0 && i + n >= text.size()))
            return false;
        unsigned long code = n == 0 ? b : b & (0x3Fu >> n);
        for (std::size_t k = 1; k <= n; ++k) {
            const auto c = static_cast<unsigned char>(text[i + k]);
            if ((c & 0xC0) != 0x80)
                return false;
            code = code << 6 | (c & 0x3Fu);
        }
        // Indexed by n, this list holds the smallest code point of each length, which rejects
        // overlong forms.
        const unsigned long lowest[] = {0, 0x80, 0x800, 0x10000};
        if (code < lowest[n] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += n + 1;
    }
    return true;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : m_name(name)
{
    if (const char* old = std::getenv(name)) {
        m_had = true;
        // The value is copied at once, because the pointer from getenv may not stay valid after
        // setenv.
        m_old = old;
    }
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

ScopedEnv::~ScopedEnv()
{
    if (m_had)
        setenv(m_name.c_str(), m_old.c_str(), 1);
    else
        unsetenv(m_name.c_str());
}

} // namespace cli_test
