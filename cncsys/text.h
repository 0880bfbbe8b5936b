#pragma once

// Text rules shared by the profile and definition readers.

#include <algorithm>
#include <cctype>
#include <string_view>

namespace cncsys {

// Equal without regard to the case of ASCII letters.
inline bool sameText(std::string_view a, std::string_view b)
{
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

} // namespace cncsys
