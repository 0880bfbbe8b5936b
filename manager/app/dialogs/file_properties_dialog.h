#pragma once

// "文件属性": a file's path, size and modification time in read-only fields.
// It has no buttons; Escape or the window's close box closes it. The path
// field shows the beginning of a long path.

#include <QDialog>

class QLineEdit;

namespace lanvoy {

class FilePropertiesDialog : public QDialog
{
    Q_OBJECT
public:
    // `sizeText` may carry the leading blanks of the size format; they are
    // not shown.
    FilePropertiesDialog(const QString& path, const QString& sizeText, const QString& dateText,
                         QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_pathEdit = nullptr;
};

} // namespace lanvoy
