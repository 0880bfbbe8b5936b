#pragma once

// "保存到CNC的文件名": the name a local file gets on the CNC, shown as
// "保存 <local name> 为 <CNC name>". A part-program name ("O<digits>.CNC")
// is edited as its number alone, at most 4 digits between the fixed texts
// "O" and ".CNC"; any other name is edited whole, at most the CNC's name
// length, without the characters a CNC file name cannot hold. A name the
// CNC imposes is shown read-only.

#include "transfer_rules.h"

#include <QDialog>
#include <QString>

class QLineEdit;

namespace lanvoy {

class CncNameDialog : public QDialog
{
    Q_OBJECT
public:
    CncNameDialog(QString localName, CncName proposed, int tfNameLen, QWidget* parent = nullptr);

    // The CNC name OK took; the proposed name before that.
    QString name() const { return m_name; }
    // Whether the name is edited as a part-program number.
    bool numberMode() const { return m_numberMode; }

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    bool refusesTyped(const QString& text) const;

    QLineEdit* m_edit = nullptr;
    bool m_numberMode = false;
    QString m_name;
};

} // namespace lanvoy
