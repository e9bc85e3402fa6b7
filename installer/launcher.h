// Starts the writer for one drive and one release, after preparing the files the two sides share:
// the progress file with its first record, the log file for the writer's standard error, and no
// stale stop file.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "result.h"
#include "stick/release.h"

namespace installer {

// The outcome of a writer that couldn't be started, or that ended without a word.
constexpr std::string_view not_started_text = "The USB Writer couldn't start. Try again.";

// A started writer. Dropping it closes the process handles; the process goes on.
struct WriterHandle {
    std::filesystem::path progress;
    // PowerShell on the elevated route, the writer itself on the direct one. Always present when
    // start_writer gives the handle; poll_writer takes it once it has seen the process end.
    std::optional<platform::Process> child;
};

// A drive path that names an existing regular file is written by a direct child process; any
// other path (a device path, a missing file) by an elevated one that PowerShell starts. The error
// is the text to show the user. Blocks only for file operations and the start; caller's thread.
// One writer at a time per process: the file names depend only on the process id.
[[nodiscard]] Result<WriterHandle> start_writer(const std::string& disk, const stick::Release& release);

// One element of a PowerShell -ArgumentList: the argument in double quotes by the Windows
// command-line rule, inside a single-quoted PowerShell literal.
[[nodiscard]] std::string quote_ps_argument(std::string_view argument);

namespace detail {

// "zovoviz-uderadevo-{pid}.json" in the temporary directory.
[[nodiscard]] std::filesystem::path progress_path();

// write --disk D --url U --sha256 S --progress P
[[nodiscard]] std::vector<std::string> writer_arguments(const std::string& disk, const stick::Release& release,
                                                        const std::filesystem::path& progress);

// The PowerShell script that starts the program elevated with the arguments and ends with its code.
[[nodiscard]] std::string start_process_script(std::string_view program, const std::vector<std::string>& arguments);

} // namespace detail

} // namespace installer
