#pragma once

// "通信设置", Lanvoy's communication settings: the device that reaches the
// CNC (serial port or network), the serial port and baud rate, and the
// CNC's IPv4 address. Only the values of the chosen device are taken over on
// OK; the device always is. A baud rate that the list does not offer opens
// as 9600. The port list holds this machine's serial devices by number (see
// serial_ports.h); a stored port without a device here is still offered, so
// that OK does not change it unasked. An incomplete address is refused when
// the network is chosen.

#include "comm_fields.h"
#include "comm_settings.h"
#include "serial_ports.h"

#include <QDialog>

#include <vector>

namespace lanvoy {

class CommSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // `ports` are the serial ports offered (this machine's unless given).
    explicit CommSettingsDialog(
        const cncsys::CommSettings& settings, QWidget* parent = nullptr,
        std::vector<cncsys::SerialPortChoice> ports = cncsys::serialPortChoices());

    // The settings passed in with what OK took over; the caller copies them
    // only when the dialog was accepted.
    cncsys::CommSettings settings() const { return m_settings; }

    void accept() override;

private:
    void chooseBaud(std::uint32_t current);

    cncsys::CommSettings m_settings;
    ui::CommFields m_fields;
};

} // namespace lanvoy
