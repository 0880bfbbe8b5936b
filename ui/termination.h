#pragma once

// A desktop session ends programs with SIGTERM (SIGHUP when the terminal
// goes, SIGINT from a shell): the windows are closed as if the user closed
// them and the event loop ends, so that settings and layout are written as
// at a normal exit.

namespace ui {

// Call once, with the application object made.
void closeWindowsOnTermination();

} // namespace ui
