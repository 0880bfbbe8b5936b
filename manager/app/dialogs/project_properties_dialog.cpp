/*
 * Builds a grid holding the read-only project path, the label edit, the CNC type list and the
 * buttons. The constructor seeds m_label and m_cncType with the values passed in. accept() runs
 * the empty check and then the in-use check, passing the original label as the unchanged one. Only
 * when both pass does it copy the edit and the list's choice into the values label() and cncType()
 * return.
 */
#include "dialogs/project_properties_dialog.h"

#include "dialogs/dialog_parts.h"
#include "string_ids.h"

#include "message_box.h"
#include "string_table.h"
#include "text_format.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QShowEvent>

namespace lanvoy {

ProjectPropertiesDialog::ProjectPropertiesDialog(const QString& label, const QString& projectPath,
                                                 int cncType,
                                                 const cncsys::CncSysConfigTable& table,
                                                 LabelInUse labelInUse, QWidget* parent)
    : QDialog(parent), m_labelInUse(std::move(labelInUse)), m_originalLabel(label), m_label(label),
      m_cncType(cncType)
{
    setWindowTitle(ui::res(ids::kPropsTitle));

    m_pathEdit = new QLineEdit(projectPath, this);
    m_pathEdit->setObjectName(QStringLiteral("pathEdit"));
    m_pathEdit->setReadOnly(true);
    // Shows the start of a long path.
    m_pathEdit->setCursorPosition(0);
    m_labelEdit = makeLabelEdit(this);
    m_labelEdit->setText(label);
    m_typeList = makeTypeList(this, table);
    // findData gives -1 when no definition has this type, and -1 leaves the list with no entry
    // selected (type 55 in the tests).
    m_typeList->setCurrentIndex(m_typeList->findData(cncType));

    auto* pathText = new QLabel(ui::res(ids::kPropsFile), this);
    pathText->setBuddy(m_pathEdit);
    auto* labelText = new QLabel(ui::res(ids::kPropsLabel), this);
    labelText->setBuddy(m_labelEdit);
    auto* typeText = new QLabel(ui::res(ids::kPropsType), this);
    typeText->setBuddy(m_typeList);

    auto* grid = new QGridLayout(this);
    grid->addWidget(pathText, 0, 0);
    grid->addWidget(m_pathEdit, 0, 1);
    grid->addWidget(labelText, 1, 0);
    grid->addWidget(m_labelEdit, 1, 1);
    grid->addWidget(typeText, 2, 0);
    grid->addWidget(m_typeList, 2, 1);
    // Only the field column stretches; the caption column keeps its width.
    grid->setColumnStretch(1, 1);
    // Row 3 stays empty as a half-line gap; the buttons sit in row 4, spanning both columns.
    grid->setRowMinimumHeight(3, fontMetrics().height() / 2);
    grid->addWidget(makeButtons(this, true), 4, 0, 1, 2);

    setMinimumWidth(widthForChars(this, 72));
}

void ProjectPropertiesDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        focusSelected(m_labelEdit);
}

void ProjectPropertiesDialog::accept()
{
    // The || short-circuits, so at most one message is shown and an empty label never reaches the
    // in-use check. A label equal to m_originalLabel is not asked about, so changing only the type
    // never calls m_labelInUse.
    if (refuseEmptyLabel(this, m_labelEdit) ||
        refuseUsedLabel(this, m_labelEdit, m_labelInUse, m_originalLabel))
        return;
    m_label = m_labelEdit->text();
    // The current type goes in as the fallback: with no entry chosen the project's type stays,
    // e.g. 55.
    m_cncType = selectedType(m_typeList, m_cncType);
    QDialog::accept();
}

} // namespace lanvoy
