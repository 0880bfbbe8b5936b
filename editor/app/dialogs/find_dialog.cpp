/*
 * Builds a modeless search panel whose Next and Previous buttons turn the typed text and the
 * match-case box into one findRequested signal that also carries a direction. The text field
 * drives the panel: each change re-runs updateButtons, and request checks the text again before
 * emitting, so a press with an empty field emits nothing. Cancel only rejects, which hides the
 * dialog but keeps its widgets, so the text is still there at the next show, where showEvent
 * focuses and selects it again.
 */
#include "dialogs/find_dialog.h"

#include "string_ids.h"

#include "dialog_layout.h"
#include "string_table.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace sorlet {

FindDialog::FindDialog(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(ui::res(ids::kFindTitle));
    // Not modal, so the user can keep working in the document while the dialog stays open between
    // searches.
    setModal(false);

    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("findText"));
    auto* label = new QLabel(ui::res(ids::kFindWhat), this);
    label->setBuddy(m_text);
    m_matchCase = new QCheckBox(ui::res(ids::kFindMatchCase), this);
    m_matchCase->setObjectName(QStringLiteral("matchCase"));

    m_next = new QPushButton(ui::res(ids::kFindNext), this);
    m_next->setObjectName(QStringLiteral("findNextButton"));
    // As the default button, Return in the text field presses Next, which is why Return always
    // searches forward.
    m_next->setDefault(true);
    m_previous = new QPushButton(ui::res(ids::kFindPrevious), this);
    m_previous->setObjectName(QStringLiteral("findPreviousButton"));
    auto* cancel = new QPushButton(ui::res(ids::kCancel), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));

    auto* buttons = new QVBoxLayout;
    buttons->addWidget(m_next);
    buttons->addWidget(m_previous);
    buttons->addWidget(cancel);
    buttons->addStretch(1);

    auto* grid = new QGridLayout(this);
    grid->addWidget(label, 0, 0);
    grid->addWidget(m_text, 0, 1);
    grid->addWidget(m_matchCase, 1, 0, 1, 2, Qt::AlignTop);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(1, 1);
    grid->addLayout(buttons, 0, 2, 2, 1);

    connect(m_text, &QLineEdit::textChanged, this, &FindDialog::updateButtons);
    connect(m_next, &QPushButton::clicked, this, [this] { request(true); });
    connect(m_previous, &QPushButton::clicked, this, [this] { request(false); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Called once here because textChanged has not fired yet; the field starts empty, so both
    // buttons start disabled.
    updateButtons();

    setMinimumWidth(ui::widthForChars(this, 56));
}

void FindDialog::setFindText(const QString& text)
{
    m_text->setText(text);
}

QString FindDialog::findText() const
{
    return m_text->text();
}

bool FindDialog::matchCase() const
{
    return m_matchCase->isChecked();
}

void FindDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Runs after the base handler, so the focus and the selection are applied each time the dialog
    // reappears, not only the first time.
    ui::focusSelected(m_text);
}

void FindDialog::updateButtons()
{
    const bool any = !m_text->text().isEmpty();
    m_next->setEnabled(any);
    m_previous->setEnabled(any);
}

void FindDialog::request(bool forward)
{
    // Checked again so that an empty string is never emitted, even if request is reached while the
    // buttons' state lags behind the text.
    if (!m_text->text().isEmpty())
        emit findRequested(m_text->text(), forward, m_matchCase->isChecked());
}

} // namespace sorlet
