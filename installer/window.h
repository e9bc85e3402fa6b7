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

// ORVEL_THEME's value when it is exactly "light" or "dark"; otherwise the window's own appearance.
[[nodiscard]] bool pick_dark(const std::optional<std::string>& theme, bool appearance_dark);

// The desktop's light or dark appearance: the portal's colour scheme where a desktop answers, else
// whether the application palette draws light text on a dark window.
[[nodiscard]] bool appearance_is_dark();

// A box of the size centred on the display, no side larger than the display's; at the origin without one.
[[nodiscard]] QRect centred_bounds(QSize size, std::optional<QRect> display);

} // namespace installer
