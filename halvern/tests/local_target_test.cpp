// Where a received file may land: names from the CNC are names, not paths.

#include "local_target.h"

#include <gtest/gtest.h>

namespace {

// One row of the table: the CNC's name for the file, the local path the caller asked for, the
// receive folder, and what receiveTarget must return (nullopt when no usable name is left).
struct TargetCase {
    const char* cncName;
    const char* localPath;
    const char* folder;
    std::optional<std::string> expected;
};

TEST(ReceiveTarget, StaysDirectlyInTheFolder)
{
    // The rows trace the rules: a trailing slash on the folder is dropped, and only the base name
    // of the local path is kept, whether split by slash or backslash. An empty local path falls
    // back to the CNC name. "..", a control character or an empty name give nothing, and an empty
    // folder leaves the local path as given.
    const TargetCase cases[] = {
        {"O1000.CNC", "/in/O1000.CNC", "/in", "/in/O1000.CNC"},
        {"O1000.CNC", "/in/renamed.cnc", "/in/", "/in/renamed.cnc"},
        {"O1000.CNC", "", "/in", "/in/O1000.CNC"},
        {"../../etc/passwd", "/in/../../etc/passwd", "/in", "/in/passwd"},
        {"prog\\sub\\O1.CNC", "/in/prog\\sub\\O1.CNC", "/in", "/in/O1.CNC"},
        {"O1.CNC", "/elsewhere/O1.CNC", "/in", "/in/O1.CNC"},
        {"..", "/in/..", "/in", std::nullopt},
        {"bad\nname", "", "/in", std::nullopt},
        {"", "", "/in", std::nullopt},
        {"O1.CNC", "/any/where/O1.CNC", "", "/any/where/O1.CNC"},
    };
    // The streamed inputs name the failing row.
    for (const TargetCase& c : cases)
        EXPECT_EQ(halvern::receiveTarget(c.cncName, c.localPath, c.folder), c.expected)
            << c.cncName << " | " << c.localPath << " | " << c.folder;
}

} // namespace
