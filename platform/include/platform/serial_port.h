#pragma once

#include "platform/event.h"
#include "platform/native_handle.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace platform {

// Line settings of a serial port, as a mode text gives them:
// "baud[,parity[,data[,stop]]]", e.g. "115200,n,8,1". Parity is one of
// n, e, o, m, s; data bits 5 to 8; stop bits 1, 1.5 or 2. The two-digit baud
// abbreviations of the classic mode command (11, 15, 30, 60, 12, 24, 48, 96,
// 19) stand for 110 ... 19200.
struct SerialMode {
    unsigned baud = 9600;
    char parity = 'n';
    int dataBits = 8;
    int stopBitsTimesTen = 10; // 10, 15 or 20
    // RTS/CTS handshake by the port driver: the line stops sending while the
    // other side holds CTS low. The mode text does not carry it.
    bool rtsCts = false;

    bool operator==(const SerialMode&) const = default;
};

// The mode, or nothing when the text is not a valid mode or names a baud rate
// the port driver cannot set.
std::optional<SerialMode> parseSerialMode(std::string_view text);

// Port numbers start at 1. Without a mapping port n is /dev/ttyS<n-1> (on
// Windows \\.\COM<n>).
std::string serialPortPath(int port);
// Maps a port number to a device path; an empty path removes the mapping.
void setSerialPortPath(int port, std::string_view path);

class SerialPort {
public:
    // Opens an existing device for exclusive raw 8-bit use and applies the mode.
    static std::unique_ptr<SerialPort> open(const std::string& path, const SerialMode& mode);
    // Why open() does not open the device, in the system's words ("No such
    // file or directory", "Device or resource busy", "not a serial line");
    // empty when it does.
    static std::string whyNotOpened(const std::string& path, const SerialMode& mode);
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Applies the mode and discards what is pending in both directions.
    bool apply(const SerialMode& mode);
    void purge();

    // Waits for the first byte (up to firstByteTimeoutMs; < 0: no limit) or
    // for one of the wake events, then collects bytes until the line pauses
    // for gapMs or cap bytes came. Returns the count (> 0); 0 when a wake
    // event or the time-out came first (bytes already collected are returned
    // all the same); -1 when the line failed.
    int read(std::uint8_t* buf, std::size_t cap, int gapMs,
             std::span<const Event* const> wakes, int firstByteTimeoutMs = -1);

    // Writes all bytes unless the time-out passes or a wake event is
    // signalled; returns the count written (maybe short), -1 when the write
    // failed before any byte went out.
    int write(const std::uint8_t* data, std::size_t len, int timeoutMs,
              std::span<const Event* const> wakes);

    // Bytes written that the system still holds for the line (not counting
    // the few in the UART's own FIFO); -1 when the device does not say.
    // A pseudo-terminal hands its bytes over at once and says 0.
    int outputQueued() const;
    // The CTS line from the other side: true when it is clear to send;
    // nothing when the device has no modem lines (a pseudo-terminal).
    std::optional<bool> clearToSend() const;

private:
    explicit SerialPort(NativeHandle fd) : m_fd(fd) {}
    NativeHandle m_fd;
};

} // namespace platform
