// Typing, Enter, Backspace, Delete, the clipboard commands, undo and redo.

#include "double_byte.h"
#include "edit_state.h"
#include "text_split.h"

#include <algorithm>
#include <cstring>

namespace editbuf {

namespace {

std::string_view head(std::string_view line, int column)
{
    return line.substr(0, static_cast<std::size_t>(column));
}

std::string_view after(std::string_view line, int column)
{
    return line.substr(static_cast<std::size_t>(column));
}

bool isLetter(unsigned char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }

} // namespace

// Builds the joined text in its own string before the line is replaced, so a and b may be views
// into line n itself, as most callers here pass them.
void EditState::setLine(int n, std::string_view a, std::string_view b)
{
    if (b.empty()) {
        m_lines.setText(n, a);
        return;
    }
    std::string joined;
    joined.reserve(a.size() + b.size());
    joined.append(a).append(b);
    m_lines.setText(n, joined);
}

// --- Records ------------------------------------------------------------------

std::string EditState::rangeText(int first, int last) const
{
    std::string text;
    for (int i = first; i <= last; ++i) {
        if (i > first)
            text += '\n';
        text.append(m_lines.text(i));
    }
    return text;
}

std::string EditState::rangeEnds(int first, int last) const
{
    // One byte per line, the LineEnd value of each line from first to last, so the string's length
    // is last - first + 1 and byte n belongs to the nth piece of rangeText.
    std::string ends;
    for (int i = first; i <= last; ++i)
        ends += static_cast<char>(m_lines.lineEnd(i));
    return ends;
}

// Must run before the edit touches the lines: it saves the linesBefore + 1 lines starting at
// first, with caret, scroll and selection, as they are now. The selection fields are set only when
// there is a selection; Undo tests selStartColumn against -1 to decide whether to restore one.
UndoRecord EditState::beginRecord(EditKind kind, int first, int linesBefore) const
{
    UndoRecord record;
    record.kind = kind;
    record.firstLine = first;
    record.linesBefore = static_cast<std::uint32_t>(linesBefore);
    record.caretLine = static_cast<std::uint32_t>(m_caret.line);
    record.caretColumn = m_caret.column;
    if (m_hasSelection) {
        record.selStartLine = static_cast<std::uint32_t>(m_selStart.line);
        record.selStartColumn = m_selStart.column;
        record.selEndLine = static_cast<std::uint32_t>(m_selEnd.line);
        record.selEndColumn = m_selEnd.column;
    }
    record.topLine = static_cast<std::uint32_t>(m_topLine);
    record.firstVisibleColumn = static_cast<std::uint32_t>(m_firstVisibleColumn);
    record.text = rangeText(first, first + linesBefore);
    record.ends = rangeEnds(first, first + linesBefore);
    return record;
}

// linesAfter is linesBefore plus the change in line count: Enter on one line has linesBefore 0,
// the count goes from 10 to 11, so linesAfter is 1 and undo replaces two lines with the one saved.
// A new edit clears the redo stack, because its records describe a text that no longer exists.
void EditState::commitRecord(UndoRecord& record, int countBefore)
{
    record.linesAfter = static_cast<std::uint32_t>(static_cast<int>(record.linesBefore)
                                                   + m_lines.count() - countBefore);
    record.caretLineAfter = static_cast<std::uint32_t>(m_caret.line);
    record.caretColumnAfter = m_caret.column;
    m_undo.push(std::move(record));
    m_redo.clear();
}

// Lines first+1 .. first+removeAfter go; text, split at "\n", takes the place
// of line first and the lines below it, and the lines end as ends says.
void EditState::putBackText(int first, int removeAfter, const std::string& text,
                            const std::string& ends)
{
    // Removes the removeAfter lines after first, then walks text piece by piece: piece n takes
    // ends[n], or LineEnd::None when ends is shorter. With "A\nB", line first becomes "A" and "B"
    // is inserted after it.
    m_lines.removeRange(first + 1, removeAfter);
    std::size_t start = 0;
    int line = first;
    for (;;) {
        const std::size_t end = text.find('\n', start);
        const std::string_view piece = std::string_view(text).substr(
            start, end == std::string::npos ? std::string::npos : end - start);
        const auto n = static_cast<std::size_t>(line - first);
        const auto lineEnd = n < ends.size() ? static_cast<LineEnd>(ends[n]) : LineEnd::None;
        if (line == first) {
            m_lines.setText(first, piece);
            m_lines.setLineEnd(first, lineEnd);
        } else {
            m_lines.insertAfter(line - 1, piece, lineEnd);
        }
        if (end == std::string::npos)
            break;
        start = end + 1;
        ++line;
    }
}

// --- Selection ----------------------------------------------------------------

void EditState::deleteSelectionText()
{
    // Needs selStart at or before selEnd. The caret goes to the start; on one line the bytes from
    // s.column up to e.column are cut out.
    const Position s = m_selStart;
    const Position e = m_selEnd;
    m_hasSelection = false;
    m_caret = s;
    if (s.line == e.line) {
        const std::string_view line = m_lines.text(s.line);
        setLine(s.line, head(line, s.column), after(line, e.column));
        return;
    }
    m_lines.removeRange(s.line + 1, e.line - s.line - 1);
    const std::string tail(after(m_lines.text(s.line + 1), e.column));
    // The two remains join only if they fit in kMaxLineLength; the joined line takes the end
    // line's line end. Otherwise they stay two lines and the start line keeps its own end.
    if (static_cast<std::size_t>(s.column) + tail.size() <= std::size_t(kMaxLineLength)) {
        setLine(s.line, head(m_lines.text(s.line), s.column), tail);
        m_lines.setLineEnd(s.line, m_lines.lineEnd(s.line + 1));
        m_lines.removeAt(s.line + 1);
    } else {
        setLine(s.line, head(m_lines.text(s.line), s.column));
        setLine(s.line + 1, tail);
    }
}

bool EditState::deleteSelectionAs(EditKind kind)
{
    // Returns true because a selection is always removed; the record spans every selected line.
    const int countBefore = m_lines.count();
    UndoRecord record = beginRecord(kind, m_selStart.line, m_selEnd.line - m_selStart.line);
    deleteSelectionText();
    commitRecord(record, countBefore);
    return true;
}

// --- Typing -------------------------------------------------------------------

bool EditState::mayMergeTyping(unsigned char byte) const
{
    // Whether this byte extends the top Typing record, so one undo removes a run of typing. top()
    // is reached through const_cast because this method is const.
    const UndoRecord* top = const_cast<UndoStack&>(m_undo).top();
    if (!top || top->kind != EditKind::Typing)
        return false;
    // The run must be on the record's line with the caret to the right of where the run began.
    if (static_cast<int>(top->caretLine) != m_caret.line || top->caretColumn >= m_caret.column)
        return false;
    const std::string_view line = m_lines.text(m_caret.line);
    const unsigned char before =
        m_caret.column > 0 ? static_cast<unsigned char>(line[static_cast<std::size_t>(m_caret.column) - 1])
                           : 0;
    // A run breaks at word edges: a non-space after a space, or a letter after a digit, starts a
    // new undo step.
    if (byte != ' ' && before == ' ')
        return false;
    if (isLetter(byte) && isDigit(before))
        return false;
    // The line must have grown by exactly the bytes the caret moved since the run began: started
    // at column 4 on a 10-byte line, three inserts give caret 7 and length 13, and 13 - 10 equals
    // 7 - 4. An overwrite or a deletion breaks the equality and forces a new record.
    return static_cast<int>(line.size()) - static_cast<int>(top->text.size())
           == m_caret.column - top->caretColumn;
}

bool EditState::TypeChar(unsigned char byte, bool insertMode)
{
    // Carriage return and backspace arrive as typed bytes and go through Enter and Backspace, with
    // their own records and limits.
    if (byte == '\r')
        return Enter();
    if (byte == '\b')
        return Backspace();
    // A NUL or a line feed inside a line would break every line-based rule.
    if (!isEditable() || byte == '\0' || byte == '\n')
        return false;

    const int countBefore = m_lines.count();
    const bool selectionDeleted = m_hasSelection;
    UndoRecord record;
    bool newRecord = false;
    // The selection's record is opened before the deletion so undo brings the selected text back
    // as well as removing the typed byte.
    if (selectionDeleted) {
        record = beginRecord(EditKind::TypeOverSelection, m_selStart.line,
                             m_selEnd.line - m_selStart.line);
        deleteSelectionText();
        newRecord = true;
    }

    // m_awaitingSecond is read before it is cleared, so a high byte is the second of a pair only
    // when it directly follows a lead byte; any other byte ends the wait.
    const int length = m_lines.length(m_caret.line);
    const bool high = m_doubleByte && byte >= 160;
    const bool secondByte = m_awaitingSecond && high;
    m_awaitingSecond = false;
    // Any byte needs the line to be at least one short of kMaxLineLength; a lead byte needs room
    // for its second byte too, so one byte short is enough for a plain byte but not for a lead
    // byte.
    bool accepted = length <= kMaxLineLength - 1;
    if (accepted && high && !secondByte)
        accepted = length < kMaxLineLength - 1;
    // Refused for length: if a selection was already deleted, its record is still committed and
    // true is returned, since the text did change.
    if (!accepted) {
        if (newRecord)
            commitRecord(record, countBefore);
        return newRecord;
    }

    // A second byte never opens a record of its own, so it stays in the lead byte's step and undo
    // removes the pair together.
    if (!newRecord && !secondByte && !mayMergeTyping(byte)) {
        record = beginRecord(EditKind::Typing, m_caret.line, 0);
        newRecord = true;
    }

    std::string text(m_lines.text(m_caret.line));
    const auto col = static_cast<std::size_t>(m_caret.column);
    // Overwrite applies only with Insert off, no selection just removed, not for a second byte,
    // and before the line end. When splitsPair says col + 1 falls inside a pair, one byte is
    // erased and the next overwritten, so the whole pair gives way to the typed byte.
    const bool overwrite = !insertMode && !selectionDeleted && !secondByte && col < text.size();
    if (overwrite) {
        if (m_doubleByte && splitsPair(text, col + 1))
            text.erase(col, 1);
        text[col] = static_cast<char>(byte);
    } else {
        text.insert(col, 1, static_cast<char>(byte));
    }
    m_lines.setText(m_caret.line, text);
    ++m_caret.column;
    if (high && !secondByte)
        m_awaitingSecond = true;

    // A merged byte only moves the run's caretColumnAfter; redo is cleared as commitRecord would.
    if (newRecord) {
        commitRecord(record, countBefore);
    } else if (UndoRecord* top = m_undo.top()) {
        top->caretColumnAfter = m_caret.column;
        m_redo.clear();
    }
    return true;
}

bool EditState::Enter()
{
    if (!isEditable())
        return false;
    m_awaitingSecond = false;
    const int countBefore = m_lines.count();
    UndoRecord record;
    // With a selection the deletion is recorded and committed even when the line limit then stops
    // the split; without one, Enter at kLargeFileLines lines changes nothing.
    if (m_hasSelection) {
        record = beginRecord(EditKind::TypeOverSelection, m_selStart.line,
                             m_selEnd.line - m_selStart.line);
        deleteSelectionText();
    } else {
        if (m_lines.count() >= kLargeFileLines)
            return false;
        record = beginRecord(EditKind::Enter, m_caret.line, 0);
    }
    if (m_lines.count() < kLargeFileLines) {
        // The line's own end goes with its tail; the end typed is a new one.
        const std::string_view line = m_lines.text(m_caret.line);
        const std::string tail(after(line, m_caret.column));
        const LineEnd end = m_lines.lineEnd(m_caret.line);
        // Splitting "G01 X5" at column 3 leaves "G01" with LineEnd::None and inserts " X5" below
        // with the line's old end, so SaveFile gives the new break the document's usual end.
        setLine(m_caret.line, head(line, m_caret.column));
        m_lines.setLineEnd(m_caret.line, LineEnd::None);
        m_lines.insertAfter(m_caret.line, tail, end);
        m_caret = {m_caret.line + 1, 0};
    }
    commitRecord(record, countBefore);
    return true;
}

bool EditState::Backspace()
{
    if (!isEditable())
        return false;
    m_awaitingSecond = false;
    if (m_hasSelection)
        return deleteSelectionAs(EditKind::DeleteSelection);
    // Nothing lies before (0, 0), so there is nothing to remove and no record.
    if (m_caret.line == 0 && m_caret.column == 0)
        return false;
    const int countBefore = m_lines.count();
    if (m_caret.column > 0) {
        const std::string_view line = m_lines.text(m_caret.line);
        const auto col = static_cast<std::size_t>(m_caret.column);
        // Removes two bytes when splitsPair reports that column - 1 falls inside a pair, so a
        // two-byte character goes whole.
        const int n = m_doubleByte && col >= 2 && splitsPair(line, col - 1) ? 2 : 1;
        UndoRecord record = beginRecord(EditKind::BackspaceInLine, m_caret.line, 0);
        setLine(m_caret.line, head(line, m_caret.column - n), after(line, m_caret.column));
        m_caret.column -= n;
        commitRecord(record, countBefore);
        return true;
    }
    const std::string_view previous = m_lines.text(m_caret.line - 1);
    const std::string_view line = m_lines.text(m_caret.line);
    // At column 0 the line joins the previous one only if the result fits; otherwise nothing
    // changes and no record is made. The record starts at the previous line and covers both lines.
    if (previous.size() + line.size() > std::size_t(kMaxLineLength))
        return false;
    UndoRecord record = beginRecord(EditKind::JoinWithPrevious, m_caret.line - 1, 1);
    const int oldEnd = static_cast<int>(previous.size());
    setLine(m_caret.line - 1, previous, line);
    m_lines.setLineEnd(m_caret.line - 1, m_lines.lineEnd(m_caret.line));
    m_lines.removeAt(m_caret.line);
    // The joined line took the lower line's end, and the caret sits where the previous line used
    // to end.
    m_caret = {m_caret.line - 1, oldEnd};
    commitRecord(record, countBefore);
    return true;
}

bool EditState::Delete()
{
    if (!isEditable())
        return false;
    m_awaitingSecond = false;
    if (m_hasSelection)
        return deleteSelectionAs(EditKind::DeleteSelection);
    const int countBefore = m_lines.count();
    const std::string_view line = m_lines.text(m_caret.line);
    const auto col = static_cast<std::size_t>(m_caret.column);
    // At or past the line end Delete pulls the next line up under the same length rule as
    // Backspace; on the last line it does nothing.
    if (col >= line.size()) {
        if (m_caret.line + 1 >= m_lines.count())
            return false;
        const std::string_view next = m_lines.text(m_caret.line + 1);
        if (line.size() + next.size() > std::size_t(kMaxLineLength))
            return false;
        UndoRecord record = beginRecord(EditKind::JoinWithNext, m_caret.line, 1);
        setLine(m_caret.line, line, next);
        m_lines.setLineEnd(m_caret.line, m_lines.lineEnd(m_caret.line + 1));
        m_lines.removeAt(m_caret.line + 1);
        commitRecord(record, countBefore);
        return true;
    }
    const int n = m_doubleByte && splitsPair(line, col + 1) ? 2 : 1;
    UndoRecord record = beginRecord(EditKind::DeleteInLine, m_caret.line, 0);
    setLine(m_caret.line, head(line, m_caret.column), after(line, m_caret.column + n));
    commitRecord(record, countBefore);
    return true;
}

// --- Clipboard ------------------------------------------------------------------

bool EditState::Copy()
{
    if (!CanCopy())
        return false;
    std::string text;
    const bool insideWindow =
        m_selStart.line >= m_lines.windowFirst() && m_selEnd.line <= m_lines.windowLast();
    // In large-file mode, when the selection reaches outside the window held in memory, the bytes
    // come straight from the file and keep the file's own line ends.
    if (m_largeFile && !insideWindow) {
        // Parts of it live only in the file: copy the file's own bytes.
        text = fileBytesBetween(m_selStart, m_selEnd, std::string::npos);
    } else {
        // Lines are joined with "\r\n" whatever ends they have; to - min(from, to) gives an empty
        // piece, not a wrapped size, when to lies before from.
        for (int i = m_selStart.line; i <= m_selEnd.line; ++i) {
            const std::string_view line = m_lines.text(i);
            const std::size_t from = i == m_selStart.line ? std::size_t(m_selStart.column) : 0;
            const std::size_t to = i == m_selEnd.line ? std::size_t(m_selEnd.column) : line.size();
            if (i > m_selStart.line)
                text += "\r\n";
            text.append(line.substr(from, to - std::min(from, to)));
        }
    }
    m_clipboard.setText(text);
    return true;
}

bool EditState::Cut()
{
    if (!CanCut())
        return false;
    m_awaitingSecond = false;
    // CanCut refuses non-editable text, so Copy here always reads the lines in memory.
    Copy();
    return deleteSelectionAs(EditKind::Cut);
}

bool EditState::Paste()
{
    if (!CanPaste())
        return false;
    m_awaitingSecond = false;
    std::string text = m_clipboard.text();
    // Cutting at the first zero keeps NUL out of the lines, matching TypeChar's refusal of NUL.
    text.resize(std::strlen(text.c_str())); // the clipboard's text ends at its zero
    const int countBefore = m_lines.count();
    UndoRecord record;
    if (m_hasSelection) {
        record = beginRecord(EditKind::PasteOverSelection, m_selStart.line,
                             m_selEnd.line - m_selStart.line);
        deleteSelectionText();
    } else {
        record = beginRecord(EditKind::Paste, m_caret.line, 0);
    }
    insertClipboardText(text);
    commitRecord(record, countBefore);
    return true;
}

bool EditState::insertClipboardText(const std::string& text)
{
    int current = m_caret.line;
    // The caret line is cut into head and tail; the head gets LineEnd::None, while the tail keeps
    // the line's own end and is put back after the pasted text.
    const std::string tail(after(m_lines.text(current), m_caret.column));
    setLine(current, head(m_lines.text(current), m_caret.column));
    // The line's own end goes with the tail; the ends pasted are new ones.
    const LineEnd end = m_lines.lineEnd(current);
    m_lines.setLineEnd(current, LineEnd::None);

    // pieces.front() requires splitText to return at least one piece. Pieces and the tail are
    // views into text and into the tail string, both alive until the end of this method.
    std::vector<std::string_view> pieces = splitText(text, m_doubleByte);
    const std::size_t room = std::size_t(kMaxLineLength) - m_lines.text(current).size();
    std::string_view first = pieces.front();
    // A first piece too long for the room left is cut at a whole-character boundary, and its rest
    // becomes the next piece.
    if (first.size() > room) {
        const std::size_t fits = wholeCharCut(first, room, m_doubleByte);
        pieces.insert(pieces.begin() + 1, first.substr(fits));
        first = first.substr(0, fits);
    }
    setLine(current, m_lines.text(current), first);
    // Further pieces become new lines until the document reaches kLargeFileLines; the pieces left
    // over are dropped.
    for (std::size_t i = 1; i < pieces.size() && m_lines.count() < kLargeFileLines; ++i) {
        m_lines.insertAfter(current, pieces[i]);
        ++current;
    }

    const std::string_view last = m_lines.text(current);
    // The caret is placed at the end of the pasted text, before the tail is put back.
    m_caret = {current, static_cast<int>(last.size())};
    // Three cases: the tail fits on the last line; no line can be added, so the pasted part is cut
    // to fit the tail whole and the caret is clamped; or the tail's part that fits stays and the
    // rest goes to a new line with the old end.
    if (last.size() + tail.size() <= std::size_t(kMaxLineLength)) {
        setLine(current, last, tail);
        m_lines.setLineEnd(current, end);
    } else if (m_lines.count() >= kLargeFileLines) {
        // No room for another line: the tail keeps its bytes, the pasted end gives way.
        const std::size_t keep = wholeCharCut(last, kMaxLineLength - tail.size(), m_doubleByte);
        setLine(current, last.substr(0, keep), tail);
        m_lines.setLineEnd(current, end);
        m_caret.column = std::min(m_caret.column, static_cast<int>(keep));
    } else {
        const std::size_t fill = wholeCharCut(tail, kMaxLineLength - last.size(), m_doubleByte);
        setLine(current, last, std::string_view(tail).substr(0, fill));
        m_lines.insertAfter(current, std::string_view(tail).substr(fill), end);
    }
    return true;
}

// --- Undo and redo --------------------------------------------------------------

bool EditState::Undo()
{
    if (!CanUndo() || !isEditable())
        return false;
    m_awaitingSecond = false;
    UndoRecord undo = m_undo.pop();
    UndoRecord redo = undo;
    const int redoLast = undo.firstLine + static_cast<int>(undo.linesAfter);
    redo.text = rangeText(undo.firstLine, redoLast);
    redo.ends = rangeEnds(undo.firstLine, redoLast);
    putBackText(undo.firstLine, static_cast<int>(undo.linesAfter), undo.text, undo.ends);
    m_caret = clampToText({static_cast<int>(undo.caretLine), undo.caretColumn});
    // The saved top line is clamped because the restored text can have fewer lines than when it
    // was saved.
    m_topLine = std::min(static_cast<int>(undo.topLine), m_lines.count() - 1);
    m_firstVisibleColumn = static_cast<int>(undo.firstVisibleColumn);
    m_hasSelection = false;
    if (undo.selStartColumn != -1)
        SetSelection(static_cast<int>(undo.selStartLine), undo.selStartColumn,
                     static_cast<int>(undo.selEndLine), undo.selEndColumn);
    m_redo.push(std::move(redo));
    return true;
}

bool EditState::Redo()
{
    if (!CanRedo() || !isEditable())
        return false;
    m_awaitingSecond = false;
    UndoRecord redo = m_redo.pop();
    UndoRecord undo = redo;
    // Mirrors Undo: the current linesBefore + 1 lines become the undo record's text, and the
    // after-edit text replaces them. The caret goes to the position after the edit; scroll is left
    // as it is.
    const int undoLast = redo.firstLine + static_cast<int>(redo.linesBefore);
    undo.text = rangeText(redo.firstLine, undoLast);
    undo.ends = rangeEnds(redo.firstLine, undoLast);
    putBackText(redo.firstLine, static_cast<int>(redo.linesBefore), redo.text, redo.ends);
    m_undo.push(std::move(undo));
    m_hasSelection = false;
    m_caret = clampToText({static_cast<int>(redo.caretLineAfter), redo.caretColumnAfter});
    return true;
}

} // namespace editbuf
