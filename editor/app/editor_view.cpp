#include "editor_view.h"

#include "dialogs/channel_dialog.h"
#include "dialogs/comm_settings_dialog.h"
#include "dialogs/find_dialog.h"
#include "dialogs/go_to_line_dialog.h"
#include "string_ids.h"

#include "busy_cursor.h"
#include "message_box.h"
#include "prompter.h"
#include "qt_clipboard.h"
#include "serial_ports.h"
#include "string_table.h"
#include "text_format.h"

#include <QFileInfo>
#include <QKeyEvent>

namespace sorlet {

EditorView::EditorView(AppContext& app, QWidget* parent) : QWidget(parent), m_app(app)
{
    setObjectName(QStringLiteral("editorView"));
    setFocusPolicy(Qt::StrongFocus);
    m_control = new editor::EditControl(this);
    m_control->setObjectName(QStringLiteral("editControl"));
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

    m_find = new FindDialog(this);
    m_find->hide();
    connect(m_find, &FindDialog::findRequested, this,
            [this](const QString& text, bool forward, bool matchCase) {
                setSearch(text, matchCase);
                find(forward);
            });

    m_settings.ReadCommSettings(app.iniPath.toStdString(), cncsys::Flavour::Sorlet,
                                &app.definitions);
    m_settings.cncType = static_cast<std::uint32_t>(app.cncType); // the command line's, if any
    m_dnc = new DncSender(*m_control, this, app.iniPath.toStdString(), this);
    m_dnc->applySettings(m_settings, currentDefinition().protocol);
    connect(m_dnc, &DncSender::started, this, [this] {
        m_find->hide();
        m_control->setEnabled(false);
        emit commandsChanged();
    });
    connect(m_dnc, &DncSender::ended, this, &EditorView::onDncEnded);
}

EditorView::~EditorView()
{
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
    if (m_dnc->active())
        return;
    m_find->setFindText(m_findText);
    m_find->adjustSize();
    const QPoint centre = mapToGlobal(rect().center());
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
    const QByteArray pattern = editor::textToBytes(m_findText, state.doubleByte());
    bool found = false;
    {
        const ui::BusyCursor busy;
        const std::string_view bytes(pattern.constData(), static_cast<std::size_t>(pattern.size()));
        found = forward ? state.FindForward(bytes, m_matchCase)
                        : state.FindBackward(bytes, m_matchCase);
    }
    if (!found) {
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
    const auto count = static_cast<unsigned long long>(m_control->state().GetLineCount());
    if (number == 0 || number > count) {
        ui::showMessage(this, ui::res(ids::kLineOutOfRange));
        return false;
    }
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
    if (!m_app.definitions.CopyOfType(m_app.cncType, definition) &&
        !m_app.definitions.systems().empty())
        definition = m_app.definitions.systems().front();
    return definition;
}

bool EditorView::startDnc()
{
    if (m_dnc->active())
        return false;
    const cncsys::CncSysConfig definition = currentDefinition();
    editbuf::EditState& state = m_control->state();
    if (state.isFromFile() && state.isLargeFile()) {
        // Its lines are read from the file while they are sent.
        const QFileInfo file(QString::fromStdString(state.filePath()));
        if (!file.isFile()) {
            ui::showError(this, ui::formatText(ui::res(ids::kProgramGone),
                                               {QString::fromStdString(state.filePath())}));
            return false;
        }
    }
    int channel = 1;
    if (definition.protocol == cncsys::kProtocolTffc && definition.dncPath >= 2) {
        channel = ChannelDialog::ask(this, m_dnc->channel());
        if (channel == 0)
            return false;
    }
    const bool started = m_dnc->start(definition, m_settings, channel);
    emit commandsChanged();
    return started;
}

bool EditorView::stopDnc()
{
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
    const cncsys::CncSysConfig definition = currentDefinition();
    if (definition.protocol == cncsys::kProtocolModem ||
        chosen.commDevice == cncsys::kDeviceSerial) {
        m_settings.port = chosen.port;
        m_settings.baud = chosen.baud;
    }
    if (definition.protocol == cncsys::kProtocolTffc &&
        chosen.commDevice == cncsys::kDeviceNetwork)
        m_settings.destIp = chosen.destIp;
    m_dnc->applySettings(m_settings, definition.protocol);
    m_settings.WriteCommSettings(m_app.iniPath.toStdString(), cncsys::Flavour::Sorlet);
    emit commandsChanged();
}

} // namespace sorlet
