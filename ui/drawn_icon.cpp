/*
 * Renders one icon by calling a drawing function into transparent pixmaps of 16, 24, 32 and 48
 * pixels, each scaled so the function always draws on a kIconGrid-unit square. drawSheetOutline
 * draws a page with a folded corner.
 */
#include "drawn_icon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace ui {

QIcon drawnIcon(const IconDrawing& draw)
{
    QIcon icon;
    for (int px : {16, 24, 32, 48}) {
        QPixmap pm(px, px);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.scale(px / double(kIconGrid), px / double(kIconGrid));
        draw(p);
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

void drawSheetOutline(QPainter& p, const QRectF& r, double fold, const QColor& ink)
{
    QPainterPath path;
    path.moveTo(r.topLeft());
    // The fold cuts the top-right corner diagonally, fold units along each edge.
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    p.setPen(QPen(ink, 1.6));
    p.setBrush(QColor(250, 251, 253));
    p.drawPath(path);
}

} // namespace ui
