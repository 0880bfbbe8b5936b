#pragma once

// "比较": the open program, as it stands in the editor, beside another
// file, a version kept of its own file, or the CNC's copy of it, in the
// difference view.
// The other side is on the left (the older one), the open program on the
// right, marked as edited while it has changes not saved. Each
// comparison opens a window of its own beside the main window.

#include "cnc_copy.h"
#include "difference_view.h"

#include <QObject>
#include <QPointer>

#include <functional>
#include <optional>

class QAction;
class QMenu;
class QWidget;

namespace editor {
class EditControl;
}

namespace sorlet {

class Document;

class ProgramCompare : public QObject
{
    Q_OBJECT
public:
    ProgramCompare(Document& document, editor::EditControl& control, QWidget* window);

    // The submenu ("compareMenu") with the file and version commands.
    QMenu* menu() const { return m_menu; }
    QAction* fileAction() const { return m_file; }
    QAction* versionAction() const { return m_version; }
    QAction* cncAction() const { return m_cnc; }

    // Where the CNC's copy comes from (nothing after a message), and whether
    // the link is taken (a DNC run): the CNC command is off meanwhile.
    using CncCopySource = std::function<std::optional<CncCopy>(const QString& programPath)>;
    void setCncCopySource(CncCopySource source, std::function<bool()> linkBusy);

    // Asks for a file and shows the difference.
    void compareWithFile();
    // Lists the versions kept of the open program's file and shows the
    // difference to the one chosen.
    void compareWithVersion();
    // Fetches the CNC's copy of the open program's file and shows the
    // difference, or says that the two are identical.
    void compareWithCnc();
    // Shows the difference of `bytes` (titled `title`) to the open program.
    void compareWith(const QByteArray& bytes, const QString& title);

    // The newest difference window while it is open.
    ui::DifferenceDialog* dialog() const { return m_dialog; }

    // The view's texts from Sorlet's string table.
    static ui::DifferenceTexts texts();

private:
    void updateActions();

    Document& m_document;
    editor::EditControl& m_control;
    QWidget* m_window;
    QMenu* m_menu = nullptr;
    QAction* m_file = nullptr;
    QAction* m_version = nullptr;
    QAction* m_cnc = nullptr;
    CncCopySource m_cncSource;
    std::function<bool()> m_linkBusy;
    QPointer<ui::DifferenceDialog> m_dialog;
};

// The open program's bytes as a save would write them.
QByteArray programBytes(editor::EditControl& control);

} // namespace sorlet
