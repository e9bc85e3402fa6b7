/*
 * Turns byte counts, drives and write progress into display texts. Sizes take two ways: amounts
 * and drive labels divide by 1e9 and round to nearest, while size advice goes through need_gb,
 * which rounds up to a common drive size. The functions keep no state.
 */
#include "blocks.h"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "text.h"

namespace installer {

namespace {

double to_gb(std::uint64_t bytes)
{
    return static_cast<double>(bytes) / 1e9;
}

} // namespace

std::string fixed_text(double value, int digits)
{
    // fmt prints the exact binary value rounded to the precision, ties to even, with no exponent.
    return fmt::format("{:.{}f}", value, digits);
}

std::string gb_text(std::uint64_t bytes)
{
    return fmt::format("{} GB", fixed_text(to_gb(bytes), 1));
}

std::string progress_amounts(std::uint64_t done, std::uint64_t total)
{
    return fmt::format("{} of {}", gb_text(done), gb_text(total));
}

std::uint64_t need_gb(std::uint64_t bytes)
{
    constexpr std::uint64_t giga = 1'000'000'000;
    // Rounds up by remainder rather than by adding giga - 1, which could overflow near the top of
    // the range. 4,000,000,001 bytes become 5 GB and the loop then picks 8; exactly 4,000,000,000
    // stay at 4.
    std::uint64_t gb = bytes / giga + (bytes % giga != 0 ? 1 : 0);
    if (bytes == 0)
        gb = 1;
    for (std::uint64_t size : std::array<std::uint64_t, 7>{4, 8, 16, 32, 64, 128, 256})
        if (size >= gb)
            return size;
    // Above 256 GB there is no size to step up to: 300 GB stays 300.
    return gb;
}

std::string rounded_size_label(std::uint64_t bytes)
{
    return fmt::format("{} GB", need_gb(bytes));
}

std::string drive_name(const stick::Disk& disk)
{
    // The name comes from PowerShell's output, which the lister has made valid UTF-8.
    auto name = gui::trim_unicode(disk.name);
    return name.empty() ? std::string("USB drive") : std::string(name);
}

// Shows the drive's own size to the nearest GB, not a step of need_gb: 7,800,000,000 bytes read as
// 8 GB.
std::string drive_label(const stick::Disk& disk)
{
    return fmt::format("{} ({} GB)", drive_name(disk), fixed_text(to_gb(disk.size), 0));
}

std::string drive_title(const stick::Disk& disk)
{
    return fmt::format("{} \u00b7 {} GB", drive_name(disk), fixed_text(to_gb(disk.size), 0));
}

// Not clamped: a done larger than total gives more than 1.
double write_fraction(std::uint64_t done, std::uint64_t total)
{
    return static_cast<double>(done) / static_cast<double>(total == 0 ? 1 : total);
}

std::string time_left_text(double fraction, double elapsed_seconds)
{
    // Written as a negation so that NaN also gives the empty text; it keeps a zero fraction out of
    // the division below as well.
    if (!(fraction > 0.02))
        return {};
    // Assumes the average speed so far holds. A quarter done after 60 s means 240 s in total and
    // 180 s left, shown as 3 minutes.
    double remaining = (1 - fraction) * (elapsed_seconds / fraction);
    // Anything over 90 s rounds to at least 2 minutes, so the plural is right.
    if (remaining > 90)
        return fmt::format(" \u00b7 about {} minutes left", fixed_text(std::round(remaining / 60), 0));
    return " \u00b7 less than two minutes left";
}

std::string download_size_text(std::uint64_t release_size)
{
    return fmt::format("Download size: {}. You need a USB drive of {} or more. All data on it will be erased.",
                       gb_text(release_size), rounded_size_label(release_size));
}

std::string too_small_text(const std::string& path, std::uint64_t needed)
{
    return fmt::format("{} (too small, needs {} or more)", path, rounded_size_label(needed));
}

} // namespace installer
