/*
 * Builds the send tree from the project rows, lets the user change a file's CNC name by activating
 * its row, and turns the checked files into SendJob entries. Each file row keeps its local name,
 * path, CNC name and forced flag in item data roles. The visible line is rebuilt from the local
 * and CNC names by showLine, so a rename only has to change the kCncName data. fill rebuilds
 * folder nesting from the rows' depths with a stack of open folders. accept walks the tree in
 * order and stops at the first file it refuses.
 */
#include "send_dialog.h"

#include "cnc_name_dialog.h"
#include "dialog_buttons.h"
#include "icons.h"
#include "string_ids.h"
#include "transfer_ids.h"
#include "transfer_rules.h"

#include "message_box.h"
#include "project_file.h"
#include "prompter.h"
#include "report_tree.h"
#include "string_table.h"
#include "text_format.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFontDatabase>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace lanvoy {
namespace {

// The name field is 16 columns wide; a cut name keeps 13 columns so that the "..." that follows
// fills it back to 16.
constexpr int kNameColumns = 16;
constexpr int kCutColumns = 13;

enum Column { kLineColumn, kSizeColumn, kDateColumn, kColumnCount };

// Per-row data in column 0, starting at Qt::UserRole so these roles do not clash with the item's
// own text and icon roles.
enum Role {
    kIsFile = Qt::UserRole,
    kLocalName,
    kLocalPath,
    kCncName,
    kForced,
};

// East Asian wide characters: two columns of a fixed-pitch font.
bool isWide(char32_t c)
{
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) ||
           (c >= 0x3041 && c <= 0x33FF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) ||
           (c >= 0xFFE0 && c <= 0xFFE6) || (c >= 0x20000 && c <= 0x3FFFD);
}

int columnsOf(char32_t c)
{
    return isWide(c) ? 2 : 1;
}

std::string_view fileNameOf(std::string_view path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void showLine(QTreeWidgetItem* row)
{
    row->setText(
        0, sendLineText(row->data(0, kLocalName).toString(), row->data(0, kCncName).toString()));
}

} // namespace

// Example: a name of nine Chinese characters is 18 columns, more than 16. The cut loop keeps six
// characters (12 columns), because a seventh would make 14 > 13. With the "..." that is 15
// columns, so one space of padding follows before the arrow.
QString sendLineText(const QString& localName, const QString& cncName)
{
    const QList<uint> chars = localName.toUcs4();
    int width = 0;
    for (uint c : chars)
        width += columnsOf(c);

    QString line;
    if (width <= kNameColumns) {
        line = localName;
    } else {
        // Example with ASCII: "ABCDEFGHIJKLMNOPQ" is 17 columns. It keeps "ABCDEFGHIJKLM" (13),
        // adds "..." to reach 16, and gets no padding.
        width = 0;
        for (uint c : chars) {
            if (width + columnsOf(c) > kCutColumns)
                break;
            width += columnsOf(c);
            const char32_t one = c;
            line += QString::fromUcs4(&one, 1);
        }
        line += QStringLiteral("...");
        width += 3;
    }
    // Pads to 16 columns; a 10-column name gets 6 spaces. std::max keeps the count from going
    // negative.
    line += QString(std::max(0, kNameColumns - width), u' ');
    return line + QStringLiteral("->   ") + cncName;
}

SendDialog::SendDialog(const QString& project, std::vector<SendTreeRow> rows,
                       const cncsys::CncSysConfigTable& table, const cncsys::CncSysConfig& def,
                       QWidget* parent)
    : QDialog(parent), m_def(def)
{
    setWindowTitle(ui::res(ids::kSendTitle));

    auto* box = new QGroupBox(ui::res(ids::kSendBox), this);
    m_tree = new report::ReportTree(box);
    m_tree->setObjectName(QStringLiteral("fileTree"));
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setColumnCount(kColumnCount);
    m_tree->setHeaderLabels(
        {ui::res(ids::kSendColumnFile), ui::res(ids::kColumnSize), ui::res(ids::kColumnDate)});
    for (int column = 0; column < kColumnCount; ++column)
        m_tree->header()->setSectionResizeMode(column, QHeaderView::ResizeToContents);
    // The names are padded to columns; a fixed-pitch font lines the arrows up.
    m_tree->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    // The header keeps the dialog's proportional font; only the rows use the fixed-pitch one.
    m_tree->header()->setFont(font());
    // Room between a right-aligned size and what stands beside it.
    m_tree->setStyleSheet(QStringLiteral("QTreeView::item { padding-right: 8px; }"));
    // Activation goes to rename, which folds branches and asks for a CNC name on files.
    connect(m_tree, &report::ReportTree::rowActivated, this,
            [this](QTreeWidgetItem* row, int) { rename(row); });
    fill(project, rows, table);
    m_tree->sortByHeaderClicks();

    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->addWidget(m_tree);

    m_overwriteBox = new QCheckBox(ui::res(ids::kSendOverwrite), this);
    m_overwriteBox->setObjectName(QStringLiteral("overwriteCheck"));

    QHBoxLayout* buttons = makeStartRow(this, m_overwriteBox, ui::res(ids::kSendStart));

    auto* column = new QVBoxLayout(this);
    column->addWidget(box, 1);
    column->addLayout(buttons);

    // Room for a line of 16 name columns, the arrow and a long CNC name,
    // three levels deep, and for the size ("1500038 字节 (1.43 MB)") and the
    // date ("2026-12-13  15:36:59").
    m_tree->setMinimumSize(widthForChars(m_tree, 16 + 5 + 24 + 24 + 22) +
                               4 * m_tree->indentation() + m_tree->iconSize().width(),
                           fontMetrics().height() * 18);
    setMinimumWidth(widthForChars(this, 60));
}

void SendDialog::fill(const QString& project, const std::vector<SendTreeRow>& rows,
                      const cncsys::CncSysConfigTable& table)
{
    // A branch's check box stands for what is below it.
    const auto makeBranch = [](report::ReportRow* row, const QString& text, const QIcon& icon) {
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        row->setCheckState(kLineColumn, Qt::Unchecked);
        row->setText(kLineColumn, text);
        // A branch sorts by its own text, the same key a file gets from its local name.
        row->setSortKey(kLineColumn, text);
        row->setIcon(kLineColumn, icon);
        row->setData(kLineColumn, kIsFile, false);
        row->setBranch(true);
    };
    auto* top = new report::ReportRow(m_tree);
    makeBranch(top, project, icons::rowImage(1));

    const QIcon folderIcon = icons::rowImage(2);
    // Example: folder A at depth 0 trims the stack to [top], hangs under top and is pushed, giving
    // [top, A]. A file at depth 1 keeps [top, A] and goes under A. A later file at depth 0 trims
    // back to [top]. A depth deeper than the stack allows goes under the deepest open folder.
    std::vector<QTreeWidgetItem*> folders{top}; // the open folder of each depth
    for (const SendTreeRow& r : rows) {
        const std::size_t depth = static_cast<std::size_t>(std::max(0, r.depth));
        folders.resize(std::min(folders.size(), depth + 1));
        if (!r.folder) {
            const int type = table.FindFileType(r.localPath);
            // A skipped file has already trimmed the stack, so the nesting of the rows that follow
            // stays right.
            if (type == 1 || type == 3)
                continue;
        }
        auto* row = new report::ReportRow(folders.back());
        if (r.folder) {
            makeBranch(row, QString::fromStdString(r.name), folderIcon);
            folders.push_back(row);
            continue;
        }
        // The first CNC name comes from CncNameFor. Its forced flag is stored next to it and
        // handed back to CncNameDialog on rename.
        const CncName cnc = CncNameFor(r.localPath, m_def);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(kLineColumn, Qt::Unchecked);
        row->setIcon(kLineColumn, icons::rowImage(table.FindFileType(r.localPath)));
        row->setData(kLineColumn, kIsFile, true);
        row->setData(kLineColumn, kLocalName, QString::fromStdString(r.name));
        row->setData(kLineColumn, kLocalPath, QString::fromStdString(r.localPath));
        row->setData(kLineColumn, kCncName, QString::fromStdString(cnc.name));
        row->setData(kLineColumn, kForced, cnc.forced);
        row->setSortKey(kLineColumn, QString::fromStdString(r.name));
        showLine(row);
        // The file as it is on disk now; nothing for a file that is gone.
        const QFileInfo file(QString::fromStdString(r.localPath));
        if (file.isFile()) {
            // The shown text is formatted from the low 32 bits of the size, while the sort key
            // below uses the full size.
            const auto size = static_cast<std::uint32_t>(file.size() & 0xFFFFFFFF);
            row->setText(kSizeColumn,
                         QString::fromStdString(workspace::FormatFileSize(size)).trimmed());
            row->setTextAlignment(kSizeColumn, Qt::AlignRight | Qt::AlignVCenter);
            row->setSortKey(kSizeColumn, static_cast<qlonglong>(file.size()));
            // A file that is not on disk gets neither a date text nor a date sort key.
            const std::uint64_t time = workspace::fileTimeOf(r.localPath);
            row->setText(kDateColumn, QString::fromStdString(workspace::FormatFileTime(time)));
            row->setSortKey(kDateColumn, static_cast<qlonglong>(time));
        }
    }
    m_tree->expandAll();
}

void SendDialog::rename(QTreeWidgetItem* row)
{
    if (!row)
        return;
    // The project and folder rows carry kIsFile false and only fold or unfold.
    if (!row->data(0, kIsFile).toBool()) {
        row->setExpanded(!row->isExpanded());
        return;
    }
    CncName proposed{row->data(0, kCncName).toString().toStdString(),
                     row->data(0, kForced).toBool()};
    CncNameDialog dialog(row->data(0, kLocalName).toString(), std::move(proposed), m_def.tfNameLen,
                         this);
    // A cancelled name dialog leaves the CNC name and the line unchanged.
    if (ui::prompter().exec(dialog) != QDialog::Accepted)
        return;
    row->setData(0, kCncName, dialog.name());
    showLine(row);
}

bool SendDialog::overwrite() const
{
    return m_overwriteBox->isChecked();
}

void SendDialog::accept()
{
    std::vector<SendJob> jobs;
    for (QTreeWidgetItemIterator it(m_tree, QTreeWidgetItemIterator::Checked); *it; ++it) {
        QTreeWidgetItem* row = *it;
        if (!row->data(0, kIsFile).toBool())
            continue;
        const std::string path = row->data(0, kLocalPath).toString().toStdString();
        // Only the file name, without its folders, is checked against the definition.
        if (!IsSendable(fileNameOf(path), m_def)) {
            ui::showMessage(this, ui::formatText(ui::res(ids::kFileNotSendable),
                                                 {row->data(0, kLocalName).toString()}));
            m_tree->selectRow(row, false);
            return;
        }
        // Two files under one CNC name: the second would replace the first there.
        const QString cncName = row->data(0, kCncName).toString();
        for (const SendJob& earlier : jobs) {
            // compare returns 0 on a match, so names that differ are skipped. For example
            // "O0012.CNC" and "o0012.cnc" count as the same name.
            if (QString::fromStdString(earlier.cncName).compare(cncName, Qt::CaseInsensitive))
                continue;
            ui::showMessage(this,
                            ui::formatText(ui::res(ids::kSameCncName),
                                           {cncName, QString::fromStdString(earlier.localPath),
                                            QString::fromStdString(path)}));
            m_tree->selectRow(row, false);
            return;
        }
        jobs.push_back({path, cncName.toStdString()});
    }
    // Reached when nothing is checked or only folders are checked.
    if (jobs.empty()) {
        ui::showMessage(this, ui::res(ids::kChooseFiles));
        return;
    }
    // m_jobs changes only here, so a refused choice keeps the jobs from before.
    m_jobs = std::move(jobs);
    QDialog::accept();
}

} // namespace lanvoy
