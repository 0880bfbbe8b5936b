#pragma once

#include <string>

namespace cli {

// What a TFFC result code means, in words for the user.
std::string resultText(int code);

} // namespace cli
