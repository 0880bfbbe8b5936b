#include "dialogs/comm_settings_dialog.h"

#include "dialogs/dialog_parts.h"
#include "string_ids.h"

#include "message_box.h"
#include "paths.h"
#include "string_table.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QRadioButton>
#include <QValidator>

#include <algorithm>
#include <array>

namespace lanvoy {
namespace {

constexpr std::array<std::uint32_t, 8> kBauds{1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200};
constexpr int kBaudFallbackIndex = 3; // 9600

// Four decimal octets separated by dots. Fewer octets, or an empty one,
// are Intermediate, so that the address can be typed from left to right.
class Ipv4Validator : public QValidator
{
public:
    using QValidator::QValidator;

    State validate(QString& input, int& /*pos*/) const override
    {
        const QStringList parts = input.split(u'.');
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
            if (!ok || part.size() > 3 || value > 255 ||
                !std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit(); }))
                return Invalid;
        }
        return complete ? Acceptable : Intermediate;
    }
};

QString portText(int port, const std::string& device)
{
    return QStringLiteral("%1  (%2)")
        .arg(port)
        .arg(QString::fromStdString(std::string(cncsys::baseName(device))));
}

QString ipText(const std::array<std::uint8_t, 4>& ip)
{
    return QStringLiteral("%1.%2.%3.%4")
        .arg(int(ip[0]))
        .arg(int(ip[1]))
        .arg(int(ip[2]))
        .arg(int(ip[3]));
}

std::array<std::uint8_t, 4> ipOctets(const QString& text)
{
    std::array<std::uint8_t, 4> ip{};
    const QStringList parts = text.split(u'.');
    for (std::size_t i = 0; i < ip.size() && i < static_cast<std::size_t>(parts.size()); ++i)
        ip[i] = static_cast<std::uint8_t>(parts.at(static_cast<qsizetype>(i)).toUInt());
    return ip;
}

} // namespace

CommSettingsDialog::CommSettingsDialog(const cncsys::CommSettings& settings, QWidget* parent,
                                       std::vector<cncsys::SerialPortChoice> ports)
    : QDialog(parent), m_settings(settings), m_device(settings.commDevice)
{
    setWindowTitle(ui::res(ids::kCommTitle));

    auto* deviceGroup = new QGroupBox(ui::res(ids::kCommDevice), this);
    m_serialRadio = new QRadioButton(ui::res(ids::kCommSerial), deviceGroup);
    m_serialRadio->setObjectName(QStringLiteral("serialRadio"));
    m_networkRadio = new QRadioButton(ui::res(ids::kCommNetwork), deviceGroup);
    m_networkRadio->setObjectName(QStringLiteral("networkRadio"));
    auto* deviceRow = new QHBoxLayout(deviceGroup);
    deviceRow->addWidget(m_serialRadio);
    deviceRow->addWidget(m_networkRadio);
    deviceRow->addStretch(1);

    auto* serialGroup = new QGroupBox(ui::res(ids::kCommSerialGroup), this);
    m_portList = new QComboBox(serialGroup);
    m_portList->setObjectName(QStringLiteral("portList"));
    m_portList->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    m_baudList = new QComboBox(serialGroup);
    m_baudList->setObjectName(QStringLiteral("baudList"));
    auto* serialForm = new QFormLayout(serialGroup);
    serialForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    serialForm->addRow(ui::res(ids::kCommPort), m_portList);
    serialForm->addRow(ui::res(ids::kCommBaud), m_baudList);

    auto* networkGroup = new QGroupBox(ui::res(ids::kCommNetworkGroup), this);
    m_ipEdit = new QLineEdit(networkGroup);
    m_ipEdit->setObjectName(QStringLiteral("ipEdit"));
    m_ipEdit->setValidator(new Ipv4Validator(m_ipEdit));
    m_ipEdit->setText(ipText(settings.destIp));
    auto* networkForm = new QFormLayout(networkGroup);
    networkForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    networkForm->addRow(ui::res(ids::kCommIp), m_ipEdit);

    fillPorts(std::move(ports), settings.port);
    fillBauds(settings.baud);

    auto* grid = new QGridLayout(this);
    grid->addWidget(deviceGroup, 0, 0, 1, 2);
    grid->addWidget(serialGroup, 1, 0);
    grid->addWidget(networkGroup, 1, 1, Qt::AlignTop);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->addWidget(makeButtons(this, true), 2, 0, 1, 2);

    connect(m_serialRadio, &QRadioButton::clicked, this,
            [this] { chooseDevice(cncsys::kDeviceSerial); });
    connect(m_networkRadio, &QRadioButton::clicked, this,
            [this] { chooseDevice(cncsys::kDeviceNetwork); });
    // Another device number (none that this dialog offers) checks neither
    // button and leaves every field open.
    if (m_device == cncsys::kDeviceSerial || m_device == cncsys::kDeviceNetwork)
        chooseDevice(m_device);

    setMinimumWidth(widthForChars(this, 64));
}

void CommSettingsDialog::fillPorts(std::vector<cncsys::SerialPortChoice> ports, int current)
{
    const auto has = [&](int port) {
        return std::any_of(ports.begin(), ports.end(),
                           [port](const cncsys::SerialPortChoice& c) { return c.port == port; });
    };
    const std::string device = cncsys::serialDevicePath(current);
    if (!device.empty() && !has(current)) {
        const auto at = std::find_if(ports.begin(), ports.end(),
                                     [current](const auto& c) { return c.port > current; });
        ports.insert(at, {current, device});
    }
    for (const cncsys::SerialPortChoice& choice : ports)
        m_portList->addItem(portText(choice.port, choice.device), choice.port);
    const int index = m_portList->findData(current);
    m_portList->setCurrentIndex(index >= 0 ? index : 0);
}

void CommSettingsDialog::fillBauds(std::uint32_t current)
{
    for (std::uint32_t baud : kBauds)
        m_baudList->addItem(QString::number(baud), baud);
    // As the classic list's search did: the first entry whose text begins
    // with the stored rate.
    const int index = m_baudList->findText(QString::number(current), Qt::MatchStartsWith);
    m_baudList->setCurrentIndex(index >= 0 ? index : kBaudFallbackIndex);
}

void CommSettingsDialog::chooseDevice(std::uint32_t device)
{
    m_device = device;
    const bool serial = device == cncsys::kDeviceSerial;
    (serial ? m_serialRadio : m_networkRadio)->setChecked(true);
    m_portList->setEnabled(serial);
    m_baudList->setEnabled(serial);
    m_ipEdit->setEnabled(!serial);
}

void CommSettingsDialog::accept()
{
    if (m_device == cncsys::kDeviceNetwork && !m_ipEdit->hasAcceptableInput()) {
        ui::showWarning(
            this, QStringLiteral("%1 %2").arg(ui::res(ids::kCommIp).trimmed(), m_ipEdit->text()));
        m_ipEdit->setFocus(Qt::OtherFocusReason);
        m_ipEdit->selectAll();
        return;
    }
    m_settings.commDevice = m_device;
    if (m_device == cncsys::kDeviceSerial) {
        m_settings.port = m_portList->currentData().toInt();
        m_settings.baud = m_baudList->currentData().toUInt();
    } else if (m_device == cncsys::kDeviceNetwork) {
        m_settings.destIp = ipOctets(m_ipEdit->text());
    }
    QDialog::accept();
}

} // namespace lanvoy
