// The USB drives that may be written: PowerShell's listing, and a test drive from the environment.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace stick {

// The device path of a disk is this prefix and its number.
constexpr std::string_view device_prefix = "\\\\.\\PhysicalDrive";

struct Disk {
    std::string path; // "\\.\PhysicalDrive" and the disk number, or the test file's path
    std::string name; // the friendly name; may be empty
    std::uint64_t size = 0;

    friend bool operator==(const Disk&, const Disk&) = default;
};

extern const std::string_view disk_list_script;

// One line of the listing: number TAB size TAB name; nothing when the line has another form.
[[nodiscard]] std::optional<Disk> parse_disk_line(std::string_view line);

// PowerShell's output split into lines (LF, a CR before it dropped) and parsed, bad lines skipped.
[[nodiscard]] std::vector<Disk> parse_disk_listing(std::string_view output);

// Never fails: whatever goes wrong yields fewer drives. Blocks until PowerShell has ended; reads
// ORVEL_STICK_TEST_DISK and ORVEL_STICK_TEST_DISK_NAME on every call. Any thread.
[[nodiscard]] std::vector<Disk> list_usb_disks();

} // namespace stick
