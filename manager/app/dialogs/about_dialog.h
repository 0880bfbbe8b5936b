#pragma once

// "关于 Lanvoy": the suite's about box (about_box.h) with Lanvoy's name,
// version and texts.

#include "about_box.h"

namespace lanvoy {

class AboutDialog : public ui::AboutBox
{
    Q_OBJECT
public:
    explicit AboutDialog(const QString& version, QWidget* parent = nullptr);
};

} // namespace lanvoy
