// The texts the window works out from the view state: amounts, sizes, drive labels and the time left.
// The elements that show them (muted text, pill buttons) are QML components in installer/qml/.
#pragma once

#include <cstdint>
#include <string>

#include "stick/disks.h"

namespace installer {

// Fixed-point with the given fraction digits, from the float's exact value, a tie going to the even digit.
[[nodiscard]] std::string fixed_text(double value, int digits);

// Bytes as decimal gigabytes with one fraction digit: "1.2 GB".
[[nodiscard]] std::string gb_text(std::uint64_t bytes);

// "{done} of {total}" in GB with one fraction digit each.
[[nodiscard]] std::string progress_amounts(std::uint64_t done, std::uint64_t total);

// The drive size to ask for, in whole GB: the bytes rounded up to GB (1 at least), then the first of
// 4, 8, 16, ... 256 that holds them, or the whole GB themselves above 256.
[[nodiscard]] std::uint64_t need_gb(std::uint64_t bytes);

// need_gb with " GB": "8 GB".
[[nodiscard]] std::string rounded_size_label(std::uint64_t bytes);

// The drive's name trimmed of Unicode white space, "USB drive" when nothing is left.
[[nodiscard]] std::string drive_name(const stick::Disk& disk);

// "{name} ({size} GB)", the size with no fraction digits.
[[nodiscard]] std::string drive_label(const stick::Disk& disk);

// "{name} · {size} GB".
[[nodiscard]] std::string drive_title(const stick::Disk& disk);

// The fraction written so far: done / total, total taken as 1 when it is 0.
[[nodiscard]] double write_fraction(std::uint64_t done, std::uint64_t total);

// The estimate after the amounts, from the fraction and the seconds since the writer started;
// empty until more than 2 % is done.
[[nodiscard]] std::string time_left_text(double fraction, double elapsed_seconds);

// "Download size: ... You need a USB drive of ... or more. All data on it will be erased."
[[nodiscard]] std::string download_size_text(std::uint64_t release_size);

// A drive row's subtitle when the drive is smaller than the release needs.
[[nodiscard]] std::string too_small_text(const std::string& path, std::uint64_t needed);

} // namespace installer
