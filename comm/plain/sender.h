#pragma once

// Sending a program as a tape to a control that reads, and drip-feeding one
// (DNC): the same bytes either way, leader, '%', the lines, '%', trailer,
// paced by the control's XON/XOFF or its CTS. The sender never has more
// bytes on the way than the control takes after it says stop: what it
// wrote and the line has not carried yet, reckoned from the baud rate and
// from the system's output queue, stays within that bound, so a control
// that stops the line late is still not overrun.

#include "settings.h"

#include "platform/event.h"
#include "platform/serial_port.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace plain {

// The lines of the program, without their line ends.
class Lines {
public:
    virtual ~Lines() = default;
    virtual std::size_t count() const = 0;
    virtual std::string_view line(std::size_t index) const = 0;
};

enum class SendEnding {
    Completed,   // the last byte left and the control never held the line too long
    Cancelled,   // the stop event
    HeldTooLong, // XOFF (or CTS low) beyond the XON time-out
    LineFailed,  // the port failed, or the system did not take the bytes
    Unencodable, // a line has a character the code cannot carry
};

struct SendReport {
    SendEnding ending = SendEnding::LineFailed;
    std::size_t linesLeft = 0;   // program lines whose last byte left the computer
    std::uint64_t bytesLeft = 0; // bytes on the wire that left, leader and marks included
    std::uint64_t bytes = 0;     // bytes of the whole tape
    std::string why;             // the reason of an ending other than Completed
    int stops = 0;               // how often the control stopped the line
};

// Called as lines leave: program lines gone so far, bytes gone so far.
using SendProgress = std::function<void(std::size_t linesLeft, std::uint64_t bytesLeft)>;

// Sends leader, '%' (unless the first line is one), the lines, '%' (unless
// the last line is one) and trailer on the open port, whose mode is
// lineMode(settings). Returns once the last byte left the computer, or at
// the first ending other than that.
SendReport sendTape(platform::SerialPort& port, const Settings& settings, const Lines& lines,
                    const platform::Event& stop, const SendProgress& progress = {});

// Opens the device for the settings and sends; LineFailed with the system's
// reason when the device does not open.
SendReport sendTape(const std::string& device, const Settings& settings, const Lines& lines,
                    const platform::Event& stop, const SendProgress& progress = {});

// Text split into lines at LF (a CR before it dropped), or at CR in a text
// with no LF at all.
class TextLines : public Lines {
public:
    explicit TextLines(std::string text);
    std::size_t count() const override { return m_starts.size(); }
    std::string_view line(std::size_t index) const override;

private:
    std::string m_text;
    char m_sep;
    std::vector<std::size_t> m_starts;
};

} // namespace plain
