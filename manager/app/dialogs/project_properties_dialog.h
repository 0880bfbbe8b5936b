#pragma once

// "工程属性": shows a project's file (read-only) and lets the user change its
// label and CNC system type. The label is checked for use only when it
// differs from the one passed in, so changing the type alone always closes.

#include "dialogs/label_validator.h"

#include <QDialog>

class QComboBox;
class QLineEdit;

namespace cncsys {
class CncSysConfigTable;
}

namespace lanvoy {

class ProjectPropertiesDialog : public QDialog
{
    Q_OBJECT
public:
    ProjectPropertiesDialog(const QString& label, const QString& projectPath, int cncType,
                            const cncsys::CncSysConfigTable& table, LabelInUse labelInUse,
                            QWidget* parent = nullptr);

    // The fields as OK took them; the values passed in until then.
    QString label() const { return m_label; }
    // The type of the chosen definition. When the project's type has no
    // definition and the user chose none, the project's type stays.
    int cncType() const { return m_cncType; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    LabelInUse m_labelInUse;
    QString m_originalLabel;
    QLineEdit* m_pathEdit = nullptr;
    QLineEdit* m_labelEdit = nullptr;
    QComboBox* m_typeList = nullptr;
    QString m_label;
    int m_cncType;
};

} // namespace lanvoy
