/*
 * Pins the texts that show sizes, drives and remaining time, by running plain functions over
 * tables of inputs. A gigabyte is 1'000'000'000 bytes throughout. Amounts are rounded to the
 * nearest tenth or whole number, while the drive size a download needs is rounded up; the download
 * line uses both. The time estimate works from a fraction such as the one write_fraction gives.
 */
#include "blocks.h"

#include <cstdint>
#include <limits>
#include <string>

#include <gtest/gtest.h>

namespace {

using installer::need_gb;

// The two amounts are rounded independently and done may exceed total: nothing is capped, even at
// the largest 64-bit value.
TEST(ProgressAmounts, RoundsEachAmountToATenthOfAGigabyte)
{
    const struct {
        std::uint64_t done, total;
        const char* text;
    } cases[] = {
        {1'234'567'890, 2'500'000'000, "1.2 GB of 2.5 GB"},
        {0, 0, "0.0 GB of 0.0 GB"},
        {5'000'000'000, 12'345'678'901, "5.0 GB of 12.3 GB"},
        {49'999'999, 0, "0.0 GB of 0.0 GB"},
        {50'000'001, 0, "0.1 GB of 0.0 GB"},
        // 0.05 and 0.25 as doubles: the first lies just above its tie, the second is one and goes to even.
        {50'000'000, 250'000'000, "0.1 GB of 0.2 GB"},
        {std::numeric_limits<std::uint64_t>::max(), 1, "18446744073.7 GB of 0.0 GB"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(installer::progress_amounts(c.done, c.total), c.text) << c.done << " " << c.total;
}

// The result is as if bytes were rounded up to whole gigabytes and then to a drive size:
// 4'000'000'001 bytes need 5 GB, so an 8 GB drive. Above 256 the whole gigabytes stand as they
// are, so one byte more gives 257.
TEST(NeedGb, RoundsUpToTheNextDriveSize)
{
    const std::pair<std::uint64_t, std::uint64_t> cases[] = {
        {0, 4},
        {1, 4},
        {4'000'000'000, 4},
        {4'000'000'001, 8},
        {5'500'000'000, 8},
        {16'000'000'001, 32},
        {256'000'000'000, 256},
        {256'000'000'001, 257},
        {300'000'000'000, 300},
        {std::numeric_limits<std::uint64_t>::max(), 18'446'744'074},
    };
    for (auto [bytes, gb] : cases)
        EXPECT_EQ(need_gb(bytes), gb) << bytes;
    EXPECT_EQ(installer::rounded_size_label(4'000'000'001), "8 GB");
}

// Ties go to the even number: 2.5 becomes 2 and 3.5 becomes 4. The name loses its outer white
// space, including Unicode spaces, and a name with nothing left becomes "USB drive".
TEST(DriveText, NamesTheDriveAndRoundsItsSizeTiesToEven)
{
    const struct {
        const char* name;
        std::uint64_t size;
        const char* label;
        const char* title;
    } cases[] = {
        {"SanDisk Ultra", 2'500'000'000, "SanDisk Ultra (2 GB)", "SanDisk Ultra \u00b7 2 GB"},
        {"SanDisk Ultra", 3'500'000'000, "SanDisk Ultra (4 GB)", "SanDisk Ultra \u00b7 4 GB"},
        {"  Kingston\u00a0", 15'999'999'999, "Kingston (16 GB)", "Kingston \u00b7 16 GB"},
        {"", 0, "USB drive (0 GB)", "USB drive \u00b7 0 GB"},
        {" \t\u2003 ", 64'000'000'000, "USB drive (64 GB)", "USB drive \u00b7 64 GB"},
    };
    for (const auto& c : cases) {
        stick::Disk disk{"\\\\.\\PhysicalDrive2", c.name, c.size};
        EXPECT_EQ(installer::drive_label(disk), c.label) << c.name;
        EXPECT_EQ(installer::drive_title(disk), c.title) << c.name;
    }
}

TEST(DriveText, WritesTheDownloadLineAndTheTooSmallSubtitle)
{
    EXPECT_EQ(installer::download_size_text(5'500'000'000),
              "Download size: 5.5 GB. You need a USB drive of 8 GB or more. All data on it will be erased.");
    EXPECT_EQ(installer::download_size_text(0),
              "Download size: 0.0 GB. You need a USB drive of 4 GB or more. All data on it will be erased.");
    // 1.25 is exact as a double, so it is a true tie and goes to the even tenth, 1.2.
    EXPECT_EQ(installer::download_size_text(1'250'000'000),
              "Download size: 1.2 GB. You need a USB drive of 4 GB or more. All data on it will be erased.");
    EXPECT_EQ(installer::too_small_text("/tmp/a.img", 5'500'000'000), "/tmp/a.img (too small, needs 8 GB or more)");
}

// Time left is elapsed * (1 - fraction) / fraction: 600 s at 0.25 leave 1800 s, or 30 minutes. At
// a fraction of 0.02 or below there is no estimate, which also keeps zero out of the division.
TEST(TimeLeft, EstimatesFromTheFractionAndTheElapsedTime)
{
    const struct {
        double fraction, elapsed;
        const char* text;
    } cases[] = {
        {0.0, 100, ""},
        {0.02, 100, ""},
        {0.5, 90, " \u00b7 less than two minutes left"},   // 90 s left
        {0.5, 91, " \u00b7 about 2 minutes left"},         // 91 s: 1.52 minutes
        {0.5, 150, " \u00b7 about 3 minutes left"},        // 2.5 minutes, a half away from zero
        {0.25, 600, " \u00b7 about 30 minutes left"},
        {1.5, 100, " \u00b7 less than two minutes left"},  // done above total: negative time left
        {0.021, 1e6, " \u00b7 about 776984 minutes left"}, // a large estimate stays plain decimal
    };
    for (const auto& c : cases)
        EXPECT_EQ(installer::time_left_text(c.fraction, c.elapsed), c.text) << c.fraction << " " << c.elapsed;
}

// A zero total counts as one, so 7 of 0 gives 7.0 instead of a division by zero.
TEST(TimeLeft, TakesANothingTotalAsOne)
{
    EXPECT_EQ(installer::write_fraction(0, 0), 0.0);
    EXPECT_EQ(installer::write_fraction(7, 0), 7.0);
    EXPECT_EQ(installer::write_fraction(1, 4), 0.25);
}

} // namespace
