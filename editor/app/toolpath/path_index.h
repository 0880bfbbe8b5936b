#pragma once

// Boxes around runs of consecutive segments, in two sizes, so that drawing
// and hit testing pass over a run that lies outside the picture, or inside
// a single pixel, without looking at its segments.

#include "program_model.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace sorlet::toolpath {

class PathIndex {
public:
    static constexpr std::size_t kFine = 64;          // segments in a fine run
    static constexpr std::size_t kCoarse = 64 * kFine; // segments in a coarse run

    struct Box {
        float lo[3];
        float hi[3];
        std::uint32_t feeds; // segments that are not rapids
    };

    PathIndex() = default;
    // Every point the segments pass, their start points and arcs' circles
    // included.
    explicit PathIndex(const gcode::Program& program);

    // The box of the fine run holding segment i is fine()[i / kFine].
    const std::vector<Box>& fine() const { return m_fine; }
    const std::vector<Box>& coarse() const { return m_coarse; }

    // The fine runs simplified for a zoom: the segments whose end points
    // stay so that no point of the run lies farther than `tolerance` (mm)
    // from the line through the points kept (Douglas-Peucker). A change
    // between rapid and feed moves and both ends of an arc always stay.
    // The points kept lie side by side, for drawing without a look at the
    // segments between them.
    struct Kept {
        float end[3];
        std::uint8_t segment; // in the run, from its first
        gcode::Segment::Kind kind;
    };
    struct Level {
        double tolerance = 0;
        std::vector<std::uint32_t> first; // into kept, for each run, and the end
        std::vector<Kept> kept;           // the run's last segment always there
    };
    // Finer than this, a picture shows so little of the program that its
    // segments are drawn as they are.
    static constexpr double kFinestMm = 0.016;
    static constexpr int kLevels = 6; // each four times as coarse as the one before

    // The coarsest level whose tolerance is at most `toleranceMm`; null
    // when even the finest is coarser.
    const Level* levelFor(double toleranceMm) const;

private:
    void simplify(const gcode::Program& program, std::size_t first, std::size_t count,
                  const float start[3]);

    std::vector<Box> m_fine;
    std::vector<Box> m_coarse;
    std::vector<Level> m_levels;
};

} // namespace sorlet::toolpath
