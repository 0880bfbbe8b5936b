// Lanvoy's transfers with a serial-modem CNC through Halvern: the link,
// the file lists of a send and a receive, and the library's reports while
// the transfer runs on its own thread.

#include "comm_manager.h"

#include "message_box.h"
#include "message_notes.h"
#include "operation_guards.h"
#include "paths.h"
#include "progress_window.h"
#include "project_file.h"
#include "serial_port_map.h"
#include "string_ids.h"
#include "string_table.h"
#include "text_format.h"
#include "transfer_ids.h"
#include "transfer_rules.h"

#include "halvern/halvern.h"

#include <QWidget>

namespace lanvoy {
namespace {

QString text(int id)
{
    return ui::res(id);
}

} // namespace

bool CommManager::OpenModemLink()
{
    // Any device other than serial is refused before a connection is tried.
    if (m_settings.commDevice != cncsys::kDeviceSerial) {
        ui::showError(dialogParent(), text(ids::kNoNetworkForModem), QStringLiteral("Lanvoy"));
        return false;
    }
    // The mapped device name is used only in the message about a port problem.
    const std::string device = ui::mapSerialPort(m_settings.port, m_iniPath.toStdString());
    Halvern_SetPort(m_settings.port, m_settings.modeText().c_str());
    // A result of 1 is reported as a port problem and 2 as no link; every other value counts as
    // connected.
    switch (Halvern_Connect()) {
    case 1:
        showPortProblem(device);
        return false;
    case 2:
        ui::showError(dialogParent(), text(ids::kNoLink), text(ids::kCommErrorCaption));
        return false;
    default:
        return true;
    }
}

void CommManager::sendModem(const std::vector<SendJob>& jobs, const cncsys::CncSysConfig& def,
                            const std::vector<std::string>& paths)
{
    BusyCursor busy;
    if (!OpenModemLink())
        return;
    // A fresh list for each transfer. Each entry is added together with its m_modemNames pair, so
    // the two grow in the same order.
    m_modemJobs = std::make_unique<halvern::ModemFileList>();
    for (const SendJob& job : jobs) {
        const std::string name =
            job.cncName.empty() ? CncNameFor(job.localPath, def).name : job.cncName;
        const auto area = cncsys::CncSysConfigTable::FindPathArea(job.localPath, def);
        m_modemJobs->add(job.localPath, name, std::string(), static_cast<std::uint8_t>(area),
                         workspace::lookUpFile(job.localPath).value_or(workspace::FileLook{}).size,
                         overwriteAll);
        // count() - 1 is the entry add just appended.
        m_modemJobs->data()[m_modemJobs->count() - 1].fileClass =
            static_cast<std::uint8_t>(ModemFileClass(job.localPath));
        m_modemNames.emplace_back(job.localPath, name);
    }
    m_progressLines = paths;
    m_result = Running;
    if (m_mainWindow)
        m_mainWindow->setEnabled(false); // until the transfer ends
    // The files are not sent here: HALVERN_EVENT_READY starts them once the library reports ready.
    Halvern_IamMaster();
}

void CommManager::receiveModem(const std::vector<ReceiveChoice>& files,
                               const std::string& directory)
{
    BusyCursor busy;
    if (!OpenModemLink())
        return;
    m_modemJobs = std::make_unique<halvern::ModemFileList>();
    m_progressLines.clear();
    for (const ReceiveChoice& c : files) {
        // A CNC name with no local name is skipped entirely: no list entry, no watch, no progress
        // line.
        const auto localName = cncsys::localNameFor(c.file.name);
        if (!localName)
            continue;
        const std::string& local = *localName;
        m_modemJobs->add(c.file.name, directory + local, directory,
                         static_cast<std::uint8_t>(c.file.area), c.file.size, false);
        // The local file as it stands before the transfer. The library
        // reports each file's start from its own thread, possibly after the
        // file has arrived, so the time before is taken here.
        ReceiveWatch w;
        w.localPath = directory + local;
        w.area = static_cast<std::uint32_t>(c.file.area);
        w.size = c.file.size;
        w.lastWrite = workspace::fileTimeOf(w.localPath);
        m_receiveWatch.push_back(w);
        m_modemJobs->data()[m_modemJobs->count() - 1].fileClass =
            static_cast<std::uint8_t>(ModemFileClass(c.file.name));
        m_modemNames.emplace_back(directory + local, c.file.name);
        m_progressLines.push_back(c.file.name);
    }
    // With nothing to receive, the link is closed and m_result is left as it was.
    if (m_modemJobs->count() == 0) {
        Halvern_DisConnectAndClose();
        return;
    }
    m_result = Running;
    if (m_mainWindow)
        m_mainWindow->setEnabled(false); // until the transfer ends
    Halvern_IamMaster();
}

void CommManager::recordModemDone(int job)
{
    // Ignores -1 (no current file), indices past m_modemNames and jobs recorded in m_modemSkipped.
    if (job < 0 || static_cast<std::size_t>(job) >= m_modemNames.size() ||
        m_modemSkipped.count(job))
        return;
    const auto& [local, cnc] = m_modemNames[static_cast<std::size_t>(job)];
    record(local, cnc, 0, "ok");
}

void CommManager::onModemEvent(std::uintptr_t kind, std::intptr_t value)
{
    switch (kind) {
    case HALVERN_EVENT_READY:
        // READY does nothing unless a job list is waiting and the state is Running.
        if (!m_modemJobs || m_result != Running)
            return;
        StartProgress(m_progressLines);
        // m_direction 1 sends the list; any other value receives it.
        if ((m_direction == 1
                 ? Halvern_SendFiles(m_modemJobs->data(), m_modemJobs->count())
                 : Halvern_ReceiveFiles(m_modemJobs->data(), m_modemJobs->count())) != 0) {
            // The library did not take the transfer: nothing runs to end it.
            endTransfer(Failed);
            FinishModemTransfer();
            ui::showError(m_mainWindow, text(ids::kNoLink), text(ids::kCommErrorCaption));
        }
        return;
    // The cases that break fall through to the progress refresh at the end; the cases that return
    // skip it.
    case HALVERN_EVENT_TOTAL_BYTES:
        m_counters.setWhole(static_cast<std::uint32_t>(value));
        break;
    case HALVERN_EVENT_PHASE:
        if (m_progress) {
            // Phase values 1 to 4 each pick a text; any other value clears the state line.
            const int id = value == 1   ? ids::kPhaseCommand
                           : value == 2 ? ids::kPhaseSendData
                           : value == 3 ? ids::kPhaseSendCommand
                           : value == 4 ? ids::kPhaseReceiveData
                                        : 0;
            m_progress->setStateText(id ? text(id) : QString());
        }
        break;
    case HALVERN_EVENT_CNC_BUSY:
        if (value == 1 && m_progress)
            m_progress->setStateText(text(ids::kCncBusy));
        break;
    case HALVERN_EVENT_PAUSED:
        m_counters.setPaused(true);
        break;
    case HALVERN_EVENT_RESUMED:
        m_counters.setPaused(false);
        break;
    case HALVERN_EVENT_LOCAL_FILE_EXISTS: {
        // The value carries the address of the library's path buffer. strnlen keeps the copy
        // within HALVERN_PATH_BUFFER.
        char* path = reinterpret_cast<char*>(value);
        bool cancelled = false;
        if (path &&
            !askLocalFile(std::string(path, strnlen(path, HALVERN_PATH_BUFFER)), &cancelled))
            path[0] = '\0'; // an empty path skips the file
        break;
    }
    case HALVERN_EVENT_SEND_DONE: {
        if (m_result != Running)
            return;
        // The last file is recorded here, because onModemFileStart records a file only when the
        // next one starts.
        recordModemDone(m_modemCurrent);
        m_modemCurrent = -1;
        // m_busy is read before the transfer is ended and the link closed, so the message follows
        // the state the transfer ran in.
        const bool wasBusy = m_busy;
        endTransfer(Finished);
        FinishModemTransfer();
        if (wasBusy)
            ui::showMessage(m_mainWindow, withNotes(text(ids::kTransferDone), {movedText()}));
        return;
    }
    case HALVERN_EVENT_RECEIVE_DONE: {
        if (m_result != Running)
            return;
        const bool wasBusy = m_busy;
        endTransfer(Finished);
        FinishModemTransfer();
        for (const ReceiveWatch& w : m_receiveWatch) {
            const auto now = workspace::lookUpFile(w.localPath);
            // Example: before the transfer, lastWrite T0 and an expected size of 1200. Afterwards
            // T1 and 1200 bytes means received. An unchanged time, or a different size, records
            // nothing.
            if (now && now->lastWrite != w.lastWrite && now->size == w.size) {
                std::string cncName = std::string(cncsys::baseName(w.localPath));
                // If several entries share the local path, the last one gives the CNC name.
                for (const auto& [local, cnc] : m_modemNames) {
                    if (local == w.localPath)
                        cncName = cnc;
                }
                record(w.localPath, cncName, w.size, "ok");
                m_doneFiles.push_back(
                    {std::string(cncsys::baseName(w.localPath)), static_cast<int>(w.area), w.size});
            }
        }
        m_receiveWatch.clear();
        if (wasBusy)
            ui::showMessage(m_mainWindow, withNotes(text(ids::kReceiveDone), {movedText()}));
        return;
    }
    default:
        return;
    }
    if (m_progress)
        m_progress->refresh(m_counters);
}

void CommManager::onModemFileStart(int number, const HalvernFileStart* record)
{
    if (!record)
        return;
    // number counts from 1, so file 1 is job 0 for the counters and for m_modemCurrent.
    m_counters.beginFile(number - 1, record->size);
    if (m_direction == 1) {
        // The file before this one went whole.
        recordModemDone(m_modemCurrent);
        m_modemCurrent = number - 1;
        return;
    }
    m_modemCurrent = number - 1;
    if (!record->localPath)
        return;
    // Watches are matched by local path; a path not in the list changes nothing.
    for (ReceiveWatch& w : m_receiveWatch) {
        if (w.localPath == record->localPath) {
            w.area = record->area;
            w.size = record->size; // the size the CNC gave when the file opened
        }
    }
}

void CommManager::onModemError(int code, int severity)
{
    const int id = ModemErrorMessageId(code);
    // An error code with no message id gives an empty message.
    const QString message = id < 0 ? QString() : text(id);
    if (ModemErrorIsFatal(code, severity)) {
        // Only the first fatal error while Running is acted on; later ones return here.
        if (m_result != Running)
            return;
        endTransfer(Failed);
        BusyCursor busy;
        // Marks the file in progress, if there is one, as failed with the message.
        if (m_modemCurrent >= 0 && static_cast<std::size_t>(m_modemCurrent) < m_modemNames.size()) {
            const auto& [local, cnc] = m_modemNames[static_cast<std::size_t>(m_modemCurrent)];
            record(local, cnc, 0, "failed: " + message.toStdString());
        }
        m_modemCurrent = -1;
        closeProgress();
        ui::showError(m_mainWindow, message, text(ids::kCommErrorCaption));
        if (Halvern_DisConnectAndClose() != 0)
            ui::showError(m_mainWindow, text(ids::kNoDisconnectAck), text(ids::kCommErrorCaption));
        m_modemJobs.reset();
        return;
    }
    // Severity 0 counts a retry and shows the error, severity 4 replaces the state text, and any
    // other non-fatal severity is ignored.
    if (severity == 0) {
        m_counters.retry();
        if (m_progress) {
            m_progress->setLastError(message);
            m_progress->refresh(m_counters);
        }
    } else if (severity == 4 && m_progress) {
        m_progress->setStateText(message);
    }
}

void CommManager::FinishModemTransfer()
{
    closeProgress();
    // Unlike the fatal-error path, a failed disconnect is not reported here.
    Halvern_DisConnectAndClose();
    m_modemJobs.reset();
}

} // namespace lanvoy
