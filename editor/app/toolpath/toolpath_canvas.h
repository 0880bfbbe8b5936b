#pragma once

// The toolpath drawn: a program's segments from the top, the front, the
// side or turned by dragging, over a grid in the program's units; rapid
// moves dashed in their own colour, arcs as arcs. The picture is kept and
// only drawn again when the view changes; while the CNC acknowledges lines
// during DNC only the newly acknowledged moves are drawn over it. The
// segments of the caret's line are marked on top, and a click on the path
// names the line of the nearest segment.

#include "path_painter.h"
#include "toolpath.h"
#include "view_projection.h"

#include <QImage>
#include <QTimer>
#include <QWidget>

#include <cstddef>
#include <memory>
#include <optional>
#include <utility>

namespace sorlet::toolpath {

class ToolpathCanvas : public QWidget {
    Q_OBJECT
public:
    explicit ToolpathCanvas(QWidget* parent = nullptr);

    // The program shown. The view fits it when `fit`, or when nothing was
    // shown before; otherwise it stays where it was (an edited program).
    void setToolpath(std::shared_ptr<const Toolpath> toolpath, bool fit);
    const Toolpath* toolpath() const { return m_toolpath.get(); }
    // A lathe's front view lays Z to the right and X upwards.
    void setLathe(bool lathe);
    // Shown while there is no program yet because one is being read.
    void setReading(bool reading);

    ViewKind view() const { return m_kind; }
    // Another view, fitted to the program.
    void setView(ViewKind kind);
    void fitView();
    void zoomAt(QPointF pixel, double factor);
    void panBy(QPointF pixels);
    // Turns the turned view about the middle of the program.
    void turnBy(double azimuthDeg, double elevationDeg);

    const Projection& projection() const { return m_projection; }
    const ViewTransform& transform() const { return m_view; }
    QPointF pixelOf(const double mm[3]) const;
    // The rectangle the program's extents take in the widget.
    QRectF extentsOnScreen() const;
    // The segment under `pixel` (within a few pixels), if any.
    std::optional<std::size_t> segmentAt(QPointF pixel) const;

    // The segments of `line` marked (-1: none).
    void setCaretLine(int line);
    std::pair<std::size_t, std::size_t> marked() const { return m_marked; }
    // DNC from `startLine`: the lines before `acknowledgedLine` are done.
    void setDncProgress(int startLine, int acknowledgedLine);
    void endDnc();
    // The done segments [first, last) while DNC runs.
    std::pair<std::size_t, std::size_t> done() const { return m_done; }

    // Draws the kept picture again now (for benchmarks); milliseconds it
    // took.
    double renderPicture();
    std::size_t pointsDrawn() const { return m_pointsDrawn; }

    static const QColor kBackground;
    static const QColor kFeed;
    static const QColor kRapid;
    static const QColor kDoneFeed;
    static const QColor kDoneRapid;
    static const QColor kMark;
    static constexpr double kHitRadiusPx = 6;

signals:
    // A click on the path, with the line of the segment nearest to it.
    void lineClicked(int line);
    void viewChanged(ViewKind kind);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    // What the kept picture shows.
    struct Picture {
        const Toolpath* toolpath = nullptr;
        Projection projection = Projection::top();
        ViewTransform view;
        QSize size;
        bool dnc = false;
        std::pair<std::size_t, std::size_t> done{0, 0};
        friend bool operator==(const Picture&, const Picture&) = default;
    };
    Picture wanted() const;
    void render();
    // The newly done segments drawn over the kept picture.
    void renderDoneSince(std::size_t from);
    void drawPath(QPainter& p, std::size_t first, std::size_t last, const PathPens& pens,
                  std::size_t* points = nullptr) const;
    void drawLegend(QPainter& p) const;
    QRectF legendRect() const;
    void drawCentredText(QPainter& p, const QString& text) const;
    void viewMoved();
    // Where the kept picture was drawn for another view of the same
    // program, drawn stretched and shifted for this one: false when it
    // cannot stand in.
    bool drawStandIn(QPainter& p);
    void updateProjection();
    void midpoint(double out[3]) const;

    std::shared_ptr<const Toolpath> m_toolpath;
    bool m_lathe = false;
    bool m_reading = false;
    ViewKind m_kind = ViewKind::Top;
    double m_azimuth = 35;
    double m_elevation = 30;
    Projection m_projection = Projection::top();
    ViewTransform m_view;
    bool m_fitted = false;

    std::pair<std::size_t, std::size_t> m_marked{0, 0};
    int m_caretLine = -1;
    bool m_dnc = false;
    int m_dncStart = 0;
    int m_dncAcknowledged = 0;
    std::pair<std::size_t, std::size_t> m_done{0, 0};

    QImage m_image;
    Picture m_picture;
    double m_renderMs = 0;
    std::size_t m_pointsDrawn = 0;
    // While the view moves under the mouse, a slow picture is stood in by
    // the last one, stretched, and drawn again at most this often.
    QTimer m_renderSoon;
    QTimer m_settled;
    bool m_moving = false;

    enum class Drag { None, Pending, Pan, Turn };
    Drag m_drag = Drag::None;
    Qt::MouseButton m_dragButton = Qt::NoButton;
    QPointF m_pressAt;
    QPointF m_lastAt;
};

} // namespace sorlet::toolpath
