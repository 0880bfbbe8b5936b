/*
 * Opens a communication-library instance on the link the options choose (UDP, TCP or serial),
 * registers the file-transfer service on it and applies block size, retries and wait times; a
 * Connection owns that instance and closes it when destroyed. runConnected opens the connection,
 * runs the caller's work on it, and meanwhile a second thread waits for either the stop event or
 * the end of the work, cancelling the running transfer only on a stop. Opening failures come back
 * as text in `error`, which runConnected prints on standard error and, with JSON, as a failure
 * object.
 */
#include "connection.h"

#include "commands.h"
#include "json.h"
#include "link_reasons.h"
#include "shown_text.h"

#include "platform/socket.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace cli {
namespace {

// The serial port to open: a number as it is (0: none), a device path
// through port 1.
int serialPort(const std::string& serial)
{
    // A numeric value is returned as it is, 0 included; the caller treats any port not above 0 as
    // one it cannot open.
    if (const auto port = serialPortNumber(serial))
        return *port;
    constexpr int kPathPort = 1;
    // A device path is bound to port 1; a failed bind gives 0, so open reports the port as not
    // opened.
    return CommDev_SetPortPath(kPathPort, serial.c_str()) ? kPathPort : 0;
}

} // namespace

std::unique_ptr<Connection> Connection::open(const Options& o, std::string& error)
{
    CommSockInstance* inst = CommSock_CreateInstance();
    if (!inst) {
        error = "cannot start the communication library";
        return nullptr;
    }
    // Owned from here on, so every early return below still closes the instance through the
    // destructor.
    std::unique_ptr<Connection> conn(new Connection(inst));
    CommSock_SetLocalMacEx(inst, o.localNode);
    int opened = 0;
    switch (o.link) {
    case LinkKind::Udp: {
        // A local port of 0 means a free UDP port is chosen.
        const int local = o.localPort ? o.localPort : platform::findFreeUdpPort();
        opened = CommSock_SelectNetEx(inst, o.address.data(), local, o.port);
        if (!opened)
            error = "cannot open UDP port " + std::to_string(local);
        break;
    }
    case LinkKind::Tcp:
        opened = CommSock_SelectTcpNetEx(inst, o.address.data(), 0, o.port);
        if (!opened)
            error = "cannot connect to the CNC at " + shownText(addressText(o)) + " over TCP: " +
                    whyTcpFails(o);
        break;
    case LinkKind::Serial: {
        const int port = serialPort(o.serial);
        // Port 0 short-circuits, so the library is never asked to open it.
        opened = port > 0 && CommSock_SelectComPortEx(inst, port, o.baud);
        if (!opened) {
            const std::string device = serialDevice(o.serial);
            // The resolved device is added in parentheses only when it is not empty and differs
            // from what the user gave.
            error = "cannot open serial port " + shownPath(o.serial) +
                    (device != o.serial && !device.empty() ? " (" + device + ")" : "") + " at " +
                    std::to_string(o.baud) + " baud: " + whySerialFails(device, o.baud);
        }
        break;
    }
    case LinkKind::None:
    // Neither kind opens a TFFC link here; `opened` stays 0 and open returns nothing.
    case LinkKind::Ftp: error = "no link chosen"; break;
    }
    if (!opened)
        return nullptr;
    if (!TFFC_RegisterEx(inst, o.node, TFFC_SERVICE, nullptr)) {
        error = "cannot start file transfer";
        return nullptr;
    }
    TFFC_SetTranDataLenEx(inst, static_cast<unsigned short>(o.blockSize));
    TFFC_SetRetranTimesEx(inst, static_cast<unsigned short>(o.retries));
    // The first wait time is at least 5000 ms: a timeout of 2000 gives 5000, 2000, 2000.
    TFFC_SetWaitTimeEx(inst, std::max(o.timeoutMs, 5000), o.timeoutMs, o.timeoutMs);
    return conn;
}

Connection::~Connection()
{
    CommSock_CloseEx(m_instance);
}

int runConnected(const Options& options, const platform::Event& stop,
                 const std::function<int(Connection&)>& work)
{
    std::string error;
    const auto connection = Connection::open(options, error);
    if (!connection) {
        if (options.json)
            std::printf("%s\n", jsonFailure(JsonObject(), 0, error).c_str());
        std::fprintf(stderr, "lanvoy-cli: %s\n", error.c_str());
        return kExitFailed;
    }
    platform::Event finished;
    // Waits without a time limit; index 0 is the stop, so only a stop sends the cancel.
    std::thread canceller([&] {
        const platform::Event* events[] = {&stop, &finished};
        // A DNC run watches the stop itself: it sends the cancel packet.
        if (platform::waitAny(events, -1) == 0)
            TFFC_CancelTranEx(connection->instance());
    });
    const int status = work(*connection);
    // Wakes the canceller when the work ends without a stop, so the join below returns.
    finished.set();
    canceller.join();
    // A stop at any time, even after the work returned, reports the cancelled status.
    return stop.isSet() ? kExitCancelled : status;
}

} // namespace cli
