/*
 * Lists a CNC's part programs in a two-column checkable tree under one tristate root, deletes the
 * checked ones and hands a single chosen one to a compare callback. The constructor builds the
 * widgets and runs relist once, keeping whether that first listing worked. relist rebuilds
 * m_programs and the tree together, and each program row stores its index into m_programs, so the
 * two must always be rebuilt in step. Delete and compare both read names back through those
 * indices, and a delete ends with a fresh relist.
 */
#include "programs_dialog.h"

#include "dialog_buttons.h"
#include "icons.h"
#include "string_ids.h"
#include "transfer_ids.h"

#include "message_box.h"
#include "report_tree.h"
#include "string_table.h"
#include "text_format.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace lanvoy {
namespace {

constexpr int kNameWidth = 200;
constexpr int kSizeWidth = 150;
constexpr int kPartProgram = 5;
// Index into the listing; the root carries none.
constexpr int kProgram = Qt::UserRole;

} // namespace

ProgramsDialog::ProgramsDialog(ListPrograms list, DeletePrograms remove, QWidget* parent)
    : QDialog(parent), m_list(std::move(list)), m_remove(std::move(remove))
{
    setWindowTitle(ui::res(ids::kProgramsTitle));

    auto* box = new QGroupBox(ui::res(ids::kProgramsBox), this);
    m_tree = new report::ReportTree(box);
    m_tree->setObjectName(QStringLiteral("programTree"));
    m_tree->setSelectionMode(QAbstractItemView::SingleSelection);
    m_tree->setColumnCount(2);
    m_tree->setHeaderLabels({ui::res(ids::kColumnProgram), ui::res(ids::kColumnSize)});
    m_tree->header()->resizeSection(0, kNameWidth);
    m_tree->header()->resizeSection(1, kSizeWidth);
    // Both columns, the frame on each side and 24 pixels of slack; for example 200 + 150 + 2 ×
    // frame + 24. The height leaves room for 16 text lines.
    m_tree->setMinimumSize(kNameWidth + kSizeWidth + 2 * m_tree->frameWidth() + 24,
                           fontMetrics().height() * 16);

    auto* boxColumn = new QVBoxLayout(box);
    boxColumn->addWidget(m_tree);

    auto* deleteButton = new QPushButton(ui::res(ids::kProgramsDelete), this);
    deleteButton->setObjectName(QStringLiteral("deleteButton"));
    m_compareButton = new QPushButton(ui::res(ids::kProgramsCompare), this);
    m_compareButton->setObjectName(QStringLiteral("compareButton"));
    // Stays hidden until setCompare hands in a callback.
    m_compareButton->hide();
    connect(m_compareButton, &QPushButton::clicked, this, &ProgramsDialog::compareSelected);
    auto* exit = new QPushButton(ui::res(ids::kProgramsExit), this);
    exit->setObjectName(QStringLiteral("exitButton"));
    exit->setDefault(true);
    connect(deleteButton, &QPushButton::clicked, this, &ProgramsDialog::deleteChecked);
    connect(exit, &QPushButton::clicked, this, &ProgramsDialog::reject);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(m_compareButton);
    buttons->addWidget(deleteButton);
    buttons->addWidget(exit);

    auto* column = new QVBoxLayout(this);
    column->addWidget(box, 1);
    column->addLayout(buttons);

    m_tree->sortByHeaderClicks();
    // Only this first listing sets m_listed; the relist after a delete leaves it as it was.
    m_listed = relist();
}

bool ProgramsDialog::relist()
{
    m_tree->clear();
    m_programs.clear();
    // A missing callback or a negative count counts as failure. The vector is cleared again
    // because the callback may have filled part of it before failing, so the tree and m_programs
    // stay empty together.
    if (!m_list || m_list(m_programs) < 0) {
        m_programs.clear();
        return false;
    }
    auto* root = new QTreeWidgetItem(m_tree, {ui::res(ids::kProgramsRoot)});
    root->setIcon(0, icons::rowImage(0));
    // With auto-tristate, checking the root checks every program, and a partly checked set shows
    // the root as partial.
    root->setFlags(root->flags() | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate);
    root->setCheckState(0, Qt::Unchecked);
    const QIcon programIcon = icons::rowImage(kPartProgram);
    const QString sizeFormat = ui::res(ids::kProgramsSize);
    for (std::size_t i = 0; i < m_programs.size(); ++i) {
        const CncFileEntry& p = m_programs[i];
        auto* row = new report::ReportRow(
            root, QStringList{QString::fromStdString(p.name),
                              ui::formatText(sizeFormat, {static_cast<qulonglong>(p.size)})});
        // A numeric sort key, so 900 bytes sorts before 1200 rather than by the formatted text.
        row->setSortKey(1, static_cast<qulonglong>(p.size));
        row->setIcon(0, programIcon);
        row->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        row->setFlags(row->flags() | Qt::ItemIsUserCheckable);
        row->setCheckState(0, Qt::Unchecked);
        // Ties the row to m_programs[i]. The root has no such data, which is how the readers below
        // skip it.
        row->setData(0, kProgram, static_cast<int>(i));
    }
    root->setExpanded(true);
    return true;
}

void ProgramsDialog::setCompare(CompareProgram compare)
{
    m_compare = std::move(compare);
    // An empty function hides the button again.
    m_compareButton->setVisible(bool(m_compare));
}

void ProgramsDialog::compareSelected()
{
    // The selected program, else the only one checked.
    std::vector<std::string> names;
    const QTreeWidgetItem* current = m_tree->currentItem();
    // A selected program row wins over the check boxes. If the root is selected, or nothing is,
    // the checked programs are used instead.
    if (current && current->isSelected() && current->data(0, kProgram).isValid()) {
        names.push_back(m_programs[static_cast<std::size_t>(current->data(0, kProgram).toInt())].name);
    } else {
        for (QTreeWidgetItemIterator it(m_tree, QTreeWidgetItemIterator::Checked); *it; ++it) {
            const QVariant program = (*it)->data(0, kProgram);
            if (program.isValid())
                names.push_back(m_programs[static_cast<std::size_t>(program.toInt())].name);
        }
    }
    // For example, none or two programs checked with no program selected: the message shows and
    // nothing is compared.
    if (names.size() != 1) {
        ui::showMessage(this, ui::res(ids::kChooseOneProgram));
        return;
    }
    if (m_compare)
        m_compare(names.front());
}

void ProgramsDialog::deleteChecked()
{
    std::vector<std::string> names;
    // The Checked iterator yields only fully checked items. That includes the root when all
    // programs are checked, and the root is dropped by its invalid data.
    for (QTreeWidgetItemIterator it(m_tree, QTreeWidgetItemIterator::Checked); *it; ++it) {
        const QVariant program = (*it)->data(0, kProgram);
        if (program.isValid())
            names.push_back(m_programs[static_cast<std::size_t>(program.toInt())].name);
    }
    if (names.empty()) {
        ui::showMessage(this, ui::res(ids::kChooseFiles));
        return;
    }
    // Deleted programs are gone from the machine: asked first, No the default.
    const QString question =
        names.size() == 1
            ? ui::formatText(ui::res(ids::kDeleteAskOne), {QString::fromStdString(names.front())})
            : ui::formatText(ui::res(ids::kDeleteAskMany), {static_cast<qulonglong>(names.size())});
    // The final false makes No the default answer.
    if (!ui::askYesNo(this, question, ui::res(ids::kDeleteCaption), false))
        return;
    if (m_remove)
        m_remove(names);
    // Whatever was deleted, the CNC is asked again; a failed listing leaves
    // the tree empty.
    relist();
}

} // namespace lanvoy
