/*
 * Builds the receive tree from a CNC listing and a system definition, then collects the checked
 * offers and a destination folder. fill creates a root for the definition, one branch per species
 * and one row per offer. Each file row stores its index into m_offered, which fill appends to in
 * the same order, and accept reads the checked rows back through those indices. The tree is filled
 * before header sorting is turned on. m_choices and m_directory are set only when accept gets both
 * a non-empty choice and a folder.
 */
#include "receive_dialog.h"

#include "dialog_buttons.h"
#include "icons.h"
#include "string_ids.h"
#include "transfer_ids.h"

#include "message_box.h"
#include "project_file.h"
#include "prompter.h"
#include "report_tree.h"
#include "string_table.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

#include <algorithm>

namespace lanvoy {
namespace {

// Index into the offered files; folders carry none.
constexpr int kOffered = Qt::UserRole;
constexpr int kPartProgram = 5;

enum Column { kNameColumn, kSizeColumn, kColumnCount };

// The part after the last '/' or '\\': "A\\B/O1" gives "O1", and a path with neither separator
// comes back whole.
std::string_view fileNameOf(std::string_view path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Any non-empty pattern whose first character is not '*' counts as exact: "O9000" does, "*.CNC"
// and "" do not.
bool isExactName(const std::string& pattern)
{
    return !pattern.empty() && pattern.front() != '*';
}

} // namespace

ReceiveDialog::ReceiveDialog(const cncsys::CncSysConfigTable& table,
                             const cncsys::CncSysConfig& def, std::vector<CncFileEntry> listing,
                             QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(ui::res(ids::kReceiveTitle));

    m_tree = new report::ReportTree(this);
    m_tree->setObjectName(QStringLiteral("fileTree"));
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setColumnCount(kColumnCount);
    m_tree->setHeaderLabels({ui::res(ids::kReceiveColumnFile), ui::res(ids::kColumnSize)});
    m_tree->header()->setSectionResizeMode(kNameColumn, QHeaderView::ResizeToContents);
    m_tree->header()->setSectionResizeMode(kSizeColumn, QHeaderView::ResizeToContents);
    // Room between a right-aligned size and what stands beside it.
    m_tree->setStyleSheet(QStringLiteral("QTreeView::item { padding-right: 8px; }"));
    // Activating the root or a species branch folds or unfolds it; activating a file row does
    // nothing.
    connect(m_tree, &report::ReportTree::rowActivated, this, [](QTreeWidgetItem* row, int) {
        if (row && row->childCount() > 0)
            row->setExpanded(!row->isExpanded());
    });
    fill(table, def, listing);
    m_tree->sortByHeaderClicks();

    m_overwriteBox = new QCheckBox(ui::res(ids::kReceiveOverwrite), this);
    m_overwriteBox->setObjectName(QStringLiteral("overwriteCheck"));

    QHBoxLayout* buttons = makeStartRow(this, m_overwriteBox, ui::res(ids::kReceiveStart));

    auto* column = new QVBoxLayout(this);
    column->addWidget(m_tree, 1);
    column->addLayout(buttons);

    // Room for the names and for a size such as "1250000 字节 (1.19 MB)".
    m_tree->setMinimumSize(widthForChars(m_tree, 30 + 26) + 3 * m_tree->indentation() +
                               m_tree->iconSize().width(),
                           fontMetrics().height() * 18);
    setMinimumWidth(widthForChars(this, 60));
}

void ReceiveDialog::fill(const cncsys::CncSysConfigTable& table, const cncsys::CncSysConfig& def,
                         const std::vector<CncFileEntry>& listing)
{
    // Auto-tristate branches check or uncheck everything below them and show partial when only
    // some files are checked.
    const auto makeBranch = [](report::ReportRow* row, const QIcon& icon) {
        row->setIcon(kNameColumn, icon);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        row->setCheckState(kNameColumn, Qt::Unchecked);
        row->setBranch(true);
    };
    auto* root = new report::ReportRow(m_tree, {QString::fromStdString(def.name)});
    makeBranch(root, icons::rowImage(0));

    // `onCnc`: the listing holds the file, and its size is known.
    auto offer = [&](QTreeWidgetItem* parent, const QString& text, ReceiveChoice choice,
                     bool onCnc) {
        auto* row = new report::ReportRow(parent, {text});
        row->setIcon(kNameColumn, icons::rowImage(table.FindFileType(choice.file.name)));
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(kNameColumn, Qt::Unchecked);
        // The index is taken before push_back, so it equals the position the choice gets in
        // m_offered.
        row->setData(kNameColumn, kOffered, static_cast<int>(m_offered.size()));
        // An exact name the listing lacks gets no size text and no size sort key.
        if (onCnc) {
            row->setText(
                kSizeColumn,
                QString::fromStdString(workspace::FormatFileSize(choice.file.size)).trimmed());
            row->setTextAlignment(kSizeColumn, Qt::AlignRight | Qt::AlignVCenter);
            row->setSortKey(kSizeColumn, static_cast<qlonglong>(choice.file.size));
        }
        m_offered.push_back(std::move(choice));
    };

    const QIcon folderIcon = icons::rowImage(2);
    for (std::size_t s = 0; s < def.species.size(); ++s) {
        const cncsys::FileSpecies& species = def.species[s];
        const int index = static_cast<int>(s);
        auto* branch = new report::ReportRow(root, {QString::fromStdString(species.name)});
        makeBranch(branch, folderIcon);

        // The exact names first, with what the listing knows of them.
        for (const std::string& pattern : species.patterns) {
            if (!isExactName(pattern))
                continue;
            const auto listed =
                std::find_if(listing.begin(), listing.end(), [&](const CncFileEntry& e) {
                    // The first listing entry whose file name, without its folders, matches the
                    // pattern.
                    return cncsys::patternMatches(pattern, fileNameOf(e.name));
                });
            // The default when the name is not listed: the pattern as the name, the area
            // FindPathArea gives it, size 0. A listed entry replaces it whole.
            CncFileEntry entry{pattern, cncsys::CncSysConfigTable::FindPathArea(pattern, def), 0};
            if (listed != listing.end())
                entry = *listed;
            offer(branch, QString::fromStdString(pattern), {std::move(entry), index},
                  listed != listing.end());
        }
        // Then the listed files of the species. Part programs are shown even
        // when an exact name already stands for them.
        for (const CncFileEntry& e : listing) {
            // FindSpecies gives one index per file, so a listed file goes under at most one
            // species branch.
            if (cncsys::CncSysConfigTable::FindSpecies(e.name, def) != index)
                continue;
            const bool shownAsExact = std::any_of(
                species.patterns.begin(), species.patterns.end(), [&](const std::string& p) {
                    return isExactName(p) && cncsys::patternMatches(p, fileNameOf(e.name));
                });
            // A listed file that an exact pattern already offers is skipped, unless its file type
            // is kPartProgram; such a program then has two rows.
            if (shownAsExact && table.FindFileType(e.name) != kPartProgram)
                continue;
            offer(branch, QString::fromStdString(e.name), {e, index}, true);
        }
    }
    // Every branch starts open.
    m_tree->expandAll();
}

bool ReceiveDialog::overwrite() const
{
    return m_overwriteBox->isChecked();
}

void ReceiveDialog::accept()
{
    std::vector<ReceiveChoice> chosen;
    for (QTreeWidgetItemIterator it(m_tree, QTreeWidgetItemIterator::Checked); *it; ++it) {
        // Column 0 is kNameColumn. Branch rows carry no kOffered data, so checked branches are
        // skipped.
        const QVariant offered = (*it)->data(0, kOffered);
        if (offered.isValid())
            chosen.push_back(m_offered[static_cast<std::size_t>(offered.toInt())]);
    }
    if (chosen.empty()) {
        ui::showMessage(this, ui::res(ids::kChooseFiles));
        return;
    }
    QString directory =
        ui::prompter().chooseDirectory(this, ui::res(ids::kReceiveWhere), m_startDirectory);
    if (directory.isEmpty())
        return;
    // "D:/out" becomes "D:/out/", so a file name can be appended straight to it.
    if (!directory.endsWith(u'/'))
        directory += u'/';
    m_directory = directory;
    m_choices = std::move(chosen);
    QDialog::accept();
}

} // namespace lanvoy
