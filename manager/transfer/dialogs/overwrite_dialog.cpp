/*
 * Builds the overwrite question: the caller's message beside the style's question icon, three
 * explaining lines, a box to answer the same for the rest, and Yes, No and Cancel buttons. Yes and
 * No both store their answer and then close the dialog as accepted. Cancel goes through the
 * overridden reject(). Because of this, the stored answer, not exec()'s result, tells the three
 * apart, and sameForRest() reads the box once the dialog has closed.
 */
#include "overwrite_dialog.h"

#include "dialog_buttons.h"
#include "string_ids.h"
#include "transfer_ids.h"

#include "string_table.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace lanvoy {

OverwriteDialog::OverwriteDialog(QString message, QWidget* parent) : QDialog(parent)
{
    setWindowTitle(ui::res(ids::kOverwriteTitle));

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("iconLabel"));
    // The icon is drawn at the size the style uses for message boxes, so it matches a standard
    // question box.
    const int iconSize = style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, this);
    icon->setPixmap(style()
                        ->standardIcon(QStyle::SP_MessageBoxQuestion, nullptr, this)
                        .pixmap(iconSize, iconSize));
    icon->setAlignment(Qt::AlignTop);

    auto* text = new QLabel(message, this);
    text->setObjectName(QStringLiteral("messageLabel"));
    text->setWordWrap(true);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);

    auto* lines = new QVBoxLayout;
    lines->setSpacing(fontMetrics().height() / 4);
    for (int id : {ids::kOverwriteYesLine, ids::kOverwriteNoLine, ids::kOverwriteCancelLine})
        lines->addWidget(new QLabel(ui::res(id), this));

    m_sameBox = new QCheckBox(ui::res(ids::kOverwriteSame), this);
    m_sameBox->setObjectName(QStringLiteral("sameCheck"));

    auto* yes = new QPushButton(ui::res(ids::kOverwriteYes), this);
    yes->setObjectName(QStringLiteral("yesButton"));
    // Yes is the default button, so Enter answers Yes.
    yes->setDefault(true);
    auto* no = new QPushButton(ui::res(ids::kOverwriteNo), this);
    no->setObjectName(QStringLiteral("noButton"));
    auto* cancel = new QPushButton(ui::res(ids::kCancel), this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    connect(yes, &QPushButton::clicked, this, [this] { answerWith(Answer::Yes); });
    connect(no, &QPushButton::clicked, this, [this] { answerWith(Answer::No); });
    // Cancel goes through reject() rather than setting the answer itself, so it shares one path
    // with Escape and the close box.
    connect(cancel, &QPushButton::clicked, this, &OverwriteDialog::reject);

    auto* body = new QVBoxLayout;
    body->addWidget(text);
    body->addSpacing(fontMetrics().height() / 2);
    body->addLayout(lines);
    body->addSpacing(fontMetrics().height() / 2);
    body->addWidget(m_sameBox);

    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(fontMetrics().height());
    top->addLayout(body, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(yes);
    buttons->addWidget(no);
    buttons->addWidget(cancel);

    auto* column = new QVBoxLayout(this);
    column->addLayout(top);
    column->addSpacing(fontMetrics().height() / 2);
    column->addLayout(buttons);

    setMinimumWidth(widthForChars(this, 56));
}

bool OverwriteDialog::sameForRest() const
{
    return m_sameBox->isChecked();
}

void OverwriteDialog::answerWith(Answer answer)
{
    // The answer is stored before accept() so that it is already set when exec() returns.
    m_answer = answer;
    QDialog::accept();
}

void OverwriteDialog::reject()
{
    // QDialog's Escape handling and the window's close box also end up in this override, so any
    // way out other than Yes or No leaves Answer::Cancel.
    m_answer = Answer::Cancel;
    QDialog::reject();
}

} // namespace lanvoy
