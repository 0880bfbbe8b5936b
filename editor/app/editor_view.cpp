/*
 * Hosts the edit control and drives find, go-to-line and DNC transfer of the program to the CNC,
 * including restarting mid-program and resuming a failed run. Communication settings are read in
 * the constructor, sent to the DncSender, and written back after the settings dialog and in the
 * destructor. A run goes through runDnc(): programReadable() checks the file, prepareRun() builds
 * the run (a CRC-32, and for a restart a snapshot read on a worker thread while a local event loop
 * keeps the window live), then DncSender::start(); onDncEnded() re-enables editing. Failed runs
 * recorded for the open program lead to askResume(), which checks the record and the machine
 * before offering resumeDnc().
 */
#include "editor_view.h"

#include "dialogs/channel_dialog.h"
#include "dialogs/comm_settings_dialog.h"
#include "dialogs/find_dialog.h"
#include "dialogs/go_to_line_dialog.h"
#include "dialogs/restart_dialog.h"
#include "dnc_run.h"
#include "string_ids.h"

#include "busy_cursor.h"
#include "cnc_dialect.h"
#include "message_box.h"
#include "prompter.h"
#include "qt_clipboard.h"
#include "serial_ports.h"
#include "string_table.h"
#include "text_format.h"
#include "transfer_journal.h"

#include <QEventLoop>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>
#include <future>
#include <thread>

namespace sorlet {
namespace {

// What is wrong with a run's record, in the user's language.
QString recordFaultText(const cncsys::DncRecordFault& fault)
{
    using Kind = cncsys::DncRecordFault::Kind;
    // Converted once; each message below takes the field, and most also take the value.
    const QString field = QString::fromStdString(fault.field);
    const QString value = QString::fromStdString(fault.value);
    switch (fault.kind) {
    case Kind::Missing: return ui::formatText(ui::res(ids::kRecordFieldEmpty), {field});
    case Kind::Unreadable:
        return ui::formatText(ui::res(ids::kRecordFieldUnreadable), {field, value});
    case Kind::OutOfRange:
        return ui::formatText(ui::res(ids::kRecordFieldOutOfRange),
                              {field, value, QString::number(fault.low),
                               QString::number(fault.high)});
    case Kind::UnknownResult:
        return ui::formatText(ui::res(ids::kRecordResultUnknown), {field, value});
    // None has no message; the empty string falls out below.
    case Kind::None: break;
    }
    return {};
}

} // namespace

EditorView::EditorView(AppContext& app, QWidget* parent) : QWidget(parent), m_app(app)
{
    setObjectName(QStringLiteral("editorView"));
    setFocusPolicy(Qt::StrongFocus);
    m_control = new editor::EditControl(this);
    m_control->setObjectName(QStringLiteral("editControl"));
    // Filling the whole view; resizeEvent() keeps it so.
    m_control->setGeometry(rect());
    m_control->showLineNumbers(m_lineNumbers);
    static constexpr std::pair<editor::EditControl::Command, int> kCaptions[] = {
        {editor::EditControl::CmdUndo, ids::kCtxUndo},   {editor::EditControl::CmdRedo, ids::kCtxRedo},
        {editor::EditControl::CmdCut, ids::kCtxCut},     {editor::EditControl::CmdCopy, ids::kCtxCopy},
        {editor::EditControl::CmdPaste, ids::kCtxPaste},
        {editor::EditControl::CmdSelectAll, ids::kCtxSelectAll}};
    for (const auto& [command, id] : kCaptions)
        m_control->setMenuCaption(command, ui::res(id));
    connect(m_control, &editor::EditControl::changed, this, &EditorView::commandsChanged);

    // Created once, hidden, and reused for every search; its text is kept in m_findText.
    m_find = new FindDialog(this);
    m_find->hide();
    // Scrolling the program beside the open find dialog leaves the focus
    // in the dialog, for the next search.
    m_control->setScrollFocusKeeper(
        [this]() -> QWidget* { return m_find->isVisible() ? m_find : nullptr; });
    connect(m_find, &FindDialog::findRequested, this,
            [this](const QString& text, bool forward, bool matchCase) {
                setSearch(text, matchCase);
                find(forward);
            });

    m_settings.ReadCommSettings(app.iniPath.toStdString(), cncsys::Flavour::Sorlet,
                                &app.definitions);
    // Set after ReadCommSettings() so the type chosen for this session wins over the stored one.
    m_settings.cncType = static_cast<std::uint32_t>(app.cncType); // the command line's, if any
    m_dnc = new DncSender(*m_control, this, app.iniPath.toStdString(), this);
    // The protocol comes from the definition for the current type, so the sender matches the
    // chosen CNC.
    m_dnc->applySettings(m_settings, currentDefinition().protocol);
    connect(m_dnc, &DncSender::started, this, [this] {
        m_find->hide();
        // Editing is off while the program is sent; onDncEnded() turns it back on.
        m_control->setEnabled(false);
        emit commandsChanged();
    });
    connect(m_dnc, &DncSender::ended, this, &EditorView::onDncEnded);
    // A run that failed may go on where the CNC stopped taking the program.
    connect(m_dnc, &DncSender::runRecorded, this, [this](const cncsys::DncRunRecord& record) {
        // Only a failed run of the program open here is offered for resume.
        if (record.result == "failed" && record.path == m_programPath.toStdString())
            askResume(record);
    });
}

EditorView::~EditorView()
{
    // The session's type, possibly changed in the settings dialog, is what gets stored.
    m_settings.cncType = static_cast<std::uint32_t>(m_app.cncType);
    m_settings.WriteCommSettings(m_app.iniPath.toStdString(), cncsys::Flavour::Sorlet);
}

void EditorView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // The control's frame stays in sight: without the gutter it is the
    // text's only margin.
    m_control->setGeometry(rect());
}

void EditorView::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    // While a run disables the control, focus stays on the view.
    if (m_control->isEnabled())
        m_control->setFocus(event->reason());
}

void EditorView::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape) {
        event->accept(); // swallowed, as the view always did
        return;
    }
    QWidget::keyPressEvent(event);
}

void EditorView::setLineNumbers(bool shown)
{
    m_lineNumbers = shown;
    m_control->showLineNumbers(shown);
    emit commandsChanged();
}

// ---- Find and go to -----------------------------------------------------------

void EditorView::showFind()
{
    // Find, go to line and the settings dialog are all refused while a run is active.
    if (m_dnc->active())
        return;
    m_find->setFindText(m_findText);
    m_find->adjustSize();
    const QPoint centre = mapToGlobal(rect().center());
    // Centres the dialog over the view, after adjustSize() gives it its real size.
    m_find->move(centre - QPoint(m_find->width() / 2, m_find->height() / 2));
    m_find->show();
    m_find->raise();
    m_find->activateWindow();
}

void EditorView::setSearch(const QString& text, bool matchCase)
{
    m_findText = text;
    m_matchCase = matchCase;
}

bool EditorView::find(bool forward)
{
    if (m_dnc->active())
        return false;
    if (m_findText.isEmpty()) {
        showFind();
        return false;
    }
    editbuf::EditState& state = m_control->state();
    // The pattern is encoded like the buffer (single or double byte), so it can match the stored
    // bytes.
    const QByteArray pattern = editor::textToBytes(m_findText, state.doubleByte());
    bool found = false;
    {
        // The busy cursor lasts only for the search and is gone before any message box.
        const ui::BusyCursor busy;
        const std::string_view bytes(pattern.constData(), static_cast<std::size_t>(pattern.size()));
        found = forward ? state.FindForward(bytes, m_matchCase)
                        : state.FindBackward(bytes, m_matchCase);
    }
    if (!found) {
        // When the find dialog is open the message sits over it, so the user's focus stays there.
        ui::showMessage(m_find->isVisible() ? static_cast<QWidget*>(m_find) : this,
                        ui::formatText(ui::res(ids::kStringNotFound), {m_findText}));
        return false;
    }
    m_control->refresh(true);
    emit commandsChanged();
    return true;
}

void EditorView::goToLine()
{
    if (m_dnc->active())
        return;
    const std::optional<unsigned long long> number = GoToLineDialog::ask(this);
    if (number)
        goToLineNumber(*number);
}

bool EditorView::goToLineNumber(unsigned long long number)
{
    // Line numbers are 1-based: 1 to count is valid, 0 or anything beyond is refused. With 120
    // lines, 120 moves the caret to index 119.
    const auto count = static_cast<unsigned long long>(m_control->state().GetLineCount());
    if (number == 0 || number > count) {
        ui::showMessage(this, ui::res(ids::kLineOutOfRange));
        return false;
    }
    // Safe to narrow: number is at most the line count.
    const int line = static_cast<int>(number - 1);
    m_control->state().ClearSelection();
    m_control->state().SetCaret(line, 0);
    m_control->scrollToLine(line, 0);
    m_control->setFocus(Qt::OtherFocusReason);
    emit commandsChanged();
    return true;
}

// ---- DNC -------------------------------------------------------------------

cncsys::CncSysConfig EditorView::currentDefinition() const
{
    cncsys::CncSysConfig definition;
    // An unknown type falls back to the first definition; with none at all the default-constructed
    // one is used.
    if (!m_app.definitions.CopyOfType(m_app.cncType, definition) &&
        !m_app.definitions.systems().empty())
        definition = m_app.definitions.systems().front();
    return definition;
}

// True means the run may go on; false means it must stop, either because a reload was asked for or
// because the file is gone.
bool EditorView::programReadable()
{
    editbuf::EditState& state = m_control->state();
    if (!state.isFromFile())
        return true;
    if (state.fileChangedOnDisk()) {
        // What is sent is the file as opened, which stays open: never a mix.
        const QString name =
            QDir::toNativeSeparators(QString::fromStdString(state.filePath()));
        // Answering No sends the program as opened; Yes asks for a reopen and stops this run.
        if (!ui::askYesNo(this, ui::formatText(ui::res(ids::kReloadBeforeDnc), {name}),
                          ui::messageCaption()))
            return true;
        emit reopenWanted();
        return false;
    }
    // Only a large program reads its lines from the file while sending, so only then must the file
    // still be there.
    if (!state.isLargeFile())
        return true;
    const QFileInfo file(QString::fromStdString(state.filePath()));
    if (file.isFile())
        return true;
    ui::showError(this, ui::formatText(ui::res(ids::kProgramGone),
                                       {QString::fromStdString(state.filePath())}));
    return false;
}

bool EditorView::startDnc()
{
    if (dncBusy())
        return false;
    return runDnc(m_control->state().GetCaretLine(), nullptr);
}

bool EditorView::resumeDnc(const cncsys::DncRunRecord& record)
{
    if (dncBusy())
        return false;
    const auto lines = static_cast<std::uint64_t>(m_control->state().GetLineCount());
    if (record.resumeLine() > lines)
        return false;
    return runDnc(static_cast<int>(record.resumeLine() - 1), &record);
}

bool EditorView::runDnc(int startLine, const cncsys::DncRunRecord* resumed)
{
    if (!programReadable())
        return false;
    // Editing stays off from here until the run starts or is given up.
    m_preparing = true;
    m_control->setEnabled(false);
    emit commandsChanged();
    std::optional<DncRun> run = prepareRun(startLine, resumed);
    int channel = 1;
    const cncsys::CncSysConfig definition = currentDefinition();
    // Only a TFFC definition with dncPath of 2 or more has channels to choose; 0 from the dialog
    // means cancelled.
    if (run && definition.protocol == cncsys::kProtocolTffc && definition.dncPath >= 2) {
        // A resumed run is offered its own channel first.
        channel = ChannelDialog::ask(this, resumed && resumed->channel > 0 ? resumed->channel
                                                                           : m_dnc->channel());
        if (channel == 0)
            run.reset();
    }
    m_preparing = false;
    const bool started = run && m_dnc->start(definition, m_settings, channel, std::move(*run));
    // A run that did start re-enables the control in onDncEnded() instead.
    if (!started)
        m_control->setEnabled(true);
    emit commandsChanged();
    return started;
}

std::optional<DncRun> EditorView::prepareRun(int startLine, const cncsys::DncRunRecord* resumed)
{
    editbuf::EditState& state = m_control->state();
    DncRun run;
    run.path = m_programPath.toStdString();
    // Sending from the top with no resume needs neither a snapshot nor the restart dialog.
    if (startLine == 0 && !resumed) {
        // No restart: only the CRC-32 for the record, worked out beside the
        // run for a large program.
        if (state.isFromFile() && state.isLargeFile()) {
            // Computed in parallel for a large file; shared so the run can wait for it later. A
            // file that cannot be digested gives 0.
            run.crc32 = std::async(std::launch::async, [file = state.filePath()] {
                            const auto digest = cncsys::digestFile(file);
                            return digest ? digest->crc32 : 0u;
                        }).share();
        } else {
            // In memory the CRC is computed now and wrapped in a fulfilled promise, so both
            // branches yield the same future type.
            const std::string bytes = documentBytes(state);
            std::promise<std::uint32_t> crc;
            crc.set_value(cncsys::crc32(bytes.data(), bytes.size()));
            run.crc32 = crc.get_future().share();
        }
        return run;
    }

    const std::shared_ptr<ProgramSnapshot> snapshot = readProgram(startLine > 0);
    if (!snapshot)
        return std::nullopt;
    std::promise<std::uint32_t> crc;
    crc.set_value(snapshot->crc32);
    run.crc32 = crc.get_future().share();
    // A different CRC means the program changed since the failed run, so resuming it is refused.
    if (resumed && snapshot->crc32 != resumed->crc32) {
        const QString name = QFileInfo(QString::fromStdString(resumed->path)).fileName();
        ui::showWarning(this, ui::formatText(ui::res(ids::kResumeChanged), {name}));
        return std::nullopt;
    }
    if (startLine == 0)
        return run;

    const cncsys::CncSysConfig definition = currentDefinition();
    const gcode::RestartTemplate moves = gcode::restartTemplateFor(definition);
    // Language 0 gets the Chinese descriptions.
    const bool chinese = m_app.lang == 0;
    const bool doubleByte = state.doubleByte();
    RestartSetup setup;
    // The dialog works in 1-based line numbers; startLine here is a 0-based index.
    setup.startLine = startLine + 1;
    setup.lineCount = state.GetLineCount();
    setup.longestLine = static_cast<int>(dncfeed::kLongestLine);
    if (resumed) {
        setup.context = ui::formatText(ui::res(ids::kResumeContext),
                                       {QString::fromStdString(resumed->started),
                                        qulonglong(resumed->acknowledged)});
    }
    // Holds the snapshot by shared pointer, so the dialog can ask for previews at any time; line
    // is 1-based and lineOf() takes the 0-based index.
    setup.preview = [snapshot, moves, chinese, doubleByte](int line) {
        RestartPreview preview;
        const std::string_view text = lineOf(snapshot->text, static_cast<std::size_t>(line - 1));
        preview.lineText = editor::bytesToText(
            QByteArray(text.data(), static_cast<qsizetype>(text.size())), doubleByte);
        if (line <= 1)
            return preview; // the program's own start: nothing to restore
        // The plan is made for the 0-based index of the chosen line.
        const gcode::RestartPlan plan = gcode::planRestart(
            *snapshot->program, snapshot->text, static_cast<std::uint32_t>(line - 1), moves);
        for (const gcode::PreambleLine& l : plan.preamble) {
            preview.preamble.emplace_back(
                editor::bytesToText(QByteArray::fromStdString(l.code), doubleByte),
                QString::fromStdString(gcode::describe(l.restores, chinese)));
        }
        for (const gcode::RestartRisk risk : plan.risks)
            preview.warnings << QString::fromStdString(gcode::describe(risk, chinese));
        return preview;
    };
    setup.toolStart = [snapshot](int line) {
        const std::vector<std::uint32_t>& changes = snapshot->toolChanges;
        const auto after = std::upper_bound(changes.begin(), changes.end(),
                                            static_cast<std::uint32_t>(line - 1));
        return after == changes.begin() ? 0 : static_cast<int>(*(after - 1)) + 1;
    };
    RestartDialog dialog(std::move(setup), this);
    if (ui::prompter().exec(dialog) != QDialog::Accepted)
        return std::nullopt;
    // Back to a 0-based index; a preamble is kept only when the run does not start at the first
    // line.
    run.startLine = dialog.startLine() - 1;
    if (run.startLine > 0) {
        for (const QString& line : dialog.preamble())
            run.preamble.push_back(editor::textToBytes(line, doubleByte).toStdString());
    }
    return run;
}

std::shared_ptr<ProgramSnapshot> EditorView::readProgram(bool model)
{
    editbuf::EditState& state = m_control->state();
    std::string bytes;
    std::string file;
    std::size_t size = 0;
    // A large program is read from its file, sized from the disk; otherwise a copy of the buffer's
    // bytes goes to the worker.
    if (state.isFromFile() && state.isLargeFile()) {
        file = state.filePath();
        size = static_cast<std::size_t>(QFileInfo(QString::fromStdString(file)).size());
    } else {
        bytes = documentBytes(state);
        size = bytes.size();
    }
    std::optional<gcode::Dialect> dialect;
    if (model)
        dialect = gcode::dialectFor(currentDefinition());

    // Shared with the worker so the stop flag and the byte count are seen by both and outlive
    // either side.
    struct Job {
        gcode::ReadControl control;
        std::optional<ProgramSnapshot> snapshot;
    };
    auto job = std::make_shared<Job>();
    QEventLoop loop;
    // The worker quits the loop through a queued call so the quit runs on the loop's thread; the
    // loop outlives the worker, which is joined below.
    std::thread worker([job, bytes = std::move(bytes), file, dialect, &loop]() mutable {
        job->snapshot = readSnapshot(std::move(bytes), file, dialect, &job->control);
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    {
        // The window stays live; a long read shows its progress, and Cancel
        // or Stop DNC ends it.
        QProgressDialog progress(ui::res(ids::kReadingProgram), ui::res(ids::kCancel), 0, 100,
                                 this);
        progress.setWindowTitle(ui::messageCaption());
        progress.setWindowModality(Qt::WindowModal);
        // Reads shorter than half a second show no dialog.
        progress.setMinimumDuration(500);
        progress.setAutoReset(false);
        connect(&progress, &QProgressDialog::canceled, this,
                [job] { job->control.stop = true; });
        QTimer tick;
        connect(&tick, &QTimer::timeout, this, [&] {
            const std::size_t done = job->control.bytesDone;
            // Capped at 99 so the bar never looks finished before the worker is; a size of 0 shows
            // 0. 300 of 1200 bytes shows 25.
            progress.setValue(size == 0 ? 0
                                        : static_cast<int>(std::min<std::size_t>(
                                              99, done * 100 / size)));
        });
        tick.start(100);
        // Lets stopDnc() end the read while the loop runs.
        m_reading = &job->control;
        loop.exec();
        m_reading = nullptr;
    }
    worker.join();
    // A stopped read returns quietly; a read that failed without a stop goes through
    // programReadable() so the reason is shown.
    if (job->control.stop || !job->snapshot) {
        if (!job->control.stop)
            programReadable(); // a large program's file that went away
        return nullptr;
    }
    return std::make_shared<ProgramSnapshot>(std::move(*job->snapshot));
}

void EditorView::offerResume(const QString& path)
{
    if (dncBusy())
        return;
    // The last record for this program on this machine is offered when damaged or not completed.
    const cncsys::DncRunFound last =
        cncsys::DncRunLog().find("last", path.toStdString(), machine());
    // A damaged record cannot say it completed: the user hears why.
    if (last.run && (last.run->fault || !last.run->completed()))
        askResume(*last.run);
}

cncsys::DncMachine EditorView::machine() const
{
    std::string device;
    // A network link has no serial device, so device stays empty.
    if (m_settings.commDevice != cncsys::kDeviceNetwork)
        device = cncsys::serialDevicePath(m_settings.port,
                                          cncsys::readSerialPortMap(m_app.iniPath.toStdString()));
    return {currentDefinition().name, linkText(m_settings, device)};
}

void EditorView::askResume(const cncsys::DncRunRecord& record)
{
    const QString name = QFileInfo(QString::fromStdString(record.path)).fileName();
    // The record's own fault is used when it has one, otherwise the record is checked now.
    const cncsys::DncRecordFault fault = record.fault ? record.fault : cncsys::checkRecord(record);
    if (fault) {
        ui::showWarning(this,
                        ui::formatText(ui::res(ids::kResumeDamaged),
                                       {name, QString::fromStdString(cncsys::DncRunLog().path()),
                                        recordFaultText(fault)}));
        return;
    }
    // A run from another machine, or past the program's end, is dropped without a word.
    if (!record.ranOn(machine()))
        return;
    const auto lines = static_cast<std::uint64_t>(m_control->state().GetLineCount());
    if (record.resumeLine() > lines)
        return;
    const QString text = ui::formatText(
        ui::res(ids::kResumeAsk),
        {name, QString::fromStdString(record.started), QString::fromStdString(record.cause),
         qulonglong(record.acknowledged), qulonglong(record.resumeLine())});
    if (ui::askYesNo(this, text, ui::messageCaption()))
        resumeDnc(record);
}

bool EditorView::stopDnc()
{
    // During a snapshot read, stop ends the read, not a run.
    if (m_reading) {
        m_reading->stop = true;
        return true;
    }
    const bool stopped = m_dnc->stop();
    emit commandsChanged();
    return stopped;
}

void EditorView::onDncEnded()
{
    m_control->setEnabled(true);
    m_control->setFocus(Qt::OtherFocusReason);
    emit commandsChanged();
}

void EditorView::editCommSettings()
{
    if (m_dnc->active())
        return;
    cncsys::CommSettings current = m_settings;
    // The dialog starts from the session's CNC type, not the stored one.
    current.cncType = static_cast<std::uint32_t>(m_app.cncType);
    CommSettingsDialog dialog(current, m_app.definitions, this,
                              cncsys::withMappedPorts(cncsys::serialPortChoices(),
                                                      cncsys::readSerialPortMap(
                                                          m_app.iniPath.toStdString())));
    if (ui::prompter().exec(dialog) != QDialog::Accepted)
        return;
    const cncsys::CommSettings chosen = dialog.settings();
    m_app.cncType = static_cast<int>(chosen.cncType);
    m_settings.cncType = chosen.cncType;
    m_settings.commDevice = chosen.commDevice;
    // Taken after the type changed, so the choices below follow the new definition.
    const cncsys::CncSysConfig definition = currentDefinition();
    // Port and baud are taken only for a modem protocol or a serial device, and the IP only for
    // TFFC over the network; other fields keep their values.
    if (definition.protocol == cncsys::kProtocolModem ||
        chosen.commDevice == cncsys::kDeviceSerial) {
        m_settings.port = chosen.port;
        m_settings.baud = chosen.baud;
    }
    if (definition.protocol == cncsys::kProtocolTffc &&
        chosen.commDevice == cncsys::kDeviceNetwork)
        m_settings.destIp = chosen.destIp;
    // Sent to the sender first, then stored.
    m_dnc->applySettings(m_settings, definition.protocol);
    m_settings.WriteCommSettings(m_app.iniPath.toStdString(), cncsys::Flavour::Sorlet);
    emit commandsChanged();
}

} // namespace sorlet
