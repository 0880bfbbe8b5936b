// Arbitrary bytes as a project file: loading never crashes, never recurses
// without bound, and never changes the file it reads.

#include "memory_tree.h"
#include "project_file.h"
#include "recorded_messages.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // These are built once per process. The random directory name keeps parallel fuzz runs from
    // sharing files. The table is loaded from a one-system definition so that the loader has a CNC
    // type to check headers against.
    static const std::string dir =
        (std::filesystem::temp_directory_path() /
         ("ncp-fuzz-" + std::to_string(std::random_device{}())))
            .string();
    static const std::string path = dir + "/p.ncp";
    static cncsys::CncSysConfigTable defs = [] {
        std::filesystem::create_directories(dir);
        std::ofstream(dir + "/d.cfg") << "[MAIN]\nSupports=1\n[CNCSYS1]\nName=M\nType=1\n";
        cncsys::CncSysConfigTable t;
        t.Load(dir + "/d.cfg", cncsys::CncSysConfigTable::kAll, dir + "/");
        return t;
    }();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    workspace::MemoryTree tree;
    workspace::RecordedMessages messages;
    workspace::ProjectFiles files(defs, messages);
    // A load may succeed or fail; only a failure that does not show exactly one message stops the
    // run.
    if (auto project = files.LoadProject(tree, tree.root(), path)) {
        workspace::ProjectFiles::FreeNodeData(tree, project);
    } else if (messages.shown.size() != 1) {
        __builtin_trap(); // every failed load says why, once
    }
    // Reading the file back and comparing it byte for byte checks that loading left it unchanged.
    // With size 0 the compare is skipped, since data may then be null.
    std::ifstream in(path, std::ios::binary);
    const std::string after(std::istreambuf_iterator<char>(in), {});
    if (after.size() != size || (size > 0 && after.compare(0, size, reinterpret_cast<const char*>(data), size) != 0))
        __builtin_trap();
    return 0;
}
