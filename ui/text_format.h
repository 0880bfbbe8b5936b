#pragma once

// Formatting of resource texts. The texts carry printf-style conversions
// ("%s", "%d", "%u", "%8u", "%0.2f") or numbered inserts ("%1!d!", "%2");
// both are filled here from typed arguments, never by handing a resource
// text to printf, so a text with a wrong conversion cannot read past its
// arguments. A conversion without an argument stays as it stands.

#include <QString>
#include <QVariant>

#include <initializer_list>

namespace ui {

// printf-style: flags "-", "0", " ", "+"; width; precision; length
// modifiers are read and ignored; conversions s d i u x X c f %.
QString formatText(const QString& format, std::initializer_list<QVariant> args);

// Numbered inserts: "%n" or "%n!fmt!" with fmt a printf conversion such as
// "d" or "s"; "%%" is a percent sign. n counts from 1.
QString formatMessage(const QString& format, std::initializer_list<QVariant> inserts);

} // namespace ui
