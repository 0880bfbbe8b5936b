/*
 * Connects the editor's state to print runs. print, preview and pageSetup show Qt's dialogs on one
 * QPrinter, which is made on first use and then kept. The printer each dialog settles on goes to
 * run. run builds the PrintOptions from the edit state and the control's font, starts a PrintJob
 * over the state's lines, and waits in a local event loop. Meanwhile a window-modal progress
 * dialog reports the run and can cancel it. m_job points at the job only while run waits, and
 * jobStarted announces it.
 */
#include "program_printing.h"

#include "string_ids.h"

#include "edit_control.h"
#include "message_box.h"
#include "prompter.h"
#include "string_table.h"
#include "text_format.h"

#include <QEventLoop>
#include <QFontDatabase>
#include <QPageSetupDialog>
#include <QPaintEngine>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QProgressDialog>

namespace sorlet {
namespace {

// The edit state's lines; those of a large program are read from its file.
class StateLines : public printing::LineSource {
public:
    explicit StateLines(editbuf::EditState& state) : m_state(state) {}
    int lineCount() const override { return m_state.GetLineCount(); }
    std::string line(int index) override { return m_state.DncLineAt(index); }

private:
    editbuf::EditState& m_state;
};

// The editor font's own size is replaced by this one for every print.
constexpr qreal kPrintPointSize = 10;

} // namespace

ProgramPrinting::ProgramPrinting(editor::EditControl& control, QWidget* window,
                                 std::function<QString()> title)
    : QObject(window), m_control(control), m_window(window), m_title(std::move(title))
{
}

ProgramPrinting::~ProgramPrinting() = default;

QPrinter& ProgramPrinting::printer()
{
    // Because the printer is kept, the chosen printer and page set-up carry over from one command
    // to the next.
    if (!m_printer)
        m_printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    return *m_printer;
}

bool ProgramPrinting::print()
{
    QPrinter& p = printer();
    QPrintDialog dialog(&p, m_window);
    // The Selection choice is offered only when there is a selection, and it is then preset as the
    // range.
    const bool selected = m_control.state().hasSelection();
    dialog.setOption(QAbstractPrintDialog::PrintSelection, selected);
    dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
    dialog.setOption(QAbstractPrintDialog::PrintCurrentPage, false);
    p.setPrintRange(selected ? QPrinter::Selection : QPrinter::AllPages);
    if (ui::prompter().exec(dialog) != QDialog::Accepted)
        return false;
    // The selection is printed only if the user left Selection chosen in the dialog.
    return run(p, p.printRange() == QPrinter::Selection, false);
}

void ProgramPrinting::preview()
{
    QPrintPreviewDialog dialog(&printer(), m_window);
    const QString title = m_title();
    dialog.setWindowTitle(ui::formatText(ui::res(ids::kPrintPreviewTitle), {title}));
    connect(&dialog, &QPrintPreviewDialog::paintRequested, this,
            [this, &dialog, title](QPrinter* p) {
                // The preview's pages are pictures held in memory: a few
                // hundred of them. The printer that its Print button hands
                // over gets every page.
                const bool pictures =
                    p->paintEngine() && p->paintEngine()->type() == QPaintEngine::Picture;
                // The preview shows the selection whenever there is one. Only its picture pages
                // are limited to kPreviewPages.
                run(*p, true, pictures);
                // The title tells the user that the preview stops short of the program's end.
                if (pictures && m_lastCutShort)
                    dialog.setWindowTitle(ui::formatText(ui::res(ids::kPrintPreviewCut),
                                                         {title, kPreviewPages}));
            });
    ui::prompter().exec(dialog);
}

void ProgramPrinting::pageSetup()
{
    QPageSetupDialog dialog(&printer(), m_window);
    ui::prompter().exec(dialog);
}

bool ProgramPrinting::run(QPrinter& p, bool selection, bool preview)
{
    editbuf::EditState& state = m_control.state();
    std::optional<printing::PrintRange> range;
    // A selection that was asked for but is no longer there prints the whole program.
    if (selection && state.hasSelection())
        range = printing::PrintRange{state.selectionStart(), state.selectionEnd()};
    printing::PrintOptions options;
    options.title = m_title();
    options.pageText = ui::res(ids::kPrintPageNumber);
    options.lineNumbers = state.lineNumbers();
    options.doubleByte = state.doubleByte();
    options.font = m_control.editorFont();
    // No extra letter spacing and a typewriter hint, so that each character keeps the one cell the
    // job measures.
    options.font.setLetterSpacing(QFont::AbsoluteSpacing, 0);
    options.font.setStyleHint(QFont::TypeWriter);
    options.font.setPointSizeF(kPrintPointSize);
    options.maxPages = preview ? kPreviewPages : 0;

    StateLines lines(state);
    // The job lives on the stack and is alive throughout the loop below.
    printing::PrintJob job(p, lines, range, options);
    m_lastCutShort = false;
    if (!job.start()) {
        // The message names the output file when there is one, otherwise the printer.
        const QString where = p.outputFileName().isEmpty() ? p.printerName() : p.outputFileName();
        ui::showError(m_window,
                      ui::formatText(ui::res(ids::kPrintFailed), {options.title, where}));
        return false;
    }

    // The maximum is at least 1, so an empty program does not give the 0 to 0 range that turns the
    // bar into a busy indicator.
    QProgressDialog progress(ui::formatText(ui::res(ids::kPrintProgress), {options.title, 1}),
                             ui::res(ids::kCancel), 0, std::max(1, job.lineTotal()), m_window);
    progress.setObjectName(QStringLiteral("printProgress"));
    progress.setWindowTitle(ui::res(ids::kPrintTitle));
    progress.setWindowModality(Qt::WindowModal);
    // Runs shorter than 400 ms never show the dialog.
    progress.setMinimumDuration(400);
    // Reaching the maximum must neither reset nor hide the dialog while pages are still being
    // painted.
    progress.setAutoReset(false);
    progress.setAutoClose(false);
    connect(&job, &printing::PrintJob::progressed, &progress,
            [&progress, &options](int linesDone, int page) {
                progress.setLabelText(
                    ui::formatText(ui::res(ids::kPrintProgress), {options.title, page}));
                progress.setValue(linesDone);
            });
    connect(&progress, &QProgressDialog::canceled, &job, &printing::PrintJob::cancel);
    QEventLoop loop;
    bool completed = false;
    connect(&job, &printing::PrintJob::finished, &loop, [&](bool done) {
        completed = done;
        loop.quit();
    });
    m_job = &job;
    emit jobStarted(&job);
    // A jobStarted handler may already have cancelled the job. Its finished would then have come
    // before the loop, which would otherwise wait forever.
    if (job.running())
        loop.exec();
    m_job = nullptr;
    // preview reads this after run to retitle its dialog.
    m_lastCutShort = job.cutShort();
    return completed;
}

} // namespace sorlet
