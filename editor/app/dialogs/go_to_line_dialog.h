#pragma once

// "转到行": one number field ("lineNumber"), initially 1, focused and
// selected when shown. Only digits can be typed; any number is taken,
// 0 and numbers beyond the document too: the caller checks the range and
// tells the user.

#include <QDialog>

#include <optional>

class QLineEdit;

namespace sorlet {

class GoToLineDialog : public QDialog
{
    Q_OBJECT
public:
    explicit GoToLineDialog(QWidget* parent = nullptr);

    // The number in the field: 0 when empty, the largest value when it has
    // more digits than a number holds.
    unsigned long long lineNumber() const;

    // Runs the dialog through the prompter: the number on OK, nothing on
    // Cancel.
    static std::optional<unsigned long long> ask(QWidget* parent);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLineEdit* m_number = nullptr;
};

} // namespace sorlet
