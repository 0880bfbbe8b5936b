/*
 * EditState holds a document as a LineTable. A file-backed line's full text is read back from the
 * loaded file when needed, while other lines live only in memory. LoadFile keeps that file open in
 * a shared OpenedFile, along with the stamp it had at the time. openFile gives each GetText,
 * SaveFile, line-length or DNC read a stream of its own, and refuses a path whose file has
 * changed. Caret and selection positions are clamped to the text and never split a double-byte
 * pair. The DNC cursor selects one line at a time and keeps a single reader open until the send
 * ends.
 */
#include "edit_state.h"

#include "platform/file_stream.h"

#include "double_byte.h"
#include "file_lines.h"
#include "line_loader.h"
#include "text_split.h"

#include <algorithm>
#include <cstring>

namespace editbuf {

// The file a document was loaded from, open for as long as the document
// reads it, and how it was then.
struct OpenedFile {
    // The stamp is taken when the file is opened, so fileChangedOnDisk can later tell whether the
    // file on disk is still the one that was loaded.
    explicit OpenedFile(std::FILE* f) : file(f), stamp(platform::stampOf(f)) {}
    ~OpenedFile()
    {
        // OpenedFile owns the stream and closes it when the last shared_ptr to it goes away.
        if (file)
            std::fclose(file);
    }
    OpenedFile(const OpenedFile&) = delete;
    OpenedFile& operator=(const OpenedFile&) = delete;

    std::FILE* file;
    std::optional<platform::FileStamp> stamp;
};

namespace {
// A 1 MiB buffer for whole-file reads when saving, and a 64 KiB buffer for reading lines and raw
// bytes.
constexpr std::size_t kLoadBuffer = std::size_t(1) << 20;
constexpr std::size_t kLineReadBuffer = std::size_t(64) << 10;
} // namespace

EditState::EditState(Clipboard& clipboard, bool doubleByte, bool readOnly)
    : m_clipboard(clipboard), m_doubleByte(doubleByte), m_readOnly(readOnly)
{
}

EditState::~EditState() = default;

void EditState::resetDocument()
{
    // Dropping m_dncReader closes the DNC stream. The path, the opened file and m_fromFile are
    // left for the caller to set.
    m_lines.reset();
    m_undo.clear();
    m_redo.clear();
    m_caret = {};
    m_hasSelection = false;
    m_awaitingSecond = false;
    m_topLine = 0;
    m_firstVisibleColumn = 0;
    m_largeFile = false;
    m_dnc = false;
    m_dncReader.reset();
}

void EditState::chooseColours()
{
    // Read-only documents get a grey background and gutter.
    if (isEditable()) {
        m_background = {255, 255, 255};
        m_gutter = {240, 240, 224};
    } else {
        m_background = {242, 242, 242};
        m_gutter = {224, 224, 208};
    }
}

// --- Whole text -----------------------------------------------------------

void EditState::SetText(std::string_view text)
{
    resetDocument();
    // Text set from memory has no file behind it. Its line break is LF, and lines with no ending
    // of their own are saved with CRLF.
    m_fromFile = false;
    m_lineBreak = LineBreak::Lf;
    m_usualEnd = LineEnd::CrLf;
    m_lines.assign(text, splitText(text, m_doubleByte));
}

bool EditState::LoadFile(const std::string& path)
{
    // The lines are read into a table of their own, so that a file that fails
    // half-way leaves the old text as it was.
    LineTable lines;
    LineLoader loader(m_doubleByte, kLargeFileLines, kWindowLines);
    if (!loader.load(path, lines))
        return false;

    resetDocument();
    m_lines.swap(lines);
    m_largeFile = m_lines.largeFile();
    m_fromFile = true;
    m_path = path;
    // takeFile passes the loader's open stream to OpenedFile, which closes it later.
    m_opened = std::make_shared<OpenedFile>(loader.takeFile());
    m_lineBreak = loader.lineBreak();
    m_usualEnd = loader.usualEnd();
    chooseColours();
    return true;
}

bool EditState::openFile(FileLineReader& reader) const
{
    // With no file kept open, the file is opened by its path.
    if (!m_opened)
        return reader.open(m_path, m_lineBreak);
    // A stream of its own on the loaded file: readers on other threads keep
    // their own offsets, and a file renamed to its name is never read.
    if (std::FILE* again = m_opened->file ? platform::reopenForReading(m_opened->file) : nullptr)
        return reader.open(again, m_lineBreak);
    // When reopening fails, the path is used only if the file there still has the stamp it had at
    // load.
    return !fileChangedOnDisk() && reader.open(m_path, m_lineBreak);
}

bool EditState::fileChangedOnDisk() const
{
    // A missing stamp counts as a change, because the file cannot be shown to be the same.
    return m_opened && (!m_opened->stamp || platform::stampOf(m_path) != m_opened->stamp);
}

bool EditState::adoptFileOnDisk(const std::string& path)
{
    std::FILE* file = platform::openFile(path, "rb");
    if (!file)
        return false;
    // The new file's stamp is taken now, so later checks compare against this file.
    m_path = path;
    m_opened = std::make_shared<OpenedFile>(file);
    return true;
}

std::string EditState::GetText()
{
    // A large file returns the file's bytes exactly as they are on disk.
    if (m_largeFile) {
        FileLineReader reader(m_doubleByte, kLineReadBuffer);
        if (openFile(reader)) {
            const std::int64_t size = reader.size();
            return reader.readRaw(0, size, static_cast<std::size_t>(size));
        }
        // The file is gone: what is left is the lines held in memory.
    }
    std::size_t size = 0;
    // Lines are joined with CRLF whatever their own endings. For example, "G0" and "X1" give
    // "G0\r\nX1", and the size computed beforehand is 2 + 2 + 2 = 6.
    for (int i = 0; i < m_lines.count(); ++i)
        size += (i > 0 ? 2 : 0) + m_lines.text(i).size();
    std::string text;
    text.reserve(size);
    for (int i = 0; i < m_lines.count(); ++i) {
        if (i > 0)
            text += "\r\n";
        text.append(m_lines.text(i));
    }
    return text;
}

// Returns the number of bytes copied, without the terminator. A size of 1 writes just "\0" and
// returns 0.
int EditState::GetText(char* buffer, int size)
{
    if (!buffer || size <= 0)
        return 0;
    std::string text;
    if (m_largeFile) {
        FileLineReader reader(m_doubleByte, kLineReadBuffer);
        if (openFile(reader))
            text = reader.readRaw(0, reader.size(), static_cast<std::size_t>(size - 1));
        else
            text = GetText();
    } else {
        // Stop gathering once the buffer is full.
        for (int i = 0; i < m_lines.count() && text.size() < std::size_t(size - 1); ++i) {
            if (i > 0)
                text += "\r\n";
            text.append(m_lines.text(i));
        }
    }
    const std::size_t n = std::min(text.size(), std::size_t(size - 1));
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
    return static_cast<int>(n);
}

bool EditState::SaveFile(std::FILE* out)
{
    if (!out)
        return false;
    FileLineReader reader(m_doubleByte, kLoadBuffer);
    // Without an open source, file-backed lines are written from their in-memory text.
    FileLineReader* source = m_largeFile && openFile(reader) ? &reader : nullptr;
    const auto write = [out](std::string_view bytes) {
        // An empty piece counts as written, since fwrite is not called for it.
        return bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    };
    std::string read;
    bool ok = true;
    for (int i = 0; i < m_lines.count() && ok; ++i) {
        std::string_view text = m_lines.text(i);
        LineEnd end = m_lines.lineEnd(i);
        // A file-backed line takes its text from the file, and also its line end when fileLineText
        // reports one.
        if (source && m_lines.fileBacked(i)) {
            read = fileLineText(i, *source, &end);
            text = read;
        }
        ok = write(text);
        // Every line but the last gets an ending. A line with no ending of its own gets
        // m_usualEnd.
        if (ok && i + 1 < m_lines.count())
            ok = write(lineEndBytes(end == LineEnd::None ? m_usualEnd : end));
    }
    return ok && std::fflush(out) == 0;
}

// --- Lines, caret and selection ---------------------------------------------

bool EditState::GetLineText(int line, char* buffer) const
{
    if (line < 0 || line >= m_lines.count())
        return false;
    const std::string_view text = m_lines.text(line);
    if (!text.empty())
        std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
    return true;
}

std::string EditState::LineString(int line) const
{
    if (line < 0 || line >= m_lines.count())
        return std::string();
    return std::string(m_lines.text(line));
}

int EditState::LineLength(int line) const
{
    if (line < 0 || line >= m_lines.count())
        return 0;
    return m_lines.length(line);
}

bool EditState::IsFileBacked(int line) const
{
    return line >= 0 && line < m_lines.count() && m_lines.fileBacked(line);
}

std::int64_t EditState::LineFileOffset(int line) const
{
    return line >= 0 && line < m_lines.count() ? m_lines.fileOffset(line) : 0;
}

int EditState::fullLineLength(int line, FileLineReader* reader) const
{
    if (!m_lines.fileBacked(line))
        return m_lines.length(line);
    // A reader passed in is reused. Otherwise a short-lived one is opened, and the length is 0
    // when the file cannot be opened.
    if (reader)
        return static_cast<int>(fileLineText(line, *reader).size());
    FileLineReader own(m_doubleByte, 4096);
    return openFile(own) ? static_cast<int>(fileLineText(line, own).size()) : 0;
}

FileLineReader& EditState::dncReader()
{
    // The program stays open while it is sent, so that it is read once.
    if (!m_dncReader) {
        // Created on first use and kept until EndDncCursor or resetDocument drops it.
        m_dncReader = std::make_unique<FileLineReader>(m_doubleByte, kLineReadBuffer);
        openFile(*m_dncReader);
    }
    return *m_dncReader;
}

Position EditState::clampToText(Position p) const
{
    // A negative line moves to the start of the text, and a line past the end moves to the end of
    // the last line.
    if (p.line < 0)
        p = {0, 0};
    if (p.line >= m_lines.count())
        return {m_lines.count() - 1, fullLineLength(m_lines.count() - 1, nullptr)};
    p.column = std::clamp(p.column, 0, fullLineLength(p.line, nullptr));
    // The column is pulled back by one byte when it falls inside a double-byte pair.
    return wholeCharPosition(p);
}

Position EditState::wholeCharPosition(Position p) const
{
    if (m_doubleByte)
        p.column = static_cast<int>(
            wholeCharCut(m_lines.text(p.line), static_cast<std::size_t>(p.column), true));
    return p;
}

void EditState::SetCaret(int line, int column)
{
    m_caret = clampToText({line, column});
    m_awaitingSecond = false;
}

void EditState::SetSelection(int startLine, int startColumn, int endLine, int endColumn)
{
    // Reversed or out-of-range ranges are ignored, and the old selection stays.
    if (endLine < startLine || startLine < 0 || startLine >= m_lines.count())
        return;
    if (startLine == endLine && endColumn < startColumn)
        return;
    m_awaitingSecond = false; // a second byte must follow its first where it was typed
    m_selStart = clampToText({startLine, startColumn});
    m_selEnd = clampToText({endLine, endColumn});
    // A selection whose end clamps to before its start collapses to an empty selection at the
    // start.
    if (m_selEnd < m_selStart)
        m_selEnd = m_selStart;
    m_hasSelection = true;
}

void EditState::SelectAll()
{
    const Position end{m_lines.count() - 1, fullLineLength(m_lines.count() - 1, nullptr)};
    m_selStart = {0, 0};
    m_selEnd = end;
    m_hasSelection = true;
    // The caret goes to the end of the selection.
    m_caret = end;
    m_awaitingSecond = false;
}

// --- DNC cursor -------------------------------------------------------------

bool EditState::BeginDncCursor(int line)
{
    if (line < 0 || line >= m_lines.count())
        return false;
    m_dnc = true;
    m_awaitingSecond = false;
    m_dncLine = line;
    m_caret = {line, 0};
    m_selStart = {line, 0};
    // The whole line is selected, and its length is read through the DNC reader so the file stays
    // open for the send.
    m_selEnd = {line, fullLineLength(line, &dncReader())};
    m_hasSelection = true;
    return true;
}

bool EditState::AdvanceDncCursor()
{
    if (!m_dnc)
        return false;
    if (m_dncLine + 1 >= m_lines.count()) {
        EndDncCursor();
        return false;
    }
    BeginDncCursor(m_dncLine + 1);
    return true;
}

void EditState::EndDncCursor()
{
    m_dnc = false;
    m_hasSelection = false;
    m_dncReader.reset();
}

// A line for DNC sending, read from the program when it is file-backed.
void EditState::copyDncLine(int line, char* buffer)
{
    // buffer must hold the line's full text plus one byte for the terminator.
    const std::string text = m_lines.fileBacked(line) ? fileLineText(line, dncReader())
                                                      : std::string(m_lines.text(line));
    std::memcpy(buffer, text.data(), text.size());
    buffer[text.size()] = '\0';
}

bool EditState::GetDncLineText(char* buffer)
{
    if (!m_dnc)
        return false;
    copyDncLine(m_dncLine, buffer);
    return true;
}

std::string EditState::DncLineAt(int line)
{
    if (line < 0 || line >= m_lines.count())
        return std::string();
    return m_lines.fileBacked(line) ? fileLineText(line, dncReader())
                                    : std::string(m_lines.text(line));
}

bool EditState::GetNextDncLineText(char* buffer)
{
    // Shows the next line without moving the cursor. It returns false on the last line.
    if (!m_dnc || m_dncLine + 1 >= m_lines.count())
        return false;
    copyDncLine(m_dncLine + 1, buffer);
    return true;
}

// --- Scrolling and painting -------------------------------------------------

void EditState::setTopLine(int line)
{
    // Lines past the end are pulled back to the last line.
    m_topLine = std::clamp(line, 0, m_lines.count() - 1);
}

void EditState::ScrollToLine(int line, int placement)
{
    if (line < 0 || line >= m_lines.count())
        return;
    const int rows = m_visibleRows;
    const int lastPage = std::max(0, m_lines.count() - rows);
    int top = line;
    if (placement == 0)
        top = std::min(std::max(0, line - rows / 2), lastPage);
    else if (placement == 1)
        top = std::min(line, lastPage);
    else
        top = std::max(0, line - rows + 1);
    m_topLine = top;
}

int EditState::LongestLineCells(int* which) const
{
    int longest = 0;
    int longestLine = 0;
    for (int i = 0; i < m_lines.count(); ++i) {
        const std::string_view text = m_lines.text(i);
        const auto tabs = std::count(text.begin(), text.end(), '\t');
        // A tab counts as four cells. For example, "G0\tX1" is 5 bytes plus 3, which makes 8
        // cells.
        const int cells = static_cast<int>(text.size()) + 3 * static_cast<int>(tabs);
        // Strict > keeps the earliest of equally long lines.
        if (cells > longest) {
            longest = cells;
            longestLine = i;
        }
    }
    if (which)
        *which = longestLine;
    return longest;
}

} // namespace editbuf
