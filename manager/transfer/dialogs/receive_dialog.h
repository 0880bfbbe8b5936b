#pragma once

// "从CNC接收文件": the files of a CNC listing grouped by the definition's
// species, with check boxes and the sizes the listing gives. Under each
// species come first the exact names its patterns list (whether or not the
// CNC holds them), then the listed files of that species; a listed file of
// no species is not offered. A click on a column's header sorts by it.
// "开始接收" refuses an empty choice, then asks for the folder that
// receives the files; without a folder the dialog stays open.

#include "transfer_types.h"

#include "cnc_sys_config.h"

#include <QDialog>
#include <QString>

#include <vector>

class QCheckBox;

namespace report {
class ReportTree;
}

namespace lanvoy {

class ReceiveDialog : public QDialog
{
    Q_OBJECT
public:
    ReceiveDialog(const cncsys::CncSysConfigTable& table, const cncsys::CncSysConfig& def,
                  std::vector<CncFileEntry> listing, QWidget* parent = nullptr);

    // The checked files as "开始接收" took them, in tree order, each with
    // the index of its species. An exact name the listing does not hold
    // comes with the area of its CNC place and size 0.
    std::vector<ReceiveChoice> choices() const { return m_choices; }
    // The folder chosen, ending in "/".
    QString directory() const { return m_directory; }
    // "直接覆盖本地同名文件" was checked.
    bool overwrite() const;
    // The folder the folder chooser opens in (the project's).
    void setStartDirectory(const QString& folder) { m_startDirectory = folder; }

    void accept() override;

private:
    void fill(const cncsys::CncSysConfigTable& table, const cncsys::CncSysConfig& def,
              const std::vector<CncFileEntry>& listing);

    report::ReportTree* m_tree = nullptr;
    QCheckBox* m_overwriteBox = nullptr;
    std::vector<ReceiveChoice> m_offered; // one per file row
    std::vector<ReceiveChoice> m_choices;
    QString m_directory;
    QString m_startDirectory;
};

} // namespace lanvoy
