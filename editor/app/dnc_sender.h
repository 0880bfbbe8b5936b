#pragma once

// Streaming the open program to the CNC while it machines (DNC), from a
// start line with the restart lines before it: by blocks over the DNC
// service of the communication library (TFFC models) or by lines through
// the serial-modem library. The CNC asks for each block or line; the
// answers are built on the GUI thread from the libraries' posted messages,
// so the window stays live throughout. The line being sent is marked in the
// edit control, which takes no input meanwhile; the document's text is
// never changed. Every run that starts is appended to the DNC run log when
// it ends.

#include "dnc_lines.h"

#include "cnc_sys_config.h"
#include "comm_settings.h"
#include "dnc_run_log.h"
#include "edit_control.h"

#include <QObject>
#include <QPointer>
#include <QTimer>

#include <cstdint>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace sorlet {

// What a run sends, and what its record names.
struct DncRun {
    int startLine = 0;                 // the first program line sent, from 0
    std::vector<std::string> preamble; // restart lines sent before it
    std::string path;                  // the program's file, empty for a new program
    // CRC-32 of the program's bytes as the run sends them; it may still be
    // worked out while the run goes on.
    std::shared_future<std::uint32_t> crc32;
};

class DncSender : public QObject {
    Q_OBJECT
public:
    // `messageParent` owns the message boxes of the transfer; `iniPath` is
    // the settings file with the serial-port map.
    DncSender(editor::EditControl& control, QWidget* messageParent, std::string iniPath,
              QObject* parent = nullptr);
    ~DncSender() override;

    // Points the library's DNC channels or the serial-modem port at the
    // device of the settings (at creation and after the settings dialog).
    void applySettings(const cncsys::CommSettings& settings, int protocol);

    // Starts `run` on `channel`; false when it did not start (the reason
    // shown).
    bool start(const cncsys::CncSysConfig& definition, const cncsys::CommSettings& settings,
               int channel, DncRun run);
    // Stop DNC: after the first block the user is asked first; false when
    // the answer was No.
    bool stop();

    bool active() const { return m_active; }
    bool sending() const { return m_sending; }
    int channel() const { return m_channel; }
    // Program lines, from 0: where the run started, the line after the last
    // one sent, and the line after the last one the CNC confirmed
    // (acknowledged a block holding it, or asked for the line after it).
    int startLine() const { return m_startLine; }
    int nextLine() const { return m_nextLine; }
    int acknowledgedLine() const { return m_acknowledged; }
    // The restart lines sent before the start line.
    int preambleCount() const { return static_cast<int>(m_preamble); }
    // Bytes of section data a block may carry (1024 on the network; by the
    // baud rate on a serial line).
    std::size_t blockSize() const { return m_blockSize; }

    // The libraries' messages as the owner window receives them.
    void onMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);

signals:
    void started(int startLine, int lineCount);
    // The first block or line went out: the elapsed time starts.
    void sendingBegan();
    // The CNC confirmed the lines before `acknowledgedLine`.
    void progressed(int acknowledgedLine);
    void ended();
    // After the run's last message: its record, as appended to the run log.
    void runRecorded(const cncsys::DncRunRecord& record);

private:
    enum class Protocol { None, Blocks, Lines };
    enum class Outcome { Completed, Cancelled, Failed };

    void onBlockStatus(int status);
    void onBlockError(int code);
    void onLineStatus(int status);
    void onLineError(int code, int severity);
    // Closes the transfer with the message `messageId`, shown unless `show`
    // is false (with the error icon for a failure).
    void finish(int messageId, Outcome outcome, bool show = true, bool backToStart = false);
    // Closes the transfer; `text` is what ended it, shown when `show`; the
    // caret to the start of `caretLine` when given.
    void finishWithText(const QString& text, Outcome outcome, bool show,
                        std::optional<int> caretLine);
    // The program line behind line `index` of the lines sent.
    int programLine(std::size_t index) const;
    cncsys::DncRunRecord record(Outcome outcome, const QString& cause) const;
    // Closes the transfer ended by `step`, with its message.
    void finishBlocks(const dncfeed::Step& step);
    void closeLink();
    void showMark(int line);
    void showProgress();

    editor::EditControl& m_control;
    QPointer<QWidget> m_messageParent;
    std::string m_iniPath;
    std::string m_device; // the serial device of the transfer, empty on the network
    std::unique_ptr<DncLines> m_lines;
    std::unique_ptr<dncfeed::PrefixedLines> m_sent; // the preamble, then the program
    std::unique_ptr<dncfeed::Feeder> m_feeder;
    Protocol m_protocol = Protocol::None;
    bool m_active = false;
    bool m_sending = false;
    int m_channel = 1;
    int m_startLine = 0;
    std::size_t m_preamble = 0;
    std::size_t m_next = 0; // into the lines sent
    int m_nextLine = 0;
    int m_acknowledged = 0;
    DncRun m_run;
    cncsys::DncRunRecord m_record; // what is known at the start
    std::size_t m_blockSize = 1024;
    static constexpr int kViewIntervalMs = 50;
    QTimer m_viewTimer;
};

} // namespace sorlet
