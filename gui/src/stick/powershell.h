// Starting Windows PowerShell with a script, and the Windows rule for quoting a command line.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace stick {

// One argument as the standard Windows command-line rules read it back: an empty argument or one
// holding a space or TAB is put in double quotes; a double quote is written as backslash and quote
// with the backslashes before it doubled; backslashes ending a quoted argument are doubled.
// `always` puts every argument in double quotes, as an element that is later joined with others needs.
[[nodiscard]] std::string quote_windows_argument(std::string_view argument, bool always = false);

// The arguments quoted one by one and joined by single spaces.
[[nodiscard]] std::string windows_command_line(const std::vector<std::string>& arguments);

// The text as a single-quoted PowerShell literal. PowerShell ends such a literal at the ASCII
// single quote and at U+2018, U+2019, U+201A and U+201B alike, so each of the five is doubled.
[[nodiscard]] std::string powershell_literal(std::string_view text);

// The four arguments PowerShell is always given: "-NoProfile", "-NonInteractive", "-Command", script.
[[nodiscard]] std::vector<std::string> powershell_arguments(std::string_view script);

// Runs `powershell` with the script: no window, standard input from the null device, standard
// output and standard error captured apart and both read to their end. Blocks until it ends.
[[nodiscard]] platform::IoResult<platform::Output> run_powershell_script(std::string_view script);

} // namespace stick
