#pragma once

// "保存的版本": the versions kept of one file, newest first, with their
// time, where they came from and their size; the newest is chosen at the
// start. Widgets: "versionList" (a tree list: version, time, origin, size),
// "okButton" (Compare), "cancelButton".

#include "version_store.h"

#include <QDialog>

#include <optional>
#include <vector>

class QTreeWidget;

namespace sorlet {

class VersionListDialog : public QDialog
{
    Q_OBJECT
public:
    VersionListDialog(const QString& fileName, std::vector<cncsys::Version> versions,
                      QWidget* parent = nullptr);

    // The version chosen in the list, if any.
    std::optional<cncsys::Version> chosen() const;

    // Runs the dialog through the prompter: the version on Compare, nothing
    // on Cancel.
    static std::optional<cncsys::Version> ask(QWidget* parent, const QString& fileName,
                                              std::vector<cncsys::Version> versions);

private:
    std::vector<cncsys::Version> m_versions;
    QTreeWidget* m_list = nullptr;
};

// The origin of a version ("received", "saved", "cnc", "restored") in the
// program's language; an unknown one as it stands.
QString originText(const std::string& origin);

} // namespace sorlet
