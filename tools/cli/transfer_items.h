#pragma once

// The files of one transfer, how each of them ended, and what the user
// sees of them.

#include "options.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

enum class Outcome { NotTried, Done, Skipped, Cancelled, Failed };

struct TransferItem {
    std::string local; // the local file's path (empty: no usable local name)
    std::string cnc;   // the file's name or path on the CNC
    int area = -1;     // serial-modem protocol: the CNC's file area
    Outcome outcome = Outcome::NotTried;
    int code = 0;            // TFFC: the result code of a failure or skip
    std::string why;         // a failure or skip in words
    std::string note;        // what else became of the file
    // The local file that a received file waits beside (under `local`),
    // when the bytes it would have replaced could not be kept.
    std::string besideOf;
    std::uint64_t bytes = 0; // moved
    bool journalled = false;

    bool decided() const { return outcome != Outcome::NotTried; }
    void fail(std::string text, int resultCode = 0);
    void skip(std::string text, int resultCode = 0x8109);
};

struct TransferTotals {
    int repeats = 0; // blocks or requests asked again
    double seconds = 0;
};

const char* outcomeName(Outcome outcome);

// Fails an item to send, not decided yet, whose CNC name get could not
// fetch back: a name whose last part is empty, "." or "..", or holds a
// control character (a newline, a tab, ...), as cncsys::localNameFor
// decides.
void refuseUnfetchableName(TransferItem& item);

// A line per file that went or was kept and a summary on standard output,
// or the JSON list of every file with --json (the bytes moved of each: 0
// for a file kept or never begun); a line per file that failed or was not
// reached on standard error.
void printTransfer(const Options& options, const std::vector<TransferItem>& items, bool sending,
                   const TransferTotals& totals);

// The exit status: cancelled after Ctrl+C, failed when a file failed or was
// not reached, else ok.
int transferStatus(const std::vector<TransferItem>& items, bool cancelled);

} // namespace cli
