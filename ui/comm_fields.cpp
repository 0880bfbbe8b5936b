/*
 * Builds the shared communication groups in the constructor and wires each device button to
 * showDevice(). A dialog then calls layOut() to place them and show() to load stored settings.
 * Before accepting, it calls refuseIncompleteAddress() and reads `device`, the lists and the
 * address field. `device` is the state shared by show(), the button clicks and the refusal check.
 * The free helpers convert an address between its four octets and dotted text, and check typed
 * text as an address.
 */
#include "comm_fields.h"

#include "dialog_layout.h"
#include "message_box.h"
#include "string_table.h"

#include "paths.h"

#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QStringList>

#include <algorithm>

namespace ui {
namespace {

// "9  (ttyUSB0)", "9  (pts/3)": the device below /dev, or its whole path
// elsewhere, so that a device in a folder of /dev is not shown as a bare
// number.
QString portText(int port, const std::string& device)
{
    QString shown = QString::fromStdString(device);
    // Only the "/dev/" prefix is stripped: "/dev/pts/3" shows as "pts/3", while a path outside
    // /dev stays whole.
    if (shown.startsWith(QStringLiteral("/dev/")))
        shown.remove(0, 5);
    return QStringLiteral("%1  (%2)").arg(port).arg(shown);
}

QFormLayout* formIn(QGroupBox* group)
{
    auto* form = new QFormLayout(group);
    // Lets the combo boxes and the address field widen with their group.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
}

} // namespace

QValidator::State Ipv4Validator::validate(QString& input, int& /*pos*/) const
{
    const QStringList parts = input.split(u'.');
    // A dot after the fourth octet makes a fifth, empty part, so "1.2.3.4." is Invalid.
    if (parts.size() > 4)
        return Invalid;
    bool complete = parts.size() == 4;
    for (const QString& part : parts) {
        if (part.isEmpty()) {
            complete = false;
            continue;
        }
        bool ok = false;
        const int value = part.toInt(&ok);
        // The digit check rejects what toInt() still parses, such as "-1". The length check
        // rejects "0255", and "256" fails on its value.
        if (!ok || part.size() > 3 || value > 255 ||
            !std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); }))
            return Invalid;
    }
    // "192.168.1" or "192..1.1" is Intermediate; only four non-empty valid octets are Acceptable.
    return complete ? Acceptable : Intermediate;
}

QString ipText(const std::array<std::uint8_t, 4>& ip)
{
    // The int casts make arg() print each octet as a decimal number.
    return QStringLiteral("%1.%2.%3.%4")
        .arg(int(ip[0]))
        .arg(int(ip[1]))
        .arg(int(ip[2]))
        .arg(int(ip[3]));
}

std::array<std::uint8_t, 4> ipOctets(const QString& text)
{
    // Zero-initialised, so octets absent from the text stay 0: "10.0" gives 10, 0, 0, 0.
    std::array<std::uint8_t, 4> ip{};
    const QStringList parts = text.split(u'.');
    // Parts beyond the fourth are ignored. A part toUInt() cannot parse gives 0.
    for (std::size_t i = 0; i < ip.size() && i < static_cast<std::size_t>(parts.size()); ++i)
        ip[i] = static_cast<std::uint8_t>(parts.at(static_cast<qsizetype>(i)).toUInt());
    return ip;
}

CommTexts CommTexts::fromModule(int deviceId)
{
    // Eight consecutive ids, matching kCount and the member order.
    return {.device = res(deviceId),
            .serial = res(deviceId + 1),
            .network = res(deviceId + 2),
            .serialGroup = res(deviceId + 3),
            .port = res(deviceId + 4),
            .baud = res(deviceId + 5),
            .networkGroup = res(deviceId + 6),
            .ip = res(deviceId + 7)};
}

// The label text is kept for the warning in refuseIncompleteAddress().
CommFields::CommFields(QWidget* parent, const CommTexts& texts) : ipLabel(texts.ip)
{
    deviceGroup = new QGroupBox(texts.device, parent);
    serialRadio = new QRadioButton(texts.serial, deviceGroup);
    serialRadio->setObjectName(QStringLiteral("serialRadio"));
    networkRadio = new QRadioButton(texts.network, deviceGroup);
    networkRadio->setObjectName(QStringLiteral("networkRadio"));
    auto* deviceRow = new QHBoxLayout(deviceGroup);
    deviceRow->addWidget(serialRadio);
    deviceRow->addWidget(networkRadio);
    deviceRow->addStretch(1);

    serialGroup = new QGroupBox(texts.serialGroup, parent);
    portList = new QComboBox(serialGroup);
    portList->setObjectName(QStringLiteral("portList"));
    portList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    baudList = new QComboBox(serialGroup);
    baudList->setObjectName(QStringLiteral("baudList"));
    for (std::uint32_t baud : kBaudRates)
        baudList->addItem(QString::number(baud), baud);
    QFormLayout* serialForm = formIn(serialGroup);
    serialForm->addRow(texts.port, portList);
    serialForm->addRow(texts.baud, baudList);

    networkGroup = new QGroupBox(texts.networkGroup, parent);
    ipEdit = new QLineEdit(networkGroup);
    ipEdit->setObjectName(QStringLiteral("ipEdit"));
    ipEdit->setValidator(new Ipv4Validator(ipEdit));
    formIn(networkGroup)->addRow(texts.ip, ipEdit);

    // clicked fires only on user clicks, not on the setChecked() in showDevice(), so the two never
    // loop. Each connection ends with its button.
    QObject::connect(serialRadio, &QRadioButton::clicked, serialRadio,
                     [this] { showDevice(cncsys::kDeviceSerial); });
    QObject::connect(networkRadio, &QRadioButton::clicked, networkRadio,
                     [this] { showDevice(cncsys::kDeviceNetwork); });
}

int CommFields::layOut(QGridLayout* grid, int row) const
{
    grid->addWidget(deviceGroup, row, 0, 1, 2);
    grid->addWidget(serialGroup, row + 1, 0);
    // Top-aligned because the network group has one row against the serial group's two.
    grid->addWidget(networkGroup, row + 1, 1, Qt::AlignTop);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    return row + 2;
}

void CommFields::show(const cncsys::CommSettings& settings,
                      std::vector<cncsys::SerialPortChoice> ports)
{
    ipEdit->setText(ipText(settings.destIp));
    fillPorts(std::move(ports), settings.port);
    // An unknown stored device is kept as it is, so it is not replaced before the user chooses.
    device = settings.commDevice;
    if (device == cncsys::kDeviceSerial || device == cncsys::kDeviceNetwork)
        showDevice(device);
}

void CommFields::fillPorts(std::vector<cncsys::SerialPortChoice> ports, int current)
{
    const bool offered = std::any_of(ports.begin(), ports.end(),
                                     [current](const auto& c) { return c.port == current; });
    const std::string path = cncsys::serialDevicePath(current);
    // The choice is inserted before the first higher port number, which keeps an ascending list
    // ascending. For ports 1, 3 and 9 with current 5, it goes between 3 and 9; with no higher port
    // it goes last.
    if (!path.empty() && !offered) {
        const auto at = std::find_if(ports.begin(), ports.end(),
                                     [current](const auto& c) { return c.port > current; });
        ports.insert(at, {current, path});
    }
    for (const cncsys::SerialPortChoice& choice : ports)
        portList->addItem(portText(choice.port, choice.device), choice.port);
    const int index = portList->findData(current);
    // When no entry carries the current port, findData() answers -1 and the first entry is chosen.
    portList->setCurrentIndex(index >= 0 ? index : 0);
}

void CommFields::showDevice(std::uint32_t chosen)
{
    device = chosen;
    const bool serial = device == cncsys::kDeviceSerial;
    (serial ? serialRadio : networkRadio)->setChecked(true);
    // Any value other than serial opens the address and closes the lists.
    portList->setEnabled(serial);
    baudList->setEnabled(serial);
    ipEdit->setEnabled(!serial);
}

bool CommFields::refuseIncompleteAddress(QWidget* dialog) const
{
    // A serial device, an unknown one, or a complete address lets OK proceed.
    if (device != cncsys::kDeviceNetwork || ipEdit->hasAcceptableInput())
        return false;
    // The trimmed label and the typed text, such as "CNC IP: 192.168.1".
    showWarning(dialog, QStringLiteral("%1 %2").arg(ipLabel.trimmed(), ipEdit->text()));
    focusSelected(ipEdit);
    return true;
}

} // namespace ui
