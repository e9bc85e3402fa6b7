#include "commands.h"

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string_view>

#include <fmt/format.h>

#include "platform/platform.h"
#include "stick/disks.h"
#include "stick/release.h"
#include "stick/write.h"
#include "window.h"

namespace installer {

namespace {

int not_yet(std::string_view what)
{
    // FIXME: these roads are placeholders until their commands are built.
    platform::write_stderr(fmt::format("zovoviz-uderadevo: {} isn't available in this build\n", what));
    return 1;
}

} // namespace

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

int run_make(const Arguments&)
{
    return not_yet("the make command");
}

namespace {

// The value after the first argument equal to name; a missing one is a usage error that ends the process.
std::string required_option(const Arguments& arguments, std::string_view name)
{
    const auto found = std::find(arguments.begin(), arguments.end(), name);
    if (found == arguments.end() || std::next(found) == arguments.end()) {
        platform::write_stderr(fmt::format("zovoviz-uderadevo write: {} <...>\n", name));
        std::exit(2);
    }
    return *std::next(found);
}

} // namespace

int run_write(const Arguments& arguments)
{
    stick::WriteRequest request;
    request.url = required_option(arguments, "--url");
    request.sha256 = required_option(arguments, "--sha256");
    request.disk = required_option(arguments, "--disk");
    request.progress = required_option(arguments, "--progress");
    return stick::run_writer(request);
}

int run_window(const Arguments&)
{
    return run_gui();
}

} // namespace installer
