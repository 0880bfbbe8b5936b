/*
 * Builds the communication dialog from the shared CommFields rows plus OK and Cancel, and
 * preselects the stored baud rate. On OK, it copies the chosen device's values into its own copy
 * of the settings, which settings() returns.
 */
#include "dialogs/comm_settings_dialog.h"

#include "dialogs/dialog_parts.h"
#include "string_ids.h"

#include "string_table.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLineEdit>

namespace lanvoy {
namespace {

// Index in the baud list used when no entry matches the stored rate.
constexpr int kBaudFallbackIndex = 3; // 9600

} // namespace

// fromModule reads kCount consecutive string ids starting at kCommDevice; this checks that the
// block ends at kCommIp.
static_assert(ids::kCommIp == ids::kCommDevice + ui::CommTexts::kCount - 1,
              "the communication texts are one block");

CommSettingsDialog::CommSettingsDialog(const cncsys::CommSettings& settings, QWidget* parent,
                                       std::vector<cncsys::SerialPortChoice> ports)
    : QDialog(parent), m_settings(settings),
      m_fields(this, ui::CommTexts::fromModule(ids::kCommDevice))
{
    setWindowTitle(ui::res(ids::kCommTitle));

    m_fields.show(settings, std::move(ports));
    chooseBaud(settings.baud);

    auto* grid = new QGridLayout(this);
    // layOut returns the first free row, and the buttons span both columns there.
    const int buttonRow = m_fields.layOut(grid, 0);
    grid->addWidget(makeButtons(this, true), buttonRow, 0, 1, 2);

    setMinimumWidth(widthForChars(this, 64));
}

void CommSettingsDialog::chooseBaud(std::uint32_t current)
{
    // As the classic list's search did: the first entry whose text begins
    // with the stored rate.
    QComboBox* list = m_fields.baudList;
    // Because of MatchStartsWith, a stored 1152 would pick an entry reading 115200 if it came
    // first.
    const int index = list->findText(QString::number(current), Qt::MatchStartsWith);
    list->setCurrentIndex(index >= 0 ? index : kBaudFallbackIndex);
}

void CommSettingsDialog::accept()
{
    // On refusal the dialog stays open, and nothing is taken over.
    if (m_fields.refuseIncompleteAddress(this))
        return;
    m_settings.commDevice = m_fields.device;
    if (m_fields.device == cncsys::kDeviceSerial) {
        m_settings.port = m_fields.portList->currentData().toInt();
        m_settings.baud = m_fields.baudList->currentData().toUInt();
    } else if (m_fields.device == cncsys::kDeviceNetwork) {
        // The values of the device not chosen stay as they were passed in.
        m_settings.destIp = ui::ipOctets(m_fields.ipEdit->text());
    }
    QDialog::accept();
}

} // namespace lanvoy
