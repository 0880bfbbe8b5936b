#pragma once

// Serial ports above the first hundred name USB and ACM adapters (see
// serial_ports.h); both communication libraries are told their device
// before a port of that kind is opened. The low numbers keep the libraries'
// own rule, and any mapping a caller made for them.

namespace ui {

void mapSerialPort(int port);

} // namespace ui
