/*
 * Formats a program's figures as text and shows them in a small grid of labels. The free functions
 * turn millimetres into the program's units, extents into a min … max range, and seconds into
 * hours, minutes and seconds. FiguresPanel builds its labels once, and showFigures rewrites every
 * one of them, falling back to dashes when it is given null. The constructor ends by showing null,
 * so the panel reads as empty until figures arrive.
 */
#include "figures_panel.h"

#include "string_ids.h"

#include "string_table.h"
#include "text_format.h"

#include <QGridLayout>
#include <QLabel>

#include <algorithm>
#include <cmath>

namespace sorlet::toolpath {

namespace {

// Shown wherever there is no value yet.
const QString kNothing = QStringLiteral("—");

bool inches(gcode::Units units) { return units == gcode::Units::Inch; }

QString unitName(gcode::Units units)
{
    return ui::res(inches(units) ? ids::kUnitInch : ids::kUnitMm);
}

// Each label gets its own object name and text the mouse can select, and it starts out as a dash.
QLabel* valueLabel(const QString& name, QWidget* parent)
{
    auto* label = new QLabel(kNothing, parent);
    label->setObjectName(name);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    return label;
}

} // namespace

QString distanceText(double mm, gcode::Units units)
{
    // 25.4 mm to the inch, so 25.4 mm shows as "1.0000".
    if (inches(units))
        return QString::number(mm / 25.4, 'f', 4);
    return QString::number(mm, 'f', 3);
}

QString extentText(const gcode::Extents& extents, int axis, gcode::Units units)
{
    if (extents.empty)
        return kNothing;
    // Both ends use the same units and the same number of decimals.
    return distanceText(extents.min[axis], units) + QStringLiteral(" … ") +
           distanceText(extents.max[axis], units);
}

QString durationText(double seconds)
{
    // Negative times count as zero, and the rest is rounded to whole seconds: 3723.4 s becomes
    // 3723, passed on as 1, 2 and 3.
    const long long whole = std::llround(std::max(seconds, 0.0));
    return ui::formatText(ui::res(ids::kElapsedTime),
                          {whole / 3600, (whole / 60) % 60, whole % 60});
}

FiguresPanel::FiguresPanel(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("toolpathFigures"));
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(4, 2, 4, 2);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(2);

    m_extentsTitle = new QLabel(this);
    grid->addWidget(m_extentsTitle, 0, 0, 1, 2);
    // The axis names are fixed Latin text, not looked up through ui::res.
    static constexpr const char* kAxes[3] = {"X", "Y", "Z"};
    for (int axis = 0; axis < 3; ++axis) {
        grid->addWidget(new QLabel(QString::fromLatin1(kAxes[axis]), this), axis + 1, 0);
        m_extent[axis] =
            valueLabel(QStringLiteral("extent") + QString::fromLatin1(kAxes[axis]), this);
        grid->addWidget(m_extent[axis], axis + 1, 1);
    }
    // An empty, stretching column 2 keeps the extents on the left apart from the lengths on the
    // right.
    grid->setColumnMinimumWidth(2, 12);
    grid->setColumnStretch(2, 1);
    // Captions and values pair by index into rows 1 to 3 of columns 3 and 4.
    const int captions[3] = {ids::kRapidLength, ids::kFeedLength, ids::kRunTime};
    m_rapid = valueLabel(QStringLiteral("rapidLength"), this);
    m_feed = valueLabel(QStringLiteral("feedLength"), this);
    m_time = valueLabel(QStringLiteral("runTime"), this);
    QLabel* values[3] = {m_rapid, m_feed, m_time};
    for (int row = 0; row < 3; ++row) {
        grid->addWidget(new QLabel(ui::res(captions[row]), this), row + 1, 3);
        grid->addWidget(values[row], row + 1, 4, Qt::AlignRight);
    }
    showFigures(nullptr);
}

void FiguresPanel::showFigures(const gcode::Figures* figures)
{
    // Null falls back to millimetres, so the title still names a unit.
    const gcode::Units units = figures ? figures->units : gcode::Units::Mm;
    m_extentsTitle->setText(ui::formatText(ui::res(ids::kExtentsTitle), {unitName(units)}));
    for (int axis = 0; axis < 3; ++axis)
        m_extent[axis]->setText(figures ? extentText(figures->extents, axis, units) : kNothing);
    // The extents were already dashed in the loop above; the lengths and the time are dashed here.
    if (!figures) {
        for (QLabel* label : {m_rapid, m_feed, m_time})
            label->setText(kNothing);
        return;
    }
    // A space and then the unit name, appended to both lengths.
    const QString unit = u' ' + unitName(units);
    m_rapid->setText(distanceText(figures->rapidLengthMm, units) + unit);
    m_feed->setText(distanceText(figures->feedLengthMm, units) + unit);
    m_time->setText(durationText(figures->seconds));
}

} // namespace sorlet::toolpath
