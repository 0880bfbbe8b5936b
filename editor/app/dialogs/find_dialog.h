#pragma once

// "查找", the modeless find dialog: the text to find, match case, and a
// button for each direction. The buttons are open only while there is
// text; showing the dialog puts the focus on the text with all of it
// selected. The dialog only asks; the view stores the text and searches.

#include <QDialog>

class QCheckBox;
class QLineEdit;
class QPushButton;

namespace sorlet {

// Fields "findText" and "matchCase"; buttons "findNextButton" (the
// default), "findPreviousButton" and "cancelButton", which hides it.
class FindDialog : public QDialog
{
    Q_OBJECT
public:
    explicit FindDialog(QWidget* parent = nullptr);

    void setFindText(const QString& text);
    QString findText() const;
    bool matchCase() const;

signals:
    // A find button was pressed: `forward` for the next match.
    void findRequested(const QString& text, bool forward, bool matchCase);

protected:
    void showEvent(QShowEvent* event) override;

private:
    void updateButtons();
    void request(bool forward);

    QLineEdit* m_text = nullptr;
    QCheckBox* m_matchCase = nullptr;
    QPushButton* m_next = nullptr;
    QPushButton* m_previous = nullptr;
};

} // namespace sorlet
