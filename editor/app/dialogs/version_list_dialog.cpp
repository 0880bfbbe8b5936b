/*
 * Shows the saved versions of one file in a four-column list and returns the one the user picks.
 * The constructor keeps the versions in m_versions, fills the tree through ui::fillVersionList
 * with origins translated by originText, and sets a minimum width from the columns. ask runs the
 * dialog through the prompter and, on accept, calls chosen. chosen reads the number stored in
 * column 0 under Qt::UserRole of the current row and looks it up in m_versions.
 */
#include "dialogs/version_list_dialog.h"

#include "string_ids.h"

#include "dialog_layout.h"
#include "version_list.h"
#include "prompter.h"
#include "string_table.h"
#include "text_format.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QLabel>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace sorlet {

QString originText(const std::string& origin)
{
    // A linear scan over four fixed pairs. The match is exact and case-sensitive, so "Saved" falls
    // through to the raw text.
    static const std::pair<const char*, int> kOrigins[] = {{"received", ids::kOriginReceived},
                                                           {"saved", ids::kOriginSaved},
                                                           {"cnc", ids::kOriginCnc},
                                                           {"restored", ids::kOriginRestored}};
    for (const auto& [name, id] : kOrigins) {
        if (origin == name)
            return ui::res(id);
    }
    return QString::fromStdString(origin);
}

VersionListDialog::VersionListDialog(const QString& fileName, std::vector<cncsys::Version> versions,
                                     QWidget* parent)
    : QDialog(parent), m_versions(std::move(versions))
{
    setWindowTitle(ui::res(ids::kVersionsTitle));

    auto* prompt = new QLabel(ui::formatText(ui::res(ids::kVersionsPrompt), {fileName}), this);
    prompt->setWordWrap(true);

    m_list = new QTreeWidget(this);
    m_list->setObjectName(QStringLiteral("versionList"));
    m_list->setRootIsDecorated(false);
    m_list->setUniformRowHeights(true);
    m_list->setHeaderLabels({ui::res(ids::kVersionColumn), ui::res(ids::kTimeColumn),
                             ui::res(ids::kOriginColumn), ui::res(ids::kSizeColumn)});
    ui::fillVersionList(m_list, m_versions,
                        [](const cncsys::Version& v) { return originText(v.origin); });
    m_list->header()->setStretchLastSection(true);
    // A double-click accepts just as Compare does, so ask goes on to read chosen from the current
    // row.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_list, 1);
    layout->addWidget(ui::makeButtons(this, ui::res(ids::kCompareButton), ui::res(ids::kCancel)));
    // Wide enough for every column without scrolling sideways.
    int columns = 0;
    // The sum of the column widths plus the list frame, the vertical scroll bar and the layout
    // margins. For example, columns of 400 px, a 1 px frame, a 17 px scroll bar and 11 px margins
    // give 400 + 19 + 22 = 441 px, used when that beats 64 characters.
    for (int column = 0; column < m_list->columnCount(); ++column)
        columns += m_list->columnWidth(column);
    const QMargins margins = layout->contentsMargins();
    const int frame =
        2 * m_list->frameWidth() + m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    setMinimumWidth(
        std::max(ui::widthForChars(this, 64), columns + frame + margins.left() + margins.right()));
    // The focus goes to the list so the arrow keys change the choice at once.
    m_list->setFocus(Qt::OtherFocusReason);
}

std::optional<cncsys::Version> VersionListDialog::chosen() const
{
    const QTreeWidgetItem* item = m_list->currentItem();
    if (!item)
        return std::nullopt;
    // A number found in no version gives nothing, the same as having no current row.
    const int number = item->data(0, Qt::UserRole).toInt();
    for (const cncsys::Version& v : m_versions) {
        if (v.number == number)
            return v;
    }
    return std::nullopt;
}

std::optional<cncsys::Version> VersionListDialog::ask(QWidget* parent, const QString& fileName,
                                                      std::vector<cncsys::Version> versions)
{
    VersionListDialog dialog(fileName, std::move(versions), parent);
    // Any result other than Accepted, Cancel or closing the window alike, gives nothing. The
    // dialog is still alive here, so chosen can read its list.
    if (ui::prompter().exec(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosen();
}

} // namespace sorlet
