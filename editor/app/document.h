#pragma once

// The part program that Sorlet has open: its path and title, whether it
// changed since it was loaded or saved, loading on a worker thread (the
// window stays live while a large program is read) and saving that never
// leaves a half-written file in place of the old one.

#include "version_store.h"

#include <QObject>
#include <QString>

#include <memory>
#include <thread>

namespace editor {
class EditControl;
}

namespace sorlet {

class Document : public QObject {
    Q_OBJECT
public:
    Document(editor::EditControl& control, QWidget* messageParent, QObject* parent = nullptr);
    ~Document() override;

    const QString& path() const { return m_path; }
    // The file's name, or the default name of a new program.
    QString title() const;
    bool isModified() const { return m_modified; }
    void setModified(bool modified);
    bool isLoading() const { return m_loader.joinable(); }

    // An empty program named by the default title.
    void newDocument();
    // Starts reading the file; loaded() tells the end. Refused (false) while
    // another load runs or when the file is not a text program (the reason
    // shown).
    bool open(const QString& path);
    // Writes the program to `path` (its own path when empty). On failure
    // the reason is shown and the file on disk is as it was. Before the new
    // bytes replace a file, its present bytes are kept in the user's version
    // store (origin "saved"); a store that cannot be written is said once
    // and the save goes on.
    bool save(const QString& path = {});
    // How many versions a save may leave in the store (the settings').
    void setVersionLimits(const cncsys::VersionLimits& limits) { m_versionLimits = limits; }

    // Blocks until a running load has ended and its result is shown (tests,
    // and closing the window).
    void waitForLoad();

signals:
    void loadStarted(const QString& path);
    void loaded(bool ok, const QString& path);
    void titleChanged();

private:
    struct LoadResult;
    void finishLoad(std::shared_ptr<LoadResult> result);
    // Keeps the bytes of the file about to be replaced in the version
    // store; the store's folder when it could not be written, else empty.
    QString keepReplacedBytes(const QString& target);

    editor::EditControl& m_control;
    QWidget* m_messageParent;
    QString m_path;
    bool m_modified = false;
    cncsys::VersionLimits m_versionLimits;
    std::thread m_loader;
    std::shared_ptr<LoadResult> m_pending;
};

} // namespace sorlet
