#pragma once

// File > Print, Print Preview and Page Setup of the open program: the
// printer and its page set-up kept for the session, the print dialog with
// the selection chosen when there is one, and the run with a progress
// dialog that can cancel it, the window live throughout.

#include "print_job.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class QPrinter;
class QWidget;

namespace editor {
class EditControl;
}

namespace sorlet {

class ProgramPrinting : public QObject {
    Q_OBJECT
public:
    // At most this many pages go into the preview; printing prints all.
    static constexpr int kPreviewPages = 200;

    // `title` gives the program's name for the page headers.
    ProgramPrinting(editor::EditControl& control, QWidget* window,
                    std::function<QString()> title);
    ~ProgramPrinting() override;

    // The print dialog, then the run; true when every page was printed.
    bool print();
    // The preview of the program, or of the selection when there is one.
    void preview();
    void pageSetup();

    QPrinter& printer();
    // The run in progress; null between runs.
    printing::PrintJob* job() const { return m_job; }

signals:
    // A run began; it ends with the job's finished().
    void jobStarted(printing::PrintJob* job);

private:
    // Prints on `printer`: the selection when `selection` and there is one.
    bool run(QPrinter& printer, bool selection, bool preview);

    editor::EditControl& m_control;
    QPointer<QWidget> m_window;
    std::function<QString()> m_title;
    std::unique_ptr<QPrinter> m_printer;
    printing::PrintJob* m_job = nullptr;
    bool m_lastCutShort = false; // the last run stopped at its page limit
};

} // namespace sorlet
