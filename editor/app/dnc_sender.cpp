/*
 * Runs one DNC transfer at a time and turns the communication libraries' posted messages into
 * sends. start checks the start line and picks blocks (TFFC, through a Feeder) or lines (serial
 * modem). It builds the sent-line chain, DncLines behind a PrefixedLines that puts the preamble
 * first, opens the link, and sets g_running so the process-wide owner forwards messages to
 * onMessage. Each status sends the next block or line and moves the DNC mark, and showMark
 * throttles scrolling with a single-shot timer. Every ending passes through finishWithText, which
 * closes the link, clears g_running, ends the DNC cursor, appends the run record, frees the chain
 * and emits ended and then runRecorded.
 */
#include "dnc_sender.h"

#include "string_ids.h"

#include "dnc_run.h"

#include "brevix/comm_sock.h"
#include "busy_cursor.h"
#include "brevix/dnc.h"
#include "halvern/halvern.h"
#include "message_box.h"
#include "owner_window_adapter.h"
#include "serial_port_map.h"
#include "string_table.h"
#include "text_format.h"
#include "transfer_journal.h"

#include <array>
#include <ctime>
#include <stdexcept>

namespace sorlet {
namespace {

// The libraries keep one owner per process for the DNC channels and the
// serial-modem library; it hands their messages to the sender that runs.
DncSender* g_running = nullptr;

// Created once and never deleted. Messages arriving with no running sender are dropped, and the
// callback always returns 0.
ui::OwnerWindowAdapter& owner()
{
    // Reachable for the whole process: the libraries keep its address.
    static auto* adapter = new ui::OwnerWindowAdapter(
        [](unsigned m, std::uintptr_t w, std::intptr_t l) -> std::intptr_t {
            if (g_running)
                g_running->onMessage(m, w, l);
            return 0;
        });
    return *adapter;
}

void registerOwner()
{
    // Runs for every sender constructed. Both DNC channels are registered because start may use
    // either.
    CommSockInstance* instance = CommSock_GetDefaultInstance();
    Halvern_Init(owner().target());
    // A second registration on the same instance is refused and the first,
    // with this same owner, stays.
    DNC_RegisterEx(instance, owner().target(), 1);
    DNC_RegisterEx(instance, owner().target(), 2);
}

} // namespace

DncSender::DncSender(editor::EditControl& control, QWidget* messageParent, std::string iniPath,
                     QObject* parent)
    : QObject(parent), m_control(control), m_messageParent(messageParent),
      m_iniPath(std::move(iniPath))
{
    registerOwner();
    // Single-shot, and restarted by showMark only when idle, so at most one scroll happens per
    // interval.
    m_viewTimer.setSingleShot(true);
    m_viewTimer.setInterval(kViewIntervalMs);
    connect(&m_viewTimer, &QTimer::timeout, this, &DncSender::showProgress);
}

DncSender::~DncSender()
{
    // A sender destroyed mid-run cancels a block transfer under way and closes the link, but
    // writes no record and emits no signals.
    if (m_active) {
        if (m_sending && m_protocol == Protocol::Blocks)
            DNC_SendCancelCmdEx(CommSock_GetDefaultInstance(), m_channel);
        closeLink();
    }
    // The global is cleared only when it still points at this sender.
    if (g_running == this)
        g_running = nullptr;
}

void DncSender::applySettings(const cncsys::CommSettings& settings, int protocol)
{
    CommSockInstance* instance = CommSock_GetDefaultInstance();
    const bool network = settings.commDevice == cncsys::kDeviceNetwork;
    // Points the link at the settings' device, by the serial-port map for the modem or on both
    // channels for TFFC.
    if (protocol == cncsys::kProtocolModem) {
        ui::mapSerialPort(settings.port, m_iniPath);
        Halvern_SetPort(settings.port, settings.modeText().c_str());
    } else if (protocol == cncsys::kProtocolTffc) {
        if (!network)
            ui::mapSerialPort(settings.port, m_iniPath);
        for (int channel : {1, 2}) {
            if (network) {
                DNC_SelectNetEx(instance, channel, settings.destIp.data(),
                                static_cast<int>(settings.localPort),
                                static_cast<int>(settings.destPort & 0xFFFFu));
            } else {
                DNC_SelectComPortEx(instance, channel, settings.port,
                                    static_cast<int>(settings.baud));
            }
        }
    }
    // The block size follows the settings whatever the protocol, so blockSize() is current even
    // before a run.
    m_blockSize = dncfeed::blockSizeFor(network, static_cast<int>(settings.baud));
}

bool DncSender::start(const cncsys::CncSysConfig& definition,
                      const cncsys::CommSettings& settings, int channel, DncRun run)
{
    // A second run, or a start line outside the program, is refused without a message.
    if (m_active)
        return false;
    CommSockInstance* instance = CommSock_GetDefaultInstance();
    editbuf::EditState& state = m_control.state();
    if (run.startLine < 0 || run.startLine >= state.GetLineCount())
        return false;
    const int startLine = run.startLine;
    // The chain reads lines live from the edit state. Index 0 of the sent lines is the first
    // preamble line, so the Feeder starts at 0. On any early return these objects are destroyed
    // here, and they move into members only once the link is open.
    auto lines = std::make_unique<DncLines>(state);
    auto sent = std::make_unique<dncfeed::PrefixedLines>(run.preamble, *lines,
                                                         static_cast<std::size_t>(startLine));
    std::unique_ptr<dncfeed::Feeder> feeder;
    if (definition.protocol == cncsys::kProtocolTffc) {
        try {
            // Worked out again from these settings, which may differ from those last applied.
            m_blockSize = dncfeed::blockSizeFor(settings.commDevice == cncsys::kDeviceNetwork,
                                                static_cast<int>(settings.baud));
            feeder = std::make_unique<dncfeed::Feeder>(*sent, 0, m_blockSize);
        } catch (const std::invalid_argument&) {
            // A restart line too long for a block.
            ui::showError(m_messageParent, ui::res(ids::kDncStartFailed));
            return false;
        }
    }
    // Cleared so a network run never names a serial device left from an earlier run.
    m_device.clear();
    bool opened = false;
    {
        ui::BusyCursor busy;
        if (definition.protocol == cncsys::kProtocolModem) {
            if (settings.commDevice != cncsys::kDeviceSerial) {
                // The serial-modem protocol has no network form.
                ui::showError(m_messageParent, ui::res(ids::kDncStartFailed));
                return false;
            }
            m_protocol = Protocol::Lines;
            m_device = ui::mapSerialPort(settings.port, m_iniPath);
            Halvern_SetPort(settings.port, settings.modeText().c_str());
            // Set before the link opens so that messages about this start reach this sender.
            g_running = this;
            opened = Halvern_NdncStart() != 0;
        } else if (definition.protocol == cncsys::kProtocolTffc) {
            m_protocol = Protocol::Blocks;
            m_channel = channel;
            if (settings.commDevice == cncsys::kDeviceNetwork) {
                CommSock_SetLocalMac(cncsys::LocalNodeAddress(settings.commDevice));
                // A free local port is looked up for each run, so it may differ from
                // settings.localPort used by applySettings.
                const auto localPort = cncsys::FindFreeLocalPort(settings.destIp);
                DNC_SelectNetEx(instance, channel, settings.destIp.data(),
                                static_cast<int>(localPort),
                                static_cast<int>(settings.destPort & 0xFFFFu));
            } else {
                CommSock_SetLocalMac(254);
                m_device = ui::mapSerialPort(settings.port, m_iniPath);
                DNC_SelectComPortEx(instance, channel, settings.port,
                                    static_cast<int>(settings.baud));
            }
            g_running = this;
            opened = DNC_StartEx(instance, channel) != 0;
        } else {
            ui::showError(m_messageParent, ui::res(ids::kProtocolUnsupported));
            return false;
        }
    }
    // Undoes what the attempt set up. On a serial line the device's open problem is added to the
    // message.
    if (!opened) {
        closeLink();
        g_running = nullptr;
        m_protocol = Protocol::None;
        QString text = ui::res(ids::kDncStartFailed);
        if (!m_device.empty())
            text += u'\n' + ui::serialOpenProblem(m_device);
        ui::showError(m_messageParent, text);
        return false;
    }

    // The run's counters are set only after the link opened. m_next counts into the sent lines,
    // while m_nextLine and m_acknowledged are program lines that begin at the start line.
    m_startLine = startLine;
    m_preamble = run.preamble.size();
    m_next = 0;
    m_nextLine = startLine;
    m_acknowledged = startLine;
    m_sending = false;
    m_lines = std::move(lines);
    m_sent = std::move(sent);
    m_feeder = std::move(feeder);
    m_run = std::move(run);

    const std::time_t now = std::time(nullptr);
    m_record = {};
    m_record.run = cncsys::DncRunLog().newRunName(now);
    m_record.started = cncsys::localTimeText(now);
    m_record.program = "sorlet";
    m_record.cnc = definition.name;
    m_record.link = linkText(settings, m_device);
    m_record.channel = m_protocol == Protocol::Blocks ? channel : 0;
    m_record.path = m_run.path;
    m_record.lines = static_cast<std::uint64_t>(state.GetLineCount());
    m_record.startLine = static_cast<std::uint64_t>(startLine) + 1;
    m_record.preamble = m_preamble;

    // The mark goes on the start line before the run counts as active and before started is
    // emitted.
    state.BeginDncCursor(startLine);
    m_active = true;
    m_control.scrollToLine(startLine, 0);
    emit started(startLine, state.GetLineCount());
    return true;
}

bool DncSender::stop()
{
    if (!m_active)
        return true;
    // Before the first block or line went out the run stops without a question.
    if (m_sending) {
        if (!ui::askYesNo(m_messageParent, ui::res(ids::kStopDncAsk), ui::messageCaption(),
                          false))
            return false;
        // A posted message may have ended the transfer while the question
        // was open.
        if (!m_active)
            return true;
        if (m_protocol == Protocol::Blocks)
            DNC_SendCancelCmdEx(CommSock_GetDefaultInstance(), m_channel);
    }
    // With show false no message box appears, and the text is still recorded as the cause.
    finish(ids::kDncStoppedByUser, Outcome::Cancelled, false);
    return true;
}

void DncSender::onMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
    // Messages after the run ended are ignored, and each message is only acted on under its own
    // protocol.
    if (!m_active)
        return;
    const int code = static_cast<int>(wParam);
    switch (message) {
    case DNC_MSG_STATUS:
        if (m_protocol == Protocol::Blocks)
            onBlockStatus(code);
        break;
    case DNC_MSG_ERROR:
        if (m_protocol == Protocol::Blocks)
            onBlockError(code);
        break;
    case HALVERN_MSG_DNC_STATUS:
        if (m_protocol == Protocol::Lines)
            onLineStatus(code);
        break;
    case HALVERN_MSG_ERROR:
        if (m_protocol == Protocol::Lines)
            onLineError(code, static_cast<int>(lParam));
        break;
    default: break;
    }
}

void DncSender::showMark(int line)
{
    editbuf::EditState& state = m_control.state();
    // The mark stays on the last line once the whole program went out.
    const int last = state.GetLineCount() - 1;
    state.BeginDncCursor(line < last ? line : last);
    // The window follows at most every kViewIntervalMs: painting after
    // every block would set the pace of the transfer.
    if (!m_viewTimer.isActive())
        m_viewTimer.start();
}

void DncSender::showProgress()
{
    if (!m_active)
        return;
    // Follows the DNC cursor rather than the mark asked for, since the mark may have moved on
    // before the timer fired.
    m_control.scrollToLine(m_control.state().dncLine(), 0);
    emit progressed(m_acknowledged);
}

void DncSender::onBlockStatus(int status)
{
    // The Feeder decides the step, and the acknowledged line is updated on every status, even the
    // last.
    const dncfeed::Step step = m_feeder->onStatus(status);
    m_acknowledged = programLine(m_feeder->acknowledgedLine());
    if (step.kind == dncfeed::Step::Send) {
        // sendingBegan is emitted only with the first block.
        const bool first = !m_sending;
        m_sending = true;
        // A block the library refuses ends the run as a communication error.
        if (!DNC_SendDataEx(CommSock_GetDefaultInstance(), m_channel, step.block.sections.data(),
                            static_cast<unsigned>(step.block.sections.size()),
                            step.block.command)) {
            finish(ids::kDncCommError, Outcome::Failed);
            return;
        }
        if (first)
            emit sendingBegan();
        // The mark moves to the program line behind the next sent line.
        m_next = m_feeder->nextLine();
        m_nextLine = programLine(m_next);
        showMark(m_nextLine);
        return;
    }
    if (step.kind == dncfeed::Step::End)
        finishBlocks(step);
}

void DncSender::onBlockError(int code)
{
    finishBlocks(m_feeder->onError(code));
}

void DncSender::finishBlocks(const dncfeed::Step& step)
{
    // When the step asks for it, the cancel command goes out before the link closes.
    if (step.cancelFirst)
        DNC_SendCancelCmdEx(CommSock_GetDefaultInstance(), m_channel);
    const dncfeed::Unacknowledged block = m_feeder->unacknowledged();
    switch (step.ending) {
    case dncfeed::Ending::Completed: finish(ids::kDncFinished, Outcome::Completed); return;
    case dncfeed::Ending::CncCancelled:
        finish(ids::kDncCancelled, Outcome::Cancelled, true, true);
        return;
    case dncfeed::Ending::NoAcknowledgement:
    case dncfeed::Ending::LinkLost: {
        // The block and where to start again, in the user's words, with
        // the block's lines counted in the program.
        const int id = step.ending == dncfeed::Ending::NoAcknowledgement ? ids::kDncNoAcknowledgement
                                                                          : ids::kDncPortClosed;
        const bool outstanding = block.block != 0;
        const int first = outstanding ? programLine(block.firstLine - 1) + 1 : m_acknowledged + 1;
        const int last = outstanding ? programLine(block.lastLine - 1) + 1 : first;
        // A CNC that repeats its answers is started again after the lines
        // it acknowledged for certain.
        const bool repeats = m_feeder->repeatsSeen();
        // "again" counts from 1, and the caret line passed below is the same line from 0. Without
        // repeats it is the block's first line.
        const int again = repeats ? programLine(m_feeder->certainLine()) + 1 : first;
        QString text =
            step.ending == dncfeed::Ending::NoAcknowledgement
                ? ui::formatText(ui::res(id), {int(block.block), first, last,
                                               dncfeed::kResendsBeforeGivingUp, again})
                : ui::formatText(ui::res(id), {int(block.block), first, last, again});
        if (repeats)
            text += QLatin1Char('\n') +
                    ui::formatText(ui::res(ids::kDncRepeatsAnswers), {again - 1});
        // The caret waits on the first line to start again at.
        finishWithText(text, Outcome::Failed, step.showMessage, again - 1);
        return;
    }
    case dncfeed::Ending::UnknownData:
        finish(ids::kUnknownDataFormat, Outcome::Failed, step.showMessage);
        return;
    case dncfeed::Ending::CommError:
        finish(ids::kDncCommError, Outcome::Failed, step.showMessage);
        return;
    case dncfeed::Ending::TooManyErrors:
    case dncfeed::Ending::StoppedByUser:
        finish(ids::kTooManyCncErrors, Outcome::Failed, step.showMessage);
        return;
    }
}

void DncSender::onLineStatus(int status)
{
    // Status 1 asks for the next line, 2 ends as cancelled with the caret back at the start, 4
    // fails, and any other status is ignored.
    const std::size_t count = m_sent->lineCount();
    switch (status) {
    case 1: {
        // Asking for a line confirms the one before it.
        m_acknowledged = programLine(m_next);
        if (m_next >= count) {
            finish(ids::kDncFinished, Outcome::Completed);
            return;
        }
        // modemLineAt decides where the next line starts, and the mark shows the last program line
        // this send carried.
        const dncfeed::ModemLine line = dncfeed::modemLineAt(*m_sent, m_next);
        const bool first = !m_sending;
        m_sending = true;
        if (first)
            emit sendingBegan();
        Halvern_NdncSendData(line.text.c_str(), static_cast<int>(line.text.size()),
                             line.position);
        m_next = line.next;
        m_nextLine = programLine(m_next);
        showMark(programLine(line.next - 1));
        return;
    }
    case 2: finish(ids::kDncCancelled, Outcome::Cancelled, true, true); return;
    case 4: finish(ids::kTooManyCncErrors, Outcome::Failed); return;
    default: return;
    }
}

void DncSender::onLineError(int code, int severity)
{
    // Errors below severity 2 leave the run going.
    if (severity < 2)
        return;
    int message = ids::kDncCommError;
    switch (code) {
    // Library codes are grouped under three messages, and any other code is a general
    // communication error.
    case 1: case 2: case 11: case 25: message = ids::kChecksumOrLostFrame; break;
    case 4: case 18: message = ids::kTimeoutDisconnected; break;
    case 21: message = ids::kUnknownDataFormat; break;
    default: break;
    }
    finish(message, Outcome::Failed);
}

void DncSender::closeLink()
{
    // With no protocol nothing is closed.
    if (m_protocol == Protocol::Lines)
        Halvern_NdncClose();
    else if (m_protocol == Protocol::Blocks)
        DNC_CloseEx(CommSock_GetDefaultInstance(), m_channel);
}

int DncSender::programLine(std::size_t index) const
{
    return static_cast<int>(m_sent->programLine(index));
}

cncsys::DncRunRecord DncSender::record(Outcome outcome, const QString& cause) const
{
    cncsys::DncRunRecord r = m_record;
    r.ended = cncsys::localTimeText(std::time(nullptr));
    // get() waits for a CRC still being worked out, and a future never set records 0.
    r.crc32 = m_run.crc32.valid() ? m_run.crc32.get() : 0;
    r.acknowledged = static_cast<std::uint64_t>(m_acknowledged);
    // A count that may hold a late repeat is no place to resume from.
    if (outcome != Outcome::Completed && m_feeder && m_feeder->repeatsSeen())
        r.acknowledged = static_cast<std::uint64_t>(programLine(m_feeder->certainLine()));
    switch (outcome) {
    case Outcome::Completed: r.result = "completed"; break;
    case Outcome::Cancelled: r.result = "cancelled"; break;
    case Outcome::Failed: r.result = "failed"; break;
    }
    // A completed run records no cause.
    if (outcome != Outcome::Completed)
        r.cause = cause.toStdString();
    return r;
}

void DncSender::finish(int messageId, Outcome outcome, bool show, bool backToStart)
{
    // backToStart puts the caret on the run's start line.
    finishWithText(ui::res(messageId), outcome, show,
                   backToStart ? std::optional<int>(m_startLine) : std::nullopt);
}

void DncSender::finishWithText(const QString& text, Outcome outcome, bool show,
                               std::optional<int> caretLine)
{
    // Closing the link and clearing the global come first, so no further message reaches this run.
    closeLink();
    g_running = nullptr;
    m_viewTimer.stop();
    // The view ends where the run ended, not where the last paint left it.
    const int lastSent = m_sending ? m_control.state().dncLine() : -1;
    m_control.state().EndDncCursor();
    m_active = false;
    m_sending = false;
    // record reads m_feeder and m_sent, so it must run before they are reset.
    const cncsys::DncRunRecord done = record(outcome, text);
    // A log that cannot be written costs the record, never the run's end.
    cncsys::DncRunLog().append(done);
    m_feeder.reset();
    m_sent.reset();
    m_lines.reset();
    m_protocol = Protocol::None;
    // A caret line wins over scrolling to the last line sent.
    if (caretLine) {
        m_control.state().SetCaret(*caretLine, 0);
        m_control.scrollToLine(*caretLine, 1);
    } else if (lastSent >= 0) {
        m_control.scrollToLine(lastSent, 0);
    }
    m_control.refresh(false);
    // ended comes before any message box and runRecorded after it.
    emit ended();
    if (show && !text.isEmpty()) {
        if (outcome == Outcome::Failed)
            ui::showError(m_messageParent, text);
        else
            ui::showMessage(m_messageParent, text);
    }
    emit runRecorded(done);
}

} // namespace sorlet
