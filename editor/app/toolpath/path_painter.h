#pragma once

// Draws a run of the program's segments at the level of detail the zoom
// allows: runs outside the picture are passed over, runs inside a pixel
// become a dot, moves shorter than a pixel are joined to the next, points
// that continue a straight line are dropped, arcs become as many chords as
// their size on the screen needs. Rapid moves and feed moves are gathered
// apart and drawn each with its own pen.

#include "path_index.h"
#include "view_projection.h"

#include "program_model.h"

#include <QPen>
#include <QPointF>
#include <QRectF>

#include <cstddef>
#include <vector>

class QPainter;

namespace sorlet::toolpath {

struct PathPens {
    QPen rapid;
    QPen feed;
};

class PathPainter {
public:
    // A move shorter than this (pixels along each axis) joins the next.
    static constexpr double kDetailPx = 0.6;
    // A dropped point lies this near the line drawn instead.
    static constexpr double kStraightPx = 0.35;
    // A simplified run strays at most this far from the program's path.
    static constexpr double kSimplifiedPx = 0.25;
    // Below this many points and this length the lines are drawn smooth
    // (antialiased) by the painter; a denser picture is drawn in hairlines.
    static constexpr std::size_t kSmoothBelow = 60000;
    static constexpr double kSmoothLengthPx = 300000;

    // `picture`: the pixels drawn on; what lies outside is left out.
    PathPainter(const gcode::Program& program, const PathIndex& index, const PixelMap& map,
                const QRectF& picture);

    // Draws segments [first, last).
    void draw(QPainter& painter, std::size_t first, std::size_t last, const PathPens& pens);

    // The points the last draw() handed to the painter.
    std::size_t pointsDrawn() const { return m_pointsDrawn; }

private:
    // Polylines of one pen, gathered before they are drawn.
    class Lines {
    public:
        void begin(QPointF p);
        void to(QPointF p);
        void end();
        void clear();
        void draw(QPainter& painter) const;
        void draw(class Hairlines& hairlines, QRgb colour, bool dashed) const;
        std::size_t size() const { return m_points.size(); }
        double length() const { return m_length; }

    private:
        void append(QPointF p);
        std::vector<QPointF> m_points;
        std::vector<int> m_lengths;
        double m_length = 0; // in pixels, of every line
        bool m_open = false;
        int m_runStart = 0;
        QPointF m_pending;
        bool m_hasPending = false;
        // The straight stretch that ends in the last point: where it began,
        // the directions it may still take, how far it reached.
        QPointF m_anchor;
        QPointF m_low, m_high;
        double m_reach = 0;
        bool m_straight = false;
    };

    enum Kind { Rapid, Feed };

    void segment(std::size_t i);
    // A straight piece from the previous point to `to`.
    void piece(QPointF to, Kind kind);
    void jumpTo(QPointF to);
    void breakLine();
    int outcode(QPointF p) const;
    bool clip(QPointF& a, QPointF& b) const;
    // The run [i, i + count) boxed by `box`: passed over or drawn as one
    // piece when it lies outside or within a pixel; false when its segments
    // must be looked at.
    bool coveredByBox(const PathIndex::Box& box, std::size_t i, std::size_t count);
    // The fine run `run`, starting at segment i, by the segments the level
    // keeps.
    void simplifiedRun(std::size_t run, std::size_t i);

    const gcode::Program& m_program;
    const PathIndex& m_index;
    const PixelMap m_map;
    const PathIndex::Level* m_level = nullptr;
    QRectF m_clip;
    Lines m_lines[2];
    Kind m_kind = Feed;
    bool m_open = false;
    QPointF m_prev;
    double m_prevMm[3] = {0, 0, 0};
    int m_prevCode = 0;
    std::size_t m_pointsDrawn = 0;
};

} // namespace sorlet::toolpath
