// The installer window's start: fonts, key bindings, the window itself, the theme and the root view.
#pragma once

#include <optional>
#include <string>

#include <QRect>
#include <QSize>

#include "result.h"

class QQuickWindow;

namespace installer {

// Creates the application on the main thread, which becomes the UI thread, opens the window and runs
// the event loop until the last window has closed. Gives the process's exit code: 0, or 1 when the
// fonts or the window could not be had (the message is on standard error by then).
[[nodiscard]] int run_gui();

// What runs once the application exists: adds the fonts, binds the keys, arranges to quit with the last
// window, opens the window and activates it. The error is the message to stop with. The window belongs
// to the application from then on.
[[nodiscard]] Result<QQuickWindow*> launch_window();

// Adds the five embedded fonts, in their fixed order.
[[nodiscard]] Result<void> add_fonts();

// Dark or not as ORVEL_THEME chooses when it is exactly "light" or "dark"; otherwise nothing, and the
// window's own appearance decides.
[[nodiscard]] std::optional<bool> chosen_dark(const std::optional<std::string>& theme);

// The desktop's light or dark appearance: the portal's colour scheme where a desktop answers, else
// whether the application palette draws light text on a dark window. Blocks up to 0.5 s on the
// session bus.
[[nodiscard]] bool appearance_is_dark();

// A box of the size centred on the display, no side larger than the display's; at the origin without one.
[[nodiscard]] QRect centred_bounds(QSize size, std::optional<QRect> display);

} // namespace installer
