/*
 * Builds the file-list dialog: a wrapped text, a list of the given paths and the shared button
 * row. The list is an ExtentList, whose scroll range comes from a fixed pixel extent instead of
 * the items' widths. The constructor measures the first path with the list's font, adds a margin
 * on each side, keeps the result in m_extent (read back by horizontalExtent()) and hands it to the
 * list.
 */
#include "dialogs/file_list_dialog.h"

#include "dialogs/dialog_parts.h"
#include "string_ids.h"

#include "string_table.h"

#include <QDialogButtonBox>
#include <QFontMetrics>
#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QStyle>
#include <QVBoxLayout>

#include <algorithm>

namespace lanvoy {
namespace {

// A list whose horizontal scroll range is a fixed extent, whatever the width
// of its items.
class ExtentList : public QListWidget
{
public:
    using QListWidget::QListWidget;

    void setHorizontalExtent(int extent)
    {
        m_extent = extent;
        // Recomputes at once, so the new range applies without waiting for the next layout pass.
        updateGeometries();
    }

protected:
    // Runs after the base class has set the range from the items, then overwrites it. Example:
    // extent 900 and viewport 600 give the range 0..300 with a page of 600. A viewport wider than
    // the extent gives 0, so there is nothing to scroll.
    void updateGeometries() override
    {
        QListWidget::updateGeometries();
        const int page = viewport()->width();
        horizontalScrollBar()->setRange(0, std::max(0, m_extent - page));
        horizontalScrollBar()->setPageStep(page);
    }

private:
    // In pixels; 0 until set, which gives an empty range.
    int m_extent = 0;
};

} // namespace

FileListDialog::FileListDialog(Kind kind, const QStringList& paths, QWidget* parent)
    : QDialog(parent)
{
    const bool deleted = kind == Kind::Deleted;
    setWindowTitle(ui::res(deleted ? ids::kDeletedTitle : ids::kPresentTitle));

    auto* text = new QLabel(ui::res(deleted ? ids::kDeletedText : ids::kPresentText), this);
    text->setObjectName(QStringLiteral("textLabel"));
    text->setWordWrap(true);

    auto* list = new ExtentList(this);
    m_list = list;
    list->setObjectName(QStringLiteral("fileList"));
    // Keeps the paths in the order the caller gave them.
    list->setSortingEnabled(false);
    list->setTextElideMode(Qt::ElideNone);
    // Makes the scroll bar values pixels, the unit m_extent is measured in.
    list->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    list->addItems(paths);
    // An empty list leaves m_extent at 0, and so an empty scroll range.
    if (!paths.isEmpty()) {
        // The style's focus-frame margin plus one, taken on each side: if the style reports 2, the
        // extent is the text width plus 6.
        const int margin =
            list->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, list) + 1;
        m_extent = QFontMetrics(list->font()).horizontalAdvance(paths.constFirst()) + 2 * margin;
    }
    list->setHorizontalExtent(m_extent);

    auto* column = new QVBoxLayout(this);
    column->addWidget(text);
    // Stretch factor 1 gives the list all the extra height.
    column->addWidget(list, 1);
    column->addWidget(makeButtons(this, false));

    setMinimumWidth(widthForChars(this, 80));
}

} // namespace lanvoy
