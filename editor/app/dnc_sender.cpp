#include "dnc_sender.h"

#include "string_ids.h"

#include "brevix/comm_sock.h"
#include "busy_cursor.h"
#include "brevix/dnc.h"
#include "halvern/halvern.h"
#include "message_box.h"
#include "owner_window_adapter.h"
#include "serial_port_map.h"
#include "string_table.h"
#include "text_format.h"

#include <array>

namespace sorlet {
namespace {

// The libraries keep one owner per process for the DNC channels and the
// serial-modem library; it hands their messages to the sender that runs.
DncSender* g_running = nullptr;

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
    m_viewTimer.setSingleShot(true);
    m_viewTimer.setInterval(kViewIntervalMs);
    connect(&m_viewTimer, &QTimer::timeout, this, &DncSender::showProgress);
}

DncSender::~DncSender()
{
    if (m_active) {
        if (m_sending && m_protocol == Protocol::Blocks)
            DNC_SendCancelCmdEx(CommSock_GetDefaultInstance(), m_channel);
        closeLink();
    }
    if (g_running == this)
        g_running = nullptr;
}

void DncSender::applySettings(const cncsys::CommSettings& settings, int protocol)
{
    CommSockInstance* instance = CommSock_GetDefaultInstance();
    const bool network = settings.commDevice == cncsys::kDeviceNetwork;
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
    m_blockSize = dncfeed::blockSizeFor(network, static_cast<int>(settings.baud));
}

bool DncSender::start(const cncsys::CncSysConfig& definition,
                      const cncsys::CommSettings& settings, int channel)
{
    if (m_active)
        return false;
    CommSockInstance* instance = CommSock_GetDefaultInstance();
    editbuf::EditState& state = m_control.state();
    const int startLine = state.GetCaretLine();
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
            g_running = this;
            opened = Halvern_NdncStart() != 0;
        } else if (definition.protocol == cncsys::kProtocolTffc) {
            m_protocol = Protocol::Blocks;
            m_channel = channel;
            if (settings.commDevice == cncsys::kDeviceNetwork) {
                CommSock_SetLocalMac(cncsys::LocalNodeAddress(settings.commDevice));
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
            m_blockSize = dncfeed::blockSizeFor(settings.commDevice == cncsys::kDeviceNetwork,
                                                static_cast<int>(settings.baud));
            g_running = this;
            opened = DNC_StartEx(instance, channel) != 0;
        } else {
            ui::showError(m_messageParent, ui::res(ids::kProtocolUnsupported));
            return false;
        }
    }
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

    m_startLine = startLine;
    m_next = static_cast<std::size_t>(startLine);
    m_acknowledged = m_next;
    m_sending = false;
    m_lines = std::make_unique<DncLines>(state);
    if (m_protocol == Protocol::Blocks)
        m_feeder = std::make_unique<dncfeed::Feeder>(*m_lines, m_next, m_blockSize);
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
    finish(0, false);
    return true;
}

void DncSender::onMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam)
{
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
    m_control.scrollToLine(m_control.state().dncLine(), 0);
    emit progressed(static_cast<int>(m_acknowledged));
}

void DncSender::onBlockStatus(int status)
{
    const dncfeed::Step step = m_feeder->onStatus(status);
    m_acknowledged = m_feeder->acknowledgedLine();
    if (step.kind == dncfeed::Step::Send) {
        const bool first = !m_sending;
        m_sending = true;
        if (!DNC_SendDataEx(CommSock_GetDefaultInstance(), m_channel, step.block.sections.data(),
                            static_cast<unsigned>(step.block.sections.size()),
                            step.block.command)) {
            finish(ids::kDncCommError, true);
            return;
        }
        if (first)
            emit sendingBegan();
        m_next = m_feeder->nextLine();
        showMark(static_cast<int>(m_next));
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
    if (step.cancelFirst)
        DNC_SendCancelCmdEx(CommSock_GetDefaultInstance(), m_channel);
    const dncfeed::Unacknowledged block = m_feeder->unacknowledged();
    switch (step.ending) {
    case dncfeed::Ending::Completed: finish(ids::kDncFinished, false); return;
    case dncfeed::Ending::CncCancelled: finish(ids::kDncCancelled, false, true); return;
    case dncfeed::Ending::NoAcknowledgement:
    case dncfeed::Ending::LinkLost: {
        // The block and where to start again, in the user's words.
        const int id = step.ending == dncfeed::Ending::NoAcknowledgement ? ids::kDncNoAcknowledgement
                                                                          : ids::kDncPortClosed;
        const auto n = [](std::size_t v) { return static_cast<int>(v); };
        QString text =
            step.ending == dncfeed::Ending::NoAcknowledgement
                ? ui::formatText(ui::res(id), {n(block.block), n(block.firstLine),
                                               n(block.lastLine), dncfeed::kResendsBeforeGivingUp,
                                               n(block.firstLine)})
                : ui::formatText(ui::res(id), {n(block.block), n(block.firstLine),
                                               n(block.lastLine), n(block.firstLine)});
        // The caret waits on the first line the CNC did not confirm.
        finishWithText(step.showMessage ? text : QString(), true,
                       static_cast<int>(block.firstLine) - 1);
        return;
    }
    case dncfeed::Ending::UnknownData:
        finish(step.showMessage ? ids::kUnknownDataFormat : 0, true);
        return;
    case dncfeed::Ending::CommError:
        finish(step.showMessage ? ids::kDncCommError : 0, true);
        return;
    case dncfeed::Ending::TooManyErrors:
    case dncfeed::Ending::StoppedByUser:
        finish(step.showMessage ? ids::kTooManyCncErrors : 0, true);
        return;
    }
}

void DncSender::onLineStatus(int status)
{
    const std::size_t count = m_lines->lineCount();
    switch (status) {
    case 1: {
        m_acknowledged = m_next; // asking for a line confirms the one before it
        if (m_next >= count) {
            finish(ids::kDncFinished, false);
            return;
        }
        const dncfeed::ModemLine line = dncfeed::modemLineAt(*m_lines, m_next);
        const bool first = !m_sending;
        m_sending = true;
        if (first)
            emit sendingBegan();
        Halvern_NdncSendData(line.text.c_str(), static_cast<int>(line.text.size()),
                             line.position);
        m_next = line.next;
        showMark(static_cast<int>(line.next - 1));
        return;
    }
    case 2: finish(ids::kDncCancelled, false, true); return;
    case 4: finish(ids::kTooManyCncErrors, true); return;
    default: return;
    }
}

void DncSender::onLineError(int code, int severity)
{
    if (severity < 2)
        return;
    int message = ids::kDncCommError;
    switch (code) {
    case 1: case 2: case 11: case 25: message = ids::kChecksumOrLostFrame; break;
    case 4: case 18: message = ids::kTimeoutDisconnected; break;
    case 21: message = ids::kUnknownDataFormat; break;
    default: break;
    }
    finish(message, true);
}

void DncSender::closeLink()
{
    if (m_protocol == Protocol::Lines)
        Halvern_NdncClose();
    else if (m_protocol == Protocol::Blocks)
        DNC_CloseEx(CommSock_GetDefaultInstance(), m_channel);
}

void DncSender::finish(int messageId, bool errorIcon, bool backToStart)
{
    finishWithText(messageId != 0 ? ui::res(messageId) : QString(), errorIcon,
                   backToStart ? std::optional<int>(m_startLine) : std::nullopt);
}

void DncSender::finishWithText(const QString& text, bool errorIcon, std::optional<int> caretLine)
{
    closeLink();
    g_running = nullptr;
    m_viewTimer.stop();
    m_control.state().EndDncCursor();
    m_active = false;
    m_sending = false;
    m_feeder.reset();
    m_lines.reset();
    m_protocol = Protocol::None;
    if (caretLine) {
        m_control.state().SetCaret(*caretLine, 0);
        m_control.scrollToLine(*caretLine, 1);
    }
    m_control.refresh(false);
    emit ended();
    if (!text.isEmpty()) {
        if (errorIcon)
            ui::showError(m_messageParent, text);
        else
            ui::showMessage(m_messageParent, text);
    }
}

} // namespace sorlet
