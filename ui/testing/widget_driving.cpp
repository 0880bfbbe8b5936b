/*
 * Sends user input in tests. click presses the named button at x = min(8, half its width), halfway
 * down: a 300-pixel button at x 8, a 10-pixel one at x 5. typeText sends a press and a release per
 * character, carrying the character as text with an unknown key code.
 */
#include "widget_driving.h"

#include <QAbstractButton>
#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include <algorithm>

namespace ui::test {

void click(const QWidget& parent, const QString& name)
{
    auto* button = child<QAbstractButton>(parent, name);
    const QPoint at(std::min(8, button->width() / 2), button->height() / 2);
    QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
}

void typeText(QWidget* widget, const QString& text)
{
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

} // namespace ui::test
