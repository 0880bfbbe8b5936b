#pragma once

// Debian's pyftpdlib as a control's FTP server in a test: a free loopback
// port, one user with a password, files under the given folder.

#include "platform/process.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace testing_support {

class FtpTestServer {
public:
    FtpTestServer(const std::filesystem::path& root, const std::string& user,
                  const std::string& password);
    ~FtpTestServer();
    FtpTestServer(const FtpTestServer&) = delete;
    FtpTestServer& operator=(const FtpTestServer&) = delete;

    bool started() const { return m_port != 0; }
    const std::string& problem() const { return m_problem; }
    std::uint16_t port() const { return m_port; }

private:
    std::unique_ptr<platform::ChildProcess> m_process;
    std::uint16_t m_port = 0;
    std::string m_problem;
};

} // namespace testing_support
