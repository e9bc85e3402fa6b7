// The program's entry and its command-line roads: list, latest, make and write.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace installer {

// The arguments after the program's own path; element 0 is the command word.
using Arguments = std::vector<std::string>;

enum class Road { List, Latest, Make, Write, Window };

// The exact, case-sensitive command word picks the road; anything else, or nothing, opens the window.
[[nodiscard]] Road pick_road(const Arguments& arguments);

// Runs the road the arguments pick and gives the process exit code.
[[nodiscard]] int run_main(const Arguments& arguments);

[[nodiscard]] int run_list();
[[nodiscard]] int run_latest();
[[nodiscard]] int run_make(const Arguments& arguments);
[[nodiscard]] int run_write(const Arguments& arguments);
[[nodiscard]] int run_window(const Arguments& arguments);

// The library beside the executable that holds the window (with the platform's library_suffix),
// and its entry: int zovoviz_run_gui().
constexpr std::string_view window_library = "zovoviz-uderadevo-window";
constexpr const char* window_entry = "zovoviz_run_gui";

} // namespace installer
