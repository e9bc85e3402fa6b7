#include "commands.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <iterator>
#include <string_view>
#include <thread>
#include <variant>

#include <fmt/format.h>

#include "launcher.h"
#include "platform/platform.h"
#include "polling.h"
#include "stick/disks.h"
#include "stick/release.h"
#include "stick/write.h"

namespace installer {

Road pick_road(const Arguments& arguments)
{
    if (arguments.empty())
        return Road::Window;
    const auto& word = arguments.front();
    if (word == "list")
        return Road::List;
    if (word == "latest")
        return Road::Latest;
    if (word == "make")
        return Road::Make;
    if (word == "write")
        return Road::Write;
    return Road::Window;
}

int run_main(const Arguments& arguments)
{
    switch (pick_road(arguments)) {
    case Road::List: return run_list();
    case Road::Latest: return run_latest();
    case Road::Make: return run_make(arguments);
    case Road::Write: return run_write(arguments);
    case Road::Window: break;
    }
    return run_window(arguments);
}

// With no drives it prints empty text and still exits with 0.
int run_list()
{
    std::string text;
    for (const auto& disk : stick::list_usb_disks())
        text += fmt::format("{}\t{}\t{}\n", disk.path, disk.size, disk.name);
    platform::write_stdout(text);
    return 0;
}

int run_latest()
{
    const auto release = stick::find_latest_release();
    if (!release) {
        platform::write_stderr(fmt::format("zovoviz-uderadevo: {}\n", release.error()));
        return 1;
    }
    platform::write_stdout(
        fmt::format("{}\t{}\t{}\t{}\n", release->name, release->url, release->size, release->sha256));
    return 0;
}

// Exits with 2 for a usage error, 1 when the lookup or the writer fails, and 0 when the drive is
// ready.
int run_make(const Arguments& arguments)
{
    const auto option = std::find(arguments.begin(), arguments.end(), "--disk");
    // The order of the two tests matters: option + 1 may be formed only once option is known not
    // to be the end.
    if (option == arguments.end() || option + 1 == arguments.end()) {
        platform::write_stderr("zovoviz-uderadevo make: --disk <...>\n");
        return 2;
    }
    const std::string& disk = *(option + 1);

    const auto release = stick::find_latest_release();
    if (!release) {
        platform::write_stderr(fmt::format("zovoviz-uderadevo: {}\n", release.error()));
        return 1;
    }

    auto handle = start_writer(disk, *release);
    if (!handle) {
        platform::write_stdout(handle.error() + "\n");
        return 1;
    }

    // Matches the step in the record that start_writer leaves in the progress file. The three
    // variables live outside the loop so that they carry over from one poll to the next.
    std::string step = "start";
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    // There is no time limit: the loop ends only when poll_writer reports Failed or Done.
    while (true) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto status = poll_writer(handle->progress, step, done, total, handle->child);
        if (auto* failed = std::get_if<Failed>(&status)) {
            platform::write_stdout(failed->text + "\n");
            return 1;
        }
        if (std::holds_alternative<Done>(status)) {
            platform::write_stdout("Your USB drive is ready\n");
            // The child is optional, so it is tested before it is moved out of the handle.
            if (handle->child)
                platform::release(std::move(*handle->child));
            return 0;
        }
    }
}

namespace {

// The value after the first argument equal to name; a missing one is a usage error that ends the process.
std::string required_option(const Arguments& arguments, std::string_view name)
{
    // When an option is repeated, its first occurrence counts.
    const auto found = std::find(arguments.begin(), arguments.end(), name);
    if (found == arguments.end() || std::next(found) == arguments.end()) {
        platform::write_stderr(fmt::format("zovoviz-uderadevo write: {} <...>\n", name));
        // Ends the process here, so run_write does not reach run_writer with an option missing.
        std::exit(2);
    }
    return *std::next(found);
}

} // namespace

int run_write(const Arguments& arguments)
{
    // The options may come in any order on the command line; if several are missing, the first one
    // asked for here is the one reported.
    stick::WriteRequest request;
    request.url = required_option(arguments, "--url");
    request.sha256 = required_option(arguments, "--sha256");
    request.disk = required_option(arguments, "--disk");
    request.progress = required_option(arguments, "--progress");
    return stick::run_writer(request);
}

int run_window(const Arguments&)
{
    // The window lives in a library beside the executable, loaded only on this road: the command
    // line and the writer never map the toolkit, which alone would take more memory than the
    // writer's whole budget allows for its buffers.
    auto exe = platform::current_exe();
    if (!exe) {
        platform::write_stderr(fmt::format("zovoviz-uderadevo's window: {}\n", exe.error().text));
        return 1;
    }
    const auto library =
        exe->parent_path() / platform::path_from_text(fmt::format("{}{}", window_library, platform::library_suffix));
    auto entry = platform::library_function(library, window_entry);
    if (!entry) {
        platform::write_stderr(fmt::format("zovoviz-uderadevo's window: {}\n", entry.error().text));
        return 1;
    }
    return reinterpret_cast<int (*)()>(*entry)();
}

} // namespace installer
