#pragma once

// "管理CNC零件程序": the part programs on the CNC with their sizes (sorted
// by a click on a header), with check boxes. "删除文件" asks, naming the
// checked programs (No is the default), deletes them and lists the CNC
// again; a compare button, where
// one is handed in, compares the selected program with a local file; "退出"
// closes. The listing, the delete and the compare are handed in, so that
// the dialog knows nothing of the link to the CNC.

#include "transfer_types.h"

#include <QDialog>

class QPushButton;

#include <functional>
#include <string>
#include <vector>

namespace report {
class ReportTree;
}

namespace lanvoy {

class ProgramsDialog : public QDialog
{
    Q_OBJECT
public:
    // Fills the list and gives the number of programs, or -1 after telling
    // the user why it could not.
    using ListPrograms = std::function<int(std::vector<CncFileEntry>&)>;
    // Deletes the named programs; false after telling the user.
    using DeletePrograms = std::function<bool(const std::vector<std::string>&)>;
    // Compares the named program with a local file the user chooses.
    using CompareProgram = std::function<void(const std::string&)>;

    // Lists the programs at once.
    ProgramsDialog(ListPrograms list, DeletePrograms remove, QWidget* parent = nullptr);

    // Shows the compare button.
    void setCompare(CompareProgram compare);

    // Whether the first listing succeeded; when not, the dialog is not shown.
    bool listed() const { return m_listed; }
    // The programs of the last listing.
    const std::vector<CncFileEntry>& programs() const { return m_programs; }

private:
    bool relist();
    void deleteChecked();
    void compareSelected();

    ListPrograms m_list;
    DeletePrograms m_remove;
    CompareProgram m_compare;
    QPushButton* m_compareButton = nullptr;
    report::ReportTree* m_tree = nullptr;
    std::vector<CncFileEntry> m_programs;
    bool m_listed = false;
};

} // namespace lanvoy
