#pragma once

// Receiving what a control punches: the computer waits for the first byte,
// then takes everything up to the ending '%', or until the line stays
// silent for the settings' silence.

#include "settings.h"

#include "platform/event.h"
#include "platform/serial_port.h"

#include <cstdint>
#include <functional>
#include <string>

namespace plain {

enum class ReceiveEnding {
    Percent,     // the ending '%' came
    Silence,     // the punch began and then the line stayed silent
    NothingCame, // no byte within the wait for the punch
    Cancelled,
    LineFailed,
    Damaged,     // a parity error, or a byte that is no character of the code
};

struct ReceiveReport {
    ReceiveEnding ending = ReceiveEnding::LineFailed;
    std::string text;        // from the first character to the ending '%'
    std::uint64_t bytes = 0; // bytes that came, leader and trailer included
    std::string why;
};

// Bytes that came so far.
using ReceiveProgress = std::function<void(std::uint64_t bytes)>;

// Takes one program from the open port, whose mode is lineMode(settings).
// Waits up to `waitMs` for the punch to begin (< 0: until the stop). With
// XON/XOFF it first sends XON: a control waiting to punch takes it as the
// computer being ready.
ReceiveReport receiveTape(platform::SerialPort& port, const Settings& settings, int waitMs,
                          const platform::Event& stop, const ReceiveProgress& progress = {});

// Opens the device for the settings and receives; LineFailed with the
// system's reason when the device does not open.
ReceiveReport receiveTape(const std::string& device, const Settings& settings, int waitMs,
                          const platform::Event& stop, const ReceiveProgress& progress = {});

} // namespace plain
