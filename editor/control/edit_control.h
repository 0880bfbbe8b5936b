#pragma once

// Sorlet's edit control: a scroll area that paints one edit state in a
// fixed-pitch font with an optional line-number gutter and the DNC line mark,
// and turns keys, mouse and the context menu into the edit state's
// operations. It keeps no text of its own.

#include "edit_state.h"

#include <QAbstractScrollArea>
#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <utility>

class QAction;
class QMenu;

namespace editor {

class QtClipboard;

class EditControl : public QAbstractScrollArea {
    Q_OBJECT

public:
    // Context-menu command ids.
    enum Command { CmdUndo = 100, CmdRedo = 101, CmdCopy = 102, CmdPaste = 103, CmdCut = 104,
                   CmdSelectAll = 105 };

    enum class HitKind { Text, Gutter };
    struct Hit {
        int line = 0;
        int column = 0;
        HitKind kind = HitKind::Text;
    };

    // doubleByte unset: on when the system's language is Simplified Chinese.
    explicit EditControl(QWidget* parent = nullptr, bool readOnly = false,
                         std::optional<bool> doubleByte = std::nullopt);
    ~EditControl() override;

    static bool systemUsesDoubleByte();

    editbuf::EditState& state() { return *m_state; }
    const editbuf::EditState& state() const { return *m_state; }

    // --- What the view calls -------------------------------------------------
    void setText(std::string_view text);
    std::string text() const;
    bool loadFile(const QString& path);
    // An empty edit state with the control's clipboard and modes, to load a
    // file into on another thread; adoptState() then shows it in place of
    // the current one (the line-number flag stays the control's).
    std::unique_ptr<editbuf::EditState> makeState() const;
    void adoptState(std::unique_ptr<editbuf::EditState> state);
    void showLineNumbers(bool shown);
    // placement 0: middle of the window, 1: top row, 2: bottom row.
    void scrollToLine(int line, int placement);
    // Takes the cell size from the font; the gutter then is 9 cells wide.
    void setEditorFont(const QFont& font);
    QFont editorFont() const { return m_font; }
    // After the edit state changed behind the control's back (search, DNC
    // cursor): scroll bars, caret and repaint.
    void refresh(bool scrollToCaret = true);

    // The clipboard and undo commands; true when they did something.
    bool undo();
    bool redo();
    bool cut();
    bool copy();
    bool paste();
    void selectAll();

    // --- Geometry ------------------------------------------------------------
    int cellWidth() const { return m_cellWidth; }
    int cellHeight() const { return m_cellHeight; }
    int rowHeight() const { return m_cellHeight + m_lineSpacing; }
    int gutterWidth() const { return m_gutterWidth; }
    // Where the text begins: the gutter's right edge when it is shown.
    int textAreaStart() const;
    // Rows of the window that are wholly visible.
    int fullRows() const;
    // Cells before the column of the line: a tab takes 4, other bytes 1.
    int cellsBefore(int line, int column) const;
    Hit hitTest(QPoint point) const;

    // --- What a row shows (for the paint code and its tests) ------------------
    // The gutter's text of a window row ("%08u:"); empty without line numbers.
    QString gutterText(int row) const;
    // The text of a window row with tabs as four blanks; empty below the end.
    QString rowText(int row) const;
    // The caret bar in viewport pixels; empty while it is out of sight.
    QRect caretRect() const;
    // Whether the caret bar is drawn now: in sight, with the focus, and in
    // the shown half of its blink. It blinks at the desktop's rate and
    // stays shown for a whole half period after each key and caret move.
    bool caretVisible() const;

    // A click on a scroll bar gives the control the focus, and its window
    // with it, unless `keeper` names another window that keeps the focus
    // (the find dialog while it is open): that one is made active again
    // after the click.
    void setScrollFocusKeeper(std::function<QWidget*()> keeper)
    {
        m_focusKeeper = std::move(keeper);
    }

    // The context menu with its items enabled for the current state.
    QMenu* prepareContextMenu();
    QAction* menuAction(Command id) const;
    // The program gives the items the captions of its language; the
    // Chinese ones stand until it does.
    void setMenuCaption(Command id, const QString& caption);

    static constexpr QColor kTextColour{0, 0, 0};
    static constexpr QColor kSelectionColour{32, 102, 204};
    static constexpr QColor kSelectedTextColour{255, 255, 255};
    static constexpr QColor kGutterTextColour{96, 96, 96};
    static constexpr QColor kDncMarkColour{80, 240, 240};
    static constexpr QColor kDncMarkTextColour{240, 16, 16};

signals:
    // The text changed through the control's own input.
    void changed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Char {
        int bytes = 1;
        int cells = 1;
    };
    Char charAt(const std::string& text, int column) const;
    int cellsOf(const std::string& text, int column) const;
    std::string lineBytes(int line) const;
    int columnNearestCells(int line, int cells) const;

    // Font, cell size and ascent from a font.
    void takeFont(const QFont& font);
    void buildContextMenu();
    void runCommand(int id);
    void updateScrollBars();
    void placeCaret(bool scrollIntoView);
    void positionCaret(bool scrollIntoView);
    void syncScrollValues();
    // The caret shown from now for a half period of the desktop's blink;
    // no blinking without the focus or when the desktop turns it off.
    void restartBlink();
    // countBefore: the line count before a one-line edit at the caret; -1
    // for edits that may touch several lines.
    void afterEdit(bool changedText, int countBefore = -1);
    int longestLineCells();
    void noteLineEdited(int countBefore);
    void extendSelectionTo(editbuf::Position point);
    void moveCaret(editbuf::Position to, bool extend);
    void selectWordAt(QPoint point);
    void pageMove(int direction, bool extend);

    void paintLine(class QPainter& painter, int line, int y);
    void paintGutter(class QPainter& painter);

    std::unique_ptr<QtClipboard> m_clipboard;
    std::unique_ptr<editbuf::EditState> m_state;
    QFont m_font;
    int m_cellWidth = 8;
    int m_cellHeight = 16;
    int m_ascent = 12;
    bool m_glyphsFillCells = false;
    struct Longest {
        int cells = -1; // -1: to be found again
        int line = 0;
    } m_longest;
    int m_lineSpacing = 0;
    int m_gutterWidth = 88;

    QMenu* m_menu = nullptr;
    bool m_insertMode = true;
    bool m_caretShown = false;
    bool m_blinkOn = true;
    QTimer m_blinkTimer;
    QPoint m_caretPos;
    std::function<QWidget*()> m_focusKeeper;
    bool m_suppressNextMove = false;
    bool m_dragging = false;
    bool m_syncing = false;
};

} // namespace editor
