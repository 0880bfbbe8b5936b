#pragma once

// "新建文件夹": asks for the name of a new folder of a project (at most 20
// characters). OK refuses an empty name and stays open; the characters are
// not checked here, the caller checks the name against its siblings.

#include <QDialog>

class QLineEdit;

namespace lanvoy {

constexpr int kFolderNameMaxLength = 20;

class NewFolderDialog : public QDialog
{
    Q_OBJECT
public:
    explicit NewFolderDialog(QWidget* parent = nullptr);

    // The name OK took.
    QString name() const { return m_name; }

    void accept() override;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_nameEdit = nullptr;
    QString m_name;
};

} // namespace lanvoy
