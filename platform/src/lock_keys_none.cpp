// Builds without X11: the lock keys cannot be read.

#include "platform/lock_keys.h"

namespace platform {

std::optional<LockKeys> x11LockKeys() { return std::nullopt; }

} // namespace platform
