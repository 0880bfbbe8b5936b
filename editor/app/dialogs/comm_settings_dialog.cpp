#include "dialogs/comm_settings_dialog.h"

#include "string_ids.h"

#include "cnc_sys_config.h"
#include "cnc_type_list.h"
#include "dialog_layout.h"
#include "string_table.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QLineEdit>
#include <QRadioButton>

namespace sorlet {
namespace {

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

CommSettingsDialog::CommSettingsDialog(const cncsys::CommSettings& settings,
                                       const cncsys::CncSysConfigTable& table, QWidget* parent,
                                       std::vector<cncsys::SerialPortChoice> ports)
    : QDialog(parent), m_settings(settings), m_device(settings.commDevice),
      m_fields(this, commTexts())
{
    setWindowTitle(ui::res(ids::kCommTitle));

    auto* typeGroup = new QGroupBox(ui::res(ids::kCommCncType), this);
    m_typeList = ui::makeTypeList(typeGroup, table);
    for (const cncsys::CncSysConfig& def : table.systems())
        m_protocols.push_back(def.protocol);
    const int typeIndex = m_typeList->findData(static_cast<int>(settings.cncType));
    m_typeList->setCurrentIndex(typeIndex >= 0 ? typeIndex : 0);
    auto* typeForm = new QFormLayout(typeGroup);
    typeForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    typeForm->addRow(ui::res(ids::kCommModel), m_typeList);

    m_fields.ipEdit->setText(ui::ipText(settings.destIp));
    m_fields.fillPorts(std::move(ports), settings.port);
    const int baudIndex = m_fields.baudList->findData(settings.baud);
    m_fields.baudList->setCurrentIndex(baudIndex >= 0 ? baudIndex : 0);

    auto* grid = new QGridLayout(this);
    grid->addWidget(typeGroup, 0, 0, 1, 2);
    grid->addWidget(m_fields.deviceGroup, 1, 0, 1, 2);
    grid->addWidget(m_fields.serialGroup, 2, 0);
    grid->addWidget(m_fields.networkGroup, 2, 1, Qt::AlignTop);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(1, 1);
    grid->addWidget(ui::makeButtons(this, ui::res(ids::kOk), ui::res(ids::kCancel)), 3, 0, 1, 2);

    connect(m_fields.serialRadio, &QRadioButton::clicked, this,
            [this] { chooseDevice(cncsys::kDeviceSerial); });
    connect(m_fields.networkRadio, &QRadioButton::clicked, this,
            [this] { chooseDevice(cncsys::kDeviceNetwork); });
    // Another device number (none that this dialog offers) checks neither
    // button and leaves every field open, unless the model forces the port.
    if (m_device == cncsys::kDeviceSerial || m_device == cncsys::kDeviceNetwork)
        chooseDevice(m_device);
    connect(m_typeList, &QComboBox::currentIndexChanged, this, &CommSettingsDialog::chooseModel);
    chooseModel(m_typeList->currentIndex());

    setMinimumWidth(ui::widthForChars(this, 64));
}

void CommSettingsDialog::chooseModel(int index)
{
    const bool modem = index >= 0 && static_cast<std::size_t>(index) < m_protocols.size() &&
                       m_protocols[static_cast<std::size_t>(index)] == cncsys::kProtocolModem;
    m_fields.networkRadio->setEnabled(!modem);
    if (modem)
        chooseDevice(cncsys::kDeviceSerial);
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
    m_settings.cncType = static_cast<std::uint32_t>(
        ui::selectedType(m_typeList, static_cast<int>(m_settings.cncType)));
    m_settings.commDevice = m_device;
    if (m_fields.portList->currentIndex() >= 0)
        m_settings.port = m_fields.portList->currentData().toInt();
    m_settings.baud = m_fields.baudList->currentData().toUInt();
    // With the serial device a half-typed address is not asked about; the
    // stored one stays.
    if (m_fields.ipEdit->hasAcceptableInput())
        m_settings.destIp = ui::ipOctets(m_fields.ipEdit->text());
    QDialog::accept();
}

} // namespace sorlet
