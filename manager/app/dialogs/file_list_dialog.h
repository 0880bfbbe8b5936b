#pragma once

// "文件被删除" and "文件已经存在": a text and a list of file paths in the
// order given, with OK. The first lists the files of a project that can no
// longer be found (the caller removes them from the project); the second
// the files that a project already holds and are not added again. The list
// scrolls sideways only as far as the first path is wide, as the list of
// the classic dialog did; a longer path further down is cut off.

#include <QDialog>
#include <QStringList>

class QListWidget;

namespace lanvoy {

class FileListDialog : public QDialog
{
    Q_OBJECT
public:
    enum class Kind { Deleted, AlreadyPresent };

    FileListDialog(Kind kind, const QStringList& paths, QWidget* parent = nullptr);

    // The width in pixels the list scrolls over: the first path's text and
    // the item's margins.
    int horizontalExtent() const { return m_extent; }

private:
    QListWidget* m_list = nullptr;
    int m_extent = 0;
};

} // namespace lanvoy
