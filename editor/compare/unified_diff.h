#pragma once

// A difference as unified diff text ("---", "+++", "@@" hunks with lines of
// context), as diff -u writes it.

#include "line_diff.h"

#include <string>

namespace compare {

std::string unifiedDiff(const std::vector<std::string_view>& a,
                        const std::vector<std::string_view>& b, const Difference& d,
                        const std::string& nameA, const std::string& nameB, std::size_t context = 3);

} // namespace compare
