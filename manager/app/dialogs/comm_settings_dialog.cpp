#include "dialogs/comm_settings_dialog.h"

#include "dialogs/dialog_parts.h"
#include "string_ids.h"

#include "string_table.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

namespace lanvoy {
namespace {

constexpr int kBaudFallbackIndex = 3; // 9600

ui::CommTexts commTexts()
{
    return {.device = ui::res(ids::kCommDevice),
            .serial = ui::res(ids::kCommSerial),
            .network = ui::res(ids::kCommNetwork),
            .serialGroup = ui::res(ids::kCommSerialGroup),
            .port = ui::res(ids::kCommPort),
            .baud = ui::res(ids::kCommBaud),
            .networkGroup = ui::res(ids::kCommNetworkGroup),
            .ip = ui::res(ids::kCommIp)};
}

} // namespace

CommSettingsDialog::CommSettingsDialog(const cncsys::CommSettings& settings, QWidget* parent,
                                       std::vector<cncsys::SerialPortChoice> ports)
    : QDialog(parent), m_settings(settings), m_device(settings.commDevice),
      m_fields(this, commTexts())
{
    setWindowTitle(ui::res(ids::kCommTitle));

    m_fields.ipEdit->setText(ui::ipText(settings.destIp));
    m_fields.fillPorts(std::move(ports), settings.port);
    chooseBaud(settings.baud);

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_fields.deviceGroup, 0, 0, 1, 2);
    grid->addWidget(m_fields.serialGroup, 1, 0);
    grid->addWidget(m_fields.networkGroup, 1, 1, Qt::AlignTop);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->addWidget(makeButtons(this, true), 2, 0, 1, 2);

    connect(m_fields.serialRadio, &QRadioButton::clicked, this,
            [this] { chooseDevice(cncsys::kDeviceSerial); });
    connect(m_fields.networkRadio, &QRadioButton::clicked, this,
            [this] { chooseDevice(cncsys::kDeviceNetwork); });
    // Another device number (none that this dialog offers) checks neither
    // button and leaves every field open.
    if (m_device == cncsys::kDeviceSerial || m_device == cncsys::kDeviceNetwork)
        chooseDevice(m_device);

    setMinimumWidth(widthForChars(this, 64));
}

void CommSettingsDialog::chooseBaud(std::uint32_t current)
{
    // As the classic list's search did: the first entry whose text begins
    // with the stored rate.
    QComboBox* list = m_fields.baudList;
    const int index = list->findText(QString::number(current), Qt::MatchStartsWith);
    list->setCurrentIndex(index >= 0 ? index : kBaudFallbackIndex);
}

void CommSettingsDialog::chooseDevice(std::uint32_t device)
{
    m_device = device;
    m_fields.showDevice(device);
}

void CommSettingsDialog::accept()
{
    if (m_device == cncsys::kDeviceNetwork && m_fields.refuseIncompleteAddress(this))
        return;
    m_settings.commDevice = m_device;
    if (m_device == cncsys::kDeviceSerial) {
        m_settings.port = m_fields.portList->currentData().toInt();
        m_settings.baud = m_fields.baudList->currentData().toUInt();
    } else if (m_device == cncsys::kDeviceNetwork) {
        m_settings.destIp = ui::ipOctets(m_fields.ipEdit->text());
    }
    QDialog::accept();
}

} // namespace lanvoy
