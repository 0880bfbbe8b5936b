/*
 * Builds and checks the dialog that names a local file on the CNC. The constructor decides from
 * the proposed name whether only a part-program number is edited. An event filter swallows
 * keystrokes that would put a refused character into the field. accept() checks the final text and
 * composes m_name. Typed input is filtered key by key, but pasted text is cleaned only in
 * accept(), so refusesTyped() serves both paths, and name() keeps the proposed name until accept()
 * succeeds.
 */
#include "cnc_name_dialog.h"

#include "dialog_buttons.h"
#include "transfer_ids.h"

#include "message_box.h"
#include "string_table.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>
#include <QVBoxLayout>

#include <algorithm>

namespace lanvoy {
namespace {

// The digits of a part-program number; the "O%04d.CNC" format in accept() pads to this width.
constexpr int kNumberDigits = 4;
// The longest name read back from the field, whatever the CNC allows.
constexpr int kNameReadBack = 30;
// The field's limit when the definition gives none.
constexpr int kNoLimit = 32767;

bool isDigit(QChar c)
{
    return c >= u'0' && c <= u'9';
}

bool allDigits(const QString& text)
{
    return std::all_of(text.begin(), text.end(), isDigit);
}

// Characters a CNC file name cannot hold.
bool forbiddenInName(QChar c)
{
    return QStringView(u" /\\:*?<>|\"").contains(c);
}

} // namespace

CncNameDialog::CncNameDialog(QString localName, CncName proposed, int tfNameLen, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(ui::res(ids::kNameTitle));
    const QString cncName = QString::fromStdString(proposed.name);
    m_name = cncName;
    m_numberMode = IsONumberName(proposed.name);

    auto* saveLabel = new QLabel(ui::res(ids::kNameSave), this);
    auto* localLabel = new QLabel(localName, this);
    localLabel->setObjectName(QStringLiteral("localName"));
    localLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    auto* asLabel = new QLabel(ui::res(ids::kNameAs), this);

    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("nameEdit"));
    m_edit->installEventFilter(this);
    asLabel->setBuddy(m_edit);

    auto* field = new QHBoxLayout;
    if (m_numberMode) {
        // "O", the number, ".CNC": the digits between the "O" and the dot.
        auto* prefix = new QLabel(QStringLiteral("O"), this);
        prefix->setObjectName(QStringLiteral("prefixLabel"));
        auto* suffix = new QLabel(QStringLiteral(".CNC"), this);
        suffix->setObjectName(QStringLiteral("suffixLabel"));
        m_edit->setMaxLength(kNumberDigits);
        // Strips the "O" and the four characters of ".CNC": "O0123.CNC" (9 characters) gives
        // mid(1, 4) = "0123".
        m_edit->setText(cncName.mid(1, cncName.size() - 5));
        m_edit->setFixedWidth(widthForChars(m_edit, kNumberDigits + 6));
        field->addWidget(prefix);
        field->addWidget(m_edit);
        field->addWidget(suffix);
        field->addStretch(1);
    } else {
        m_edit->setMaxLength(tfNameLen > 0 ? tfNameLen : kNoLimit);
        m_edit->setText(cncName);
        field->addWidget(m_edit, 1);
    }
    // A forced name is only kept from being edited; accept() still checks and composes it as
    // usual.
    m_edit->setReadOnly(proposed.forced);

    auto* grid = new QGridLayout;
    grid->addWidget(saveLabel, 0, 0);
    grid->addWidget(localLabel, 0, 1);
    grid->addWidget(asLabel, 1, 0);
    grid->addLayout(field, 1, 1);
    grid->setColumnStretch(1, 1);

    auto* column = new QVBoxLayout(this);
    column->addLayout(grid);
    column->addSpacing(fontMetrics().height() / 2);
    column->addWidget(makeButtons(this, true));

    setMinimumWidth(widthForChars(this, 44));
}

bool CncNameDialog::refusesTyped(const QString& text) const
{
    // True as soon as one printable character breaks the mode's rule: a non-digit in number mode,
    // a forbidden character otherwise. Control characters are passed over so that editing keys are
    // never refused.
    for (QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            continue; // backspace and the control keys
        if (m_numberMode ? !isDigit(c) : forbiddenInName(c))
            return true;
    }
    return false;
}

bool CncNameDialog::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_edit && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Returning true swallows the whole key press, so the field never sees the refused
        // character; keys with no text, such as arrows, always reach the field.
        if (!key->text().isEmpty() && refusesTyped(key->text()))
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CncNameDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show the program itself asked for moves the focus to the field, so a re-show by the
    // window system leaves the focus where it was.
    if (!event->spontaneous())
        focusSelected(m_edit);
}

void CncNameDialog::accept()
{
    const QString text = m_edit->text();
    if (text.isEmpty()) {
        ui::showMessage(this, ui::res(ids::kEnterFileName));
        focusSelected(m_edit);
        return;
    }
    if (m_numberMode) {
        // Pasted text gets past the key filter, so the digits are checked again here.
        if (!allDigits(text)) {
            ui::showMessage(this, ui::res(ids::kEnterNumber));
            focusSelected(m_edit);
            return;
        }
        // toInt() drops leading zeros and the format pads them back to four: "12" and "0012" both
        // give "O0012.CNC". The field's length limit keeps the number at or below 9999.
        m_name = QString::asprintf("O%04d.CNC", text.toInt());
    } else {
        // Pasted text is not filtered as it is typed: what a CNC name may
        // not hold goes here, so that a name never reaches another folder.
        QString name;
        // Each character is tested on its own: "a b:.nc" becomes "ab.nc".
        for (const QChar c : text) {
            if (!refusesTyped(QString(c)))
                name += c;
        }
        // A text made only of refused characters ends up empty and is treated like an empty field.
        if (name.isEmpty()) {
            ui::showMessage(this, ui::res(ids::kEnterFileName));
            focusSelected(m_edit);
            return;
        }
        // The field may allow up to kNoLimit characters, but at most the first 30 are kept.
        m_name = name.left(kNameReadBack);
    }
    QDialog::accept();
}

} // namespace lanvoy
