/*
 * Limits project labels to kLabelMaxBytes bytes of UTF-8; makeLabelEdit pairs that byte check with
 * a character limit.
 */
#include "dialogs/label_validator.h"

#include <QLineEdit>

namespace lanvoy {

QValidator::State LabelValidator::validate(QString& input, int& /*pos*/) const
{
    // Counts encoded bytes: five Chinese characters take 15 and pass, a sixth makes 18 and the
    // keystroke is refused. Intermediate is never returned.
    return input.toUtf8().size() > kLabelMaxBytes ? Invalid : Acceptable;
}

QLineEdit* makeLabelEdit(QWidget* parent)
{
    auto* edit = new QLineEdit(parent);
    edit->setObjectName(QStringLiteral("labelEdit"));
    edit->setMaxLength(kLabelMaxBytes);
    edit->setValidator(new LabelValidator(edit));
    return edit;
}

} // namespace lanvoy
