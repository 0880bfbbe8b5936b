/*
 * Draws every tool-bar picture and the program icon in code with QPainter calls. Each picture is a
 * drawing function handed to drawnIcon, which builds the QIcon from it. Several pictures share the
 * ink colour and the lined sheet helper. Coordinates run from about 2 to 31 in each direction.
 */
#include "icons.h"

#include "drawn_icon.h"

#include <QPainter>
#include <QPainterPath>

namespace sorlet::icons {
namespace {

using ui::drawnIcon;

// Outline colour shared by the sheet helper, the scissor blades and the magnifier.
const QColor kInk(70, 76, 90);

// A sheet with lines of text; `at` is its top-left corner.
void sheet(QPainter& p, QPointF at, QSizeF size = {18, 24})
{
    // The lines of text start 9 below the top, are 4.5 apart and stop more than 3 above the
    // bottom. The default 24-high sheet placed at y 4 gets lines at 13, 17.5 and 22.
    const QRectF r(at, size);
    ui::drawSheetOutline(p, r, 6, kInk);
    p.setPen(QPen(QColor(60, 120, 200), 2));
    for (double y = r.top() + 9; y < r.bottom() - 3; y += 4.5)
        p.drawLine(QPointF(r.left() + 4, y), QPointF(r.right() - 4, y));
}

void drawNew(QPainter& p)
{
    sheet(p, {7, 4});
    // A plus sign drawn over the sheet's top-right corner, which ends at x 25.
    p.setPen(QPen(QColor(230, 160, 30), 2.4));
    p.drawLine(QPointF(25, 2), QPointF(25, 12));
    p.drawLine(QPointF(20, 7), QPointF(30, 7));
}

void drawOpen(QPainter& p)
{
    p.setPen(QPen(QColor(170, 120, 30), 1.6));
    p.setBrush(QColor(230, 180, 70));
    p.drawRoundedRect(QRectF(3, 8, 24, 18), 2, 2);
    // A lighter, slanted front flap drawn over the folder body.
    p.setBrush(QColor(250, 210, 110));
    p.drawPolygon(QPolygonF({QPointF(7, 14), QPointF(30, 14), QPointF(26, 26), QPointF(3, 26)}));
}

void drawSave(QPainter& p)
{
    p.setPen(QPen(QColor(40, 60, 110), 1.6));
    p.setBrush(QColor(70, 110, 190));
    p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
    // A light upper panel and a grey lower panel drawn over the blue square.
    p.setBrush(QColor(245, 247, 250));
    p.drawRect(QRectF(9, 4, 14, 9));
    p.setBrush(QColor(220, 225, 235));
    p.drawRect(QRectF(8, 18, 16, 10));
}

void drawCut(QPainter& p)
{
    p.setPen(QPen(kInk, 2));
    p.drawLine(QPointF(9, 4), QPointF(20, 21));
    p.drawLine(QPointF(23, 4), QPointF(12, 21));
    p.setPen(QPen(QColor(200, 50, 50), 2.2));
    // The rings are left unfilled, so they show as loops below the crossing blades.
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QPointF(10, 24), 4.5, 4.5);
    p.drawEllipse(QPointF(22, 24), 4.5, 4.5);
}

void drawCopy(QPainter& p)
{
    sheet(p, {4, 3}, {16, 20});
    // The second sheet is drawn after the first, so it covers the first sheet's lower right.
    sheet(p, {12, 9}, {16, 20});
}

void drawPaste(QPainter& p)
{
    p.setPen(QPen(QColor(120, 80, 30), 1.6));
    p.setBrush(QColor(200, 150, 80));
    p.drawRoundedRect(QRectF(4, 5, 18, 24), 2, 2);
    p.setBrush(QColor(150, 155, 165));
    // The clip stands above the board's top edge, and a sheet overlaps the board's lower right.
    p.drawRect(QRectF(9, 3, 8, 5));
    sheet(p, {14, 11}, {15, 19});
}

void drawFind(QPainter& p)
{
    p.setPen(QPen(kInk, 2.6));
    p.setBrush(QColor(210, 230, 250));
    p.drawEllipse(QPointF(13, 13), 8, 8);
    p.setPen(QPen(kInk, 4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(19, 19), QPointF(28, 28));
}

// A path: a dashed rapid move down to the part, then a feed up, over an
// arc and down again.
void drawToolpath(QPainter& p)
{
    p.setPen(QPen(QColor(230, 120, 20), 2, Qt::DashLine, Qt::FlatCap));
    p.drawLine(QPointF(3, 29), QPointF(8, 24));
    QPainterPath path(QPointF(8, 24));
    path.lineTo(8, 14);
    // The arc's rectangle is centred on y 14. A sweep from 180 by -180 degrees therefore runs over
    // the top from (8,14) to (24,14) and joins both straight legs.
    path.arcTo(QRectF(8, 5, 16, 18), 180, -180);
    path.lineTo(24, 24);
    path.lineTo(29, 24);
    p.setPen(QPen(QColor(25, 95, 205), 2.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.setPen(QPen(QColor(150, 30, 30), 1.4));
    // A red dot marks the end of the path.
    p.setBrush(QColor(230, 70, 60));
    p.drawEllipse(QPointF(29, 24), 2.4, 2.4);
}

void drawDncSend(QPainter& p)
{
    sheet(p, {3, 4}, {14, 22});
    p.setPen(QPen(QColor(30, 120, 50), 1.4));
    p.setBrush(QColor(60, 180, 80));
    // A green play triangle beside the sheet.
    p.drawPolygon(QPolygonF({QPointF(16, 9), QPointF(30, 17), QPointF(16, 25)}));
}

void drawStopDnc(QPainter& p)
{
    p.setPen(QPen(QColor(150, 30, 30), 1.6));
    p.setBrush(QColor(215, 55, 50));
    p.drawRoundedRect(QRectF(6, 6, 20, 20), 3, 3);
}

void drawAbout(QPainter& p)
{
    p.setPen(QPen(QColor(30, 80, 160), 1.6));
    p.setBrush(QColor(60, 120, 210));
    p.drawEllipse(QPointF(16, 16), 13, 13);
    p.setPen(QPen(Qt::white, 3.4, Qt::SolidLine, Qt::RoundCap));
    // The dot and the stem of a white letter i.
    p.drawPoint(QPointF(16, 9.5));
    p.drawLine(QPointF(16, 14.5), QPointF(16, 23));
}

} // namespace

QIcon button(Button which)
{
    // Each enumerator of Button has its own case.
    switch (which) {
    case Button::New: return drawnIcon(drawNew);
    case Button::Open: return drawnIcon(drawOpen);
    case Button::Save: return drawnIcon(drawSave);
    case Button::Cut: return drawnIcon(drawCut);
    case Button::Copy: return drawnIcon(drawCopy);
    case Button::Paste: return drawnIcon(drawPaste);
    case Button::Find: return drawnIcon(drawFind);
    case Button::Toolpath: return drawnIcon(drawToolpath);
    case Button::DncSend: return drawnIcon(drawDncSend);
    case Button::StopDnc: return drawnIcon(drawStopDnc);
    case Button::About: return drawnIcon(drawAbout);
    }
    // Reached only for a value that matches none of the enumerators.
    return {};
}

QIcon program()
{
    return drawnIcon([](QPainter& p) {
        // A larger sheet with the same green triangle as the DNC send picture, placed lower.
        sheet(p, {5, 2}, {22, 28});
        p.setPen(QPen(QColor(30, 120, 50), 1.4));
        p.setBrush(QColor(60, 180, 80));
        p.drawPolygon(QPolygonF({QPointF(17, 17), QPointF(30, 24), QPointF(17, 31)}));
    });
}

} // namespace sorlet::icons
