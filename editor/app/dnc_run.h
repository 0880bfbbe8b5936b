#pragma once

// What a DNC run needs of the open program besides its lines: the bytes a
// run sends and their CRC-32 (which the run log keeps, so that a resumed run
// can tell the program is still the one the CNC was taking), and the G-code
// model read from them for a restart part way. No widgets here.

#include "comm_settings.h"
#include "edit_state.h"
#include "program_model.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace sorlet {

// The document's bytes as saving would write them: its lines with the line
// ends they had. Changed lines of a program not yet saved count as they
// stand in the editor.
std::string documentBytes(editbuf::EditState& state);

// The program's bytes with their CRC-32 and, when asked for, its model and
// the lines where it changes the tool.
struct ProgramSnapshot
{
    std::string text;
    std::uint32_t crc32 = 0;
    std::optional<gcode::Program> program;
    std::vector<std::uint32_t> toolChanges; // lines from 0, ascending
};

// Makes a snapshot of `bytes`, or of the file `file` when it is not empty
// (a large program, read from its file). The model is read with `dialect`
// when one is given. Nothing when `control->stop` was set meanwhile or the
// file cannot be read. Runs on any thread.
std::optional<ProgramSnapshot> readSnapshot(std::string bytes, const std::string& file,
                                            const std::optional<gcode::Dialect>& dialect,
                                            gcode::ReadControl* control);

// Line `n` (from 0) of `text`, split as the model splits lines: at LF with
// a CR before it dropped, or at CR in a text without LF. Empty past the end.
std::string_view lineOf(std::string_view text, std::size_t n);

// The lines that change the tool: on a lathe those with a T word, on other
// machines those with M06. Comments in brackets and after ";" do not count.
std::vector<std::uint32_t> toolChangeLines(std::string_view text, bool lathe);

// The link as the transfer journal and the DNC run log name it:
// "udp 192.168.0.100:6000" or "serial /dev/ttyS0 115200".
std::string linkText(const cncsys::CommSettings& settings, const std::string& serialDevice);

} // namespace sorlet
