#pragma once

// The edit state behind the part-program editor's edit control: the lines,
// caret, selection, undo and redo, search, the large-file window and the
// cursor that DNC sending walks. One thread owns an edit state; nothing here
// is locked, and nothing here knows about windows.

#include "clipboard.h"
#include "line_table.h"
#include "undo_stack.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace editbuf {

class FileLineReader;
struct OpenedFile;

// Documents of more lines than this open read-only, with only a window of
// kWindowLines lines held in memory; Enter and paste stop adding lines here.
constexpr int kLargeFileLines = 500000;
constexpr int kWindowLines = 1000;

struct Position {
    int line = 0;
    int column = 0; // bytes from the line start
    friend bool operator==(const Position&, const Position&) = default;
    friend auto operator<=>(const Position&, const Position&) = default;
};

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

class EditState {
public:
    // doubleByte: bytes of 160 and above pair into two-byte characters.
    EditState(Clipboard& clipboard, bool doubleByte, bool readOnly = false);
    ~EditState();
    EditState(const EditState&) = delete;
    EditState& operator=(const EditState&) = delete;

    // --- Whole text -------------------------------------------------------
    // Replaces everything; stacks, selection and scroll cleared, caret (0, 0).
    void SetText(std::string_view text);
    // The text with "\r\n" between lines, at most size - 1 bytes and a zero;
    // the bytes copied. In large-file mode the file's own bytes.
    int GetText(char* buffer, int size);
    std::string GetText();
    // false when the file does not open; the old text then stays.
    bool LoadFile(const std::string& path);
    // The lines, each but the last followed by its line end: the one it had
    // in the loaded file, else the end the document's lines usually have
    // (that of the file's first line end; "\r\n" for a text that did not come
    // from a file, or from a file without line ends).
    bool SaveFile(std::FILE* out);
    // Whether the file at the document's path is no longer the one loaded:
    // another file renamed to its name, or this one written since. What is
    // shown and sent stays the loaded file, kept open, never a mix of two.
    bool fileChangedOnDisk() const;
    // The file now at `path` becomes the loaded one, as after the document
    // (not a large file) was saved there; false when it does not open.
    bool adoptFileOnDisk(const std::string& path);

    // --- Lines, caret and selection --------------------------------------
    int GetLineCount() const { return m_lines.count(); }
    int GetCaretLine() const { return m_caret.line; }
    // The line's text into 255 bytes (empty while file-backed); false when
    // the line does not exist.
    bool GetLineText(int line, char* buffer) const;
    std::string LineString(int line) const;
    int LineLength(int line) const;
    bool IsFileBacked(int line) const;
    // Where the line begins in the loaded file.
    std::int64_t LineFileOffset(int line) const;

    void SetCaret(int line, int column);
    void SetSelection(int startLine, int startColumn, int endLine, int endColumn);
    void SelectAll();
    void ClearSelection()
    {
        m_hasSelection = false;
        m_awaitingSecond = false;
    }
    Position caret() const { return m_caret; }
    bool hasSelection() const { return m_hasSelection; }
    Position selectionStart() const { return m_selStart; }
    Position selectionEnd() const { return m_selEnd; }

    // --- Editing (refused unless editable); true when the text changed ---
    // One typed byte; insertMode is the keyboard's Insert toggle.
    bool TypeChar(unsigned char byte, bool insertMode = true);
    bool Enter();
    bool Backspace();
    bool Delete();
    bool Copy();
    bool Cut();
    bool Paste();
    bool Undo();
    bool Redo();

    bool CanUndo() const { return !m_undo.empty() && !m_dnc; }
    bool CanRedo() const { return !m_redo.empty() && !m_dnc; }
    bool CanCopy() const { return m_hasSelection; }
    bool CanCut() const { return m_hasSelection && isEditable(); }
    bool CanPaste() const { return m_clipboard.hasText() && isEditable(); }
    std::size_t undoDepth() const { return m_undo.size(); }
    std::size_t redoDepth() const { return m_redo.size(); }

    // --- Search -------------------------------------------------------------
    bool FindForward(std::string_view pattern, bool matchCase);
    bool FindBackward(std::string_view pattern, bool matchCase);

    // --- DNC cursor ---------------------------------------------------------
    bool BeginDncCursor(int line);
    bool AdvanceDncCursor();
    void EndDncCursor();
    bool GetDncLineText(char* buffer);
    bool GetNextDncLineText(char* buffer);
    // Any line's text while the cursor is active (read from the program when
    // the line is file-backed), for building blocks ahead of the cursor;
    // empty for a line that does not exist.
    std::string DncLineAt(int line);
    bool isDncRunning() const { return m_dnc; }
    int dncLine() const { return m_dncLine; }

    // --- Flags --------------------------------------------------------------
    bool doubleByte() const { return m_doubleByte; }
    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool isLargeFile() const { return m_largeFile; }
    bool isFromFile() const { return m_fromFile; }
    bool isEditable() const { return !m_readOnly && !m_largeFile && !m_dnc; }
    bool awaitingSecondByte() const { return m_awaitingSecond; }
    bool lineNumbers() const { return m_lineNumbers; }
    void setLineNumbers(bool shown) { m_lineNumbers = shown; }
    const std::string& filePath() const { return m_path; }

    // Colours chosen on load: grey when the text cannot be edited.
    Rgb backgroundColour() const { return m_background; }
    Rgb gutterColour() const { return m_gutter; }

    // --- What the view needs to paint -----------------------------------
    int topLine() const { return m_topLine; }
    void setTopLine(int line);
    int firstVisibleColumn() const { return m_firstVisibleColumn; }
    void setFirstVisibleColumn(int column) { m_firstVisibleColumn = column < 0 ? 0 : column; }
    int visibleRows() const { return m_visibleRows; }
    void setVisibleRows(int rows) { m_visibleRows = rows < 1 ? 1 : rows; }
    // placement 0: line in the middle, 1: as the top line, 2: as the bottom row.
    void ScrollToLine(int line, int placement);
    // Before a file-backed line is painted: brings the window of lines held in
    // memory near the top line, reading the lines that enter it.
    void MoveLargeFileWindow();
    int windowFirstLine() const { return m_lines.windowFirst(); }
    int windowLastLine() const { return m_lines.windowLast(); }
    // Cells of the longest line: a tab counts 4, a file-backed line 0; the
    // first such line into `which` when given.
    int LongestLineCells(int* which = nullptr) const;

private:
    void resetDocument();
    void chooseColours();
    std::string rangeText(int first, int last) const;
    std::string rangeEnds(int first, int last) const;
    void putBackText(int first, int removeAfter, const std::string& text, const std::string& ends);
    Position clampToText(Position p) const;
    // The line's length, read from the file when the line is file-backed.
    int fullLineLength(int line, FileLineReader* reader) const;
    FileLineReader& dncReader();
    void copyDncLine(int line, char* buffer);
    Position wholeCharPosition(Position p) const;
    // Line n's text becomes a followed by b.
    void setLine(int n, std::string_view a, std::string_view b = {});

    // Records before an edit, commits after it.
    UndoRecord beginRecord(EditKind kind, int first, int linesBefore) const;
    void commitRecord(UndoRecord& record, int countBefore);
    void deleteSelectionText();
    bool deleteSelectionAs(EditKind kind);
    bool mayMergeTyping(unsigned char byte) const;
    bool insertClipboardText(const std::string& text);

    std::string_view searchText(int line, bool matchCase, FileLineReader* reader,
                                std::string& scratch) const;
    void selectMatch(int line, int start, int length, bool caretAtEnd);

    // The program's file opened with the line break it was loaded with.
    bool openFile(FileLineReader& reader) const;
    // Large-file mode: a line's text read from the file, and how it ends.
    std::string fileLineText(int line, FileLineReader& reader, LineEnd* end = nullptr) const;
    std::int64_t filePosition(Position p, FileLineReader& reader) const;
    std::string fileBytesBetween(Position from, Position to, std::size_t max);
    void moveWindowTo(int first);

    Clipboard& m_clipboard;
    const bool m_doubleByte;
    LineTable m_lines;
    UndoStack m_undo;
    UndoStack m_redo;

    Position m_caret;
    bool m_hasSelection = false;
    Position m_selStart;
    Position m_selEnd;
    int m_topLine = 0;
    int m_firstVisibleColumn = 0;
    int m_visibleRows = 25;

    bool m_readOnly = false;
    bool m_awaitingSecond = false;
    bool m_fromFile = false;
    bool m_largeFile = false;
    bool m_dnc = false;
    bool m_lineNumbers = false;
    int m_dncLine = 0;
    std::unique_ptr<FileLineReader> m_dncReader;

    std::string m_path;
    std::shared_ptr<OpenedFile> m_opened; // the loaded file, whatever takes its name
    LineBreak m_lineBreak = LineBreak::Lf;
    LineEnd m_usualEnd = LineEnd::CrLf; // of the lines that have no end of their own
    Rgb m_background{255, 255, 255};
    Rgb m_gutter{240, 240, 224};
};

} // namespace editbuf
