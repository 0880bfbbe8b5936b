// Long random sequences of edits, undo and redo, checked after every step
// against a plain model that holds each line as a list of whole characters
// (one byte, or two in double-byte mode), so that it can never split a pair.

#include "buffer_fixture.h"

#include <gtest/gtest.h>

#include <optional>
#include <random>

using namespace editbuf;
using namespace bufferfixture;

namespace {

using Char = std::string;
using ModelLine = std::vector<Char>;
using Doc = std::vector<ModelLine>;

// The most bytes a line may hold. Every model operation that joins or fills lines checks against
// it.
constexpr std::size_t kMax = 254;

// Counts the bytes of the first chars characters. A count past the line's end is clamped to the
// whole line.
std::size_t bytesOf(const ModelLine& line, std::size_t chars)
{
    std::size_t n = 0;
    for (std::size_t i = 0; i < chars && i < line.size(); ++i)
        n += line[i].size();
    return n;
}
std::size_t bytesOf(const ModelLine& line) { return bytesOf(line, line.size()); }

std::string text(const ModelLine& line)
{
    std::string s;
    for (const Char& c : line)
        s += c;
    return s;
}

// The range is half-open and indexed by characters, so a pair can never be cut.
ModelLine slice(const ModelLine& line, std::size_t from, std::size_t to)
{
    return ModelLine(line.begin() + static_cast<long>(from), line.begin() + static_cast<long>(to));
}

ModelLine operator+(ModelLine a, const ModelLine& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// How many leading characters of line fit into room bytes.
std::size_t charsFitting(const ModelLine& line, std::size_t room)
{
    // The count stops at the first character that does not fit, so a pair at the boundary is left
    // out whole. Example: with room 2, ["A", pair, "B"] gives 1, because the pair would need 3
    // bytes.
    std::size_t n = 0, bytes = 0;
    while (n < line.size() && bytes + line[n].size() <= room)
        bytes += line[n++].size();
    return n;
}

// Columns are counted in characters, not bytes. The defaulted ordering compares line first, then
// ch, which is what selections and the swap in step rely on.
struct Pos {
    std::size_t line = 0, ch = 0;
    friend bool operator==(const Pos&, const Pos&) = default;
    friend auto operator<=>(const Pos&, const Pos&) = default;
};

struct Snapshot {
    Doc doc;
    Pos caret;
    std::optional<std::pair<Pos, Pos>> selection;
};

// A typing record can take in later keystrokes (see mayMerge). before holds the whole state to
// restore. after is filled only when the record is undone, so that redo can return to it.
struct Record {
    bool typing = false;
    Pos caretBefore;
    std::size_t savedBytes = 0; // the caret line's bytes before a typing record
    Snapshot before;
    Doc after;
    Pos caretAfter;
};

class Model {
public:
    explicit Model(bool doubleByte) : m_doubleByte(doubleByte) {}

    Doc doc;
    Pos caret;
    std::optional<std::pair<Pos, Pos>> selection;
    std::vector<Record> undo, redo;
    std::optional<std::string> clipboard;

    // In double-byte mode a byte of 160 or more followed by another such byte becomes one two-byte
    // character. A high byte with no high byte after it stays single, so "\xB0\xA1\xFF" parses as
    // a pair followed by one single byte.
    ModelLine parse(const std::string& bytes) const
    {
        ModelLine line;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            const bool high = static_cast<unsigned char>(bytes[i]) >= 160;
            if (m_doubleByte && high && i + 1 < bytes.size()
                && static_cast<unsigned char>(bytes[i + 1]) >= 160) {
                line.push_back(bytes.substr(i, 2));
                ++i;
            } else {
                line.push_back(bytes.substr(i, 1));
            }
        }
        return line;
    }

    // Lines of text as SetText and paste split it: at "\n" ("\r" before it
    // dropped) and wherever the next character would pass 254 bytes.
    std::vector<ModelLine> split(const std::string& bytes) const
    {
        // The result starts with one empty line, so empty text gives one empty line.
        std::vector<ModelLine> lines(1);
        std::size_t start = 0;
        for (;;) {
            std::size_t end = bytes.find('\n', start);
            std::string piece = bytes.substr(start, end == std::string::npos ? std::string::npos
                                                                            : end - start);
            // Only a "\r" right before a "\n" is dropped; a "\r" at the very end of the text is
            // kept.
            if (end != std::string::npos && !piece.empty() && piece.back() == '\r')
                piece.pop_back();
            for (const Char& c : parse(piece)) {
                // A new line starts before any character that would pass kMax, so a pair is never
                // split across lines.
                if (bytesOf(lines.back()) + c.size() > kMax)
                    lines.emplace_back();
                lines.back().push_back(c);
            }
            if (end == std::string::npos)
                break;
            // Each "\n" opens a line, so text ending in "\n" ends with an empty line.
            lines.emplace_back();
            start = end + 1;
        }
        return lines;
    }

    void setText(const std::string& bytes)
    {
        doc = split(bytes);
        caret = {};
        selection.reset();
        undo.clear();
        redo.clear();
    }

    // Taken before the change. savedBytes is the caret line's length at this moment, which
    // mayMerge later compares against.
    Record begin(bool typing = false) const
    {
        Record r;
        r.typing = typing;
        r.caretBefore = caret;
        r.savedBytes = bytesOf(doc[caret.line]);
        r.before = {doc, caret, selection};
        return r;
    }
    // Any new record empties the redo stack.
    void commit(Record r)
    {
        r.caretAfter = caret;
        push(undo, std::move(r));
        redo.clear();
    }
    // At most 20 records are kept; the oldest is dropped first.
    static void push(std::vector<Record>& stack, Record r)
    {
        if (stack.size() == 20)
            stack.erase(stack.begin());
        stack.push_back(std::move(r));
    }

    // The selection must be ordered, start before end.
    void deleteSelection()
    {
        const auto [s, e] = *selection;
        selection.reset();
        caret = s;
        if (s.line == e.line) {
            doc[s.line] = slice(doc[s.line], 0, s.ch) + slice(doc[s.line], e.ch, doc[s.line].size());
            return;
        }
        const ModelLine head = slice(doc[s.line], 0, s.ch);
        const ModelLine tail = slice(doc[e.line], e.ch, doc[e.line].size());
        // The lines wholly inside the selection go first. That leaves the end line directly after
        // the start line.
        doc.erase(doc.begin() + static_cast<long>(s.line) + 1, doc.begin() + static_cast<long>(e.line));
        // The head and tail are joined only if the result fits. Otherwise they stay as two lines,
        // with the caret at the end of the head.
        if (bytesOf(head) + bytesOf(tail) <= kMax) {
            doc[s.line] = head + tail;
            doc.erase(doc.begin() + static_cast<long>(s.line) + 1);
        } else {
            doc[s.line] = head;
            doc[s.line + 1] = tail;
        }
    }

    // A keystroke joins the top record only when all of these hold: the record is a typing record
    // on the caret line; the caret is past the column where that record began; the keystroke is
    // not a non-space after a space; it is not a letter after a digit; and the line grew by
    // exactly the bytes typed since then.
    bool mayMerge(unsigned char first) const
    {
        if (undo.empty() || !undo.back().typing)
            return false;
        const Record& top = undo.back();
        if (top.caretBefore.line != caret.line)
            return false;
        const ModelLine& line = doc[caret.line];
        const std::size_t col = bytesOf(line, caret.ch);
        const std::size_t topCol = bytesOf(top.before.doc[caret.line], top.caretBefore.ch);
        if (topCol >= col)
            return false;
        const unsigned char before = col > 0 ? static_cast<unsigned char>(text(line)[col - 1]) : 0;
        if (first != ' ' && before == ' ')
            return false;
        // OR-ing in 0x20 maps A to Z onto a to z, so both cases count as letters.
        const bool letter = (first | 0x20) >= 'a' && (first | 0x20) <= 'z';
        if (letter && before >= '0' && before <= '9')
            return false;
        // Example: a record begun at column 2 on a 10-byte line, three bytes typed, gives a
        // 13-byte line with the caret at 5. Then 13 - 10 == 5 - 2, so the keystroke merges.
        return bytesOf(line) - top.savedBytes == col - topCol;
    }

    void type(const Char& c, bool overwriteKey)
    {
        const bool selectionDeleted = selection.has_value();
        std::optional<Record> record;
        if (selectionDeleted) {
            record = begin();
            deleteSelection();
        }
        ModelLine& line = doc[caret.line];
        // A single byte needs at most 253 bytes already on the line, and a pair at most 252, so
        // the line never passes 254. The check is made even in overwrite mode.
        const bool fits = c.size() == 1 ? bytesOf(line) <= 253 : bytesOf(line) < 253;
        if (fits) {
            // A keystroke that deleted a selection already has its own record. Any other keystroke
            // either merges or opens a new typing record.
            if (!record && !mayMerge(static_cast<unsigned char>(c[0])))
                record = begin(true);
            // Overwrite replaces the character at the caret, unless the keystroke replaced a
            // selection or the caret is at the line's end.
            if (overwriteKey && !selectionDeleted && caret.ch < line.size())
                line[caret.ch] = c;
            else
                line.insert(line.begin() + static_cast<long>(caret.ch), c);
            ++caret.ch;
        }
        // A merged keystroke only moves the top record's caretAfter. A keystroke that neither fits
        // nor deleted a selection changes nothing: there is no record, and redo is kept.
        if (record)
            commit(std::move(*record));
        else if (fits)
            undo.back().caretAfter = caret;
        if (fits && !record)
            redo.clear();
    }

    // No length check is needed here, since both halves of the split are shorter than the line
    // was.
    void enter()
    {
        Record r = begin();
        if (selection)
            deleteSelection();
        ModelLine& line = doc[caret.line];
        ModelLine tail = slice(line, caret.ch, line.size());
        line.resize(caret.ch);
        doc.insert(doc.begin() + static_cast<long>(caret.line) + 1, tail);
        caret = {caret.line + 1, 0};
        commit(std::move(r));
    }

    void backspace()
    {
        if (selection) {
            Record r = begin();
            deleteSelection();
            return commit(std::move(r));
        }
        if (caret == Pos{})
            return;
        if (caret.ch > 0) {
            Record r = begin();
            doc[caret.line].erase(doc[caret.line].begin() + static_cast<long>(caret.ch) - 1);
            --caret.ch;
            return commit(std::move(r));
        }
        ModelLine& previous = doc[caret.line - 1];
        // A join that would pass kMax does nothing and records nothing.
        if (bytesOf(previous) + bytesOf(doc[caret.line]) > kMax)
            return;
        Record r = begin();
        const std::size_t end = previous.size();
        previous = previous + doc[caret.line];
        doc.erase(doc.begin() + static_cast<long>(caret.line));
        caret = {caret.line - 1, end};
        commit(std::move(r));
    }

    void del()
    {
        if (selection) {
            Record r = begin();
            deleteSelection();
            return commit(std::move(r));
        }
        ModelLine& line = doc[caret.line];
        if (caret.ch < line.size()) {
            Record r = begin();
            line.erase(line.begin() + static_cast<long>(caret.ch));
            return commit(std::move(r));
        }
        // At the end of the last line, or when the join would pass kMax, nothing happens and no
        // record is made.
        if (caret.line + 1 >= doc.size() || bytesOf(line) + bytesOf(doc[caret.line + 1]) > kMax)
            return;
        Record r = begin();
        line = line + doc[caret.line + 1];
        doc.erase(doc.begin() + static_cast<long>(caret.line) + 1);
        commit(std::move(r));
    }

    // Lines are joined with "\r\n", which split turns back into the same lines when pasted.
    std::string selectedText() const
    {
        const auto [s, e] = *selection;
        std::string out;
        for (std::size_t l = s.line; l <= e.line; ++l) {
            const std::size_t from = l == s.line ? s.ch : 0;
            const std::size_t to = l == e.line ? e.ch : doc[l].size();
            if (l > s.line)
                out += "\r\n";
            out += text(slice(doc[l], from, to));
        }
        return out;
    }

    void cut()
    {
        clipboard = selectedText();
        Record r = begin();
        deleteSelection();
        commit(std::move(r));
    }

    void paste()
    {
        Record r = begin();
        if (selection)
            deleteSelection();
        std::vector<ModelLine> pieces = split(*clipboard);
        ModelLine& line = doc[caret.line];
        const ModelLine tail = slice(line, caret.ch, line.size());
        line.resize(caret.ch);
        // The first pasted piece is cut to what fits after the text before the caret. The rest of
        // that piece moves to a line of its own.
        const std::size_t fits = charsFitting(pieces[0], kMax - bytesOf(line));
        if (fits < pieces[0].size()) {
            pieces.insert(pieces.begin() + 1, slice(pieces[0], fits, pieces[0].size()));
            pieces[0].resize(fits);
        }
        line = line + pieces[0];
        std::size_t current = caret.line;
        for (std::size_t i = 1; i < pieces.size(); ++i)
            doc.insert(doc.begin() + static_cast<long>(++current), pieces[i]);
        ModelLine& last = doc[current];
        // The caret lands after the pasted text, before the old tail.
        caret = {current, last.size()};
        // As much of the old tail as fits goes back on the last line. The rest goes on a new line
        // after it.
        const std::size_t tailFits = charsFitting(tail, kMax - bytesOf(last));
        last = last + slice(tail, 0, tailFits);
        if (tailFits < tail.size())
            doc.insert(doc.begin() + static_cast<long>(current) + 1, slice(tail, tailFits, tail.size()));
        commit(std::move(r));
    }

    void undoOne()
    {
        Record r = std::move(undo.back());
        undo.pop_back();
        // The current document is kept as after, so a redo can return to it. Then the whole state
        // before the change is restored, including its selection.
        r.after = doc;
        doc = r.before.doc;
        caret = r.before.caret;
        selection = r.before.selection;
        redo.push_back(std::move(r));
    }

    void redoOne()
    {
        Record r = std::move(redo.back());
        redo.pop_back();
        // before.doc is refreshed with the current document, so undoing this redo returns here.
        // The caret goes to where the change left it, and the selection is dropped.
        r.before.doc = doc;
        doc = r.after;
        caret = r.caretAfter;
        selection.reset();
        push(undo, std::move(r));
    }

    // Converts a character position to the byte column that EditState works in.
    int byteColumn(Pos p) const { return static_cast<int>(bytesOf(doc[p.line], p.ch)); }

private:
    bool m_doubleByte;
};

class EditModel : public ::testing::TestWithParam<bool> {
protected:
    // A fixed seed makes every run take the same steps.
    std::mt19937 m_random{20261212};

    // n must be at least 1.
    std::size_t pick(std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(m_random); }

    // In double-byte mode one character in four is a pair. Each pair's bytes are all 160 or more,
    // so parse keeps them as one character.
    Char randomChar()
    {
        static const char* const kAscii[] = {"G", "X", "1", "0", " ", ".", "-", "y"};
        static const char* const kPairs[] = {"\xD6\xD0", "\xB9\xFA", "\xA1\xA1"};
        if (GetParam() && pick(4) == 0)
            return kPairs[pick(3)];
        return kAscii[pick(8)];
    }

    std::string randomLine()
    {
        // One line in six is long, from 110 to 249 bytes, so that joins, typing and pastes reach
        // the 254-byte limit. A pair can overshoot the count by one byte.
        const std::size_t chars = pick(6) == 0 ? 110 + pick(140) : pick(10);
        std::string s;
        while (s.size() < chars)
            s += randomChar();
        return s;
    }

    std::string randomText(std::size_t maxLines)
    {
        std::string s;
        const std::size_t lines = 1 + pick(maxLines);
        for (std::size_t i = 0; i < lines; ++i)
            s += (i ? "\r\n" : "") + randomLine();
        return s;
    }

    Pos randomPos(const Model& m)
    {
        const std::size_t line = pick(m.doc.size());
        return {line, pick(m.doc[line].size() + 1)};
    }

    // Positions are compared as byte columns. The undo and redo depths must match as well as the
    // text.
    static void expectSame(const Model& m, const EditState& s, std::size_t step)
    {
        ASSERT_EQ(static_cast<std::size_t>(s.GetLineCount()), m.doc.size()) << "step " << step;
        for (std::size_t i = 0; i < m.doc.size(); ++i)
            ASSERT_EQ(s.LineString(static_cast<int>(i)), text(m.doc[i])) << "step " << step << " line " << i;
        ASSERT_EQ(s.caret(), (Position{static_cast<int>(m.caret.line), m.byteColumn(m.caret)}))
            << "step " << step;
        ASSERT_EQ(s.hasSelection(), m.selection.has_value()) << "step " << step;
        if (m.selection) {
            ASSERT_EQ(s.selectionStart(), (Position{static_cast<int>(m.selection->first.line),
                                                    m.byteColumn(m.selection->first)}));
            ASSERT_EQ(s.selectionEnd(), (Position{static_cast<int>(m.selection->second.line),
                                                  m.byteColumn(m.selection->second)}));
        }
        ASSERT_EQ(s.undoDepth(), m.undo.size()) << "step " << step;
        ASSERT_EQ(s.redoDepth(), m.redo.size()) << "step " << step;
    }

    // One random step on both; the text must stay editable.
    void step(Model& m, EditState& s, MemoryClipboard& clipboard)
    {
        // Typing takes four of the sixteen cases, undo two and redo two.
        switch (pick(16)) {
        case 0: case 1: case 2: case 3: { // typing, sometimes in overwrite mode
            const Char c = randomChar();
            const bool overwrite = pick(5) == 0;
            m.type(c, overwrite);
            // EditState gets the character one byte at a time. Its second argument is true unless
            // overwrite was chosen.
            for (char b : c)
                s.TypeChar(static_cast<unsigned char>(b), !overwrite);
            break;
        }
        case 4: m.enter(); s.Enter(); break;
        case 5: m.backspace(); s.Backspace(); break;
        case 6: m.del(); s.Delete(); break;
        case 7: case 8: { // caret moved, selection dropped
            const Pos p = randomPos(m);
            m.caret = p;
            m.selection.reset();
            s.ClearSelection();
            s.SetCaret(static_cast<int>(p.line), m.byteColumn(p));
            break;
        }
        case 9: case 10: { // a selection, caret at its end
            Pos a = randomPos(m), b = randomPos(m);
            if (b < a)
                std::swap(a, b);
            m.selection = {a, b};
            m.caret = b;
            s.SetSelection(static_cast<int>(a.line), m.byteColumn(a), static_cast<int>(b.line),
                           m.byteColumn(b));
            s.SetCaret(static_cast<int>(b.line), m.byteColumn(b));
            break;
        }
        // Copy changes neither the text nor undo, so the model only takes the clipboard text.
        case 11:
            if (m.selection) {
                if (pick(2)) {
                    m.cut();
                    s.Cut();
                } else {
                    m.clipboard = m.selectedText();
                    s.Copy();
                }
            }
            break;
        case 12:
            if (pick(3) == 0) {
                // One paste in three brings new text, sometimes ending in "\r\n" so that a
                // trailing line break is pasted. Pasting waits until the clipboard holds
                // something.
                m.clipboard = randomText(3) + (pick(3) == 0 ? "\r\n" : "");
                clipboard.setText(*m.clipboard);
            }
            if (m.clipboard) {
                m.paste();
                s.Paste();
            }
            break;
        case 13: case 14:
            // EditState is asked even when the model has nothing to undo. expectSame then requires
            // that call to leave it unchanged; the same holds for redo below.
            if (!m.undo.empty())
                m.undoOne();
            s.Undo();
            break;
        default:
            if (!m.redo.empty())
                m.redoOne();
            s.Redo();
            break;
        }
    }
};

TEST_P(EditModel, RandomEditsUndoAndRedoMatchTheModel)
{
    MemoryClipboard clipboard;
    EditState state(clipboard, GetParam());
    Model model(GetParam());
    std::size_t steps = 0;
    for (int round = 0; round < 150; ++round) {
        const std::string original = randomText(6);
        model.setText(original);
        state.SetText(original);
        ASSERT_NO_FATAL_FAILURE(expectSame(model, state, steps));
        // Each round runs 4 to 33 steps.
        const std::size_t length = 4 + pick(30);
        bool dropped = false;
        for (std::size_t i = 0; i < length; ++i, ++steps) {
            // Once the undo stack has reached 20 records, the oldest may have been dropped, so
            // undoing everything need not give back the original text.
            dropped = dropped || model.undo.size() == 20;
            step(model, state, clipboard);
            ASSERT_NO_FATAL_FAILURE(expectSame(model, state, steps));
        }
        // Undoing everything gives back the original bytes.
        while (!model.undo.empty())
            model.undoOne();
        // Undo is repeated until it reports false.
        while (state.Undo()) {
        }
        ASSERT_NO_FATAL_FAILURE(expectSame(model, state, steps));
        if (!dropped) {
            MemoryClipboard otherClipboard;
            EditState fresh(otherClipboard, GetParam());
            fresh.SetText(original);
            // The comparison is of whole text against a fresh load of the same bytes, not just
            // line by line.
            ASSERT_EQ(state.GetText(), fresh.GetText()) << "round " << round;
        }
    }
    // 150 rounds of at least 4 steps guarantee 600; more than 2000 shows that the rounds ran at
    // about their expected length.
    EXPECT_GT(steps, 2000u);
}

// Each run is named by its mode: true runs double-byte, false single-byte.
INSTANTIATE_TEST_SUITE_P(Modes, EditModel, ::testing::Values(false, true),
                         [](const auto& row) { return row.param ? "DoubleByte" : "SingleByte"; });

} // namespace
