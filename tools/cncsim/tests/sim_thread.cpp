/*
 * Runs a SimulatedCnc on a background thread of the test, over a loopback UDP socket, a loopback
 * TCP listener or a pty. It also connects a comm instance to it, and provides temporary folders
 * and file helpers. The constructor builds the CNC and opens the endpoint on port 0, so the system
 * picks a free port. It records that port or the pty's slave path, and only then starts the
 * serving thread. The destructor sets the stop event and joins that thread, so the CNC and the
 * endpoint the thread uses outlive it.
 */
#include "sim_thread.h"

#include "brevix/comm_sock.h"

#include <atomic>
#include <fstream>
#include <random>

namespace cncsim {

SimThread::SimThread(Transport transport, CncConfig config, unsigned baud)
    : m_transport(transport), m_root(config.root)
{
    // Built before the thread starts, because each serve loop receives a reference to it.
    m_cnc = std::make_unique<SimulatedCnc>(config);
    switch (transport) {
    case Transport::Udp:
        m_udp = platform::UdpSocket::open({{127, 0, 0, 1}, 0}, true);
        // Port 0 above lets the system choose, and the chosen port is read back for connect().
        m_port = m_udp->localPort();
        m_thread = std::thread([this] { serveUdp(*m_cnc, *m_udp, m_stop); });
        break;
    case Transport::Tcp:
        m_tcp = platform::TcpListener::listen({{127, 0, 0, 1}, 0});
        m_port = m_tcp->localPort();
        m_thread = std::thread([this] { serveTcp(*m_cnc, *m_tcp, m_stop); });
        break;
    case Transport::Serial:
        m_pty = platform::PtyMaster::open();
        m_serialPath = m_pty->slavePath();
        // baud is captured by value because the constructor's parameter is gone by the time the
        // thread runs.
        m_thread = std::thread([this, baud] { serveSerial(*m_cnc, *m_pty, m_stop, baud); });
        break;
    case Transport::Modem:
        m_pty = platform::PtyMaster::open();
        m_serialPath = m_pty->slavePath();
        m_thread = std::thread([this, baud] { serveModem(*m_cnc, *m_pty, m_stop, baud); });
        break;
    }
}

SimThread::~SimThread()
{
    // The stop event must be set before join, or join would wait for a serve loop that never ends.
    m_stop.set();
    m_thread.join();
}

// True only when every library call returns 1. The Modem transport always gives false. Serial
// first maps comPort to the pty's slave path and then selects that port at 115200, whatever baud
// the thread was built with.
bool SimThread::connect(CommSockInstance* inst, int comPort) const
{
    static const unsigned char loopback[4] = {127, 0, 0, 1};
    switch (m_transport) {
    case Transport::Udp:
        // A new free local UDP port is looked up on each call.
        return CommSock_SelectNetEx(inst, loopback, platform::findFreeUdpPort(), m_port) == 1;
    case Transport::Tcp:
        return CommSock_SelectTcpNetEx(inst, loopback, 0, m_port) == 1;
    case Transport::Modem:
        return false; // Halvern keeps its own port map
    case Transport::Serial:
        return CommDev_SetPortPath(comPort, m_serialPath.c_str()) == 1 &&
               CommSock_SelectComPortEx(inst, comPort, 115200) == 1;
    }
    return false;
}

TempDir::TempDir(const std::string& tag)
{
    // Atomic, so TempDirs made on several threads get distinct names; the random number tells
    // apart runs and processes.
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    m_path = std::filesystem::temp_directory_path() /
             (tag + "-" + std::to_string(rd()) + "-" + std::to_string(counter++));
    // The throwing overload: a folder that cannot be made raises an exception instead of leaving a
    // TempDir without its folder.
    std::filesystem::create_directories(m_path);
}

TempDir::~TempDir()
{
    std::error_code ec;
    // The error_code overload, so a failed removal does not throw from the destructor.
    std::filesystem::remove_all(m_path, ec);
}

std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed)
{
    // The same seed always gives the same bytes; each byte is the low 8 bits of one generator
    // output.
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

void writeFile(const std::filesystem::path& path, const void* data, std::size_t n)
{
    if (path.has_parent_path())
        std::filesystem::create_directories(path.parent_path());
    // Binary, so the bytes are written without any line-end translation.
    std::ofstream(path, std::ios::binary).write(static_cast<const char*>(data),
                                                static_cast<std::streamsize>(n));
}

std::vector<std::uint8_t> readFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as an empty vector.
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string readText(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace cncsim
