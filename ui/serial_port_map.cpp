#include "serial_port_map.h"

#include "brevix/comm_sock.h"
#include "halvern/halvern.h"
#include "serial_ports.h"

#include <string>

namespace ui {

void mapSerialPort(int port)
{
    if (port <= 100)
        return;
    const std::string path = cncsys::serialDevicePath(port);
    CommDev_SetPortPath(port, path.c_str());
    Halvern_SetPortPath(port, path.c_str());
}

} // namespace ui
