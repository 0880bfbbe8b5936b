/*
 * Builds the confirmation dialog shown before a program is sent from a chosen start line. The spin
 * box drives it: each committed value goes to showLine. showLine asks the setup's preview callback
 * about that line and refills the line text, the editable restart table and the warning list. It
 * also sets the tool-start button and Send. Any warnings set m_risky, which keeps Send disabled
 * until the check box is ticked, and every new line unticks the box. fitHeight runs after each
 * refill and on show, so wrapped labels do not overlap. startLine and preamble read back the
 * user's final choices.
 */
#include "dialogs/restart_dialog.h"

#include "string_ids.h"

#include "dialog_layout.h"
#include "string_table.h"
#include "text_format.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace sorlet {
namespace {

// Restart lines are edited no longer than the CNC takes them.
class LineDelegate : public QStyledItemDelegate
{
public:
    // m_longest is the largest number of characters an edited restart line may have.
    LineDelegate(int longest, QObject* parent) : QStyledItemDelegate(parent), m_longest(longest) {}
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override
    {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // Editors of other types pass through without a cap; for a text cell the default editor is
        // a QLineEdit, so typing stops at m_longest characters.
        if (auto* edit = qobject_cast<QLineEdit*>(editor))
            edit->setMaxLength(m_longest);
        return editor;
    }

private:
    int m_longest;
};

constexpr int kPreambleRows = 15; // a mill's full preamble without scrolling
// showLine cuts a longer start line to this many characters and adds an ellipsis.
constexpr int kLineTextChars = 90;

} // namespace

RestartDialog::RestartDialog(RestartSetup setup, QWidget* parent)
    : QDialog(parent), m_setup(std::move(setup))
{
    setWindowTitle(ui::res(ids::kRestartTitle));
    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);

    auto* column = new QVBoxLayout(this);
    if (!m_setup.context.isEmpty()) {
        auto* context = new QLabel(m_setup.context, this);
        context->setObjectName(QStringLiteral("context"));
        context->setWordWrap(true);
        column->addWidget(context);
    }

    auto* lineRow = new QHBoxLayout;
    auto* lineLabel = new QLabel(ui::res(ids::kRestartStartLine), this);
    m_line = new QSpinBox(this);
    m_line->setObjectName(QStringLiteral("startLine"));
    // The floor of 1 keeps the range valid when lineCount is 0 or less; for example, lineCount 0
    // gives the range 1..1.
    m_line->setRange(1, std::max(1, m_setup.lineCount));
    m_line->setKeyboardTracking(false);
    m_line->setMinimumWidth(ui::widthForChars(m_line, 10));
    lineLabel->setBuddy(m_line);
    m_toolStart = new QPushButton(ui::res(ids::kRestartToolStart), this);
    m_toolStart->setObjectName(QStringLiteral("toolStartButton"));
    // Not auto-default, so giving it focus does not make Return press it instead of Send.
    m_toolStart->setAutoDefault(false);
    lineRow->addWidget(lineLabel);
    lineRow->addWidget(m_line);
    lineRow->addWidget(
        new QLabel(ui::formatText(ui::res(ids::kRestartLineCount), {m_setup.lineCount}), this));
    lineRow->addSpacing(12);
    lineRow->addWidget(m_toolStart);
    lineRow->addStretch(1);
    column->addLayout(lineRow);

    m_lineText = new QLabel(this);
    m_lineText->setObjectName(QStringLiteral("lineText"));
    m_lineText->setFont(fixed);
    m_lineText->setTextFormat(Qt::PlainText);
    column->addWidget(m_lineText);

    m_preambleLabel = new QLabel(ui::res(ids::kRestartPreamble), this);
    m_preambleLabel->setWordWrap(true);
    column->addWidget(m_preambleLabel);
    m_preamble = new QTableWidget(0, 2, this);
    m_preamble->setObjectName(QStringLiteral("preamble"));
    m_preamble->setHorizontalHeaderLabels(
        {ui::res(ids::kRestartBlock), ui::res(ids::kRestartRestores)});
    m_preamble->verticalHeader()->hide();
    m_preamble->horizontalHeader()->setStretchLastSection(true);
    m_preamble->setColumnWidth(0, ui::widthForChars(m_preamble, 26));
    m_preamble->setSelectionMode(QAbstractItemView::SingleSelection);
    m_preamble->setEditTriggers(QAbstractItemView::DoubleClicked |
                                QAbstractItemView::EditKeyPressed |
                                QAbstractItemView::AnyKeyPressed);
    // Only column 0, the restart line itself, gets the length cap; showLine makes the column 1
    // cells read-only.
    m_preamble->setItemDelegateForColumn(0, new LineDelegate(m_setup.longestLine, m_preamble));
    // Rows as high as a line of text, so that a whole preamble is in sight.
    const int rowHeight = std::max(fontMetrics().height(), QFontMetrics(fixed).height()) + 6;
    m_preamble->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_preamble->verticalHeader()->setDefaultSectionSize(rowHeight);
    // Header plus kPreambleRows fixed rows plus the frame on both sides; for example, a 24 px
    // header, 22 px rows and a 1 px frame give 24 + 15*22 + 2 = 356 px.
    m_preamble->setMinimumHeight(m_preamble->horizontalHeader()->sizeHint().height() +
                                 kPreambleRows * rowHeight + 2 * m_preamble->frameWidth());
    column->addWidget(m_preamble, 1);

    m_warningsLabel = new QLabel(ui::res(ids::kRestartWarnings), this);
    QFont bold = m_warningsLabel->font();
    bold.setBold(true);
    m_warningsLabel->setFont(bold);
    column->addWidget(m_warningsLabel);
    m_warnings = new QLabel(this);
    m_warnings->setObjectName(QStringLiteral("warnings"));
    m_warnings->setWordWrap(true);
    m_warnings->setTextFormat(Qt::PlainText);
    QPalette red = m_warnings->palette();
    red.setColor(QPalette::WindowText, QColor(0xB0, 0x00, 0x00));
    m_warnings->setPalette(red);
    column->addWidget(m_warnings);
    m_checked = new QCheckBox(ui::res(ids::kRestartChecked), this);
    m_checked->setObjectName(QStringLiteral("machineChecked"));
    column->addWidget(m_checked);

    column->addWidget(ui::makeButtons(this, ui::res(ids::kRestartSend), ui::res(ids::kCancel)));
    // Send is found by the accept button's object name; if no such child exists, m_send stays null
    // and updateSend does nothing.
    m_send = findChild<QPushButton*>(QStringLiteral("okButton"));

    connect(m_line, &QSpinBox::valueChanged, this, &RestartDialog::showLine);
    connect(m_toolStart, &QPushButton::clicked, this, [this] {
        // With no callback, or an answer of 0, the line stays as it is; otherwise setValue reaches
        // showLine through valueChanged.
        if (const int line = m_setup.toolStart ? m_setup.toolStart(m_line->value()) : 0)
            m_line->setValue(line);
    });
    connect(m_checked, &QCheckBox::toggled, this, &RestartDialog::updateSend);

    setMinimumWidth(ui::widthForChars(this, 80));
    // Set after the connections so the proposed line goes through showLine, and clamped into
    // 1..maximum; for example, 0 becomes 1, and 500 with 120 lines becomes 120.
    m_line->setValue(std::clamp(m_setup.startLine, 1, m_line->maximum()));
    showLine(m_line->value());
}

int RestartDialog::startLine() const
{
    return m_line->value();
}

QStringList RestartDialog::preamble() const
{
    QStringList lines;
    for (int row = 0; row < m_preamble->rowCount(); ++row) {
        const QTableWidgetItem* item = m_preamble->item(row, 0);
        // Cells never created or emptied by the user are dropped; whitespace is trimmed before the
        // emptiness check, so a cell of only spaces is dropped too.
        const QString line = item ? item->text().trimmed() : QString();
        if (!line.isEmpty())
            lines << line;
    }
    return lines;
}

void RestartDialog::showLine(int line)
{
    // With no preview callback, an empty preview is used: no text, no rows and no warnings, so
    // Send stays enabled.
    const RestartPreview preview = m_setup.preview ? m_setup.preview(line) : RestartPreview{};
    QString text = preview.lineText;
    if (text.size() > kLineTextChars)
        text = text.left(kLineTextChars) + QChar(0x2026);
    m_lineText->setText(ui::formatText(ui::res(ids::kRestartLineText), {line, text}));

    const QFont fixed = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    // Going to 0 rows first discards every old item, so no cell from the previous line survives in
    // the refilled table.
    m_preamble->setRowCount(0);
    m_preamble->setRowCount(static_cast<int>(preview.preamble.size()));
    int row = 0;
    for (const auto& [code, restores] : preview.preamble) {
        auto* codeItem = new QTableWidgetItem(code);
        codeItem->setFont(fixed);
        m_preamble->setItem(row, 0, codeItem);
        auto* what = new QTableWidgetItem(restores);
        // Only the restart line can be edited; what it restores is description only.
        what->setFlags(what->flags() & ~Qt::ItemIsEditable);
        m_preamble->setItem(row, 1, what);
        ++row;
    }

    QStringList bullets;
    for (const QString& warning : preview.warnings)
        bullets << QStringLiteral("\u2022 ") + warning;
    m_warnings->setText(bullets.join(u'\n'));
    m_risky = !preview.warnings.isEmpty();
    m_warningsLabel->setVisible(m_risky);
    m_warnings->setVisible(m_risky);
    m_checked->setVisible(m_risky);
    // Unticked on every line change, so a confirmation given for one start line never carries over
    // to another.
    m_checked->setChecked(false);

    const int toolStart = m_setup.toolStart ? m_setup.toolStart(line) : 0;
    // Enabled only when a tool-change line exists and differs from the current line; otherwise
    // pressing it would change nothing.
    m_toolStart->setEnabled(toolStart > 0 && toolStart != line);
    updateSend();
    fitHeight();
}

void RestartDialog::fitHeight()
{
    // The wrapped texts need more height the narrower the dialog is; at its
    // narrowest nothing may overlap.
    layout()->activate();
    // The layout is activated first so the size hints are current before asking for the height
    // needed at the minimum width.
    const int needed = layout()->totalHeightForWidth(minimumWidth());
    // A non-positive answer leaves the current size untouched.
    if (needed <= 0)
        return;
    setMinimumHeight(needed);
    // The height only ever grows here, so a dialog the user has made taller keeps its height.
    if (height() < needed)
        resize(width(), needed);
}

void RestartDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    fitHeight(); // with the style's own sizes
}

void RestartDialog::updateSend()
{
    // Send is enabled when there are no warnings, or when there are warnings and the box is
    // ticked.
    if (m_send)
        m_send->setEnabled(!m_risky || m_checked->isChecked());
}

} // namespace sorlet
