#pragma once

// The program's figures under its path: how far it reaches along each
// axis, how long its rapid and its feed moves are, and how long it should
// run; lengths in the units the program chose.

#include "program_model.h"

#include <QString>
#include <QWidget>

class QLabel;

namespace sorlet::toolpath {

// "12.500" (mm, three decimals) or "0.4921" (inches, four).
QString distanceText(double mm, gcode::Units units);
// "-10.000 … 40.000"; a dash when nothing moved.
QString extentText(const gcode::Extents& extents, int axis, gcode::Units units);
// "1:02:03"
QString durationText(double seconds);

class FiguresPanel : public QWidget {
    Q_OBJECT
public:
    explicit FiguresPanel(QWidget* parent = nullptr);

    // Null: nothing read yet.
    void showFigures(const gcode::Figures* figures);

private:
    QLabel* m_extentsTitle;
    QLabel* m_extent[3];
    QLabel* m_rapid;
    QLabel* m_feed;
    QLabel* m_time;
};

} // namespace sorlet::toolpath
