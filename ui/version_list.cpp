/*
 * Refills a tree widget with one row per version in four columns: number, time, origin text from
 * the caller and locale-formatted size. It then widens each column to fit its contents and selects
 * the top row.
 */
#include "version_list.h"

#include <QLocale>

namespace ui {

void fillVersionList(QTreeWidget* list, const std::vector<cncsys::Version>& versions,
                     const std::function<QString(const cncsys::Version&)>& originText)
{
    list->clear();
    // The vector is walked backwards, so its last entry becomes the top row.
    for (auto it = versions.rbegin(); it != versions.rend(); ++it) {
        auto* item = new QTreeWidgetItem(list);
        item->setText(0, QString::number(it->number));
        item->setText(1, QString::fromStdString(it->time));
        item->setText(2, originText(*it));
        // QLocale adds the locale's digit grouping to the byte count.
        item->setText(3, QLocale().toString(static_cast<qulonglong>(it->size)));
        item->setData(0, Qt::UserRole, it->number);
        item->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
        item->setTextAlignment(3, Qt::AlignRight | Qt::AlignVCenter);
    }
    // Each column as wide as its widest text, with room to spare.
    const int spare = 2 * list->fontMetrics().averageCharWidth();
    for (int column = 0; column < list->columnCount(); ++column) {
        list->resizeColumnToContents(column);
        // The spare room is two average character widths of the list's font.
        list->setColumnWidth(column, list->columnWidth(column) + spare);
    }
    // An empty vector leaves the list with no current item.
    if (list->topLevelItemCount() > 0)
        list->setCurrentItem(list->topLevelItem(0));
}

} // namespace ui
