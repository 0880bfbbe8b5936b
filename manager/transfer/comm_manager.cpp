/*
 * Runs every file transfer with a CNC over TFFC or the serial-modem library, on a serial or
 * network link. It turns the libraries' notifications into progress, journal entries and overwrite
 * questions. Both libraries report through m_adapter, whose callback onMessage sends each message
 * to the state, exists and modem handlers. These handlers can run while a blocking TFFC call is on
 * the stack, and m_inTffcCall marks that time. A transfer runs beginTransfer, then StartProgress,
 * then ends through finishTffc or Cancel, which call endTransfer and closeProgress. idle() refuses
 * a second transfer until m_result leaves Running and the call has returned.
 */
#include "comm_manager.h"

#include "cnc_model_check.h"
#include "dialogs/overwrite_dialog.h"
#include "message_notes.h"
#include "message_box.h"
#include "serial_port_map.h"
#include "operation_guards.h"
#include "paths.h"
#include "progress_window.h"
#include "project_file.h"
#include "prompter.h"
#include "serial_ports.h"
#include "string_ids.h"
#include "string_table.h"
#include "text_format.h"
#include "transfer_ids.h"
#include "transfer_rules.h"

#include "brevix/comm_sock.h"
#include "halvern/halvern.h"

#include <QApplication>
#include <QEventLoop>
#include <QWidget>

#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace lanvoy {
namespace {

constexpr unsigned char kCncNode = 100;
constexpr unsigned char kTffcService = 12;
// The speed timer gives the counters a tick once a second. kProgressShowMs limits byte-count
// refreshes to one per 100 ms.
constexpr int kSpeedTickMs = 1000;
constexpr qint64 kProgressShowMs = 100;

QString text(int id)
{
    return ui::res(id);
}

void copyText(char* to, std::size_t room, const std::string& from)
{
    const std::size_t n = std::min(room - 1, from.size());
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

} // namespace

// Every library message goes through the adapter's lambda to onMessage. TFFC progress messages are
// registered as the kind where only the newest one counts.
CommManager::CommManager(QString iniPath, const cncsys::CncSysConfigTable& definitions,
                         QWidget* mainWindow, QObject* parent)
    : QObject(parent), m_iniPath(std::move(iniPath)), m_defs(definitions), m_mainWindow(mainWindow),
      m_adapter(
          [this](unsigned m, std::uintptr_t w, std::intptr_t l) { return onMessage(m, w, l); })
{
    // TFFC progress carries totals, so only the newest counts; the serial-modem
    // library's byte counts are steps and every one is needed.
    m_adapter.setProgressMessages({TFFC_MSG_PROGRESS});
    m_settings.ReadCommSettings(m_iniPath.toStdString(), cncsys::Flavour::Lanvoy);
    Halvern_Init(m_adapter.target());
    CommSock_Init();
    TFFC_Register(kCncNode, kTffcService, m_adapter.target());
    // The settings must be read first, because ApplyTuning picks the block size and waits from
    // commDevice and baud.
    ApplyTuning();
    m_speedTimer.setInterval(kSpeedTickMs);
    m_shown.start();
    connect(&m_speedTimer, &QTimer::timeout, this, &CommManager::updateSpeed);
    // m_clock is the shared time base for the counters' start and every tick.
    m_clock.start();
}

CommManager::~CommManager()
{
    m_speedTimer.stop();
    if (m_progress)
        delete m_progress;
    m_doneFiles.clear();
    m_receiveWatch.clear();
    // The settings are written back on destruction, so a local port picked in OpenTffcLink is
    // saved too.
    m_settings.WriteCommSettings(m_iniPath.toStdString(), cncsys::Flavour::Lanvoy);
    Halvern_Init(nullptr);
    CommSock_Close();
}

bool CommManager::SupportsProtocol(int protocol)
{
    return protocol == cncsys::kProtocolModem || protocol == cncsys::kProtocolTffc;
}

bool CommManager::CheckLink(const cncsys::CncSysConfig& def, QWidget* parent)
{
    // Only the serial-modem protocol needs the serial device. Other protocols, or a serial setting
    // already chosen, pass at once.
    if (def.protocol != cncsys::kProtocolModem || m_settings.commDevice == cncsys::kDeviceSerial)
        return true;
    if (ui::askYesNo(
            parent,
            ui::formatText(text(ids::kModemNeedsSerial), {QString::fromStdString(def.name)}),
            QStringLiteral("Lanvoy")))
        EditSettings(parent);
    // The answer rests on the setting after any edit, so declining the question or leaving the
    // device unchanged both give false.
    return m_settings.commDevice == cncsys::kDeviceSerial;
}

void CommManager::EditSettings(QWidget* parent)
{
    // Without an editor callback nothing happens.
    if (!m_settingsEditor)
        return;
    // A copy is edited. Settings change, take effect and are saved only when the editor returns
    // true, so a cancelled dialog leaves them untouched.
    cncsys::CommSettings edited = m_settings;
    if (!m_settingsEditor(edited,
                          cncsys::withMappedPorts(cncsys::serialPortChoices(),
                                                  cncsys::readSerialPortMap(m_iniPath.toStdString())),
                          parent))
        return;
    m_settings = edited;
    ApplyTuning();
    m_settings.WriteCommSettings(m_iniPath.toStdString(), cncsys::Flavour::Lanvoy);
}

void CommManager::ApplyTuning()
{
    CommSockInstance* instance = CommSock_GetDefaultInstance();
    int block = 1024;
    int longWait = 5000;
    int normalWait = 3000;
    int extendedWait = 1000;
    // Network links and serial links at other bauds keep the defaults. At 2400 baud, for example,
    // the block becomes 256 and the waits 5000/5000/3000. longWait is the same in every case.
    if (m_settings.commDevice == cncsys::kDeviceSerial) {
        switch (m_settings.baud) {
        case 1200:
            block = 128, normalWait = 6000, extendedWait = 3000;
            break;
        case 2400:
            block = 256, normalWait = 5000, extendedWait = 3000;
            break;
        case 4800:
            block = 512, normalWait = 4000, extendedWait = 2000;
            break;
        default:
            break;
        }
    }
    TFFC_SetTranDataLenEx(instance, static_cast<unsigned short>(block));
    TFFC_SetWaitTimeEx(instance, longWait, normalWait, extendedWait);
}

QWidget* CommManager::dialogParent() const
{
    // While the progress window exists, dialogs open over it instead of over the disabled main
    // window.
    if (m_progress)
        return m_progress;
    return m_mainWindow;
}

// ---- Links -----------------------------------------------------------------

bool CommManager::OpenTffcLink()
{
    if (m_settings.commDevice == cncsys::kDeviceSerial) {
        CommSock_SetLocalMac(254);
        // The mapped device name is used only in the error text. The port is selected by its
        // number.
        const std::string device = ui::mapSerialPort(m_settings.port, m_iniPath.toStdString());
        if (CommSock_SelectComPort(m_settings.port, static_cast<int>(m_settings.baud)))
            return true;
        showPortProblem(device);
        return false;
    }
    if (m_settings.commDevice == cncsys::kDeviceNetwork) {
        CommSock_SetLocalMac(cncsys::LocalNodeAddress(m_settings.commDevice));
        // A free local port is looked up at each open and stored in m_settings, so it is saved
        // with the other settings.
        m_settings.localPort = cncsys::FindFreeLocalPort(m_settings.destIp);
        if (CommSock_SelectNet(m_settings.destIp.data(), static_cast<int>(m_settings.localPort),
                               static_cast<int>(m_settings.destPort & 0xFFFFu)))
            return true;
        ui::showError(dialogParent(), text(ids::kNetworkFailed), QStringLiteral("Lanvoy"));
        return false;
    }
    ui::showError(dialogParent(), text(ids::kCannotOpenPort), QStringLiteral("Lanvoy"));
    return false;
}

void CommManager::showPortProblem(const std::string& device)
{
    ui::showError(dialogParent(),
                  text(ids::kCannotOpenPort) + u'\n' + ui::serialOpenProblem(device),
                  QStringLiteral("Lanvoy"));
}

int CommManager::CheckCncModel(const cncsys::CncSysConfig& def)
{
    const auto check = lanvoy::checkCncModel(CommSock_GetDefaultInstance(), def);
    // On a model mismatch the user is told and the link is closed, so callers test only for -1 and
    // must not close again.
    if (check.answer != lanvoy::CncModelAnswer::Differs)
        return check.code; // a CNC that does not say what it is, is taken as it is
    ui::showError(dialogParent(), text(ids::kWrongModel), QStringLiteral("Lanvoy"));
    CommSock_CloseDevice();
    return -1;
}

// ---- Progress --------------------------------------------------------------

void CommManager::StartProgress(const std::vector<std::string>& paths)
{
    m_counters.start(paths, static_cast<std::uint64_t>(m_clock.elapsed()));
    // An earlier window is deleted before a new one is made. The cancel button posts
    // kCancelMessage through the adapter, so Cancel runs from onMessage like any library notice.
    delete m_progress;
    m_progress = new ProgressWindow(m_mainWindow);
    connect(m_progress, &ProgressWindow::cancelRequested, this,
            [this] { CommOwner_Post(m_adapter.target(), kCancelMessage, 0, 0); });
    m_progress->refresh(m_counters);
    m_busy = true;
    if (m_mainWindow)
        m_mainWindow->setEnabled(false);
    m_progress->setEnabled(true);
    m_progress->show();
    m_speedTimer.start();
}

void CommManager::closeProgress()
{
    m_speedTimer.stop();
    if (m_progress) {
        m_progress->hide();
        // deleteLater defers the destruction to the event loop. m_progress is cleared at once, so
        // dialogParent falls back to the main window.
        m_progress->deleteLater();
        m_progress = nullptr;
    }
    // While a TFFC call is still on the stack the window stays disabled, so
    // that no second operation starts inside it; the call's end enables it.
    if (m_mainWindow && !m_inTffcCall) {
        m_mainWindow->setEnabled(true);
        m_mainWindow->activateWindow();
    }
}

void CommManager::updateSpeed()
{
    // Each tick gives the counters the elapsed time.
    m_counters.tick(static_cast<std::uint64_t>(m_clock.elapsed()));
    if (m_progress)
        m_progress->refresh(m_counters);
}

std::string CommManager::linkText() const
{
    if (m_settings.commDevice == cncsys::kDeviceNetwork) {
        const auto& ip = m_settings.destIp;
        // Gives the journal's link field as "udp a.b.c.d:port", using the low 16 bits of destPort,
        // or as "serial <device> <baud>".
        return "udp " + std::to_string(ip[0]) + "." + std::to_string(ip[1]) + "." +
               std::to_string(ip[2]) + "." + std::to_string(ip[3]) + ":" +
               std::to_string(m_settings.destPort & 0xFFFFu);
    }
    // The device the port leads to, [SerialPorts] of the settings included.
    const std::string device = cncsys::serialDevicePath(
        m_settings.port, cncsys::readSerialPortMap(m_iniPath.toStdString()));
    return "serial " + device + " " + std::to_string(m_settings.baud);
}

void CommManager::record(const std::string& localPath, const std::string& cncName,
                         std::uint64_t bytes, const std::string& result)
{
    cncsys::JournalEntry e;
    e.program = "lanvoy";
    e.cnc = m_cncModel;
    e.link = linkText();
    e.send = m_direction == 1;
    e.localPath = localPath;
    e.cncName = cncName;
    e.bytes = bytes;
    e.result = result;
    // For an "ok" result the file's digest adds the CRC and replaces the byte count with the size
    // of the local file. Only "ok" results add to the moved totals that movedText reports.
    if (result == "ok") {
        if (const auto digest = cncsys::digestFile(localPath)) {
            e.crc32 = digest->crc32;
            e.bytes = digest->bytes;
        }
        ++m_movedFiles;
        m_movedBytes += e.bytes;
    }
    // A journal that cannot be written warns once. beginTransfer does not clear m_journalReported.
    if (m_journal.append(e) || m_journalReported)
        return;
    // Said once; the transfers go on without the journal.
    m_journalReported = true;
    ui::showWarning(
        dialogParent(),
        ui::formatText(text(ids::kJournalNotWritten), {QString::fromStdString(m_journal.path())}),
        QStringLiteral("Lanvoy"));
}

void CommManager::endTransfer(int result)
{
    m_busy = false;
    m_result = result;
    // While a TFFC call is on the stack the window stays disabled. finishTffc runs after the call
    // has returned and enables it then.
    if (m_mainWindow && !m_inTffcCall)
        m_mainWindow->setEnabled(true);
    emit transferEnded(result);
}

// ---- TFFC transfers -----------------------------------------------------------

QString CommManager::partialNote()
{
    // The partial-file note is given at most once per transfer, since m_partial is reset below.
    // The delete retry needs the open link, so finishTffc calls this before CommSock_CloseDevice.
    if (!m_partial)
        return {};
    // The library could not delete it: one more try while the link is open.
    if (!m_partial->removed)
        m_partial->removed = (TFFC_DeleteFile(m_partial->cncName.c_str()) & 0xFFFF) == 0;
    const QString name = QString::fromStdString(m_partial->cncName);
    const QString note =
        ui::formatText(text(m_partial->removed ? ids::kPartialRemoved : ids::kPartialKept), {name});
    m_partial.reset();
    return note;
}

QString CommManager::movedText() const
{
    const QString amount = QString::fromStdString(TransferProgress::amountText(m_movedBytes));
    const bool sent = m_direction == 1;
    // With no files moved the plain text is used. One file gets the single form with its amount,
    // and three files get the many form with the count 3 and the amount.
    if (m_movedFiles == 0)
        return text(ids::kNoneMoved);
    if (m_movedFiles == 1)
        return ui::formatText(text(sent ? ids::kSentOne : ids::kReceivedOne), {amount});
    return ui::formatText(text(sent ? ids::kSentMany : ids::kReceivedMany), {m_movedFiles, amount});
}

namespace {

// The folder part of a CNC path ("/prog" of "/prog/O0001.CNC").
QString cncFolderOf(const std::string& cncPath)
{
    const auto slash = cncPath.find_last_of('/');
    // "/prog/O0001.CNC" gives "/prog". Both "/O0001.CNC" (slash at 0) and "O0001" (no slash) give
    // "/".
    return QString::fromStdString(
        slash == std::string::npos || slash == 0 ? std::string("/") : cncPath.substr(0, slash));
}

} // namespace

void CommManager::finishTffc(int code, int successTextId)
{
    const int low = code & 0xFFFF;
    // A cancel is seen either through Cancel, which set m_result, or through the call's result
    // alone, as when a question's cancel ended the call first.
    const bool cancelled = m_result == Cancelled || low == TFFC_E_CANCELLED;
    // The file the call failed on is journalled with the reason.
    QString pathNote;
    if (m_failedFile) {
        const auto& [local, cnc] = *m_failedFile;
        if (cancelled)
            record(local, cnc, 0, "cancelled");
        else
            record(local, cnc, 0, "failed: " + codeMessage(low).toStdString());
        // A refused path on a send names the folder too; on a receive only the path is named.
        if (low == TFFC_E_PATH) {
            const QString path = QString::fromStdString(cnc);
            pathNote = m_direction == 1
                           ? ui::formatText(text(ids::kPathRefusedFolder), {path, cncFolderOf(cnc)})
                           : ui::formatText(text(ids::kPathRefused), {path});
        }
        m_failedFile.reset();
    }
    // Told only once the CNC no longer holds a part of a file, or the user
    // is to delete it there.
    const QString partial = partialNote();
    // The journal and the partial note are done before the progress window closes and the device
    // is closed. The note's delete retry needs the link.
    closeProgress();
    m_tffcJobs.clear();
    CommSock_CloseDevice();
    if (cancelled) {
        if (m_result != Cancelled)
            endTransfer(Cancelled); // cancelled from a question
        // A cancel reports only the partial-file note. The moved count and the error note are not
        // shown.
        ui::showMessage(m_mainWindow, withNotes(text(ids::kCancelledByUser), {partial}));
        return;
    }
    // endTransfer emits transferEnded before the final message box, which waits for the user.
    endTransfer(low == 0 ? Finished : Failed);
    if (low != 0)
        ui::showError(m_mainWindow, withNotes(codeMessage(low), {pathNote, partial}),
                      text(ids::kCommErrorCaption));
    else
        ui::showMessage(m_mainWindow, withNotes(text(successTextId), {movedText()}));
}

void CommManager::beginTransfer(const cncsys::CncSysConfig& def, int direction)
{
    m_cncModel = def.name;
    // The version settings are read again for each transfer, so edits to the file take effect on
    // the next run.
    m_versionSettings = cncsys::VersionSettings::read(m_iniPath.toStdString());
    m_protocol = def.protocol;
    // 1 means send and 2 means receive in every direction test below.
    m_direction = direction;
    m_cancelAsked = false;
    m_modemCurrent = -1;
    m_modemNames.clear();
    m_modemSkipped.clear();
    m_currentEntry = nullptr;
    m_partial.reset();
    m_failedFile.reset();
    m_movedFiles = 0;
    m_movedBytes = 0;
    m_doneFiles.clear();
    m_receiveWatch.clear();
}

bool CommManager::idle() const
{
    // After Cancel, m_result is no longer Running, but this stays false until the TFFC call on the
    // stack returns.
    return m_result != Running && !m_inTffcCall;
}

void CommManager::SendFiles(const std::vector<SendJob>& jobs, const cncsys::CncSysConfig& def)
{
    if (!idle() || jobs.empty())
        return; // one transfer at a time
    beginTransfer(def, 1);
    std::vector<std::string> paths;
    for (const SendJob& job : jobs)
        paths.push_back(job.localPath);
    if (def.protocol == cncsys::kProtocolTffc) {
        std::optional<BusyCursor> busy(std::in_place);
        // A failed link or model check returns before m_result becomes Running, so no
        // transferEnded follows. Both calls have already shown the error.
        if (!OpenTffcLink())
            return;
        if (CheckCncModel(def) == -1)
            return;
        busy.reset();
        m_tffcJobs.assign(jobs.size(), TffcFileEntry{});
        for (std::size_t i = 0; i < jobs.size(); ++i) {
            // An empty CNC name is derived from the local path by CncNameFor.
            const std::string name =
                jobs[i].cncName.empty() ? CncNameFor(jobs[i].localPath, def).name : jobs[i].cncName;
            TffcFileEntry& e = m_tffcJobs[i];
            copyText(e.source, sizeof e.source, jobs[i].localPath);
            copyText(e.destination, sizeof e.destination,
                     TffcSendDestination(jobs[i].localPath, name, def));
            // A file the workspace does not know gets size 0.
            e.size = workspace::lookUpFile(jobs[i].localPath).value_or(workspace::FileLook{}).size;
            // userValue holds the job's index, which onTffcState passes to the counters as the
            // file number.
            e.userValue = static_cast<std::uint32_t>(i);
        }
        m_result = Running;
        StartProgress(paths);
        keepCncCopies();
        if (m_result != Running) {
            // A cancel during keepCncCopies ends the run through finishTffc, which closes the link
            // and tells the user.
            finishTffc(TFFC_E_CANCELLED, ids::kTransferDone);
            return;
        }
        m_inTffcCall = true;
        // Notifications and a posted cancel are handled through onMessage while this call is on
        // the stack.
        const int code = TFFC_SendFiles(m_tffcJobs.data(), static_cast<int>(m_tffcJobs.size()), 0);
        m_inTffcCall = false;
        finishTffc(code, ids::kTransferDone);
        return;
    }
    if (def.protocol == cncsys::kProtocolModem)
        sendModem(jobs, def, paths);
}

void CommManager::ReceiveFiles(const std::vector<ReceiveChoice>& files,
                               const std::string& directory, const cncsys::CncSysConfig& def)
{
    if (!idle() || files.empty())
        return; // one transfer at a time
    beginTransfer(def, 2);
    // The CNC file's local name is appended directly to `directory`, so it must end with a
    // separator.
    m_receiveDir = directory;
    if (def.protocol == cncsys::kProtocolTffc) {
        std::optional<BusyCursor> busy(std::in_place);
        if (!OpenTffcLink() || CheckCncModel(def) == -1)
            return;
        busy.reset();
        m_tffcJobs.clear();
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string& name = files[i].file.name;
            const auto localName = cncsys::localNameFor(name);
            // Skipped names leave no job, so userValue indexes m_tffcJobs, not `files`.
            if (!localName)
                continue; // no file name here can stand for it
            const std::string& local = *localName;
            TffcFileEntry e{};
            const std::string source = TffcReceiveSource(name, def);
            copyText(e.source, sizeof e.source, source);
            copyText(e.destination, sizeof e.destination, directory + local);
            e.size = files[i].file.size;
            e.userValue = static_cast<std::uint32_t>(m_tffcJobs.size());
            m_tffcJobs.push_back(e);
            lines.push_back(source);
        }
        m_result = Running;
        StartProgress(lines);
        m_inTffcCall = true;
        const int code =
            TFFC_ReceiveFiles(m_tffcJobs.data(), static_cast<int>(m_tffcJobs.size()), 1);
        m_inTffcCall = false;
        finishTffc(code, ids::kTransferDone);
        return;
    }
    if (def.protocol == cncsys::kProtocolModem)
        receiveModem(files, directory);
}

int CommManager::WaitForResult(int limitMs)
{
    QElapsedTimer waited;
    waited.start();
    // Events are processed up to 50 ms at a time. The loop stops when the run leaves Running,
    // there is no main window, the application is closing, or a non-negative limit has passed. The
    // result can still be Running after a timeout.
    while (m_result == Running && m_mainWindow && !QCoreApplication::closingDown()) {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        if (limitMs >= 0 && waited.elapsed() > limitMs)
            break;
    }
    return m_result;
}

void CommManager::Cancel()
{
    // Both the cancel button and a question's cancel post kCancelMessage, so a second cancel
    // arriving here does nothing.
    if (m_result != Running)
        return; // ended already, or cancelled once
    if (m_protocol == cncsys::kProtocolModem) {
        Halvern_CancelFileTrans();
        m_counters.markFile(m_counters.currentFile(), false);
        if (m_modemCurrent >= 0 && static_cast<std::size_t>(m_modemCurrent) < m_modemNames.size()) {
            const auto& [local, cnc] = m_modemNames[static_cast<std::size_t>(m_modemCurrent)];
            record(local, cnc, 0, "cancelled");
        }
        m_modemCurrent = -1;
    } else {
        TFFC_CancelTran();
        if (m_currentEntry)
            record(m_direction == 1 ? m_currentEntry->source : m_currentEntry->destination,
                   m_direction == 1 ? m_currentEntry->destination : m_currentEntry->source, 0,
                   "cancelled");
        m_currentEntry = nullptr;
    }
    // endTransfer comes before closeProgress. While a TFFC call is on the stack, the main window
    // stays disabled either way.
    endTransfer(Cancelled);
    closeProgress();
    if (m_protocol == cncsys::kProtocolModem) {
        Halvern_DisConnectAndClose();
        m_modemJobs.reset();
    }
    // A TFFC call still under way removes the file it cut short first; its
    // end tells the user, naming that file.
    if (m_protocol == cncsys::kProtocolTffc && m_inTffcCall)
        return;
    ui::showMessage(m_mainWindow, text(ids::kCancelledByUser));
}

// ---- Notifications -----------------------------------------------------------

std::intptr_t CommManager::onMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Handlers that answer a library question return their value directly. Only the progress and
    // file-start cases fall through to the rate-limited refresh below.
    switch (message) {
    case kCancelMessage:
        Cancel();
        return 0;
    case TFFC_MSG_STATE:
        return onTffcState(wParam, lParam);
    case TFFC_MSG_PROGRESS:
        m_counters.tffcProgress(static_cast<std::uint32_t>(wParam),
                                static_cast<std::uint32_t>(lParam));
        break;
    case TFFC_MSG_EXISTS:
        return onCncFileExists(reinterpret_cast<const char*>(lParam), true);
    case HALVERN_MSG_EVENT:
        onModemEvent(wParam, lParam);
        return 0;
    case HALVERN_MSG_BYTES:
        m_counters.modemProgress(static_cast<std::uint32_t>(wParam), lParam == 0);
        break;
    case HALVERN_MSG_FILE_START:
        onModemFileStart(static_cast<int>(wParam),
                         reinterpret_cast<const HalvernFileStart*>(lParam));
        break;
    case HALVERN_MSG_ERROR:
        onModemError(static_cast<int>(wParam), static_cast<int>(lParam));
        return 0;
    case HALVERN_MSG_CNC_FILE_EXISTS:
        return onCncFileExists(reinterpret_cast<const char*>(lParam), false);
    default:
        return 0;
    }
    // Byte counts arrive for every block; the window shows them ten times a
    // second, which reads as smooth and leaves the time to the wire.
    const bool byteCount = message == TFFC_MSG_PROGRESS || message == HALVERN_MSG_BYTES;
    // With 50 blocks a second, the window refreshes about ten times. Any other message refreshes
    // at once.
    if (m_progress && (!byteCount || m_shown.elapsed() >= kProgressShowMs)) {
        m_progress->refresh(m_counters);
        m_shown.restart();
    }
    return 0;
}

std::intptr_t CommManager::onTffcState(std::uintptr_t kind, std::intptr_t lParam)
{
    switch (kind) {
    case TFFC_STATE_TOTAL:
        m_counters.setWhole(static_cast<std::uint32_t>(lParam));
        break;
    case TFFC_STATE_FILE_BEGIN: {
        const auto* entry = reinterpret_cast<const TffcFileEntry*>(lParam);
        // Returning 1 stops this file. The rest of a cancelled run is not moved, and a declined
        // receive is skipped.
        if (m_result != Running)
            return 1; // cancelled between files: the rest are not moved
        m_currentEntry = entry;
        // On a receive, an existing local file is asked about before any bytes arrive.
        if (m_direction == 2 && entry) {
            bool cancelled = false;
            const std::string local(entry->destination,
                                    strnlen(entry->destination, sizeof entry->destination));
            if (!askLocalFile(local, &cancelled))
                return 1;
        }
        if (entry)
            m_counters.beginFile(static_cast<int>(entry->userValue), entry->size);
        if (m_progress)
            m_progress->setStateText(
                text(m_direction == 1 ? ids::kPhaseSendData : ids::kPhaseReceiveData));
        break;
    }
    case TFFC_STATE_FILE_FAILED:
        // A file cut short by a cancel was recorded by it; another is
        // recorded with the result of the call, which tells why.
        if (const auto* entry = reinterpret_cast<const TffcFileEntry*>(lParam);
            entry && m_result != Cancelled)
            m_failedFile.emplace(m_direction == 1 ? entry->source : entry->destination,
                                 m_direction == 1 ? entry->destination : entry->source);
        // The current entry is cleared so a later Cancel does not journal this file again.
        m_currentEntry = nullptr;
        return 0;
    case TFFC_STATE_PARTIAL_REMOVED:
    case TFFC_STATE_PARTIAL_KEPT:
        // The file is remembered, together with whether the library removed it. partialNote
        // reports it when the run ends.
        if (const auto* entry = reinterpret_cast<const TffcFileEntry*>(lParam))
            m_partial =
                PartialFile{std::string(entry->destination,
                                        strnlen(entry->destination, sizeof entry->destination)),
                            kind == TFFC_STATE_PARTIAL_REMOVED};
        return 0;
    case TFFC_STATE_FILE_DONE:
        m_currentEntry = nullptr;
        // A file that finishes after a cancel is not journalled as moved. Cancel already recorded
        // it.
        if (m_result != Running)
            return 0; // recorded as cancelled already
        if (const auto* entry = reinterpret_cast<const TffcFileEntry*>(lParam)) {
            record(m_direction == 1 ? entry->source : entry->destination,
                   m_direction == 1 ? entry->destination : entry->source, entry->size, "ok");
            CncFileEntry done;
            done.name = std::string(entry->source, strnlen(entry->source, sizeof entry->source));
            done.size = entry->size;
            // The entry's source is kept in m_doneFiles, together with its size.
            m_doneFiles.push_back(done);
        }
        break;
    case TFFC_STATE_ENDED:
        if (m_progress)
            m_progress->setStateText(text(lParam == 2   ? ids::kPhaseReceiveData
                                          : lParam == 3 ? ids::kPhaseSendData
                                                        : ids::kPhaseSendCommand));
        return 0;
    case TFFC_STATE_REPEAT:
        // A repeat counts one retry and shows that attempt's error.
        m_counters.retry();
        if (m_progress)
            m_progress->setLastError(codeMessage(static_cast<int>(lParam) & 0xFFFF));
        break;
    default:
        return 0;
    }
    if (m_progress)
        m_progress->refresh(m_counters);
    return 0;
}

bool CommManager::askLocalFile(const std::string& localPath, bool* cancelled)
{
    *cancelled = false;
    if (m_result != Running)
        return false;
    // A local file that does not exist is received without a question.
    if (!workspace::lookUpFile(localPath))
        return true;
    std::optional<std::string> notKept;
    // With overwrite-all, the old bytes are kept as a version and the file is received with no
    // question. Only if keeping fails does the code go on, and then no dialog shows and the file
    // is skipped as failed.
    if (overwriteAll) {
        notKept = keepBeforeReceive(localPath);
        if (!notKept)
            return true;
    }
    const int index = m_counters.currentFile() + 1;
    m_counters.setFileNumber(index + 1);
    m_counters.markFile(index, false);
    updateSpeed();
    m_counters.setPaused(true);
    bool receive = false;
    // With skip-all, or after a failed keep, no dialog shows and receive stays false.
    if (!skipAll && !notKept) {
        OverwriteDialog dialog(
            ui::formatText(text(ids::kLocalExists), {QString::fromStdString(localPath)}),
            dialogParent());
        ui::prompter().exec(dialog);
        switch (dialog.answer()) {
        case OverwriteDialog::Answer::Yes:
            receive = true;
            overwriteAll = overwriteAll || dialog.sameForRest();
            break;
        case OverwriteDialog::Answer::Cancel:
            *cancelled = true;
            m_cancelAsked = true;
            CommOwner_Post(m_adapter.target(), kCancelMessage, 0, 0);
            break;
        case OverwriteDialog::Answer::No:
            skipAll = skipAll || dialog.sameForRest();
            break;
        }
    }
    m_counters.setPaused(false);
    if (receive) {
        // Bytes that cannot be kept are not replaced: the file stays.
        notKept = keepBeforeReceive(localPath);
        // keepBeforeReceive returns a reason only when it could not keep the old bytes. Then the
        // local file is not replaced.
        receive = !notKept;
    }
    if (!receive) {
        m_counters.skipFile();
        // A cancel is journalled by Cancel itself, so only skips and failed keeps are recorded
        // here.
        if (!*cancelled) {
            std::string cncName;
            for (const auto& [local, cnc] : m_modemNames) {
                if (local == localPath)
                    cncName = cnc;
            }
            // The CNC name comes from the modem job names; a current TFFC entry, when set, takes
            // its place.
            if (m_currentEntry)
                cncName = m_currentEntry->source;
            record(localPath, cncName, 0, notKept ? "failed: " + *notKept : "skipped");
        }
    }
    if (m_progress)
        m_progress->refresh(m_counters);
    return receive;
}

void CommManager::recordSkipped(const char* cncName)
{
    const std::string name = cncName ? cncName : "";
    std::string local;
    // On TFFC, the local path is the current entry's source.
    if (m_protocol == cncsys::kProtocolTffc && m_currentEntry) {
        local = m_currentEntry->source;
    } else {
        // The serial-modem library asks before the file starts: the job is
        // found by its CNC name, and it is not recorded again as moved.
        for (std::size_t i = 0; i < m_modemNames.size(); ++i) {
            // The first job with this CNC name not yet skipped is taken. Two jobs with the same
            // CNC name are recorded in turn, each once.
            if (m_modemNames[i].second == name && !m_modemSkipped.count(static_cast<int>(i))) {
                local = m_modemNames[i].first;
                m_modemSkipped.insert(static_cast<int>(i));
                break;
            }
        }
    }
    record(local, name, 0, "skipped");
}

std::intptr_t CommManager::onCncFileExists(const char* cncName, bool tffc)
{
    // The two libraries expect different answer values. The serial-modem side has no cancel
    // answer, so a cancel posts kCancelMessage and skips this file.
    constexpr std::intptr_t kTffcOverwrite = 0, kTffcSkip = 1, kTffcCancel = 2;
    constexpr std::intptr_t kModemOverwrite = 7, kModemSkip = 6;
    // After a cancel, TFFC is told to cancel and the serial-modem library to skip.
    if (m_result != Running)
        return tffc ? kTffcCancel : kModemSkip;
    // TFFC asks before the file begins: the file is found by its CNC name.
    int line = m_counters.currentFile();
    if (tffc && cncName) {
        // The job whose destination matches is taken as current, so the counters mark the right
        // line and recordSkipped journals the right local path.
        for (std::size_t i = 0; i < m_tffcJobs.size(); ++i) {
            if (std::strncmp(m_tffcJobs[i].destination, cncName,
                             sizeof m_tffcJobs[i].destination) == 0) {
                line = static_cast<int>(i);
                m_currentEntry = &m_tffcJobs[i];
            }
        }
    }
    // Overwrite-all answers at once, without a mark or a refresh.
    if (overwriteAll)
        return tffc ? kTffcOverwrite : kModemOverwrite;
    if (skipAll) {
        m_counters.markFile(line, false);
        recordSkipped(cncName);
        return tffc ? kTffcSkip : kModemSkip;
    }
    std::string name = cncName ? cncName : "";
    if (tffc) {
        // On TFFC the question shows the name without its folder, and the counters are paused only
        // for this side.
        name = std::string(cncsys::baseName(name));
        m_counters.markFile(line, false);
        m_counters.setPaused(true);
    }
    OverwriteDialog dialog(ui::formatText(text(ids::kCncExists), {QString::fromStdString(name)}),
                           dialogParent());
    ui::prompter().exec(dialog);
    m_counters.setPaused(false);
    std::intptr_t answer = tffc ? kTffcSkip : kModemSkip;
    switch (dialog.answer()) {
    case OverwriteDialog::Answer::Yes:
        overwriteAll = overwriteAll || dialog.sameForRest();
        m_counters.markFile(line, true);
        answer = tffc ? kTffcOverwrite : kModemOverwrite;
        break;
    case OverwriteDialog::Answer::Cancel:
        m_cancelAsked = true;
        CommOwner_Post(m_adapter.target(), kCancelMessage, 0, 0);
        // Here the file is neither marked nor journalled. Cancel records the transfer's end.
        answer = tffc ? kTffcCancel : kModemSkip;
        break;
    case OverwriteDialog::Answer::No:
        m_counters.markFile(line, false);
        skipAll = skipAll || dialog.sameForRest();
        recordSkipped(cncName);
        break;
    }
    if (m_progress)
        m_progress->refresh(m_counters);
    return answer;
}

} // namespace lanvoy
