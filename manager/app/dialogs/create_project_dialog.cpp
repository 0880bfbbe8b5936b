/*
 * Builds the new-project dialog: label, CNC type from the definition table, and a project path
 * with a browse button. It checks the entries on OK and keeps them for label(), path() and
 * cncType(). The label-in-use callback comes from the caller and is consulted only in accept(),
 * after the cheaper empty checks. Until OK succeeds, the getters return empty strings and -1.
 */
#include "dialogs/create_project_dialog.h"

#include "dialogs/dialog_parts.h"
#include "string_ids.h"

#include "message_box.h"
#include "paths.h"
#include "prompter.h"
#include "string_table.h"
#include "text_format.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>

namespace lanvoy {

CreateProjectDialog::CreateProjectDialog(const cncsys::CncSysConfigTable& table,
                                         LabelInUse labelInUse, const QString& documentsDir,
                                         QWidget* parent)
    : QDialog(parent), m_labelInUse(std::move(labelInUse))
{
    setWindowTitle(ui::res(ids::kCreateTitle));

    m_labelEdit = makeLabelEdit(this);
    m_labelEdit->setText(ui::res(ids::kCreateDefaultLabel));
    m_typeList = makeTypeList(this, table);
    // An empty table leaves no selection, which accept() turns into the type -1.
    m_typeList->setCurrentIndex(m_typeList->count() > 0 ? 0 : -1);
    m_pathEdit = new QLineEdit(this);
    m_pathEdit->setObjectName(QStringLiteral("pathEdit"));
    m_pathEdit->setText(
        QString::fromStdString(cncsys::CombinePath(documentsDir.toStdString(), "NewPrj.ncp")));
    // Puts the cursor at the start, so the beginning of a long path is visible.
    m_pathEdit->setCursorPosition(0);
    m_browseButton = new QPushButton(ui::res(ids::kCreateBrowse), this);
    m_browseButton->setObjectName(QStringLiteral("browseButton"));
    // Not auto-default, so Enter in a field presses OK rather than Browse.
    m_browseButton->setAutoDefault(false);
    // Limits the button to its text plus four characters, so column 1 takes the stretch.
    m_browseButton->setMaximumWidth(fontMetrics().horizontalAdvance(m_browseButton->text()) +
                                    widthForChars(this, 4));
    connect(m_browseButton, &QPushButton::clicked, this, &CreateProjectDialog::browse);

    auto* labelText = new QLabel(ui::res(ids::kCreateLabel), this);
    labelText->setBuddy(m_labelEdit);
    auto* typeText = new QLabel(ui::res(ids::kCreateType), this);
    typeText->setBuddy(m_typeList);
    auto* pathText = new QLabel(ui::res(ids::kCreateSaveAs), this);
    pathText->setBuddy(m_pathEdit);

    auto* grid = new QGridLayout(this);
    grid->addWidget(labelText, 0, 0);
    grid->addWidget(m_labelEdit, 0, 1, 1, 2);
    grid->addWidget(typeText, 1, 0);
    grid->addWidget(m_typeList, 1, 1, 1, 2);
    grid->addWidget(pathText, 2, 0);
    grid->addWidget(m_pathEdit, 2, 1);
    grid->addWidget(m_browseButton, 2, 2);
    grid->setColumnStretch(1, 1);
    // An empty row half a line high separates the fields from the buttons.
    grid->setRowMinimumHeight(3, fontMetrics().height() / 2);
    grid->addWidget(makeButtons(this, true), 4, 0, 1, 3);

    setMinimumWidth(widthForChars(this, 72));
}

void CreateProjectDialog::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show made by the program focuses and selects the label; a spontaneous one, such as a
    // restore from minimized, leaves focus and selection alone.
    if (!event->spontaneous())
        focusSelected(m_labelEdit);
}

void CreateProjectDialog::browse()
{
    // Starts from the current path; an empty result means the user cancelled, and the field is
    // kept.
    const QString chosen = ui::prompter().saveFile(
        this, m_pathEdit->text(), ui::res(ids::kProjectFilter), QStringLiteral("ncp"));
    if (!chosen.isEmpty())
        m_pathEdit->setText(chosen);
}

void CreateProjectDialog::accept()
{
    const QString label = m_labelEdit->text();
    const QString path = m_pathEdit->text();
    // The checks run in order (empty label, empty path, label in use), and the first failure keeps
    // the dialog open with focus on the offending field.
    if (refuseEmptyLabel(this, m_labelEdit))
        return;
    if (path.isEmpty()) {
        ui::showMessage(this, ui::res(ids::kEnterPath));
        m_pathEdit->setFocus(Qt::OtherFocusReason);
        return;
    }
    if (refuseUsedLabel(this, m_labelEdit, m_labelInUse))
        return;
    // The fields are stored only once every check has passed.
    m_label = label;
    m_path = path;
    m_cncType = selectedType(m_typeList, -1);
    QDialog::accept();
}

} // namespace lanvoy
