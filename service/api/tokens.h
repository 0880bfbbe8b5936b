#pragma once

// Access tokens: 32 random bytes shown once as 64 hex digits; the service
// keeps only their SHA-256.

#include "store/store.h"

#include <optional>
#include <string>

namespace service {

// A new token; throws StoreError when the system gives no random bytes.
std::string newToken();
// SHA-256 of the token, 64 hex digits.
std::string tokenHash(const std::string& token);

const char* roleName(Role role);
std::optional<Role> roleFromName(const std::string& name);

} // namespace service
