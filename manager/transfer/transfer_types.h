#pragma once

// What the transfer manager's parts hand each other: files on the CNC as a
// listing gives them, and the files of a send.

#include <cstdint>
#include <string>
#include <vector>

namespace lanvoy {

// A file on the CNC: its name there (TFFC names may hold "/"), the file
// area under the serial-modem protocol (0 otherwise), its size.
struct CncFileEntry {
    std::string name;
    int area = 0;
    std::uint32_t size = 0;
};

// One file to send: the local path and the name it gets on the CNC (empty:
// the name the naming rule gives).
struct SendJob {
    std::string localPath;
    std::string cncName;
};

// A chosen file of a receive, with the index of its species in the CNC
// definition (-1: none), by which the file is placed in the project.
struct ReceiveChoice {
    CncFileEntry file;
    int species = -1;
};

} // namespace lanvoy
