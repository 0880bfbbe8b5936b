#pragma once

// A simulated CNC served on a thread of the test, over UDP, TCP or a pty.

#include "brevix/comm_sock.h"
#include "sim/cnc.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace cncsim {

// Modem: the serial-modem protocol on a pty.
enum class Transport { Udp, Tcp, Serial, Modem };

class SimThread {
public:
    SimThread(Transport transport, CncConfig config, unsigned baud = 0);
    ~SimThread();
    SimThread(const SimThread&) = delete;
    SimThread& operator=(const SimThread&) = delete;

    Transport transport() const { return m_transport; }
    std::uint16_t port() const { return m_port; }
    const std::string& serialPath() const { return m_serialPath; }
    const std::filesystem::path& root() const { return m_root; }
    const SimulatedCnc& cnc() const { return *m_cnc; }
    SimulatedCnc& cnc() { return *m_cnc; }

    // Selects this CNC's link on the instance (serial port number `comPort`).
    bool connect(CommSockInstance* instance, int comPort = 9) const;

private:
    Transport m_transport;
    std::filesystem::path m_root;
    std::unique_ptr<SimulatedCnc> m_cnc;
    std::unique_ptr<platform::UdpSocket> m_udp;
    std::unique_ptr<platform::TcpListener> m_tcp;
    std::unique_ptr<platform::PtyMaster> m_pty;
    std::uint16_t m_port = 0;
    std::string m_serialPath;
    platform::Event m_stop;
    std::thread m_thread;
};

// A fresh directory under the system's temporary folder, removed with it.
class TempDir {
public:
    explicit TempDir(const std::string& tag);
    ~TempDir();
    const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Files for tests against the simulated CNC.
std::vector<std::uint8_t> randomBytes(std::size_t n, unsigned seed);
// Writes the bytes, making the folders on the way.
void writeFile(const std::filesystem::path& path, const void* data, std::size_t n);
inline void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    writeFile(path, bytes.data(), bytes.size());
}
inline void writeFile(const std::filesystem::path& path, std::string_view text)
{
    writeFile(path, text.data(), text.size());
}
std::vector<std::uint8_t> readFile(const std::filesystem::path& path);
std::string readText(const std::filesystem::path& path);

} // namespace cncsim
