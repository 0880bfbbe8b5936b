#pragma once

// Sorlet's tool-bar pictures and program icon, drawn here rather than
// loaded.

#include <QIcon>

namespace sorlet::icons {

enum class Button { New, Open, Save, Cut, Copy, Paste, Find, Toolpath, DncSend, StopDnc, About };
QIcon button(Button which);

QIcon program();

} // namespace sorlet::icons
