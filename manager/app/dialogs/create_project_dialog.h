#pragma once

// "创建工程": asks for a new project's label, CNC system type and project
// file. It opens with the label "NewPrj", the file "NewPrj.ncp" in the
// user's documents folder and the first CNC definition. OK refuses an
// empty label, an empty path and a label that another project has; the
// path itself is not checked (the caller creates the file).

#include "dialogs/label_validator.h"

#include <QDialog>

class QComboBox;
class QLineEdit;
class QPushButton;

namespace cncsys {
class CncSysConfigTable;
}

namespace lanvoy {

class CreateProjectDialog : public QDialog
{
    Q_OBJECT
public:
    CreateProjectDialog(const cncsys::CncSysConfigTable& table, LabelInUse labelInUse,
                        const QString& documentsDir, QWidget* parent = nullptr);

    // The fields as OK took them.
    QString label() const { return m_label; }
    QString path() const { return m_path; }
    // The type of the chosen definition; -1 when the table is empty.
    int cncType() const { return m_cncType; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    void browse();

    LabelInUse m_labelInUse;
    QLineEdit* m_labelEdit = nullptr;
    QComboBox* m_typeList = nullptr;
    QLineEdit* m_pathEdit = nullptr;
    QPushButton* m_browseButton = nullptr;
    QString m_label;
    QString m_path;
    int m_cncType = -1;
};

} // namespace lanvoy
