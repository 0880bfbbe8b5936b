#pragma once

// Undo and redo records, and the stacks of at most 20 that hold them.

#include <cstdint>
#include <deque>
#include <string>

namespace editbuf {

enum class EditKind : std::uint16_t {
    Typing = 1,
    BackspaceInLine = 2,
    DeleteInLine = 3,
    DeleteSelection = 4,
    JoinWithPrevious = 5,
    JoinWithNext = 6,
    Enter = 7,
    Paste = 8,
    Cut = 9,
    PasteOverSelection = 10,
    TypeOverSelection = 11,
};

struct UndoRecord {
    EditKind kind = EditKind::Typing;
    std::int32_t firstLine = 0;
    std::uint32_t linesBefore = 0; // line breaks of the range before the edit
    std::uint32_t linesAfter = 0;  // and after it
    std::uint32_t caretLine = 0;
    std::int32_t caretColumn = 0;
    std::uint32_t selStartLine = 0;
    std::int32_t selStartColumn = -1; // -1: no selection
    std::uint32_t selEndLine = 0;
    std::int32_t selEndColumn = -1;
    std::uint32_t topLine = 0;
    std::uint32_t firstVisibleColumn = 0;
    // Where the caret stood when the edit was done: where redo puts it.
    std::uint32_t caretLineAfter = 0;
    std::int32_t caretColumnAfter = 0;
    std::string text; // the range's lines joined by "\n"
    std::string ends; // how each of them ends, a LineEnd a byte
};

class UndoStack {
public:
    static constexpr std::size_t kDepth = 20;

    bool empty() const { return m_records.empty(); }
    std::size_t size() const { return m_records.size(); }
    // A full stack first drops its oldest record.
    void push(UndoRecord record)
    {
        if (m_records.size() == kDepth)
            m_records.pop_front();
        m_records.push_back(std::move(record));
    }
    UndoRecord pop()
    {
        UndoRecord top = std::move(m_records.back());
        m_records.pop_back();
        return top;
    }
    UndoRecord* top() { return m_records.empty() ? nullptr : &m_records.back(); }
    void clear() { m_records.clear(); }

private:
    std::deque<UndoRecord> m_records;
};

} // namespace editbuf
