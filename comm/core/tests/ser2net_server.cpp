#include "ser2net_server.h"

#include "platform/socket.h"

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace testing_support {
namespace {

// A loopback TCP port nobody listened on a moment ago.
std::uint16_t freeTcpPort()
{
    const auto listener = platform::TcpListener::listen({{127, 0, 0, 1}, 0});
    return listener ? listener->localPort() : 0;
}

// True once a socket listens on 127.0.0.1:port (the kernel's table of TCP
// sockets: ser2net says nothing when it is ready, and a probing connection
// would open the serial device behind it).
bool listening(std::uint16_t port)
{
    char local[32];
    std::snprintf(local, sizeof local, "0100007F:%04X", static_cast<unsigned>(port));
    std::ifstream table("/proc/net/tcp");
    std::string line;
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, address, remote, state;
        fields >> slot >> address >> remote >> state;
        if (address == local && state == "0A")
            return true;
    }
    return false;
}

} // namespace

std::string ser2netProgram()
{
    for (const char* path : {"/usr/sbin/ser2net", "/usr/bin/ser2net", "/usr/local/sbin/ser2net"}) {
        if (std::filesystem::exists(path))
            return path;
    }
    return {};
}

Ser2net::Ser2net(Mode mode, const std::string& device, const std::filesystem::path& dir)
    : m_mode(mode)
{
    const std::string program = ser2netProgram();
    if (program.empty()) {
        m_problem = "ser2net is not installed (Debian package ser2net)";
        return;
    }
    m_port = freeTcpPort();
    const std::filesystem::path config = dir / "ser2net.yaml";
    {
        std::ofstream out(config);
        out << "%YAML 1.1\n---\n"
            << "connection: &line\n"
            << "  accepter: " << (mode == Mode::Rfc2217 ? "telnet(rfc2217),": "")
            << "tcp(nodelay),127.0.0.1," << m_port << "\n"
            << "  connector: serialdev," << device << ",115200n81,local\n"
            << "  options:\n"
            << "    kickolduser: true\n"
            << "    chardelay: false\n";
    }
    // -n: in the foreground; -u: no UUCP lock files; its own pid file.
    m_process = platform::ChildProcess::start(
        program, {"-n", "-u", "-c", config.string(), "-P", (dir / "ser2net.pid").string()}, true,
        true);
    if (!m_process) {
        m_problem = "cannot start " + program;
        return;
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!listening(m_port)) {
        if (std::chrono::steady_clock::now() > deadline || m_process->outputEnded()) {
            std::string said;
            while (const auto line = m_process->readLine(0))
                said += *line + "\n";
            m_problem = "ser2net did not listen on port " + std::to_string(m_port) + ": " + said;
            m_process.reset();
            return;
        }
        // The kernel's table has no notification to wait on: look again
        // after its output had a moment to say something.
        (void)m_process->readLine(5);
    }
}

Ser2net::~Ser2net()
{
    if (m_process)
        m_process->stop();
}

std::string Ser2net::target() const
{
    return std::string(m_mode == Mode::Rfc2217 ? "rfc2217" : "tcp") + "://127.0.0.1:" +
           std::to_string(m_port);
}

void Ser2net::kill()
{
    if (m_process)
        m_process->kill();
    m_process.reset();
}

} // namespace testing_support
