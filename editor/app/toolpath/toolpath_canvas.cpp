/*
 * Draws a program's segments over a grid into a kept QImage, and records in a Picture what that
 * image shows. Each paint compares the wanted Picture with the kept one: when only more DNC
 * segments are done, it draws just those over the image; while the view is moving after a slow
 * render, it stretches the old image and schedules a fresh one; otherwise it renders again. The
 * marked caret segments, the tool's position, the legend and any message are drawn straight onto
 * the widget on every paint, so they never force a render. Mouse, wheel and keys change the
 * ViewTransform or the turned angles and clear m_fitted, which otherwise makes resizes and new
 * programs fit again.
 */
#include "toolpath_canvas.h"

#include "grid_painter.h"
#include "path_hit.h"
#include "string_ids.h"

#include "string_table.h"

#include <QElapsedTimer>
#include <QFontMetricsF>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace sorlet::toolpath {

const QColor ToolpathCanvas::kBackground(252, 252, 253);
const QColor ToolpathCanvas::kFeed(25, 95, 205);
const QColor ToolpathCanvas::kRapid(230, 120, 20);
const QColor ToolpathCanvas::kDoneFeed(30, 150, 60);
const QColor ToolpathCanvas::kDoneRapid(120, 190, 130);
const QColor ToolpathCanvas::kMark(220, 0, 140);

namespace {

// A picture slower than this is stood in by the last one, stretched, while
// the view moves under the mouse.
constexpr double kSlowRenderMs = 20;
constexpr int kRenderSoonMs = 30;
// How long the view must be still before moving ends.
constexpr int kSettleMs = 150;
constexpr double kFitMarginPx = 28;
constexpr double kBadgeRoomPx = 22; // more room at the left and the bottom
// A press that moves less than this is a click.
constexpr double kClickSlackPx = 4;
// A 100 px drag turns the view 50 degrees.
constexpr double kDegreesPerPixel = 0.5;
constexpr double kWheelStep = 1.2; // zoom of one notch of the wheel

// The dash pattern is in pen widths, 4 on and 3 off; flat caps keep the dashes from growing.
QPen rapidPen(const QColor& colour, double width)
{
    QPen pen(colour, width, Qt::CustomDashLine, Qt::FlatCap, Qt::RoundJoin);
    pen.setDashPattern({4, 3});
    return pen;
}

QPen feedPen(const QColor& colour, double width)
{
    return QPen(colour, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
}

// Hairlines: the raster engine draws them fastest.
PathPens basePens()
{
    return {rapidPen(ToolpathCanvas::kRapid, 1), feedPen(ToolpathCanvas::kFeed, 1)};
}

// These are wider than the hairlines, so the done path covers the base path drawn beneath it.
PathPens donePens()
{
    return {rapidPen(ToolpathCanvas::kDoneRapid, 1.4), feedPen(ToolpathCanvas::kDoneFeed, 1.8)};
}

// The widest pens, so the caret's segments stand out over both the base and the done path.
PathPens markPens()
{
    return {rapidPen(ToolpathCanvas::kMark, 2.5), feedPen(ToolpathCanvas::kMark, 3)};
}

} // namespace

ToolpathCanvas::ToolpathCanvas(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("toolpathCanvas"));
    // Every paint covers the whole widget, with the image or a background fill, so Qt need not
    // erase first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setFocusPolicy(Qt::ClickFocus);
    setCursor(Qt::CrossCursor);
    setMinimumSize(160, 120);
    setToolTip(ui::res(ids::kToolpathHint));
    m_renderSoon.setSingleShot(true);
    m_renderSoon.setInterval(kRenderSoonMs);
    connect(&m_renderSoon, &QTimer::timeout, this, [this] {
        render();
        update();
    });
    m_settled.setSingleShot(true);
    m_settled.setInterval(kSettleMs);
    // Clears m_moving so the next paint renders fully instead of stretching.
    connect(&m_settled, &QTimer::timeout, this, [this] {
        m_moving = false;
        update();
    });
}

// ---- What is shown -------------------------------------------------------------

void ToolpathCanvas::setToolpath(std::shared_ptr<const Toolpath> toolpath, bool fit)
{
    const bool first = !m_toolpath;
    m_toolpath = std::move(toolpath);
    // Fits when asked, for the first program, or while nobody has moved the fitted view.
    if (fit || first || m_fitted)
        fitView();
    // Segment indexes belong to the program, so the marked and done ranges are worked out again
    // for the new one.
    setCaretLine(m_caretLine);
    if (m_dnc)
        setDncProgress(m_dncStart, m_dncAcknowledged);
    update();
}

void ToolpathCanvas::setLathe(bool lathe)
{
    if (m_lathe == lathe)
        return;
    m_lathe = lathe;
    updateProjection();
    fitView();
}

void ToolpathCanvas::setReading(bool reading)
{
    if (m_reading == reading)
        return;
    m_reading = reading;
    update();
}

void ToolpathCanvas::setCaretLine(int line)
{
    m_caretLine = line;
    std::pair<std::size_t, std::size_t> marked{0, 0};
    // segmentsOf gives [first, last). An empty or inverted range becomes {0, 0}, so "nothing
    // marked" has one form and the comparison below sees no change.
    if (m_toolpath && line >= 0)
        marked = m_toolpath->program.segmentsOf(static_cast<std::uint32_t>(line));
    if (marked.first >= marked.second)
        marked = {0, 0};
    // Repaints only on a change, because the caret moves far more often than the segments it
    // selects.
    if (marked != m_marked) {
        m_marked = marked;
        update();
    }
}

void ToolpathCanvas::setDncProgress(int startLine, int acknowledgedLine)
{
    m_dnc = true;
    m_dncStart = startLine;
    // Keeps the acknowledged line at or after the start; since segmentsBefore grows with the line,
    // done.first <= done.second follows.
    m_dncAcknowledged = std::max(startLine, acknowledgedLine);
    m_done = {0, 0};
    if (m_toolpath) {
        m_done.first = m_toolpath->segmentsBefore(static_cast<std::uint32_t>(m_dncStart));
        m_done.second = m_toolpath->segmentsBefore(static_cast<std::uint32_t>(m_dncAcknowledged));
    }
    update();
}

void ToolpathCanvas::endDnc()
{
    // The start and acknowledged lines are left as they are, but with m_dnc false setToolpath no
    // longer restores progress.
    m_dnc = false;
    m_done = {0, 0};
    update();
}

// ---- The view ------------------------------------------------------------------

void ToolpathCanvas::updateProjection()
{
    // The angles are kept even for the flat views, so returning to the turned view restores them.
    m_projection = Projection::of(m_kind, m_lathe, m_azimuth, m_elevation);
}

void ToolpathCanvas::setView(ViewKind kind)
{
    if (kind != m_kind) {
        m_kind = kind;
        updateProjection();
        emit viewChanged(kind);
    }
    // Fits even when the kind is unchanged, so choosing the current view again refits it.
    fitView();
}

void ToolpathCanvas::midpoint(double out[3]) const
{
    if (m_toolpath && !m_toolpath->program.figures().extents.empty) {
        const gcode::Extents& e = m_toolpath->program.figures().extents;
        for (int i = 0; i < 3; ++i)
            out[i] = (e.min[i] + e.max[i]) / 2;
    } else {
        // The origin when there is nothing to turn about.
        out[0] = out[1] = out[2] = 0;
    }
}

void ToolpathCanvas::fitView()
{
    // A 100 mm cube about the origin is fitted when there is no program or no extents.
    double lo[3] = {-50, -50, -50}, hi[3] = {50, 50, 50};
    if (m_toolpath && !m_toolpath->program.figures().extents.empty) {
        const gcode::Extents& e = m_toolpath->program.figures().extents;
        std::copy(e.min, e.min + 3, lo);
        std::copy(e.max, e.max + 3, hi);
    }
    // The legend keeps its corner, and the axes' names theirs: the program
    // fits below the one and beside the other.
    const double belowLegend = std::max(0.0, legendRect().bottom() + 6 - kFitMarginPx);
    // A widget too small for these insets gives an invalid area, and then the whole rectangle is
    // used.
    const QRectF area = QRectF(rect()).adjusted(kBadgeRoomPx, belowLegend, 0, -kBadgeRoomPx);
    m_view.fit(m_projection.mapBox(lo, hi), area.isValid() ? area : QRectF(rect()),
               kFitMarginPx);
    m_fitted = true;
    update();
}

void ToolpathCanvas::zoomAt(QPointF pixel, double factor)
{
    m_view.zoomAt(pixel, factor);
    // Any zoom or pan leaves the fitted state, so later resizes and programs keep the user's view.
    m_fitted = false;
    update();
}

void ToolpathCanvas::panBy(QPointF pixels)
{
    m_view.panBy(pixels);
    m_fitted = false;
    update();
}

void ToolpathCanvas::turnBy(double azimuthDeg, double elevationDeg)
{
    double pivot[3];
    midpoint(pivot);
    // Records the pivot's pixel before the turn; panning by the difference afterwards keeps the
    // program's middle still on screen.
    const QPointF before = pixelOf(pivot);
    // Wraps to [-180, 180], so 170 + 20 becomes -170. Elevation is clamped so the view stops at
    // straight up or straight down rather than flipping.
    m_azimuth = std::remainder(m_azimuth + azimuthDeg, 360.0);
    m_elevation = std::clamp(m_elevation + elevationDeg, -90.0, 90.0);
    updateProjection();
    m_view.panBy(before - pixelOf(pivot));
    m_fitted = false;
    update();
}

QPointF ToolpathCanvas::pixelOf(const double mm[3]) const
{
    return m_view.toPixel(m_projection.map(mm));
}

QRectF ToolpathCanvas::extentsOnScreen() const
{
    if (!m_toolpath || m_toolpath->program.figures().extents.empty)
        return {};
    const gcode::Extents& e = m_toolpath->program.figures().extents;
    const QRectF plane = m_projection.mapBox(e.min, e.max);
    // Plane y points up and pixel y points down, so the corners swap and normalized() orders them.
    return QRectF(m_view.toPixel(plane.bottomLeft()), m_view.toPixel(plane.topRight()))
        .normalized();
}

std::optional<std::size_t> ToolpathCanvas::segmentAt(QPointF pixel) const
{
    if (!m_toolpath)
        return std::nullopt;
    const std::optional<PathHit> hit =
        nearestSegment(m_toolpath->program, m_toolpath->index, PixelMap(m_projection, m_view),
                       pixel, kHitRadiusPx);
    if (!hit)
        return std::nullopt;
    return hit->segment;
}

// ---- Drawing -------------------------------------------------------------------

ToolpathCanvas::Picture ToolpathCanvas::wanted() const
{
    // Captures everything the image depends on. Its size is in device pixels, so a change of
    // screen ratio also forces a render.
    Picture p;
    p.toolpath = m_toolpath.get();
    p.projection = m_projection;
    p.view = m_view;
    p.size = size() * devicePixelRatioF();
    p.dnc = m_dnc;
    p.done = m_done;
    return p;
}

void ToolpathCanvas::drawPath(QPainter& p, std::size_t first, std::size_t last,
                              const PathPens& pens, std::size_t* points) const
{
    PathPainter painter(m_toolpath->program, m_toolpath->index, PixelMap(m_projection, m_view),
                        QRectF(rect()));
    painter.draw(p, first, last, pens);
    if (points)
        *points = painter.pointsDrawn();
}

// Renders even when the kept picture is already current.
double ToolpathCanvas::renderPicture()
{
    render();
    return m_renderMs;
}

void ToolpathCanvas::render()
{
    QElapsedTimer clock;
    clock.start();
    const qreal ratio = devicePixelRatioF();
    const QSize pixels = size() * ratio;
    // Reallocates only on a size change. No alpha is needed, since the image is always filled
    // opaque.
    if (m_image.size() != pixels)
        m_image = QImage(pixels, QImage::Format_RGB32);
    // With the ratio set, the painter works in the widget's logical pixels on high-density
    // screens.
    m_image.setDevicePixelRatio(ratio);
    m_image.fill(kBackground);
    QPainter p(&m_image);
    p.setFont(font());

    TextPlaces places;
    // The legend's rectangle is put into places before any grid text is placed.
    places.take(legendRect());
    const bool inches = m_toolpath && m_toolpath->program.figures().units == gcode::Units::Inch;
    // Inch programs get a grid in inches, at 25.4 mm per unit.
    const GridUnits units{inches ? 25.4 : 1.0,
                          ui::res(inches ? ids::kUnitInch : ids::kUnitMm),
                          ui::res(ids::kToolpathGridStep)};
    GridPainter grid(p, QRectF(rect()), units, places);
    // When there is no program, the turned grid spans a 100 mm square at Z = 0.
    double lo[3] = {-50, -50, 0}, hi[3] = {50, 50, 0};
    if (m_toolpath && !m_toolpath->program.figures().extents.empty) {
        const gcode::Extents& e = m_toolpath->program.figures().extents;
        std::copy(e.min, e.min + 3, lo);
        std::copy(e.max, e.max + 3, hi);
    }
    const auto drawGrid = [&] {
        if (m_kind == ViewKind::Turned)
            grid.drawTurned(m_projection, m_view, lo, hi, m_lathe);
        else
            grid.drawFlat(m_projection, m_view);
    };
    // The grid is drawn twice: lines under the path, and texts after it so labels stay readable on
    // top.
    grid.setPass(GridPainter::Pass::Lines);
    drawGrid();

    // Only the base pass reports its points, so pointsDrawn counts every segment once.
    m_pointsDrawn = 0;
    if (m_toolpath) {
        const std::size_t count = m_toolpath->program.segments().size();
        drawPath(p, 0, count, basePens(), &m_pointsDrawn);
        if (m_dnc && m_done.first < m_done.second)
            drawPath(p, m_done.first, m_done.second, donePens());
    }
    grid.setPass(GridPainter::Pass::Texts);
    drawGrid();
    p.end();
    // Records the state this image now matches, so paints compare against it.
    m_picture = wanted();
    m_renderMs = double(clock.nsecsElapsed()) / 1e6;
}

void ToolpathCanvas::renderDoneSince(std::size_t from)
{
    QPainter p(&m_image);
    // Draws only the newly acknowledged part: kept done {5, 12} and now {5, 20} draw segments 12
    // to 20.
    drawPath(p, std::max(from, m_done.first), m_done.second, donePens());
    p.end();
    // The caller has checked that every other field already matches.
    m_picture.done = m_done;
}

bool ToolpathCanvas::drawStandIn(QPainter& p)
{
    Picture kept = m_picture;
    const Picture want = wanted();
    // Takes the wanted view, so the comparison passes only when nothing but the view differs.
    kept.view = want.view;
    if (m_image.isNull() || !(kept == want))
        return false;
    // An image point q goes to newOffset + f(q - oldOffset); an old scale of 2 and a new scale of
    // 3 give f = 1.5.
    const double f = m_view.scale / m_picture.view.scale;
    // After zooming out, the stretched image no longer covers the widget, so the rest is filled.
    p.fillRect(rect(), kBackground);
    p.save();
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
    p.translate(m_view.offsetX, m_view.offsetY);
    p.scale(f, f);
    p.translate(-m_picture.view.offsetX, -m_picture.view.offsetY);
    p.drawImage(QPointF(0, 0), m_image);
    p.restore();
    return true;
}

void ToolpathCanvas::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const Picture want = wanted();
    bool standIn = false;
    if (!(m_picture == want)) {
        // Matching once done is copied over means only done differs. The start must stay the same
        // and the end must not shrink, or the image would need pixels taken away.
        Picture grown = m_picture;
        grown.done = want.done;
        const bool onlyMoreDone = grown == want && want.dnc &&
                                  want.done.first == m_picture.done.first &&
                                  want.done.second >= m_picture.done.second;
        if (onlyMoreDone) {
            renderDoneSince(m_picture.done.second);
        } else if (m_moving && m_renderMs > kSlowRenderMs && drawStandIn(p)) {
            standIn = true;
            if (!m_renderSoon.isActive())
                m_renderSoon.start();
        } else {
            render();
        }
    }
    if (!standIn)
        p.drawImage(QPointF(0, 0), m_image);

    // The marks are drawn on the widget, not the image, so caret moves need no render.
    if (m_toolpath && m_marked.first < m_marked.second)
        drawPath(p, m_marked.first, m_marked.second, markPens());
    if (m_toolpath && m_dnc && m_done.second > 0) {
        // The tool where the acknowledged lines leave it.
        const gcode::Segment& s = m_toolpath->program.segments()[m_done.second - 1];
        const double at[3] = {s.end[0], s.end[1], s.end[2]};
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(kDoneFeed.darker(150), 2));
        p.setBrush(QColor(255, 255, 255, 200));
        p.drawEllipse(pixelOf(at), 5, 5);
    }
    drawLegend(p);
    if (!m_toolpath && m_reading)
        drawCentredText(p, ui::res(ids::kToolpathReading));
    else if (m_toolpath && m_toolpath->program.segments().empty())
        drawCentredText(p, ui::res(ids::kToolpathNoMotion));
}

QRectF ToolpathCanvas::legendRect() const
{
    const QFontMetricsF metrics(font());
    double width = 0;
    // Two rows for rapid and feed, and a third for acknowledged moves during DNC.
    int rows = 2;
    width = std::max(metrics.horizontalAdvance(ui::res(ids::kLegendRapid)),
                     metrics.horizontalAdvance(ui::res(ids::kLegendFeed)));
    if (m_dnc) {
        width = std::max(width, metrics.horizontalAdvance(ui::res(ids::kLegendAcknowledged)));
        ++rows;
    }
    // The extra 40 px covers the sample line from +6 to +28 and the text from +34. The box sits 6
    // px from the right and top edges, and fitView keeps the program below it.
    const double w = width + 40, h = rows * (metrics.height() + 2) + 8;
    return {double(this->width()) - w - 6, 6, w, h};
}

void ToolpathCanvas::drawLegend(QPainter& p) const
{
    const QRectF box = legendRect();
    const QFontMetricsF metrics(font());
    p.save();
    // With a half-pixel inset, the 1 px border falls on pixel centres and stays crisp without
    // antialiasing.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(QColor(210, 214, 222));
    p.setBrush(QColor(255, 255, 255, 230));
    p.drawRect(box.adjusted(0.5, 0.5, -0.5, -0.5));
    struct Row {
        QPen pen;
        int text;
    };
    std::vector<Row> rows = {{rapidPen(kRapid, 1.5), ids::kLegendRapid},
                             {feedPen(kFeed, 2), ids::kLegendFeed}};
    if (m_dnc)
        rows.push_back({feedPen(kDoneFeed, 2), ids::kLegendAcknowledged});
    double y = box.top() + 4;
    const double rowHeight = metrics.height() + 2;
    for (const Row& row : rows) {
        const double middle = y + rowHeight / 2;
        p.setPen(row.pen);
        p.drawLine(QPointF(box.left() + 6, middle), QPointF(box.left() + 28, middle));
        p.setPen(QColor(60, 64, 72));
        p.drawText(QRectF(box.left() + 34, y, box.width() - 38, rowHeight),
                   Qt::AlignLeft | Qt::AlignVCenter, ui::res(row.text));
        y += rowHeight;
    }
    p.restore();
}

void ToolpathCanvas::drawCentredText(QPainter& p, const QString& text) const
{
    const QFontMetricsF metrics(font());
    const QSizeF size(metrics.horizontalAdvance(text) + 16, metrics.height() + 8);
    // The box is centred in the widget.
    const QRectF box(QPointF(width() - size.width(), height() - size.height()) / 2, size);
    p.save();
    p.setPen(QColor(200, 204, 212));
    p.setBrush(QColor(255, 255, 255, 235));
    p.drawRect(box);
    p.setPen(QColor(60, 64, 72));
    p.drawText(box, Qt::AlignCenter, text);
    p.restore();
}

// ---- Input ---------------------------------------------------------------------

void ToolpathCanvas::viewMoved()
{
    // Every move restarts the settle timer, so m_moving stays set until kSettleMs pass without
    // movement.
    m_moving = true;
    m_settled.start();
}

void ToolpathCanvas::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_fitted)
        fitView(); // a view nobody moved stays fitted
}

void ToolpathCanvas::mousePressEvent(QMouseEvent* event)
{
    // Only the left and middle buttons start a drag or a click; other buttons go to QWidget.
    if (event->button() != Qt::LeftButton && event->button() != Qt::MiddleButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    // Stays Pending until the pointer moves, so a press that never moves is a click.
    m_drag = Drag::Pending;
    m_dragButton = event->button();
    m_pressAt = m_lastAt = event->position();
    event->accept();
}

void ToolpathCanvas::mouseMoveEvent(QMouseEvent* event)
{
    if (m_drag == Drag::None)
        return;
    const QPointF at = event->position();
    if (m_drag == Drag::Pending) {
        // Compares |dx| + |dy| against the slack, so a 2 px by 1 px wobble still counts as a
        // click.
        if ((at - m_pressAt).manhattanLength() < kClickSlackPx)
            return;
        // A left drag in the turned view turns it unless Shift or Ctrl is held; the middle button
        // and the flat views always pan.
        const bool turn = m_dragButton == Qt::LeftButton && m_kind == ViewKind::Turned &&
                          !(event->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier));
        m_drag = turn ? Drag::Turn : Drag::Pan;
        setCursor(turn ? Qt::SizeAllCursor : Qt::ClosedHandCursor);
    }
    const QPointF step = at - m_lastAt;
    m_lastAt = at;
    if (m_drag == Drag::Pan)
        panBy(step);
    else
        turnBy(-step.x() * kDegreesPerPixel, step.y() * kDegreesPerPixel);
    viewMoved();
    event->accept();
}

void ToolpathCanvas::mouseReleaseEvent(QMouseEvent* event)
{
    // Releasing some other button leaves a drag in progress untouched.
    if (event->button() != m_dragButton) {
        QWidget::mouseReleaseEvent(event);
        return;
    }
    // Only a left press that never left the slack picks a line; a middle click does nothing.
    const bool click = m_drag == Drag::Pending && m_dragButton == Qt::LeftButton;
    m_drag = Drag::None;
    m_dragButton = Qt::NoButton;
    setCursor(Qt::CrossCursor);
    if (click) {
        if (const std::optional<std::size_t> hit = segmentAt(event->position()))
            emit lineClicked(static_cast<int>(m_toolpath->program.segments()[*hit].line));
    }
    event->accept();
}

void ToolpathCanvas::mouseDoubleClickEvent(QMouseEvent* event)
{
    if (event->button() == Qt::MiddleButton) {
        fitView();
        event->accept();
        return;
    }
    // Any other double click acts as a press, so it can start a drag or a click.
    mousePressEvent(event);
}

void ToolpathCanvas::wheelEvent(QWheelEvent* event)
{
    // Qt reports eighths of a degree, 120 per notch. For example, 240 gives 2 notches and a zoom
    // of 1.44; negative values zoom out. A purely horizontal scroll gives 0 and is ignored, so the
    // parent can handle it.
    const double notches = event->angleDelta().y() / 120.0;
    if (notches == 0) {
        event->ignore();
        return;
    }
    zoomAt(event->position(), std::pow(kWheelStep, notches));
    viewMoved();
    event->accept();
}

void ToolpathCanvas::keyPressEvent(QKeyEvent* event)
{
    const QPointF centre = QRectF(rect()).center();
    switch (event->key()) {
    case Qt::Key_Home: fitView(); break;
    case Qt::Key_Plus:
    // Both keys zoom in by one wheel notch about the widget's centre.
    case Qt::Key_Equal: zoomAt(centre, kWheelStep); break;
    case Qt::Key_Minus: zoomAt(centre, 1 / kWheelStep); break;
    // Returns before accept, so unhandled keys stay with QWidget's handling.
    default: QWidget::keyPressEvent(event); return;
    }
    event->accept();
}

} // namespace sorlet::toolpath
