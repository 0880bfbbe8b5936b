#include "receive_dialog.h"

#include "dialogs/dialog_parts.h"
#include "icons.h"
#include "string_ids.h"
#include "transfer_ids.h"

#include "message_box.h"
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

std::string_view fileNameOf(std::string_view path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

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
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    m_tree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    connect(m_tree, &report::ReportTree::rowActivated, this, [](QTreeWidgetItem* row, int) {
        if (row && row->childCount() > 0)
            row->setExpanded(!row->isExpanded());
    });
    fill(table, def, listing);

    m_overwriteBox = new QCheckBox(ui::res(ids::kReceiveOverwrite), this);
    m_overwriteBox->setObjectName(QStringLiteral("overwriteCheck"));

    QHBoxLayout* buttons = makeStartRow(this, m_overwriteBox, ui::res(ids::kReceiveStart));

    auto* column = new QVBoxLayout(this);
    column->addWidget(m_tree, 1);
    column->addLayout(buttons);

    m_tree->setMinimumSize(widthForChars(m_tree, 30) + 3 * m_tree->indentation(),
                           fontMetrics().height() * 18);
    setMinimumWidth(widthForChars(this, 60));
}

void ReceiveDialog::fill(const cncsys::CncSysConfigTable& table, const cncsys::CncSysConfig& def,
                         const std::vector<CncFileEntry>& listing)
{
    auto* root = new QTreeWidgetItem(m_tree, {QString::fromStdString(def.name)});
    root->setIcon(0, icons::rowImage(0));
    root->setFlags(root->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    root->setCheckState(0, Qt::Unchecked);

    auto offer = [&](QTreeWidgetItem* parent, const QString& text, ReceiveChoice choice) {
        auto* row = new QTreeWidgetItem(parent, {text});
        row->setIcon(0, icons::rowImage(table.FindFileType(choice.file.name)));
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Unchecked);
        row->setData(0, kOffered, static_cast<int>(m_offered.size()));
        m_offered.push_back(std::move(choice));
    };

    const QIcon folderIcon = icons::rowImage(2);
    for (std::size_t s = 0; s < def.species.size(); ++s) {
        const cncsys::FileSpecies& species = def.species[s];
        const int index = static_cast<int>(s);
        auto* branch = new QTreeWidgetItem(root, {QString::fromStdString(species.name)});
        branch->setIcon(0, folderIcon);
        branch->setFlags(branch->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
        branch->setCheckState(0, Qt::Unchecked);

        // The exact names first, with what the listing knows of them.
        for (const std::string& pattern : species.patterns) {
            if (!isExactName(pattern))
                continue;
            const auto listed =
                std::find_if(listing.begin(), listing.end(), [&](const CncFileEntry& e) {
                    return cncsys::patternMatches(pattern, fileNameOf(e.name));
                });
            CncFileEntry entry{pattern, cncsys::CncSysConfigTable::FindPathArea(pattern, def), 0};
            if (listed != listing.end())
                entry = *listed;
            offer(branch, QString::fromStdString(pattern), {std::move(entry), index});
        }
        // Then the listed files of the species. Part programs are shown even
        // when an exact name already stands for them.
        for (const CncFileEntry& e : listing) {
            if (cncsys::CncSysConfigTable::FindSpecies(e.name, def) != index)
                continue;
            const bool shownAsExact = std::any_of(
                species.patterns.begin(), species.patterns.end(), [&](const std::string& p) {
                    return isExactName(p) && cncsys::patternMatches(p, fileNameOf(e.name));
                });
            if (shownAsExact && table.FindFileType(e.name) != kPartProgram)
                continue;
            offer(branch, QString::fromStdString(e.name), {e, index});
        }
    }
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
    if (!directory.endsWith(u'/'))
        directory += u'/';
    m_directory = directory;
    m_choices = std::move(chosen);
    QDialog::accept();
}

} // namespace lanvoy
