/*
 * Passes the settings file's serial port map on to both communication libraries, and turns a
 * device's open problem into a text from the string table.
 */
#include "serial_port_map.h"

#include "brevix/comm_sock.h"
#include "halvern/halvern.h"
#include "serial_ports.h"
#include "string_table.h"
#include "text_format.h"

namespace ui {
namespace {

constexpr int kNoPermission = 39000;
constexpr int kNoDevice = 39001;
constexpr int kCannotOpenDevice = 39002;

} // namespace

std::string mapSerialPort(int port, const std::string& iniPath)
{
    const cncsys::SerialPortMap map = cncsys::readSerialPortMap(iniPath);
    const std::string path = cncsys::serialDevicePath(port, map);
    // Only mapped ports and ports above 100 are passed to the libraries; for example, an unmapped
    // port 3 is left to their own rule, though its computed path is still returned.
    if (map.count(port) || port > 100) {
        CommDev_SetPortPath(port, path.c_str());
        Halvern_SetPortPath(port, path.c_str());
    }
    return path;
}

QString serialOpenProblem(const std::string& device)
{
    const QString name = QString::fromStdString(device);
    switch (cncsys::serialDeviceProblem(device)) {
    case cncsys::SerialDeviceProblem::NoPermission: return formatText(res(kNoPermission), {name});
    case cncsys::SerialDeviceProblem::Missing: return formatText(res(kNoDevice), {name});
    case cncsys::SerialDeviceProblem::None: break;
    }
    // None, meaning no particular cause was found, falls through to the general cannot-open text
    // that names the device.
    return formatText(res(kCannotOpenDevice), {name});
}

} // namespace ui
