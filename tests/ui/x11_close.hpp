#pragma once

namespace zelvo::launcher::test {

// Asks the X window (its id as xdotool prints it) to close, as a window
// manager's close button does: a WM_DELETE_WINDOW message. False without a
// display.
bool request_window_close(unsigned long window);

}  // namespace zelvo::launcher::test
