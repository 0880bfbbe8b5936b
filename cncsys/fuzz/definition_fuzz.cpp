// Arbitrary bytes as a definition file, read by both programs' readers and
// asked every lookup: nothing may crash or read outside what was read.

#include "cnc_sys_config.h"

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

// libFuzzer entry point. The results of every lookup are discarded; only the reading and the calls
// themselves are exercised, for each flavour in turn.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Made once per process, with a random number in the name so that fuzzers running in parallel
    // do not share a file; each input then overwrites it in full.
    static const std::string path =
        (std::filesystem::temp_directory_path() /
         ("cncsys-fuzz-" + std::to_string(std::random_device{}()) + ".cfg"))
            .string();
    std::ofstream(path, std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    for (const auto flavour : {cncsys::Flavour::Lanvoy, cncsys::Flavour::Sorlet}) {
        cncsys::CncSysConfigTable table(flavour);
        table.Load(path, cncsys::CncSysConfigTable::kAll, "/opt/suite/bin/");
        table.FindEditTool("O0001.CNC");
        table.FindFileType("a.txt");
        // The lookups that take a definition are static, so they are asked once for every
        // definition the table holds.
        for (const auto& def : table.systems()) {
            cncsys::CncSysConfigTable::FindSpecies("O0001", def);
            cncsys::CncSysConfigTable::FindPathArea("x.PAR", def);
            cncsys::CncSysConfigTable::FindPathDir("x.PAR", def);
            for (const auto& t : def.newFiles)
                cncsys::CncSysConfigTable::NewFileFilter(t);
        }
    }
    return 0;
}
