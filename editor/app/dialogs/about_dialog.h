#pragma once

// "关于 Sorlet": the suite's about box (about_box.h) with Sorlet's name,
// version and texts.

#include "about_box.h"

namespace sorlet {

class AboutDialog : public ui::AboutBox
{
    Q_OBJECT
public:
    explicit AboutDialog(const QString& version, QWidget* parent = nullptr);
};

} // namespace sorlet
