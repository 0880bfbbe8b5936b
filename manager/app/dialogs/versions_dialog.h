#pragma once

// "保存的版本": the versions kept of one project file, newest first, with
// their number, time, origin (and the CNC of a transfer) and size. Compare
// shows two chosen versions, or one against the file as it is now, in a
// difference window of its own; Restore writes the chosen version over the
// file, the store keeping the file's present bytes first.
// Widgets: "versionList" (several rows may be chosen), "compareButton",
// "restoreButton", "closeButton".

#include "difference_view.h"
#include "version_store.h"

#include <QByteArray>
#include <QDialog>
#include <QPointer>

#include <optional>
#include <vector>

class QPushButton;
class QTreeWidget;

namespace lanvoy {

// The difference view's texts from Lanvoy's string table.
ui::DifferenceTexts differenceTexts();

// The origin of a version in the program's language, with the CNC model of
// a transfer: "接收前 (QT40)". An unknown origin as it stands.
QString originText(const cncsys::Version& version);

// Opens a difference window on `owner`, the older program on the left:
// "differenceDialog", deleted when closed.
ui::DifferenceDialog* showDifference(QWidget* owner, const QString& fileName,
                                     const QString& leftTitle, const QByteArray& left,
                                     const QString& rightTitle, const QByteArray& right);

class VersionsDialog : public QDialog
{
    Q_OBJECT
public:
    // The versions of the file at `path` in `store`; the difference windows
    // open on `owner` so that they outlive the dialog.
    VersionsDialog(const QString& path, cncsys::VersionStore store, QWidget* owner,
                   QWidget* parent = nullptr);

    // The versions chosen in the list, oldest first.
    std::vector<cncsys::Version> chosen() const;
    // The newest difference window while it is open.
    ui::DifferenceDialog* difference() const { return m_difference; }

public slots:
    void compareChosen();
    void restoreChosen();

private:
    void fill();
    void updateButtons();
    std::optional<QByteArray> bytesOf(const cncsys::Version& version);
    QString sideTitle(const cncsys::Version& version) const;

    QString m_path;
    cncsys::VersionStore m_store;
    QWidget* m_owner;
    std::vector<cncsys::Version> m_versions;
    QTreeWidget* m_list = nullptr;
    QPushButton* m_compare = nullptr;
    QPushButton* m_restore = nullptr;
    QPointer<ui::DifferenceDialog> m_difference;
};

} // namespace lanvoy
