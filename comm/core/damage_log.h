#pragma once

#include <cstddef>
#include <cstdint>

namespace brevix {

// Appends a hex dump of a damaged envelope body to "COMM_TEST.txt" in the
// log directory (the current directory unless one was set). Nothing
// happens when the file cannot be opened.
void logDamagedEnvelope(const std::uint8_t* body, std::size_t len);

// Appends a hex dump of a DNC answer that was ignored because no block
// waited for it (an acknowledgement with nothing outstanding).
void logIgnoredPacket(std::uint8_t service, const std::uint8_t* payload, std::size_t len);
// Appends how many such answers a run ignored in all, for a run that
// ignored more than were dumped one by one.
void logIgnoredTotal(std::uint8_t service, unsigned count);

// The directory of "COMM_TEST.txt"; empty: the current directory.
void setDamageLogDirectory(const char* dir);

} // namespace brevix
