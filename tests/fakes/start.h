// What the PowerShell stand-in does differently on each platform: how it gets its arguments and how
// it starts a file. Nothing here is shared with the program.
#pragma once

#include <optional>
#include <string>
#include <vector>

// The arguments after the stand-in's own path, as text.
std::vector<std::string> fake_arguments(int argc, char** argv);

// Runs file on the stand-in's own streams and waits for it: its exit code, or nothing when it can't
// be started. Windows gives the program the command line as Start-Process joined it (line); POSIX
// gives it the arguments that line splits into (argv, argv[0] included).
std::optional<int> run_file(const std::string& file, const std::string& line, std::vector<std::string> argv);
