// The lock keys from the X server's keyboard indicators (XKB). The
// indicators are found by their names, as a keymap may place them anywhere;
// the usual places stand in for a name the keymap lacks.

#include "platform/lock_keys.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

#include <cstdlib>

namespace platform {
namespace {

struct Indicators {
    Display* display = nullptr;
    unsigned caps = 1u << 0;
    unsigned num = 1u << 1;
    unsigned scroll = 1u << 2;
};

// The connection, opened on first use and kept for the process.
const Indicators* indicators()
{
    static const Indicators* const opened = []() -> const Indicators* {
        const char* name = std::getenv("DISPLAY");
        if (!name || !*name)
            return nullptr;
        int major = XkbMajorVersion;
        int minor = XkbMinorVersion;
        int error = 0;
        Display* display =
            XkbOpenDisplay(nullptr, nullptr, nullptr, &major, &minor, &error);
        if (!display)
            return nullptr;
        auto* found = new Indicators;
        found->display = display;
        const auto bit = [display](const char* indicator, unsigned& mask) {
            int index = -1;
            Bool on = False;
            const Atom atom = XInternAtom(display, indicator, False);
            if (XkbGetNamedIndicator(display, atom, &index, &on, nullptr, nullptr) && index >= 0
                && index < 32)
                mask = 1u << index;
        };
        bit("Caps Lock", found->caps);
        bit("Num Lock", found->num);
        bit("Scroll Lock", found->scroll);
        return found;
    }();
    return opened;
}

} // namespace

std::optional<LockKeys> x11LockKeys()
{
    const Indicators* x = indicators();
    unsigned state = 0;
    if (!x || XkbGetIndicatorState(x->display, XkbUseCoreKbd, &state) != Success)
        return std::nullopt;
    return LockKeys{(state & x->caps) != 0, (state & x->num) != 0, (state & x->scroll) != 0};
}

} // namespace platform
