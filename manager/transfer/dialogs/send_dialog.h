#pragma once

// "发送文件到CNC": the project with its folders and files, with check boxes,
// each file's line the local name and the name the file gets on the CNC
// ("O12.cnc  ->   O0012.CNC") beside its size and date. The project's row on
// top checks and unchecks everything; a folder shows itself partly checked
// when some of its files are. A click on a column's header sorts by it.
// Files the CNC cannot take (file types 1 and 3) are not shown. Double-
// clicking a file asks for another CNC name. "开始发送" refuses an empty
// choice, a file that has no place on the CNC and two files under one CNC
// name; otherwise the checked files become the send jobs, in the order of
// the tree.

#include "transfer_types.h"

#include "cnc_sys_config.h"

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class QCheckBox;
class QTreeWidgetItem;

namespace report {
class ReportTree;
}

namespace lanvoy {

// A row of the project below its project node, in pre-order: depth 0 is a
// direct child of the project, a folder's content follows it one deeper.
struct SendTreeRow
{
    int depth = 0;
    bool folder = false;
    std::string name;      // as the project shows it
    std::string localPath; // files only
};

// The line of a file: the local name in 16 columns (a longer name cut to
// 13 and "..."), then "->   " and the CNC name. A Chinese character takes
// two columns, as in a fixed-pitch font, so that the arrows line up.
QString sendLineText(const QString& localName, const QString& cncName);

class SendDialog : public QDialog
{
    Q_OBJECT
public:
    // `project` is the text of the project's row, the rows are what is below
    // it.
    SendDialog(const QString& project, std::vector<SendTreeRow> rows,
               const cncsys::CncSysConfigTable& table, const cncsys::CncSysConfig& def,
               QWidget* parent = nullptr);

    // The checked files as "开始发送" took them, in tree order.
    std::vector<SendJob> jobs() const { return m_jobs; }
    // "直接覆盖CNC上原有的文件" was checked.
    bool overwrite() const;

    void accept() override;

private:
    void fill(const QString& project, const std::vector<SendTreeRow>& rows,
              const cncsys::CncSysConfigTable& table);
    void rename(QTreeWidgetItem* row);

    cncsys::CncSysConfig m_def;
    report::ReportTree* m_tree = nullptr;
    QCheckBox* m_overwriteBox = nullptr;
    std::vector<SendJob> m_jobs;
};

} // namespace lanvoy
