#pragma once

#include <cstddef>
#include <cstdint>

namespace brevix {

// Appends a hex dump of a damaged envelope body to "COMM_TEST.txt" in the
// current directory. Nothing happens when the file cannot be opened.
void logDamagedEnvelope(const std::uint8_t* body, std::size_t len);

} // namespace brevix
