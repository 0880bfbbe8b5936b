#pragma once

// The keyboard's lock keys as the desktop shows them on its indicators.

#include <optional>

namespace platform {

struct LockKeys {
    bool caps = false;
    bool num = false;
    bool scroll = false;
    friend bool operator==(const LockKeys&, const LockKeys&) = default;
};

// The state of the X server's keyboard indicators (XKB), read over a
// connection of its own to the display in DISPLAY; nothing where there is
// no such display or the build has no X11 support. For the GUI thread.
std::optional<LockKeys> x11LockKeys();

} // namespace platform
