#pragma once

// The window that shows a transfer while it runs: the files with the
// current one marked, the state of the link, retries and the last error,
// the speed, the current file's and the whole transfer's progress, and the
// button that cancels. It shows what TransferProgress counts.

#include "transfer_progress.h"

#include <QDialog>

class QLabel;
class QListWidget;
class QProgressBar;
class QGroupBox;

namespace lanvoy {

class ProgressWindow : public QDialog {
    Q_OBJECT
public:
    explicit ProgressWindow(QWidget* parent = nullptr);

    // Shows the counters: list marks, file label, done and size texts,
    // bars, percentage, retries and speed.
    void refresh(const TransferProgress& progress);
    void setStateText(const QString& text);
    void setLastError(const QString& text);

    // What the window shows, for tests and the screenshots.
    QString fileLabel() const;
    QString doneText() const;
    QString sizeText() const;
    QString percentText() const;
    QString speedText() const;
    QString retriesText() const;
    QString stateText() const;
    QString lastErrorText() const;
    QStringList lines() const;

signals:
    void cancelRequested();

protected:
    void reject() override; // Escape and the close box cancel, as the button does

private:
    QListWidget* m_files;
    QLabel* m_state;
    QLabel* m_lastError;
    QLabel* m_retries;
    QLabel* m_speed;
    QGroupBox* m_fileGroup;
    QLabel* m_done;
    QLabel* m_size;
    QProgressBar* m_fileBar;
    QProgressBar* m_totalBar;
    QLabel* m_percent;
};

} // namespace lanvoy
