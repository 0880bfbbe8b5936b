#pragma once

// A serial line as the three serial protocols use it (the serial device of
// Brevix, Halvern's link, the plain-text line): a local serial port, or a
// device server on the network that puts a real port on a TCP connection.
//
// A port's target (what the port map gives for its number) chooses:
//
//   /dev/ttyUSB0, COM3, ...      the local device
//   tcp://HOST:PORT              a device server passing bytes through raw;
//                                its port's settings are made on the server
//   rfc2217://HOST:PORT          a device server speaking telnet with the
//                                COM-port option (RFC 2217): baud, framing,
//                                flow control and line signals set from here
//
// HOST is an IPv4 address or a name the system resolves.

#include "platform/event.h"
#include "platform/serial_port.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace brevix {

class SerialLine {
public:
    virtual ~SerialLine() = default;

    // Applies the mode (the RTS/CTS handshake included) and discards what
    // is pending in both directions; false when the line (or the device
    // server) does not take it.
    virtual bool apply(const platform::SerialMode& mode) = 0;
    virtual void purge() = 0;
    // The DTR and RTS signals; false when the line cannot set them.
    virtual bool setSignals(bool dtr, bool rts) = 0;
    // As platform::SerialPort: bytes written that are still held for the
    // line (-1 when it does not say, as a device server does not), and the
    // CTS signal (nothing when it is not known).
    virtual int outputQueued() const = 0;
    virtual std::optional<bool> clearToSend() const = 0;

    // As platform::SerialPort::read: waits for the first byte (up to
    // firstByteTimeoutMs; < 0: no limit) or a wake event, then collects
    // bytes until the line pauses for gapMs or cap bytes came. The count
    // (> 0); 0 on a wake or the time-out; -1 when the line failed. Once a
    // network line's connection is lost, the read that finds it gives -1 at
    // once, and later reads wait as on a line without a cable, then give -1.
    virtual int read(std::uint8_t* buf, std::size_t cap, int gapMs,
                     std::span<const platform::Event* const> wakes,
                     int firstByteTimeoutMs = -1) = 0;
    // As platform::SerialPort::write: the count written (maybe short), -1
    // when nothing could go. Over the network the bytes are handed to the
    // connection; the time-out then only bounds a connection that stopped
    // taking them.
    virtual int write(const std::uint8_t* data, std::size_t len, int timeoutMs,
                      std::span<const platform::Event* const> wakes) = 0;

    // True once the line's far end is known to be gone: the device server
    // closed or reset the connection. A local port cannot tell.
    virtual bool lost() const { return false; }
};

struct NetworkTarget {
    enum class Kind { Raw, Rfc2217 };
    Kind kind = Kind::Raw;
    std::string host;
    std::uint16_t port = 0;

    bool operator==(const NetworkTarget&) const = default;
};

// True when the target names a network line (it begins with a scheme
// "tcp://" or "rfc2217://", without regard to case), well formed or not.
bool isNetworkTarget(std::string_view target);
// The parts of a network target; nothing when it is not one or is damaged
// (no host, a port outside 1 to 65535, anything after the port).
std::optional<NetworkTarget> parseNetworkTarget(std::string_view target);

// Opens the target with the mode: a local device through the platform, a
// network target by connecting (and, for RFC 2217, negotiating and applying
// the mode). Nothing when it cannot; `why` (may be null) then tells why in
// words ("Connection refused", "the device server refused COM-port control").
std::unique_ptr<SerialLine> openSerialLine(const std::string& target,
                                           const platform::SerialMode& mode,
                                           std::string* why = nullptr);

// The longest a device server is waited for when it negotiates or answers a
// setting; a test makes it short.
void setDeviceServerTimeout(int ms);

namespace detail {
std::unique_ptr<SerialLine> openNetworkLine(const NetworkTarget& target,
                                            const platform::SerialMode& mode, std::string* why);
int deviceServerTimeoutMs();
} // namespace detail

} // namespace brevix
