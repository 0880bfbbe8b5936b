#pragma once

// "通信设置", Sorlet's communication settings: the CNC model, the device
// that reaches it (serial port or network), the serial port and baud rate,
// and the CNC's IPv4 address. A model of the serial-modem protocol is
// reached over the serial port only, so choosing one forces that device
// and closes the network button. A baud rate that the list does not offer
// opens as the first entry. OK takes the model, the device, the port, the
// baud rate and, when complete, the address; an incomplete address is
// refused when the network is chosen.

#include "comm_fields.h"
#include "comm_settings.h"
#include "serial_ports.h"

#include <QDialog>

#include <vector>

class QComboBox;

namespace cncsys {
class CncSysConfigTable;
}

namespace sorlet {

// The model list is "typeList"; the other fields are named as in
// comm_fields.h.
class CommSettingsDialog : public QDialog
{
    Q_OBJECT
public:
    // `ports` are the serial ports offered (this machine's unless given).
    CommSettingsDialog(const cncsys::CommSettings& settings, const cncsys::CncSysConfigTable& table,
                       QWidget* parent = nullptr,
                       std::vector<cncsys::SerialPortChoice> ports = cncsys::serialPortChoices());

    // The settings passed in with what OK took over; the caller copies them
    // only when the dialog was accepted.
    cncsys::CommSettings settings() const { return m_settings; }

    void accept() override;

private:
    void chooseModel(int index);

    cncsys::CommSettings m_settings;
    std::vector<int> m_protocols; // of the model list's entries
    QComboBox* m_typeList = nullptr;
    ui::CommFields m_fields;
};

} // namespace sorlet
