/*
 * Starts pyftpdlib through python3 with the folder, user and password. It then waits for the
 * script's "READY <port>" line on its output. Any other lines are kept as the reason when no port
 * comes, and the destructor stops the process.
 */
#include "ftp_test_server.h"

namespace testing_support {

FtpTestServer::FtpTestServer(const std::filesystem::path& root, const std::string& user,
                             const std::string& password)
{
    m_process = platform::ChildProcess::start(
        "/usr/bin/python3", {FTP_SERVER_SCRIPT, root.string(), user, password}, true, true);
    if (!m_process) {
        m_problem = "cannot start python3";
        return;
    }
    std::string said;
    while (const auto line = m_process->readLine(20000)) {
        if (line->rfind("READY ", 0) == 0) {
            // The 6 skips "READY " to reach the port number.
            m_port = static_cast<std::uint16_t>(std::stoi(line->substr(6)));
            return;
        }
        said += *line + "\n";
    }
    // The collected output is added so a failed start says why.
    m_problem = "the FTP server did not start (Debian package python3-pyftpdlib): " + said;
}

FtpTestServer::~FtpTestServer()
{
    if (m_process)
        m_process->stop();
}

} // namespace testing_support
