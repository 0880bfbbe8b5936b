/*
 * Gives the standard library's generic text for an errno number.
 */
#include "platform/error_text.h"

#include <system_error>

namespace platform {

std::string errorText(int error)
{
    return std::generic_category().message(error);
}

} // namespace platform
