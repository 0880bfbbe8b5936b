// FindForward and FindBackward: line by line, no wrap, a match never spans
// a line end; without match case only a-z are folded.

#include "double_byte.h"
#include "edit_state.h"
#include "file_lines.h"

#include <algorithm>

namespace editbuf {

namespace {

void foldCase(std::string& text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
}

// In double-byte mode a match must not begin or end inside a pair.
bool wholeChars(std::string_view line, std::size_t pos, std::size_t length, bool doubleByte)
{
    return !doubleByte || (!splitsPair(line, pos) && !splitsPair(line, pos + length));
}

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
    if (pattern.size() > line.size())
        return std::string_view::npos;
    for (std::size_t pos = line.rfind(pattern); pos != std::string_view::npos;
         pos = pos == 0 ? std::string_view::npos : line.rfind(pattern, pos - 1))
        if (wholeChars(line, pos, pattern.size(), doubleByte))
            return pos;
    return std::string_view::npos;
}

} // namespace

bool EditState::FindForward(std::string_view pattern, bool matchCase)
{
    if (pattern.empty())
        return false;
    std::string wanted(pattern);
    if (!matchCase)
        foldCase(wanted);
    FileLineReader reader(m_doubleByte, std::size_t(1) << 20);
    const bool fromFile = m_largeFile && reader.open(m_path);
    std::string folded;
    const Line* line = m_lines.at(m_caret.line);
    for (int i = m_caret.line; i < m_lines.count(); ++i, line = line->next) {
        std::string_view text = line->view();
        if (line->fileBacked() && fromFile) {
            folded = fileLineText(i, reader);
            text = folded;
        }
        if (!matchCase) {
            if (text.data() != folded.data())
                folded.assign(text);
            foldCase(folded);
            text = folded;
        }
        const std::size_t from = i == m_caret.line ? std::size_t(m_caret.column) : 0;
        const std::size_t pos = from <= text.size() ? findIn(text, wanted, from, m_doubleByte)
                                                    : std::string_view::npos;
        if (pos != std::string_view::npos) {
            const int start = static_cast<int>(pos);
            const int end = start + static_cast<int>(wanted.size());
            m_caret = {i, end};
            m_selStart = {i, start};
            m_selEnd = {i, end};
            m_hasSelection = true;
            ScrollToLine(i, 0);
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
    const bool fromFile = m_largeFile && reader.open(m_path);
    std::string folded;
    const Line* line = m_lines.at(m_caret.line);
    for (int i = m_caret.line; i >= 0; --i, line = line->prev) {
        std::string_view text = line->view();
        if (line->fileBacked() && fromFile) {
            folded = fileLineText(i, reader);
            text = folded;
        }
        if (!matchCase) {
            if (text.data() != folded.data())
                folded.assign(text);
            foldCase(folded);
            text = folded;
        }
        if (i == m_caret.line)
            text = text.substr(0, std::min(text.size(), std::size_t(m_caret.column) + wanted.size() - 1));
        const std::size_t pos = findLastIn(text, wanted, m_doubleByte);
        if (pos != std::string_view::npos) {
            const int start = static_cast<int>(pos);
            const int end = start + static_cast<int>(wanted.size());
            m_caret = {i, start};
            m_selStart = {i, start};
            m_selEnd = {i, end};
            m_hasSelection = true;
            ScrollToLine(i, 0);
            return true;
        }
    }
    return false;
}

} // namespace editbuf
