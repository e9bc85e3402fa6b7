/*
 * Checks the text, rows and flags that installer::render_stick derives from a Stick and a point in
 * time. The tests fill the state by hand and read the returned screen, so no window, lookup or
 * writer runs. The first two cover choosing a drive with the release found, still being found, or
 * failed; the third puts an open confirmation on top of a failure; the last walks through the
 * steps of a write. Because the time is an argument, elapsed times are chosen exactly and nothing
 * sleeps.
 */
#include "screens.h"

#include <chrono>

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using installer::ScreenKind;
using installer::Status;

stick::Release release_of(std::uint64_t size)
{
    return {"2.1", "https://127.0.0.1/veruzir-2.1-x86_64.iso", std::string(64, 'a'), size};
}

// The release has three states: nullopt while the lookup runs, an error once it failed, and a
// value once found. Phase and confirm stay as new_stick leaves them, so a test that needs them
// sets them afterwards.
installer::Stick choosing(std::optional<Result<stick::Release>> release, std::vector<stick::Disk> disks,
                          std::optional<std::string> selected)
{
    installer::Stick stick = installer::new_stick();
    stick.release = std::move(release);
    stick.disks = std::move(disks);
    stick.selected = std::move(selected);
    return stick;
}

TEST(RenderStick, ComparesDrivesInBytesAndAsksInDriveSizes)
{
    // Exactly the download size, so it fits, although the text asks for 8 GB. The 8 GB is advice
    // in sizes drives are sold in; the check itself is on bytes.
    const stick::Disk same{"/dev/same", "Same", 5'500'000'000};
    const stick::Disk bigger{"/dev/bigger", "Bigger", 6'000'000'000};
    // One byte short of the download: that alone makes it too small, and its label drops to 5 GB
    // while the 5'500'000'000 drive reads 6 GB. The empty name is shown as "USB drive".
    const stick::Disk smaller{"/dev/smaller", "", 5'499'999'999};
    auto stick = choosing(release_of(5'500'000'000), {same, bigger, smaller}, "/dev/smaller");
    auto screen = installer::render_stick(stick, std::chrono::steady_clock::now());

    EXPECT_EQ(screen.kind, ScreenKind::Choose);
    EXPECT_EQ(screen.title, "veruzIR 2.1");
    EXPECT_EQ(screen.status, Status::Found);
    EXPECT_EQ(screen.status_text,
              "Download size: 5.5 GB. You need a USB drive of 8 GB or more. All data on it will be erased.");
    // Must be an ASSERT: an EXPECT would go on and index past the end of a short list.
    ASSERT_EQ(screen.rows.size(), 3u);
    EXPECT_EQ(screen.rows[0], (installer::DriveRow{"Same \u00b7 6 GB", "/dev/same", "/dev/same", false, false}));
    EXPECT_EQ(screen.rows[1], (installer::DriveRow{"Bigger \u00b7 6 GB", "/dev/bigger", "/dev/bigger", false, false}));
    // Too small and selected at once: drawn both ways.
    EXPECT_EQ(screen.rows[2], (installer::DriveRow{"USB drive \u00b7 5 GB", "/dev/smaller (too small, needs 8 GB or more)",
                                                   "/dev/smaller", true, true}));
    EXPECT_EQ(screen.make_label, "Make USB Drive");
    // The button follows the release and the selection, not the drive's size: it is on here with a
    // too small drive selected, and off below when either the release or the selection is absent.
    EXPECT_TRUE(screen.make_enabled);
    EXPECT_FALSE(screen.failure);
    EXPECT_FALSE(screen.error_line);
}

TEST(RenderStick, OffersEveryDriveUntilTheReleaseIsKnown)
{
    // One byte is less than any real download, so a drive this small escapes the too_small mark
    // only while no needed size is known, or when that size is 0.
    const stick::Disk tiny{"/dev/tiny", "Tiny", 1};
    const struct {
        std::optional<Result<stick::Release>> release;
        Status status;
        const char* status_text;
        std::optional<std::string> error_line;
    } cases[] = {
        {std::nullopt, Status::Finding, "Finding the latest veruzIR\u2026", std::nullopt},
        {tl::unexpected(std::string("couldn't connect")), Status::CantConnect, "",
         "zovoviz-uderadevo: couldn't find the latest release: couldn't connect\n"},
    };
    for (const auto& c : cases) {
        auto screen = installer::render_stick(choosing(c.release, {tiny}, "/dev/tiny"), std::chrono::steady_clock::now());
        EXPECT_EQ(screen.title, "veruzIR");
        EXPECT_EQ(screen.status, c.status);
        EXPECT_EQ(screen.status_text, c.status_text);
        EXPECT_EQ(screen.error_line, c.error_line);
        ASSERT_EQ(screen.rows.size(), 1u);
        EXPECT_FALSE(screen.rows[0].too_small);
        EXPECT_EQ(screen.rows[0].subtitle, "/dev/tiny");
        EXPECT_FALSE(screen.make_enabled) << c.status_text;
    }
    // A release of size 0 asks for the smallest drive and dims nothing.
    auto screen = installer::render_stick(choosing(release_of(0), {tiny}, std::nullopt), std::chrono::steady_clock::now());
    EXPECT_EQ(screen.status_text,
              "Download size: 0.0 GB. You need a USB drive of 4 GB or more. All data on it will be erased.");
    EXPECT_FALSE(screen.rows[0].too_small);
    EXPECT_FALSE(screen.make_enabled);
}

TEST(RenderStick, TheConfirmationHidesTheFailureAndTheErrorLine)
{
    // The spaces around the name are trimmed in the heading. 2.5 GB reads "2 GB" while 5.5 GB
    // reads "6 GB" above, so a tie goes to the even number.
    const stick::Disk drive{"\\\\.\\PhysicalDrive2", " SanDisk ", 2'500'000'000};
    auto stick = choosing(tl::unexpected(std::string("refused")), {drive}, drive.path);
    // The failed lookup and the failed write are set together, so the confirmation has both an
    // error line and a failure to hide.
    stick.phase = installer::Failed{"it broke"};
    auto failed = installer::render_stick(stick, std::chrono::steady_clock::now());
    EXPECT_EQ(failed.failure, "it broke");
    EXPECT_EQ(failed.make_label, "Try Again");
    EXPECT_TRUE(failed.error_line);

    // The phase is still Failed here. An open confirmation is drawn in preference to it, and
    // closing it would bring the failure back.
    stick.confirm = drive;
    auto confirm = installer::render_stick(stick, std::chrono::steady_clock::now());
    EXPECT_EQ(confirm.kind, ScreenKind::Confirm);
    EXPECT_EQ(confirm.heading, "Erase SanDisk (2 GB)?");
    EXPECT_EQ(confirm.warning, "All data on this USB drive (\\\\.\\PhysicalDrive2) will be permanently erased.");
    EXPECT_FALSE(confirm.failure);
    EXPECT_FALSE(confirm.error_line);
    EXPECT_TRUE(confirm.rows.empty());
}

TEST(RenderStick, WritingShowsTheStepTheAmountsAndTheTimeLeft)
{
    const auto started = std::chrono::steady_clock::now();
    const struct {
        const char* step;
        std::uint64_t done, total;
        std::chrono::milliseconds elapsed;
        const char* heading;
        bool determinate;
        float fraction;
        const char* amounts;
    } cases[] = {
        {"start", 0, 2'000'000'000, 0ms, "Waiting for permission\u2026", false, 0, ""},
        {"prepare", 0, 2'000'000'000, 5s, "Preparing the USB drive\u2026", false, 0, ""},
        {"Write", 1, 2, 5s, "Waiting for permission\u2026", false, 0.5, ""},
        {"write", 1'000'000'000, 2'000'000'000, 91s, "Downloading veruzIR\u2026", true, 0.5,
         "1.0 GB of 2.0 GB \u00b7 about 2 minutes left"},
        {"check", 500'000'000, 2'000'000'000, 31s, "Verifying the USB drive\u2026", true, 0.25,
         "0.5 GB of 2.0 GB \u00b7 about 2 minutes left"},
        {"write", 40'000'000, 2'000'000'000, 10s, "Downloading veruzIR\u2026", true, 0.02f, "0.0 GB of 2.0 GB"},
        // No length from the server: the fraction is the bytes themselves and the bar shows full.
        {"write", 3, 0, 10s, "Downloading veruzIR\u2026", true, 3, "0.0 GB of 0.0 GB \u00b7 less than two minutes left"},
    };
    for (const auto& c : cases) {
        installer::Stick stick = installer::new_stick();
        installer::Writing writing;
        writing.step = c.step;
        writing.started = started;
        writing.done = c.done;
        writing.total = c.total;
        stick.phase = std::move(writing);
        auto screen = installer::render_stick(stick, started + c.elapsed);
        EXPECT_EQ(screen.kind, ScreenKind::Writing) << c.step;
        EXPECT_EQ(screen.heading, c.heading) << c.step;
        EXPECT_EQ(screen.determinate, c.determinate) << c.step;
        EXPECT_FLOAT_EQ(screen.fraction, c.fraction) << c.step;
        EXPECT_EQ(screen.amounts, c.amounts) << c.step << " " << c.done;
    }
}

} // namespace
