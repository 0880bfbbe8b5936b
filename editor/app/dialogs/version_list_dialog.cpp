#include "dialogs/version_list_dialog.h"

#include "string_ids.h"

#include "dialog_layout.h"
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
    for (auto it = m_versions.rbegin(); it != m_versions.rend(); ++it) {
        auto* item = new QTreeWidgetItem(m_list);
        item->setText(0, QString::number(it->number));
        item->setText(1, QString::fromStdString(it->time));
        item->setText(2, originText(it->origin));
        item->setText(3, QLocale().toString(static_cast<qulonglong>(it->size)));
        item->setData(0, Qt::UserRole, it->number);
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
    // Each column as wide as its widest text, with room to spare.
    const int spare = 2 * m_list->fontMetrics().averageCharWidth();
    for (int column = 0; column < m_list->columnCount(); ++column) {
        m_list->resizeColumnToContents(column);
        m_list->setColumnWidth(column, m_list->columnWidth(column) + spare);
    }
    m_list->header()->setStretchLastSection(true);
    if (m_list->topLevelItemCount() > 0)
        m_list->setCurrentItem(m_list->topLevelItem(0));
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(prompt);
    layout->addWidget(m_list, 1);
    layout->addWidget(ui::makeButtons(this, ui::res(ids::kCompareButton), ui::res(ids::kCancel)));
    // Wide enough for every column without scrolling sideways.
    int columns = 0;
    for (int column = 0; column < m_list->columnCount(); ++column)
        columns += m_list->columnWidth(column);
    const QMargins margins = layout->contentsMargins();
    const int frame =
        2 * m_list->frameWidth() + m_list->style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    setMinimumWidth(
        std::max(ui::widthForChars(this, 64), columns + frame + margins.left() + margins.right()));
    m_list->setFocus(Qt::OtherFocusReason);
}

std::optional<cncsys::Version> VersionListDialog::chosen() const
{
    const QTreeWidgetItem* item = m_list->currentItem();
    if (!item)
        return std::nullopt;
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
    if (ui::prompter().exec(dialog) != QDialog::Accepted)
        return std::nullopt;
    return dialog.chosen();
}

} // namespace sorlet
