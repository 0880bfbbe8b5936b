#pragma once

#include <cstddef>
#include <cstdint>

namespace brevix {

// Appends a hex dump of a damaged envelope body to "COMM_TEST.txt" in the
// log directory (the current directory unless one was set). Nothing
// happens when the file cannot be opened.
void logDamagedEnvelope(const std::uint8_t* body, std::size_t len);

// The directory of "COMM_TEST.txt"; empty: the current directory.
void setDamageLogDirectory(const char* dir);

} // namespace brevix
