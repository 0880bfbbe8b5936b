#pragma once

// Driving the windows in tests as a user would: finding a widget by its
// object name, clicking a button, typing text.

#include <QString>
#include <QWidget>
#include <QtGlobal>

namespace ui::test {

// The child of `parent` of type T with the object name `name`. A test that
// asks for one that is not there stops at once: every later step would
// fail for the same reason.
template <typename T> T* child(const QWidget& parent, const QString& name)
{
    T* w = parent.findChild<T*>(name);
    if (!w)
        qFatal("no child %s", qPrintable(name));
    return w;
}

// Clicks the button `name` near its left edge, where a check box or radio
// button has its mark: the rest of a button stretched by its layout does
// not answer a click.
void click(const QWidget& parent, const QString& name);

// Typed character by character as key presses carrying their text, so that
// Chinese characters arrive as a keyboard or input method gives them.
void typeText(QWidget* widget, const QString& text);

} // namespace ui::test
