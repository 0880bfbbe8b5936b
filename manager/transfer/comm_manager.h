#pragma once

// The connection manager: Lanvoy's one link to the CNCs. It owns the
// communication settings, sets up Brevix and Halvern with itself as their
// owner window, opens a link for each operation by the protocol of the
// project's CNC definition, routes the libraries' notifications to the
// progress window and the questions, and leaves a result for the caller.
// Everything runs on the GUI thread; the libraries' waits pump it.

#include "comm_settings.h"
#include "serial_ports.h"
#include "owner_window_adapter.h"
#include "progress_window.h"
#include "transfer_journal.h"
#include "transfer_progress.h"
#include "transfer_types.h"
#include "version_settings.h"
#include "version_store.h"

#include "brevix/tffc.h"
#include "halvern/modem_file_list.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <vector>

class QWidget;

namespace lanvoy {

class CommManager : public QObject
{
    Q_OBJECT
public:
    static constexpr unsigned kCancelMessage = 4024;

    enum Result { Running = -1, Finished = 0, Cancelled = 1, Failed = 2 };

    // `mainWindow` is disabled while a transfer runs.
    CommManager(QString iniPath, const cncsys::CncSysConfigTable& definitions, QWidget* mainWindow,
                QObject* parent = nullptr);
    ~CommManager() override;

    cncsys::CommSettings& settings() { return m_settings; }
    // Shows the communication settings (with the serial ports to offer) for
    // editing on `parent`; true, the settings changed, when the user
    // accepted. The window hands its dialog in, so that the transfer
    // manager knows no dialog of the window's.
    using SettingsEditor = std::function<bool(
        cncsys::CommSettings&, const std::vector<cncsys::SerialPortChoice>&, QWidget* parent)>;
    void setSettingsEditor(SettingsEditor editor) { m_settingsEditor = std::move(editor); }
    // The settings editor; on OK the tuning follows the new baud rate and
    // the settings are written.
    void EditSettings(QWidget* parent);
    // Block size and waits by the baud rate (serial) or for the network.
    void ApplyTuning();
    static bool SupportsProtocol(int protocol);
    // Whether the link chosen in the settings can reach a CNC of `def`: a
    // serial-modem model needs the serial port. When it cannot, says so and
    // offers the communication-settings dialog; true when the link chosen
    // then suits.
    bool CheckLink(const cncsys::CncSysConfig& def, QWidget* parent);

    // Transfers. The caller sets the overwrite choice first (overwriteAll
    // from its dialog's box, skipAll off). A TFFC transfer has ended when
    // these return; a serial-modem one runs on, and WaitForResult waits.
    void SendFiles(const std::vector<SendJob>& jobs, const cncsys::CncSysConfig& def);
    void ReceiveFiles(const std::vector<ReceiveChoice>& files, const std::string& directory,
                      const cncsys::CncSysConfig& def);
    // Runs the event loop until the transfer has a result or `limitMs` has
    // passed (negative: no limit); the result.
    int WaitForResult(int limitMs);
    void Cancel();
    // No transfer runs and no library call is under way.
    bool idle() const;

    // Listings and deletes; -1 or false after a message.
    int ListCncFiles(std::vector<CncFileEntry>& out, const cncsys::CncSysConfig& def);
    int ListPartPrograms(std::vector<CncFileEntry>& out, const cncsys::CncSysConfig& def);
    bool DeleteCncFiles(const std::vector<std::string>& names, const cncsys::CncSysConfig& def);
    // Reads the CNC's copy of the file it knows as `cncName` into memory,
    // with no progress window and no journal line (TFFC models). Nothing
    // when it could not: `told` says whether a message about the link was
    // shown already.
    std::optional<std::string> FetchCncCopy(const std::string& cncName,
                                            const cncsys::CncSysConfig& def, bool& told);

    bool overwriteAll = false;
    bool skipAll = false;

    // Files the last transfer finished (a receive's files, by CNC name).
    const std::vector<CncFileEntry>& doneFiles() const { return m_doneFiles; }
    bool busy() const { return m_busy; }
    int result() const { return m_result; }
    ProgressWindow* progressWindow() const { return m_progress; }
    const TransferProgress& progress() const { return m_counters; }
    const CommOwnerWindow* ownerWindow() const { return m_adapter.target(); }
    cncsys::TransferJournal& journal() { return m_journal; }
    // The version store beside the journal, with the settings' limits.
    cncsys::VersionStore versionStore();
    cncsys::VersionStore versionStore(const cncsys::VersionLimits& limits);

signals:
    // A transfer ended (finished, cancelled or failed).
    void transferEnded(int result);

private:
    std::intptr_t onMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
    std::intptr_t onTffcState(std::uintptr_t kind, std::intptr_t lParam);
    std::intptr_t onCncFileExists(const char* cncName, bool tffc);
    // The local-file question of a receive: false to skip the file.
    bool askLocalFile(const std::string& localPath, bool* cancelled);
    // Keeps the local file's present bytes in the version store before a
    // receive replaces them. Nothing, or why they could not be kept (the
    // file is then not received; a store that cannot be written is said
    // once).
    std::optional<std::string> keepBeforeReceive(const std::string& localPath);
    // Before a TFFC send over the open link: the CNC's copies of the files
    // it will overwrite (where the settings ask for them) become versions of
    // the local files, origin "cnc". A cancel meanwhile ends the send.
    void keepCncCopies();
    void onModemEvent(std::uintptr_t kind, std::intptr_t value);
    void onModemError(int code, int severity);
    void onModemFileStart(int number, const HalvernFileStart* record);

    bool OpenTffcLink();
    // "无法打开串口!" with what the device itself tells.
    void showPortProblem(const std::string& device);
    int CheckCncModel(const cncsys::CncSysConfig& def);
    bool OpenModemLink();
    // The serial-modem sides of SendFiles and ReceiveFiles: the library's
    // file list, then the transfer runs on and its reports arrive.
    void sendModem(const std::vector<SendJob>& jobs, const cncsys::CncSysConfig& def,
                   const std::vector<std::string>& paths);
    void receiveModem(const std::vector<ReceiveChoice>& files, const std::string& directory);

    // The state of a new transfer of `def`'s protocol; direction 1 send, 2 receive.
    void beginTransfer(const cncsys::CncSysConfig& def, int direction);
    void StartProgress(const std::vector<std::string>& lines);
    void closeProgress();
    void finishTffc(int code, int successTextId);
    // What became of a file cut short on the CNC, one more delete tried
    // when the library's failed; empty when none was.
    QString partialNote();
    // The files and bytes the transfer moved, for its last message.
    QString movedText() const;
    void FinishModemTransfer();
    void endTransfer(int result);
    void updateSpeed();
    void recordSkipped(const char* cncName);
    void recordModemDone(int job);
    // One line of the journal for a file of the running transfer.
    void record(const std::string& localPath, const std::string& cncName, std::uint64_t bytes,
                const std::string& result);
    std::string linkText() const;
    QWidget* dialogParent() const;

    QString m_iniPath;
    SettingsEditor m_settingsEditor;
    const cncsys::CncSysConfigTable& m_defs;
    QPointer<QWidget> m_mainWindow;
    cncsys::CommSettings m_settings;
    ui::OwnerWindowAdapter m_adapter;

    std::vector<CncFileEntry> m_doneFiles;
    struct ReceiveWatch
    {
        std::string localPath;
        std::uint32_t area = 0;
        std::uint32_t size = 0;
        std::uint64_t lastWrite = 0;
    };
    std::vector<ReceiveWatch> m_receiveWatch;
    std::vector<TffcFileEntry> m_tffcJobs;
    std::unique_ptr<halvern::ModemFileList> m_modemJobs;
    std::vector<std::string> m_progressLines;
    int m_protocol = 0;
    int m_direction = 0; // 1 send, 2 receive
    bool m_busy = false;
    int m_result = Finished;
    std::string m_receiveDir;
    // A file that reached the CNC only in part, as the library reported it.
    struct PartialFile
    {
        std::string cncName;
        bool removed = false;
    };
    std::optional<PartialFile> m_partial;
    // The file a TFFC list call failed on (local, CNC): journalled with the
    // call's result.
    std::optional<std::pair<std::string, std::string>> m_failedFile;
    int m_movedFiles = 0;
    std::uint64_t m_movedBytes = 0;
    const TffcFileEntry* m_currentEntry = nullptr;
    int m_modemCurrent = -1; // the job a serial-modem send is moving
    std::vector<std::pair<std::string, std::string>> m_modemNames; // local, CNC
    std::set<int> m_modemSkipped; // jobs the CNC-file question skipped
    std::string m_cncModel;
    cncsys::TransferJournal m_journal;
    bool m_journalReported = false;
    bool m_versionsReported = false;
    cncsys::VersionSettings m_versionSettings; // read as each transfer begins
    bool m_cancelAsked = false; // a question answered with cancel
    bool m_inTffcCall = false;  // a TFFC transfer call is on the stack
    TransferProgress m_counters;
    QPointer<ProgressWindow> m_progress;
    QTimer m_speedTimer;
    QElapsedTimer m_clock;
    QElapsedTimer m_shown; // since the window last showed the byte counts
};

} // namespace lanvoy
