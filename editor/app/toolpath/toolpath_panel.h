#pragma once

// The toolpath view as the window shows it: the choice of view and fit
// above the drawing, the program's figures and warnings below it, and the
// progress of a read that takes a while.

#include "figures_panel.h"
#include "toolpath.h"
#include "toolpath_canvas.h"
#include "warning_list.h"

#include <QWidget>

#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QProgressBar;

namespace sorlet::toolpath {

class ToolpathPanel : public QWidget {
    Q_OBJECT
public:
    // `chinese`: the model's warnings in Chinese.
    explicit ToolpathPanel(bool chinese, QWidget* parent = nullptr);

    ToolpathCanvas& canvas() { return *m_canvas; }
    WarningList& warnings() { return *m_warnings; }
    FiguresPanel& figures() { return *m_figures; }
    QAbstractButton* viewButton(ViewKind kind) const;

    void setToolpath(std::shared_ptr<const Toolpath> toolpath, bool fit);
    // The share of a read done; nothing hides the progress.
    void showReadProgress(std::optional<double> share);

    QSize sizeHint() const override { return {440, 520}; }

signals:
    // A click on the path or a warning chosen: the line to go to.
    void lineActivated(int line);

private:
    ToolpathCanvas* m_canvas;
    FiguresPanel* m_figures;
    WarningList* m_warnings;
    QLabel* m_warningsTitle;
    QLabel* m_stopped; // the read stopped short: where, shown only then
    QProgressBar* m_progress;
    QAbstractButton* m_viewButtons[4];
};

} // namespace sorlet::toolpath
