/*
 * Fills a list widget with the program's warnings. Each row stores the warning's 0-based line
 * under Qt::UserRole, and activating a row emits that line. showProgram rebuilds the list on every
 * call, shows at most kMostItems rows, and adds a dimmed summary row, marked -1, that counts every
 * warning not listed.
 */
#include "warning_list.h"

#include "string_ids.h"

#include "string_table.h"
#include "text_format.h"

#include <algorithm>

namespace sorlet::toolpath {

WarningList::WarningList(bool chinese, QWidget* parent) : QListWidget(parent), m_chinese(chinese)
{
    setObjectName(QStringLiteral("toolpathWarnings"));
    setUniformItemSizes(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    connect(this, &QListWidget::itemActivated, this, [this](QListWidgetItem* item) {
        const int line = item->data(Qt::UserRole).toInt();
        // The summary row carries -1 and is never taken to a line.
        if (line >= 0)
            emit lineActivated(line);
    });
}

void WarningList::showProgram(const gcode::Program* program)
{
    clear();
    if (!program)
        return;
    const std::vector<gcode::Warning>& warnings = program->warnings();
    const std::size_t shown = std::min<std::size_t>(warnings.size(), kMostItems);
    // Repainting is turned off while up to 10000 rows are added.
    setUpdatesEnabled(false);
    for (std::size_t i = 0; i < shown; ++i) {
        const gcode::Warning& w = warnings[i];
        auto* item = new QListWidgetItem(
            ui::formatText(ui::res(ids::kWarningItem),
                           {qlonglong(w.line) + 1,
                            QString::fromStdString(gcode::describe(w, m_chinese))}),
            this);
        item->setData(Qt::UserRole, int(w.line));
    }
    // Example: 12000 warnings with 5 more left out by the model give 10000 rows and a summary of
    // 2005.
    const std::size_t leftOut = warnings.size() - shown + program->figures().warningsLeftOut;
    if (leftOut > 0) {
        auto* item = new QListWidgetItem(
            ui::formatText(ui::res(ids::kWarningsLeftOut), {qlonglong(leftOut)}), this);
        item->setData(Qt::UserRole, -1);
        item->setForeground(palette().brush(QPalette::PlaceholderText));
    }
    setUpdatesEnabled(true);
}

} // namespace sorlet::toolpath
