#pragma once

// Icons drawn in code rather than loaded: a drawing on a grid of
// kIconGrid units, painted at each size the tool bars, menus, tree rows and
// window frames ask for.

#include <QColor>
#include <QIcon>
#include <QRectF>

#include <functional>

class QPainter;

namespace ui {

inline constexpr int kIconGrid = 32;

using IconDrawing = std::function<void(QPainter&)>;

// The drawing, antialiased and scaled from the grid, at 16, 24, 32 and 48
// pixels.
QIcon drawnIcon(const IconDrawing& draw);

// The outline of a sheet of paper in `r` with its top right corner folded
// by `fold` units: drawn in `ink`, filled white. The lines on the sheet are
// the caller's.
void drawSheetOutline(QPainter& p, const QRectF& r, double fold, const QColor& ink);

} // namespace ui
