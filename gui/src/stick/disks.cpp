/*
 * Builds the list of drives that the user may write to. A fixed script has PowerShell print one
 * tab-separated line for each USB disk, and each line is turned into a Disk or dropped. The text
 * flows from list_usb_disks through parse_disk_listing to parse_disk_line, and no state is kept
 * between calls.
 */
#include "disks.h"

#include <limits>

#include "platform/platform.h"
#include "text.h"
#include "powershell.h"

namespace stick {

// The backtick-t between the fields is PowerShell's TAB, which parse_disk_line splits on, so the
// field order here and there must change together.
const std::string_view disk_list_script =
    "Get-Disk | Where-Object { $_.BusType -eq 'USB' -and -not $_.IsBoot -and -not $_.IsSystem } | "
    "ForEach-Object { \"$($_.Number)`t$($_.Size)`t$($_.FriendlyName)\" }";

// "1 TAB 2000 TAB Stick" becomes path \\.\PhysicalDrive1, size 2000 and name "Stick". Without a
// second TAB the name is empty, and further TABs stay in the name.
std::optional<Disk> parse_disk_line(std::string_view line)
{
    line = gui::trim_unicode(line);
    const auto first_tab = line.find('\t');
    if (first_tab == std::string_view::npos)
        return std::nullopt;
    const auto number_field = line.substr(0, first_tab);
    auto rest = line.substr(first_tab + 1);
    const auto second_tab = rest.find('\t');
    const auto size_field = rest.substr(0, second_tab);
    const auto name = second_tab == std::string_view::npos ? std::string_view{} : rest.substr(second_tab + 1);

    const auto number = gui::parse_unsigned(number_field, std::numeric_limits<std::uint32_t>::max());
    const auto size = gui::parse_unsigned(size_field, std::numeric_limits<std::uint64_t>::max());
    if (!number || !size)
        return std::nullopt;
    return Disk{std::string(device_prefix) + std::to_string(*number), std::string(name), *size};
}

std::vector<Disk> parse_disk_listing(std::string_view output)
{
    // The split lines are views into this string, so it must live through the loop; each Disk
    // holds its own copies.
    const std::string text = gui::utf8_lossy(output);
    std::vector<Disk> disks;
    for (const std::string_view line : gui::split_lines(text)) {
        if (auto disk = parse_disk_line(line))
            disks.push_back(std::move(*disk));
    }
    return disks;
}

std::vector<Disk> list_usb_disks()
{
    std::vector<Disk> disks;
    // The exit status and standard error don't matter: a failed listing just yields no drives.
    if (auto output = run_powershell_script(disk_list_script))
        disks = parse_disk_listing(output->out);

    // Runs even when the listing failed, so the test drive can be the sole entry. A path without
    // metadata gets size 0.
    if (auto test_path = platform::env_var("ORVEL_STICK_TEST_DISK")) {
        const auto size = platform::metadata(platform::path_from_text(*test_path));
        disks.push_back(Disk{*test_path, platform::env_var("ORVEL_STICK_TEST_DISK_NAME").value_or("Test USB drive"),
                             size ? size->length : 0});
    }
    return disks;
}

} // namespace stick
