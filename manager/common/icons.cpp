/*
 * Draws Lanvoy's icons in code through ui::drawnIcon, built from a few private painter routines: a
 * page, a folder, a briefcase, a machine, two corner badges and an arrow. rowImage picks a
 * tree-row picture by index, and button picks a tool-bar picture by enum value; both, and program,
 * layer these routines, moving and shrinking them with translate and scale. Most routines set
 * their own pen and brush before drawing, so one can follow another directly, and save/restore
 * pairs keep one routine's transform from reaching the next.
 */
#include "icons.h"

#include "drawn_icon.h"

#include <QPainter>

#include <cmath>

namespace lanvoy::icons {
namespace {

using ui::drawnIcon;

// A sheet with a folded top-right corner and four band lines in the given colour inside r. The
// fold triangle reaches 7 units in from the right edge and down from the top. The lines start 12
// below the top, 4.2 apart, and every second one ends 4 units sooner. With the default r (right
// edge at 26) they lie at y 14, 18.2, 22.4 and 26.6 and run from x 10 to 22, or to 18 for the
// second and fourth.
void page(QPainter& p, QColor band, QRectF r = {6, 2, 20, 28})
{
    const double fold = 7;
    ui::drawSheetOutline(p, r, fold, QColor(90, 96, 110));
    p.setBrush(QColor(215, 220, 230));
    p.drawPolygon(QPolygonF({QPointF(r.right() - fold, r.top()),
                             QPointF(r.right() - fold, r.top() + fold),
                             QPointF(r.right(), r.top() + fold)}));
    p.setPen(QPen(band, 2.2));
    for (int i = 0; i < 4; ++i) {
        const double y = r.top() + 12 + i * 4.2;
        p.drawLine(QPointF(r.left() + 4, y), QPointF(r.right() - 4 - (i % 2) * 4, y));
    }
}

// The tab is drawn first and the body over it, so only the tab's top shows; the tab is filled
// darker by a factor of 115 and the outline by 150 (QColor::darker).
void folder(QPainter& p, QColor body = QColor(240, 190, 70))
{
    p.setPen(QPen(body.darker(150), 1.6));
    p.setBrush(body.darker(115));
    p.drawRoundedRect(QRectF(3, 6, 12, 6), 2, 2);
    p.setBrush(body);
    p.drawRoundedRect(QRectF(3, 9, 26, 19), 2.5, 2.5);
}

// The handle is drawn first, without fill, and the body covers its lower half; a light strap
// crosses the body at y 17.
void briefcase(QPainter& p)
{
    p.setPen(QPen(QColor(92, 54, 22), 1.8));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(11, 4, 10, 6), 2, 2);
    p.setBrush(QColor(178, 112, 52));
    p.drawRoundedRect(QRectF(3, 9, 26, 19), 3, 3);
    p.setPen(QPen(QColor(250, 226, 190), 2));
    p.drawLine(QPointF(3.5, 17), QPointF(28.5, 17));
}

// Housing, a screen with two lines of text and two lamps below it; the pen is cleared before the
// lamps so they have no outline.
void machine(QPainter& p)
{
    p.setPen(QPen(QColor(60, 66, 76), 1.6));
    p.setBrush(QColor(176, 186, 198));
    p.drawRoundedRect(QRectF(4, 4, 24, 24), 3, 3);
    p.setBrush(QColor(40, 56, 70));
    p.drawRect(QRectF(8, 8, 16, 10));
    p.setPen(QPen(QColor(120, 230, 140), 1.6));
    p.drawLine(QPointF(10, 11), QPointF(18, 11));
    p.drawLine(QPointF(10, 15), QPointF(15, 15));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(220, 60, 50));
    p.drawEllipse(QPointF(11, 23), 2.2, 2.2);
    p.setBrush(QColor(60, 170, 80));
    p.drawEllipse(QPointF(18, 23), 2.2, 2.2);
}

// Badges in the lower right corner.
void badgePlus(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(40, 160, 70));
    p.drawEllipse(QRectF(17, 17, 14, 14));
    p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(24, 20), QPointF(24, 28));
    p.drawLine(QPointF(20, 24), QPointF(28, 24));
}

// The same disc as badgePlus, with a diagonal cross instead of a plus.
void badgeCross(QPainter& p)
{
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(210, 50, 45));
    p.drawEllipse(QRectF(17, 17, 14, 14));
    p.setPen(QPen(Qt::white, 2.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(21, 21), QPointF(27, 27));
    p.drawLine(QPointF(27, 21), QPointF(21, 27));
}

// The head is a triangle along the unit direction u and its normal n: the tip lies 3 beyond `to`,
// and the base 5 back, 5 to each side. From (16,1) to (16,14), u is (0,1) and n is (-1,0), so the
// tip is (16,17) and the base corners are (11,9) and (21,9). `from` and `to` must differ, since
// the direction is divided by their distance.
void arrow(QPainter& p, QPointF from, QPointF to, QColor colour)
{
    p.setPen(QPen(colour, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(from, to);
    const QPointF d = to - from;
    const double len = std::hypot(d.x(), d.y());
    const QPointF u = d / len;
    const QPointF n(-u.y(), u.x());
    p.setBrush(colour);
    p.setPen(Qt::NoPen);
    p.drawPolygon(QPolygonF({to + u * 3, to - u * 5 + n * 5, to - u * 5 - n * 5}));
}

// Shared by every send arrow, and by every receive arrow, so each direction keeps one colour
// across the icons.
const QColor kSendColour(30, 110, 210);
const QColor kReceiveColour(20, 150, 90);

} // namespace

// Index 4 has no case of its own and falls to the default, like every index above 5.
QIcon rowImage(int index)
{
    switch (index) {
    case 0:
        return drawnIcon([](QPainter& p) {
            p.save();
            // The first briefcase is moved left and down inside save/restore, so the second
            // translate starts from the untouched painter and moves right and up.
            p.translate(-2, 3);
            briefcase(p);
            p.restore();
            p.translate(3, -2);
            briefcase(p);
        });
    case 1:
        return drawnIcon(briefcase);
    case 2:
        return drawnIcon([](QPainter& p) { folder(p); });
    case 3:
        return drawnIcon([](QPainter& p) { page(p, QColor(160, 166, 176)); });
    case 5:
        return drawnIcon([](QPainter& p) {
            page(p, QColor(40, 120, 210));
            // A part program: a tool path corner on the page.
            p.setPen(QPen(QColor(210, 70, 40), 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            p.drawPolyline(QPolygonF({QPointF(9, 5), QPointF(9, 10), QPointF(16, 10)}));
        });
    default: {
        // Other file types: a page with a band of the type's own colour.
        const QColor band = QColor::fromHsv((index * 47) % 360, 150, 190);
        return drawnIcon([band](QPainter& p) { page(p, band); });
    }
    }
}

// Every enumerator has a case; the empty icon after the switch is reached only by a value outside
// the enum.
QIcon button(Button which)
{
    switch (which) {
    case Button::CreateProject:
        return drawnIcon([](QPainter& p) { briefcase(p); badgePlus(p); });
    case Button::ImportProject:
        return drawnIcon([](QPainter& p) {
            briefcase(p);
            // Runs downward from the top edge, with its tip at y 17, just inside the briefcase
            // body.
            arrow(p, QPointF(16, 1), QPointF(16, 14), kReceiveColour);
        });
    case Button::RemoveProject:
        return drawnIcon([](QPainter& p) { briefcase(p); badgeCross(p); });
    case Button::AddFile:
        return drawnIcon([](QPainter& p) { page(p, QColor(40, 120, 210)); badgePlus(p); });
    case Button::RemoveFile:
        return drawnIcon([](QPainter& p) { page(p, QColor(40, 120, 210)); badgeCross(p); });
    case Button::SendProject:
        return drawnIcon([](QPainter& p) {
            p.save();
            // Both pictures are drawn at 0.62 scale. Because the translate comes before the scale,
            // the machine's offset of 12 stays unscaled, and its housing lands at about 14.5 to
            // 29.4.
            p.scale(0.62, 0.62);
            briefcase(p);
            p.restore();
            p.translate(12, 12);
            p.scale(0.62, 0.62);
            machine(p);
            // resetTransform is used rather than restore because no save covers the machine's
            // transform; the arrow is then drawn in unscaled coordinates.
            p.resetTransform();
            arrow(p, QPointF(16, 6), QPointF(27, 6), kSendColour);
        });
    case Button::SendFile:
        return drawnIcon([](QPainter& p) {
            p.save();
            p.scale(0.7, 0.7);
            page(p, QColor(40, 120, 210));
            p.restore();
            arrow(p, QPointF(15, 20), QPointF(28, 20), kSendColour);
        });
    case Button::ReceiveFiles:
        return drawnIcon([](QPainter& p) {
            p.save();
            p.translate(10, 0);
            p.scale(0.7, 0.7);
            page(p, QColor(40, 120, 210));
            p.restore();
            // This arrow points left, the opposite way from the send arrows.
            arrow(p, QPointF(17, 20), QPointF(4, 20), kReceiveColour);
        });
    case Button::Dnc:
        return drawnIcon([](QPainter& p) {
            machine(p);
            p.setPen(QPen(kSendColour, 2.4, Qt::DashLine, Qt::RoundCap));
            p.drawLine(QPointF(1, 30), QPointF(31, 30));
        });
    case Button::ManagePrograms:
        return drawnIcon([](QPainter& p) {
            machine(p);
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(250, 250, 250));
            p.drawRoundedRect(QRectF(17, 15, 14, 16), 2, 2);
            p.setPen(QPen(QColor(40, 120, 210), 1.8));
            for (int i = 0; i < 3; ++i)
                p.drawLine(QPointF(19, 19 + i * 4), QPointF(29, 19 + i * 4));
        });
    case Button::About:
        return drawnIcon([](QPainter& p) {
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(40, 110, 200));
            p.drawEllipse(QRectF(3, 3, 26, 26));
            p.setPen(Qt::white);
            p.setFont(QFont(QStringLiteral("DejaVu Sans"), 16, QFont::Bold));
            p.drawText(QRectF(3, 3, 26, 26), Qt::AlignCenter, QStringLiteral("?"));
        });
    }
    return {};
}

QIcon program()
{
    // The machine with a send arrow along its bottom edge.
    return drawnIcon([](QPainter& p) {
        machine(p);
        arrow(p, QPointF(2, 30), QPointF(14, 30), kSendColour);
    });
}

} // namespace lanvoy::icons
