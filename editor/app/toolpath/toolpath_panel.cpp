/*
 * Builds the toolpath panel. At the top are four checkable view buttons and a fit button. Below
 * them a vertical splitter holds the canvas above a stop notice, the figures and the warning list,
 * and a progress bar sits at the bottom. The buttons and the canvas keep each other in step: a
 * click sets the canvas's view, and the canvas's viewChanged checks the matching button.
 * setToolpath passes a single toolpath to the figures, the warning list, the warning count, the
 * stop notice and the canvas. Clicks on the canvas and activated warnings are both re-emitted as
 * lineActivated.
 */
#include "toolpath_panel.h"

#include "string_ids.h"

#include "string_table.h"
#include "text_format.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace sorlet::toolpath {

ToolpathPanel::ToolpathPanel(bool chinese, QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("toolpathPanel"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);

    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    // A QButtonGroup is exclusive by default, so checking one view button unchecks the others.
    auto* group = new QButtonGroup(this);
    // The rows follow ViewKind's order (Top, Front, Side, Turned = 0..3), because viewButton
    // indexes m_viewButtons by the enum value.
    static constexpr struct {
        ViewKind kind;
        int text;
        const char* name;
    } kViews[4] = {{ViewKind::Top, ids::kViewTop, "viewTop"},
                   {ViewKind::Front, ids::kViewFront, "viewFront"},
                   {ViewKind::Side, ids::kViewSide, "viewSide"},
                   {ViewKind::Turned, ids::kViewTurned, "viewTurned"}};
    // The canvas is created before the buttons because each button's click is connected to it.
    m_canvas = new ToolpathCanvas(this);
    for (int i = 0; i < 4; ++i) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(kViews[i].name));
        button->setText(ui::res(kViews[i].text));
        button->setCheckable(true);
        button->setAutoRaise(true);
        group->addButton(button);
        buttons->addWidget(button);
        m_viewButtons[i] = button;
        const ViewKind kind = kViews[i].kind;
        // Each lambda captures its own view kind by value.
        connect(button, &QToolButton::clicked, m_canvas, [this, kind] { m_canvas->setView(kind); });
    }
    m_viewButtons[0]->setChecked(true);
    buttons->addStretch(1);
    auto* fit = new QToolButton(this);
    fit->setObjectName(QStringLiteral("viewFit"));
    fit->setText(ui::res(ids::kViewFit));
    fit->setAutoRaise(true);
    connect(fit, &QToolButton::clicked, m_canvas, &ToolpathCanvas::fitView);
    buttons->addWidget(fit);
    layout->addLayout(buttons);
    // Whatever changes the canvas's view, the matching button becomes checked and the group clears
    // the rest.
    connect(m_canvas, &ToolpathCanvas::viewChanged, this, [this](ViewKind kind) {
        if (QAbstractButton* button = viewButton(kind))
            button->setChecked(true);
    });

    auto* split = new QSplitter(Qt::Vertical, this);
    split->setObjectName(QStringLiteral("toolpathSplit"));
    // Neither the drawing nor the lists can be dragged down to nothing.
    split->setChildrenCollapsible(false);
    split->addWidget(m_canvas);
    auto* below = new QWidget(split);
    auto* belowLayout = new QVBoxLayout(below);
    belowLayout->setContentsMargins(0, 0, 0, 0);
    belowLayout->setSpacing(2);
    m_stopped = new QLabel(below);
    m_stopped->setObjectName(QStringLiteral("toolpathStopped"));
    m_stopped->setWordWrap(true);
    m_stopped->setContentsMargins(4, 2, 4, 0);
    m_stopped->hide();
    belowLayout->addWidget(m_stopped);
    m_figures = new FiguresPanel(below);
    belowLayout->addWidget(m_figures);
    m_warningsTitle = new QLabel(below);
    m_warningsTitle->setObjectName(QStringLiteral("warningsTitle"));
    m_warningsTitle->setContentsMargins(4, 2, 4, 0);
    belowLayout->addWidget(m_warningsTitle);
    m_warnings = new WarningList(chinese, below);
    // The warning list stays at least three text lines tall.
    m_warnings->setMinimumHeight(m_warnings->fontMetrics().height() * 3);
    belowLayout->addWidget(m_warnings, 1);
    split->addWidget(below);
    // Extra height is split three parts to the canvas and one part to the area below it.
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 1);
    layout->addWidget(split, 1);

    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("toolpathProgress"));
    m_progress->setRange(0, 100);
    m_progress->setTextVisible(true);
    m_progress->setAlignment(Qt::AlignCenter);
    m_progress->hide();
    layout->addWidget(m_progress);

    connect(m_canvas, &ToolpathCanvas::lineClicked, this, &ToolpathPanel::lineActivated);
    connect(m_warnings, &WarningList::lineActivated, this, &ToolpathPanel::lineActivated);
    // Starts in the empty state: no figures, a warning count of 0 and the stop notice hidden.
    setToolpath(nullptr, true);
}

QAbstractButton* ToolpathPanel::viewButton(ViewKind kind) const
{
    // This relies on ViewKind values 0..3 matching the order of kViews.
    return m_viewButtons[static_cast<int>(kind)];
}

void ToolpathPanel::setToolpath(std::shared_ptr<const Toolpath> toolpath, bool fit)
{
    // A null toolpath clears every part of the panel.
    const gcode::Program* program = toolpath ? &toolpath->program : nullptr;
    m_figures->showFigures(program ? &program->figures() : nullptr);
    m_warnings->showProgram(program);
    // The count in the title includes warnings the model left out. For example, 12 listed and 3
    // left out give 15.
    const std::size_t count =
        program ? program->warnings().size() + program->figures().warningsLeftOut : 0;
    m_warningsTitle->setText(ui::formatText(ui::res(ids::kWarningsTitle), {qlonglong(count)}));
    const std::optional<std::uint32_t> stopped =
        program ? program->figures().stoppedAt : std::optional<std::uint32_t>();
    if (stopped) {
        m_stopped->setText(
            ui::formatText(ui::res(ids::kToolpathStopped), {qlonglong(*stopped) + 1}));
    }
    // When the read was complete, the notice is hidden and keeps its old text.
    m_stopped->setVisible(stopped.has_value());
    m_canvas->setToolpath(std::move(toolpath), fit);
}

void ToolpathPanel::showReadProgress(std::optional<double> share)
{
    if (!share) {
        m_progress->hide();
        return;
    }
    // The share is clamped to [0, 1] and then truncated. 0.456 shows 45, 1.3 shows 100 and -0.2
    // shows 0.
    const int percent = static_cast<int>(std::clamp(*share, 0.0, 1.0) * 100);
    m_progress->setValue(percent);
    m_progress->setFormat(ui::formatText(ui::res(ids::kToolpathProgress), {percent}));
    m_progress->show();
}

} // namespace sorlet::toolpath
