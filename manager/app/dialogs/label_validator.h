#pragma once

// The rule for project labels shared by the create, rename and properties
// dialogs. The project file keeps a label in a 16-byte field with its
// terminating zero, so a label holds at most 15 bytes of UTF-8 (five Chinese
// characters); the validator refuses any edit that would go beyond that.

#include <QString>
#include <QValidator>

#include <functional>

class QLineEdit;
class QWidget;

namespace lanvoy {

// Whether some project of the workspace already has this label (an exact
// comparison); the workspace view answers it.
using LabelInUse = std::function<bool(const QString&)>;

constexpr int kLabelMaxBytes = 15;

class LabelValidator : public QValidator
{
    Q_OBJECT
public:
    explicit LabelValidator(QObject* parent = nullptr) : QValidator(parent) {}

    State validate(QString& input, int& pos) const override;
};

// A label edit with the validator and the length limit, named "labelEdit".
QLineEdit* makeLabelEdit(QWidget* parent);

} // namespace lanvoy
