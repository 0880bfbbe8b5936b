#pragma once

#include "connection.h"
#include "options.h"

#include "feeder.h"
#include "platform/event.h"

#include <cstddef>
#include <string>

namespace cli {

// Streams the program named in the options to the CNC; the exit status.
int runDnc(const Options& options, Connection& connection, const platform::Event& stop);

enum class Language { Chinese, English };

// The language of the user's messages: Chinese when the locale that names
// it (LC_ALL, else LC_MESSAGES, else LANG) is a Chinese one ("zh", "zh_CN.UTF-8",
// ...), else English.
Language userLanguage();

// How a DNC run ended, in words of `language`: the CNC system's own texts in
// Chinese, their meaning in English.
std::string dncEndingText(dncfeed::Ending ending, Language language);

// The end of a DNC run, over TFFC or the serial-modem protocol.
struct DncEnd {
    dncfeed::Ending ending = dncfeed::Ending::CommError;
    std::size_t lines = 0;  // lines sent
    std::size_t blocks = 0; // TFFC: blocks sent
    int channel = 0;        // TFFC: the machining channel; 0 for the serial-modem protocol
    double seconds = 0;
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

} // namespace cli
