/*
 * Connects the toolpath dock to the editor, so that loads, edits, dialect changes and DNC events
 * turn into reads whose results reach the panel. Every change only marks the drawing stale.
 * programChanged then reads at once, or restarts the pause timer so a read follows typing, and a
 * hidden dock waits for visibilityChanged instead. readNow hands the reader either a copy of the
 * text or, for a large file-backed document, the file's path, along with the current dialect, and
 * starts the progress clock. readFinished stops that clock and passes the toolpath to the panel,
 * fitting the view only when a load, a new document or a dialect change asked for it. Clicks on
 * the path or on a warning come back through goToLine.
 */
#include "toolpath_link.h"

#include "cnc_dialect.h"
#include "document.h"
#include "editor_view.h"
#include "string_ids.h"

#include "string_table.h"

#include <QAction>
#include <QDockWidget>
#include <QMainWindow>

#include <algorithm>

namespace sorlet {

namespace {

// A read that ends sooner shows no progress; a longer one is told this
// often.
constexpr int kProgressAfterMs = 200;
constexpr int kProgressEveryMs = 100;

// Compares the dialects field by field. checkDialect starts a new read only when one of these
// fields differs, so a change to any other part of the definition leaves the drawing as it is.
bool sameDialect(const gcode::Dialect& a, const gcode::Dialect& b)
{
    return a.lathe == b.lathe && a.diameterX == b.diameterX &&
           a.decimalPointless == b.decimalPointless &&
           a.leastIncrementMm == b.leastIncrementMm &&
           a.rapidRateMmPerMin == b.rapidRateMmPerMin && a.arcToleranceMm == b.arcToleranceMm &&
           a.peckClearanceMm == b.peckClearanceMm &&
           a.toolChangeStopsSpindle == b.toolChangeStopsSpindle &&
           a.maxCallDepth == b.maxCallDepth && a.expandedMoveBudget == b.expandedMoveBudget;
}

} // namespace

// m_dialect is set from the current definition here, so the canvas gets the right lathe flag
// before any read has happened.
ToolpathLink::ToolpathLink(AppContext& app, EditorView& view, Document& document,
                           QMainWindow& window)
    : QObject(&window), m_view(view), m_document(document),
      m_dialect(gcode::dialectFor(view.currentDefinition()))
{
    m_dock = new QDockWidget(ui::res(ids::kToolpathTitle), &window);
    m_dock->setObjectName(QStringLiteral("toolpathDock"));
    m_dock->setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea |
                            Qt::BottomDockWidgetArea);
    // A language of 0 selects Chinese texts for the model's warnings.
    m_panel = new toolpath::ToolpathPanel(app.lang == 0, m_dock);
    m_panel->canvas().setLathe(m_dialect.lathe);
    m_dock->setWidget(m_panel);
    window.addDockWidget(Qt::RightDockWidgetArea, m_dock);
    // m_stale starts true, so the first time the dock is shown, visibilityChanged reads the
    // program.
    m_dock->hide();
    QAction* toggle = toggleAction();
    toggle->setText(ui::res(ids::kCmdToolpath));
    toggle->setToolTip(ui::res(ids::kToolpathTip));
    toggle->setStatusTip(ui::res(ids::kToolpathTip));

    // The timer is single-shot and restarted on every edit, so the read happens kEditPauseMs (500
    // ms) after the last change.
    m_pause.setSingleShot(true);
    m_pause.setInterval(kEditPauseMs);
    connect(&m_pause, &QTimer::timeout, this, &ToolpathLink::readNow);
    m_progress.setInterval(kProgressEveryMs);
    connect(&m_progress, &QTimer::timeout, this, &ToolpathLink::showProgress);
    connect(&m_reader, &toolpath::ProgramReader::finished, this, &ToolpathLink::readFinished);

    // When the pause timer is running, it will call readNow itself, so showing the dock does not
    // read twice.
    connect(m_dock, &QDockWidget::visibilityChanged, this, [this](bool visible) {
        if (visible && m_stale && !m_pause.isActive())
            readNow();
    });
    // A failed load keeps the drawing of the previous program.
    connect(&document, &Document::loaded, this, [this](bool ok) {
        if (ok)
            programChanged(true, true);
    });
    // titleChanged fires for other reasons too. Only an untitled, unmodified document that is not
    // loading counts as a new program, and it is read at once with a fit.
    connect(&document, &Document::titleChanged, this, [this] {
        // A new, empty program.
        if (m_document.path().isEmpty() && !m_document.isModified() && !m_document.isLoading())
            programChanged(true, true);
    });
    // Edits wait for the pause and keep the current zoom.
    connect(&view.control(), &editor::EditControl::changed, this,
            [this] { programChanged(false, false); });
    // Only a change in the dialect fields leads to a read and a refit.
    connect(&view, &EditorView::commandsChanged, this, &ToolpathLink::checkDialect);

    DncSender& dnc = view.dnc();
    connect(&dnc, &DncSender::started, this, [this](int startLine) {
        if (m_stale)
            readNow(); // the program as it is sent
        // Start and acknowledged line are the same here, so no part of the path is drawn as
        // acknowledged yet.
        m_panel->canvas().setDncProgress(startLine, startLine);
    });
    connect(&dnc, &DncSender::progressed, this, [this](int acknowledgedLine) {
        m_panel->canvas().setDncProgress(m_view.dnc().startLine(), acknowledgedLine);
    });
    connect(&dnc, &DncSender::ended, this, [this] { m_panel->canvas().endDnc(); });
    connect(m_panel, &toolpath::ToolpathPanel::lineActivated, this, &ToolpathLink::goToLine);
}

ToolpathLink::~ToolpathLink() = default;

QAction* ToolpathLink::toggleAction() const { return m_dock->toggleViewAction(); }

void ToolpathLink::showCaretLine(int line) { m_panel->canvas().setCaretLine(line); }

// A request to fit stays set until a read finishes. For example, a load while the dock is hidden,
// followed by edits, still fits the view on the read made when the dock is shown.
void ToolpathLink::programChanged(bool immediately, bool fit)
{
    m_stale = true;
    if (fit)
        m_fitNext = true;
    if (m_dock->isHidden()) {
        // Read when the view is shown again.
        m_pause.stop();
        return;
    }
    if (immediately)
        readNow();
    else
        m_pause.start();
}

void ToolpathLink::readNow()
{
    m_pause.stop();
    // Leaving early keeps m_stale true, so the later trigger still reads.
    if (m_document.isLoading() || m_dock->isHidden())
        return; // loaded() or showing the view brings the read
    m_stale = false;
    // The dialect is read again on every read, so m_dialect always describes the last read, which
    // is what checkDialect compares against.
    m_dialect = gcode::dialectFor(m_view.currentDefinition());
    m_panel->canvas().setLathe(m_dialect.lathe);
    editbuf::EditState& state = m_view.control().state();
    // A large file-backed document is read straight from its file instead of being copied into
    // memory. Any other document gives the reader its own unchangeable copy, so edits made during
    // the read do not change what it reads.
    if (state.isLargeFile() && state.isFromFile())
        m_reader.readFile(state.filePath(), m_dialect); // read-only: the file is the text
    else
        m_reader.read(std::make_shared<const std::string>(state.GetText()), m_dialect);
    // The clock lets showProgress hold back the bar for the first kProgressAfterMs.
    m_readClock.start();
    m_progress.start();
    m_panel->canvas().setReading(true);
}

void ToolpathLink::readFinished(std::shared_ptr<const toolpath::Toolpath> toolpath)
{
    m_progress.stop();
    m_panel->showReadProgress(std::nullopt);
    m_panel->canvas().setReading(false);
    m_panel->setToolpath(std::move(toolpath), m_fitNext);
    // The fit request is used up by this read.
    m_fitNext = false;
}

void ToolpathLink::showProgress()
{
    // The timer ticks every 100 ms and nothing shows before 200 ms. A 150 ms read never shows a
    // bar, while a 1 s read shows one from the tick at about 200 ms.
    if (m_reader.busy() && m_readClock.elapsed() >= kProgressAfterMs)
        m_panel->showReadProgress(m_reader.progress());
}

void ToolpathLink::checkDialect()
{
    if (!sameDialect(gcode::dialectFor(m_view.currentDefinition()), m_dialect))
        programChanged(true, true);
}

void ToolpathLink::goToLine(int line)
{
    // Activations are ignored while a DNC send is active.
    if (m_view.dnc().active())
        return; // the caret stays where DNC started
    const int count = m_view.control().state().GetLineCount();
    // The panel gives a 0-based line and goToLineNumber takes a 1-based one, clamped to the
    // document. For example, 0 goes to 1, and 5000 in a 120-line document goes to 120.
    m_view.goToLineNumber(static_cast<unsigned long long>(std::clamp(line + 1, 1, count)));
}

} // namespace sorlet
