#pragma once

// The fields that the communication settings dialogs of both programs
// share: the device buttons (serial port or network), the serial port and
// baud rate lists and the CNC's IPv4 address, each in its group, and the
// device chosen with them. The dialogs place the groups among their own
// fields and decide what OK takes over.

#include "comm_settings.h"
#include "serial_ports.h"

#include <QString>
#include <QValidator>

#include <array>
#include <cstdint>
#include <vector>

class QComboBox;
class QGridLayout;
class QGroupBox;
class QLineEdit;
class QRadioButton;
class QWidget;

namespace ui {

// Four decimal octets separated by dots. Fewer octets, or an empty one,
// are Intermediate, so that the address can be typed from left to right.
class Ipv4Validator : public QValidator
{
public:
    using QValidator::QValidator;
    State validate(QString& input, int& pos) const override;
};

// "a.b.c.d".
QString ipText(const std::array<std::uint8_t, 4>& ip);
// The octets of "a.b.c.d"; missing ones are 0.
std::array<std::uint8_t, 4> ipOctets(const QString& text);

// The rates of the baud list, in its order.
inline constexpr std::array<std::uint32_t, 8> kBaudRates{1200,  2400,  4800,  9600,
                                                         19200, 38400, 57600, 115200};

// The group and field texts in the program's language.
struct CommTexts
{
    QString device;       // "通信设备"
    QString serial;       // "串口"
    QString network;      // "网络"
    QString serialGroup;  // "串口设置"
    QString port;         // "串口:"
    QString baud;         // "波特率(bps)"
    QString networkGroup; // "网络设置"
    QString ip;           // "CNC IP:"

    // The texts from the language module, where both programs keep them as
    // one block of ids from `deviceId` on, in the order above.
    static CommTexts fromModule(int deviceId);
    static constexpr int kCount = 8;
};

// The groups and their fields, named "serialRadio", "networkRadio",
// "portList", "baudList" and "ipEdit". The baud list holds kBaudRates (text
// and value) with nothing chosen yet; the port list is empty until
// show(). A click on a device button chooses that device.
struct CommFields
{
    CommFields(QWidget* parent, const CommTexts& texts);
    // The device buttons know the fields by their address.
    CommFields(const CommFields&) = delete;
    CommFields& operator=(const CommFields&) = delete;

    // Lays the groups out from `row` of `grid` on: the device buttons
    // across both columns, the serial port beside the network below them.
    // Answers the next free row.
    int layOut(QGridLayout* grid, int row) const;

    // Shows the stored address, the ports (see fillPorts()) and the stored
    // device. Another device number (none offered here) checks neither
    // button and leaves every field open.
    void show(const cncsys::CommSettings& settings, std::vector<cncsys::SerialPortChoice> ports);

    // The ports offered by number (the value of each entry), with `current`
    // chosen. A current port that names a device but is not among `ports`
    // is offered in its place of the order, so that OK does not change it
    // unasked; a port that names no device chooses the first entry.
    void fillPorts(std::vector<cncsys::SerialPortChoice> ports, int current);

    // Chooses the device: checks its button and opens the lists for the
    // serial port, the address for the network.
    void showDevice(std::uint32_t chosen);

    // When the network is chosen and the address is incomplete: says so,
    // puts the focus on the address and answers true.
    bool refuseIncompleteAddress(QWidget* dialog) const;

    // The device chosen, or the stored one until the user chooses.
    std::uint32_t device = 0;

    QGroupBox* deviceGroup = nullptr;
    QRadioButton* serialRadio = nullptr;
    QRadioButton* networkRadio = nullptr;
    QGroupBox* serialGroup = nullptr;
    QComboBox* portList = nullptr;
    QComboBox* baudList = nullptr;
    QGroupBox* networkGroup = nullptr;
    QLineEdit* ipEdit = nullptr;
    QString ipLabel;
};

} // namespace ui
