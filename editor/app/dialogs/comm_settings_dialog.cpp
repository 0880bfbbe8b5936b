/*
 * Builds the settings dialog from a copy of the settings: a model list from the definitions table,
 * the shared communication fields, and OK/Cancel in one grid. A model change enables or forces the
 * device through chooseModel. accept() writes the fields back into the copy, which settings()
 * returns.
 */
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

// CommTexts::fromModule gets only kCommDevice, so the kCount texts must have consecutive ids
// ending at kCommIp; the build fails otherwise.
static_assert(ids::kCommIp == ids::kCommDevice + ui::CommTexts::kCount - 1,
              "the communication texts are one block");

CommSettingsDialog::CommSettingsDialog(const cncsys::CommSettings& settings,
                                       const cncsys::CncSysConfigTable& table, QWidget* parent,
                                       std::vector<cncsys::SerialPortChoice> ports)
    : QDialog(parent), m_settings(settings),
      m_fields(this, ui::CommTexts::fromModule(ids::kCommDevice))
{
    setWindowTitle(ui::res(ids::kCommTitle));

    auto* typeGroup = new QGroupBox(ui::res(ids::kCommCncType), this);
    m_typeList = ui::makeTypeList(typeGroup, table);
    for (const cncsys::CncSysConfig& def : table.systems())
        m_protocols.push_back(def.protocol);
    const int typeIndex = m_typeList->findData(static_cast<int>(settings.cncType));
    // A stored type with no definition opens the first model, and accept() then stores that model.
    m_typeList->setCurrentIndex(typeIndex >= 0 ? typeIndex : 0);
    auto* typeForm = new QFormLayout(typeGroup);
    typeForm->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    typeForm->addRow(ui::res(ids::kCommModel), m_typeList);

    m_fields.show(settings, std::move(ports));
    const int baudIndex = m_fields.baudList->findData(settings.baud);
    m_fields.baudList->setCurrentIndex(baudIndex >= 0 ? baudIndex : 0);

    auto* grid = new QGridLayout(this);
    grid->addWidget(typeGroup, 0, 0, 1, 2);
    const int buttonRow = m_fields.layOut(grid, 1);
    grid->addWidget(ui::makeButtons(this, ui::res(ids::kOk), ui::res(ids::kCancel)), buttonRow, 0,
                    1, 2);

    // A model of the serial-modem protocol forces the serial port, even
    // over a device number that this dialog does not offer.
    connect(m_typeList, &QComboBox::currentIndexChanged, this, &CommSettingsDialog::chooseModel);
    // Applied once by hand, so the stored model's device rule holds before any change of model.
    chooseModel(m_typeList->currentIndex());

    setMinimumWidth(ui::widthForChars(this, 64));
}

void CommSettingsDialog::chooseModel(int index)
{
    // An index of -1, as an empty list gives, or an index past m_protocols counts as not modem, so
    // the network button stays enabled.
    const bool modem = index >= 0 && static_cast<std::size_t>(index) < m_protocols.size() &&
                       m_protocols[static_cast<std::size_t>(index)] == cncsys::kProtocolModem;
    m_fields.networkRadio->setEnabled(!modem);
    if (modem)
        m_fields.showDevice(cncsys::kDeviceSerial);
}

void CommSettingsDialog::accept()
{
    // An incomplete address with the network chosen keeps the dialog open, and nothing in
    // m_settings changes.
    if (m_fields.refuseIncompleteAddress(this))
        return;
    m_settings.cncType = static_cast<std::uint32_t>(
        ui::selectedType(m_typeList, static_cast<int>(m_settings.cncType)));
    m_settings.commDevice = m_fields.device;
    // With no port selected, the stored port stays.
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
