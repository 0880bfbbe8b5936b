#pragma once

#include "connection.h"
#include "json.h"
#include "options.h"

#include "feeder.h"
#include "platform/event.h"

#include <cstddef>
#include <optional>
#include <string>

namespace cli {

// Streams the program named in the options to the CNC; the exit status.
int runDnc(const Options& options, Connection& connection, const platform::Event& stop);

// Reads a program for DNC: its lines, or nothing with the reason in `why`
// (unreadable, empty, a NUL byte in a line) naming the file.
std::optional<dncfeed::TextLines> readDncProgram(const std::string& path, std::string& why);

// Says why a DNC run sends nothing: on standard error, and with --json as
// the command's one JSON object too (the program, `fields`, "result"
// "failed" and the message).
void reportDncRefusal(const Options& options, const std::string& message,
                      JsonObject fields = JsonObject());

enum class Language { Chinese, English };

// The language of the user's messages: Chinese when the locale that names
// it (LC_ALL, else LC_MESSAGES, else LANG) is a Chinese one ("zh", "zh_CN.UTF-8",
// ...), else English.
Language userLanguage();

// How a DNC run ended, in words of `language`: the CNC system's own texts in
// Chinese, their meaning in English; `block` names the block left without
// acknowledgement where the ending is about it.
std::string dncEndingText(dncfeed::Ending ending, Language language,
                          const dncfeed::Unacknowledged& block = {});

// The end of a DNC run, over TFFC or the serial-modem protocol.
struct DncEnd {
    dncfeed::Ending ending = dncfeed::Ending::CommError;
    std::size_t lines = 0;  // lines the CNC acknowledged
    std::size_t blocks = 0; // TFFC: blocks the CNC acknowledged
    int channel = 0;        // TFFC: the machining channel; 0 for the serial-modem protocol
    double seconds = 0;
    dncfeed::Unacknowledged unacknowledged; // TFFC: the block it did not
    std::size_t resumeLine = 0; // not completed: the line (from 1) to start again at
    // The CNC repeats its answers: the counts may hold a late repeat, and
    // resumeLine follows the last line acknowledged for certain.
    bool repeats = false;
    std::string cause; // why it ended, when the ending's own words say too little
};

// Prints the end of a DNC run: the ending in the user's language and the
// counts on standard output (or one JSON object with --json), and an
// ending other than completion once more on standard error. The exit
// status: 0 completed, 130 cancelled, else 1.
int reportDncEnd(const Options& options, const DncEnd& end);

// A DNC run's progress on a terminal: the lines sent of the lines to send,
// the rate and the time left.
std::string dncProgressLine(std::size_t sent, std::size_t total, std::size_t blocks,
                            double seconds, int columns);

// A DNC run's progress line for --progress-json, `acknowledged` program
// lines of `total` after `seconds`:
// {"progress":{"line":N,"lines":M,"blocks":B,"linesPerSecond":X}}.
std::string dncProgressJson(std::size_t acknowledged, std::size_t total, std::size_t blocks,
                            double seconds);

} // namespace cli
