/*
 * Shows a file's path, size and time in three read-only line edits, with the size's leading blanks
 * removed. The path edit is kept so that showEvent can move its cursor back to 0 whenever the
 * program shows the dialog.
 */
#include "dialogs/file_properties_dialog.h"

#include "dialogs/dialog_parts.h"
#include "string_ids.h"

#include "string_table.h"

#include <QFormLayout>
#include <QLineEdit>
#include <QShowEvent>

namespace lanvoy {
namespace {

// The object name lets the tests find each field.
QLineEdit* readOnlyEdit(QWidget* parent, const QString& name, const QString& text)
{
    auto* edit = new QLineEdit(text, parent);
    edit->setObjectName(name);
    edit->setReadOnly(true);
    return edit;
}

// Only leading whitespace is removed; trailing blanks stay. "    1234 字节" becomes "1234 字节", and
// empty or all-blank text gives an empty string.
QString withoutLeadingBlanks(const QString& text)
{
    qsizetype start = 0;
    while (start < text.size() && text.at(start).isSpace())
        ++start;
    return text.mid(start);
}

} // namespace

FilePropertiesDialog::FilePropertiesDialog(const QString& path, const QString& sizeText,
                                           const QString& dateText, QWidget* parent)
    : QDialog(parent)
{
    setWindowTitle(ui::res(ids::kFilePropsTitle));

    m_pathEdit = readOnlyEdit(this, QStringLiteral("pathEdit"), path);
    m_pathEdit->setToolTip(path); // the whole path, when the field shows its start only
    auto* form = new QFormLayout(this);
    // Lets the fields widen with the dialog instead of keeping their size hint.
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    form->addRow(ui::res(ids::kFilePropsName), m_pathEdit);
    form->addRow(ui::res(ids::kFilePropsSize),
                 readOnlyEdit(this, QStringLiteral("sizeEdit"), withoutLeadingBlanks(sizeText)));
    form->addRow(ui::res(ids::kFilePropsTime),
                 readOnlyEdit(this, QStringLiteral("dateEdit"), dateText));

    setMinimumWidth(widthForChars(this, 72));
}

void FilePropertiesDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only for shows the program asks for, not ones from the window system; cursor position 0
    // makes the edit show the start of a long path.
    if (!event->spontaneous())
        m_pathEdit->setCursorPosition(0);
}

} // namespace lanvoy
