#include "commands.h"

#include <fmt/format.h>

#include "platform/platform.h"
#include "stick/disks.h"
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
    return not_yet("the latest command");
}

int run_make(const Arguments&)
{
    return not_yet("the make command");
}

int run_write(const Arguments&)
{
    return not_yet("the write command");
}

int run_window(const Arguments&)
{
    return run_gui();
}

} // namespace installer
