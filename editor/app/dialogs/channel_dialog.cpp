/*
 * Builds the channel question: two radio buttons that share the dialog as parent, so checking one
 * unchecks the other, with a prompt, OK and Cancel; ask runs it through the prompter.
 */
#include "dialogs/channel_dialog.h"

#include "string_ids.h"

#include "dialog_layout.h"
#include "prompter.h"
#include "string_table.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace sorlet {

ChannelDialog::ChannelDialog(int current, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(ui::res(ids::kChannelTitle));

    m_channel1 = new QRadioButton(ui::res(ids::kChannel1), this);
    m_channel1->setObjectName(QStringLiteral("channel1"));
    m_channel2 = new QRadioButton(ui::res(ids::kChannel2), this);
    m_channel2->setObjectName(QStringLiteral("channel2"));
    (current == 2 ? m_channel2 : m_channel1)->setChecked(true);

    auto* column = new QVBoxLayout(this);
    column->addWidget(new QLabel(ui::res(ids::kChannelPrompt), this));
    column->addWidget(m_channel1);
    column->addWidget(m_channel2);
    column->addWidget(ui::makeButtons(this, ui::res(ids::kOk), ui::res(ids::kCancel)));

    setMinimumWidth(ui::widthForChars(this, 36));
}

int ChannelDialog::channel() const
{
    return m_channel2->isChecked() ? 2 : 1;
}

int ChannelDialog::ask(QWidget* parent, int current)
{
    ChannelDialog dialog(current, parent);
    // Anything but Accepted gives 0, a value that channel() never returns, so callers can tell a
    // cancel from a choice.
    return ui::prompter().exec(dialog) == QDialog::Accepted ? dialog.channel() : 0;
}

} // namespace sorlet
