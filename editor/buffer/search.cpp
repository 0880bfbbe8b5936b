// FindForward and FindBackward: line by line, no wrap, a match never spans
// a line end; without match case only a-z are folded.

#include "double_byte.h"
#include "edit_state.h"
#include "file_lines.h"

#include <algorithm>

namespace editbuf {

namespace {

// Only the bytes a to z are raised to upper case, in place; every other byte, including each byte
// of a double-byte pair, stays as it is, so folding never changes a string's length or its byte
// positions.
void foldCase(std::string& text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

// In double-byte mode a match must not begin or end inside a pair.
bool wholeChars(std::string_view line, std::size_t pos, std::size_t length, bool doubleByte)
{
    // In single-byte mode every position is accepted. In double-byte mode both the first byte of
    // the match and the byte just past its end are checked.
    return !doubleByte || (!splitsPair(line, pos) && !splitsPair(line, pos + length));
}

// Returns the first occurrence at or after from that passes wholeChars. After a rejected hit the
// search restarts one byte later, not after the whole hit, so an overlapping occurrence is still
// tried: "AA" in "AAA" rejected at 0 is then found at 1.
std::size_t findIn(std::string_view line, std::string_view pattern, std::size_t from,
                   bool doubleByte)
{
    for (std::size_t pos = line.find(pattern, from); pos != std::string_view::npos;
         pos = line.find(pattern, pos + 1))
        if (wholeChars(line, pos, pattern.size(), doubleByte))
            return pos;
    return std::string_view::npos;
}

std::size_t findLastIn(std::string_view line, std::string_view pattern, bool doubleByte)
{
    // With a pattern longer than the line no match can fit, and the loop below is not entered.
    if (pattern.size() > line.size())
        return std::string_view::npos;
    // The search walks backwards one byte before each rejected hit. It stops after trying position
    // 0, because pos - 1 would wrap around there.
    for (std::size_t pos = line.rfind(pattern); pos != std::string_view::npos;
         pos = pos == 0 ? std::string_view::npos : line.rfind(pattern, pos - 1))
        if (wholeChars(line, pos, pattern.size(), doubleByte))
            return pos;
    return std::string_view::npos;
}

} // namespace

// The text a search compares for one line: read from the file when the line
// is file-backed, folded when case does not matter.
std::string_view EditState::searchText(int line, bool matchCase, FileLineReader* reader,
                                       std::string& scratch) const
{
    // A file-backed line's text is empty here. It is replaced by the file's text only when a
    // reader is given.
    std::string_view text = m_lines.text(line);
    if (reader && m_lines.fileBacked(line)) {
        scratch = fileLineText(line, *reader);
        text = scratch;
    }
    if (!matchCase) {
        // Text that already lives in scratch, a line just read from the file, is folded where it
        // is rather than copied onto itself. The returned view points into either scratch or the
        // line table, so it is valid only until scratch is next changed.
        if (text.data() != scratch.data())
            scratch.assign(text);
        foldCase(scratch);
        text = scratch;
    }
    return text;
}

void EditState::selectMatch(int line, int start, int length, bool caretAtEnd)
{
    // A forward match leaves the caret after the match, so the next FindForward starts past it. A
    // backward match leaves it at the start, so the next FindBackward looks before it. All columns
    // are byte columns.
    m_caret = {line, caretAtEnd ? start + length : start};
    m_selStart = {line, start};
    m_selEnd = {line, start + length};
    m_hasSelection = true;
    m_awaitingSecond = false;
    ScrollToLine(line, 0);
}

bool EditState::FindForward(std::string_view pattern, bool matchCase)
{
    if (pattern.empty())
        return false;
    // The pattern is folded once, so it compares against lines folded the same way by searchText.
    std::string wanted(pattern);
    if (!matchCase)
        foldCase(wanted);
    FileLineReader reader(m_doubleByte, std::size_t(1) << 20);
    // The file is read only in large-file mode and only if it opens. Otherwise source is null and
    // file-backed lines are searched as empty text.
    FileLineReader* source = m_largeFile && openFile(reader) ? &reader : nullptr;
    std::string scratch;
    for (int i = m_caret.line; i < m_lines.count(); ++i) {
        const std::string_view text = searchText(i, matchCase, source, scratch);
        const std::size_t from = i == m_caret.line ? std::size_t(m_caret.column) : 0;
        // On the caret line the search starts at the caret column. A column past the line's end
        // gives no match on that line.
        const std::size_t pos = from <= text.size() ? findIn(text, wanted, from, m_doubleByte)
                                                    : std::string_view::npos;
        if (pos != std::string_view::npos) {
            selectMatch(i, static_cast<int>(pos), static_cast<int>(wanted.size()), true);
            return true;
        }
    }
    return false;
}

bool EditState::FindBackward(std::string_view pattern, bool matchCase)
{
    if (pattern.empty())
        return false;
    std::string wanted(pattern);
    if (!matchCase)
        foldCase(wanted);
    FileLineReader reader(m_doubleByte, std::size_t(64) << 10);
    FileLineReader* source = m_largeFile && openFile(reader) ? &reader : nullptr;
    std::string scratch;
    for (int i = m_caret.line; i >= 0; --i) {
        std::string_view text = searchText(i, matchCase, source, scratch);
        // On the caret line only matches that start before the caret count.
        if (i == m_caret.line)
            text = text.substr(0, std::min(text.size(), std::size_t(m_caret.column) + wanted.size() - 1));
        const std::size_t pos = findLastIn(text, wanted, m_doubleByte);
        if (pos != std::string_view::npos) {
            selectMatch(i, static_cast<int>(pos), static_cast<int>(wanted.size()), false);
            return true;
        }
    }
    return false;
}

} // namespace editbuf
