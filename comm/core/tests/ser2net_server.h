#pragma once

// Debian's ser2net as the device server of a test: a configuration in the
// test's folder, one connection on a free loopback port in front of a
// serial device (a pty), raw or RFC 2217.

#include "platform/process.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace testing_support {

class Ser2net {
public:
    enum class Mode { Raw, Rfc2217 };

    // Starts ser2net and waits until it listens; started() tells, and
    // problem() why not.
    Ser2net(Mode mode, const std::string& device, const std::filesystem::path& dir);
    ~Ser2net();
    Ser2net(const Ser2net&) = delete;
    Ser2net& operator=(const Ser2net&) = delete;

    bool started() const { return m_process != nullptr; }
    const std::string& problem() const { return m_problem; }
    // The serial target that reaches it: "tcp://127.0.0.1:P" or "rfc2217://...".
    std::string target() const;
    std::uint16_t port() const { return m_port; }
    // Ends it at once (SIGKILL): every connection drops, as when the device
    // server loses its power.
    void kill();

private:
    Mode m_mode;
    std::uint16_t m_port = 0;
    std::unique_ptr<platform::ChildProcess> m_process;
    std::string m_problem;
};

// Where Debian installs ser2net; empty when it is not installed.
std::string ser2netProgram();

} // namespace testing_support
