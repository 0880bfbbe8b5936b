// Random bytes as a part-program file, loaded in both modes. Every line must
// fit its buffer, read back the same from its file offset, and survive a save
// and reload and a round trip through GetText and SetText unchanged; saved
// again after the reload, the program keeps its line ends byte for byte.

#include "edit_state.h"
#include "file_lines.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

std::vector<std::string> linesOf(editbuf::EditState& state)
{
    std::vector<std::string> lines;
    for (int i = 0; i < state.GetLineCount(); ++i)
        lines.push_back(state.LineString(i));
    return lines;
}

std::string tempPath(const char* tag)
{
    // One name for the process, so that fuzzing jobs side by side never
    // share a file.
    static const std::string base =
        (std::filesystem::temp_directory_path() /
         ("edit_buffer_fuzz_" + std::to_string(std::random_device{}())))
            .string();
    return base + tag;
}

std::string readFile(const std::string& path)
{
    std::string bytes;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        std::abort();
    char chunk[4096];
    std::size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
        bytes.append(chunk, n);
    std::fclose(f);
    return bytes;
}

bool save(editbuf::EditState& state, const std::string& path)
{
    std::FILE* out = std::fopen(path.c_str(), "wb");
    const bool ok = out && state.SaveFile(out);
    if (out)
        std::fclose(out);
    return ok;
}

void writeFile(const std::string& path, const std::uint8_t* data, std::size_t size)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        std::abort();
    if (size)
        std::fwrite(data, 1, size, f);
    std::fclose(f);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size == 0)
        return 0;
    const bool doubleByte = data[0] & 1;
    ++data;
    --size;
    const std::string path = tempPath(".nc");
    writeFile(path, data, size);

    editbuf::MemoryClipboard clipboard;
    editbuf::EditState state(clipboard, doubleByte);
    if (!state.LoadFile(path))
        std::abort();
    const auto lines = linesOf(state);

    editbuf::FileLineReader reader(doubleByte, 4096);
    reader.open(path);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].size() > 254)
            std::abort();
        // Reading a line again from its offset gives the same text.
        char text[255];
        int length = 0;
        std::int64_t offset = 0;
        reader.seek(state.LineFileOffset(static_cast<int>(i)));
        if (!reader.next(text, length, offset)
            || std::string(text, static_cast<std::size_t>(length)) != lines[i])
            std::abort();
    }

    const std::string saved = tempPath(".saved");
    if (!save(state, saved))
        std::abort();
    editbuf::EditState reloaded(clipboard, doubleByte);
    if (!reloaded.LoadFile(saved) || linesOf(reloaded) != lines)
        std::abort();
    const std::string savedAgain = tempPath(".again");
    if (!save(reloaded, savedAgain) || readFile(savedAgain) != readFile(saved))
        std::abort();

    editbuf::EditState fromText(clipboard, doubleByte);
    fromText.SetText(state.GetText());
    if (linesOf(fromText) != lines)
        std::abort();

    std::remove(path.c_str());
    std::remove(saved.c_str());
    std::remove(savedAgain.c_str());
    return 0;
}
