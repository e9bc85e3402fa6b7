/*
 * Drives the installer's state functions on a Stick, with a Window that records their requests
 * instead of acting on them. Lookups and drive lists enter through apply_release and apply_disks,
 * which pick the selection again; on_make opens a confirmation, on_erase turns it into a writer
 * and the Writing phase, and poll_tick reads the writer's progress file until the phase becomes
 * Done or Failed. The tests play the background tasks themselves, by calling those functions and
 * writing that file. Redraw counts matter throughout: they tell an ignored event from a handled
 * one.
 */
#include "stick.h"

#include <chrono>
#include <filesystem>
#include <thread>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support.h"

namespace {

using installer::Stick;
using stick::Disk;

// The sizes bracket the 5 GB release the tests use: one below it, one equal to it, one well above.
// Tests index and compare lists built from these, so a change of size or path changes what they
// prove.
const Disk small{"\\\\.\\PhysicalDrive1", "Small", 2'000'000'000};
const Disk exact{"\\\\.\\PhysicalDrive2", "Exact", 5'000'000'000};
const Disk large{"\\\\.\\PhysicalDrive3", "Large", 64'000'000'000};

// The phase as a line: "idle", "writing", "done", or "failed: " and the text.
std::string describe(const installer::Phase& phase)
{
    if (const auto* failed = std::get_if<installer::Failed>(&phase))
        return "failed: " + failed->text;
    // Failed is handled first, so the index must be 0, 1 or 2 here. That holds only while Idle,
    // Writing and Done are the variant's first three alternatives in this order; another order
    // would give a wrong name or read past the array.
    const char* names[] = {"idle", "writing", "done"};
    return names[phase.index()];
}

// Only the size matters to these tests: it is the number of bytes a drive must hold. The fake
// writer ignores the release it is given.
stick::Release release_of(std::uint64_t size)
{
    return stick::Release{"1.4", "https://example.invalid/veruzir-1.4-x86_64.iso", "ab12", size};
}

// The window around the state: it counts what was asked of it and starts writers on request.
struct Window final : installer::StickContext {
    int redraws = 0;
    int release_tasks = 0;
    int progress_tasks = 0;
    // In order of request, so back() is the element focused last.
    std::vector<std::string> focused;
    std::vector<std::string> writers; // the drive of each start_writer call
    std::filesystem::path progress;
    // When set, start_writer fails with this text; when empty, it succeeds.
    std::optional<std::string> start_error;

    void redraw() override { ++redraws; }
    // Only counted: no lookup runs, and a test delivers the result with apply_release. Likewise
    // start_progress_task polls nothing, and tests call poll_tick.
    void start_find_release() override { ++release_tasks; }
    void start_progress_task() override { ++progress_tasks; }
    Result<installer::WriterHandle> start_writer(const std::string& disk, const stick::Release&) override
    {
        // Recorded before the error check, so a failed start also counts as an attempt.
        writers.push_back(disk);
        if (start_error)
            return tl::unexpected(*start_error);
        // No child process goes with the handle, so poll_tick has only the progress file to go by
        // unless a test puts a child in place.
        return installer::WriterHandle{progress, std::nullopt};
    }
    void focus_element(std::string_view name) override { focused.emplace_back(name); }
    void focus_next() override {}
    void focus_prev() override {}
};

struct StickTest : ::testing::Test {
    test::TempDir dir;
    Window window;
    Stick stick = installer::new_stick();

    // The file name matters beyond reading progress: the stop file is expected beside it under the
    // same name with the ending .stop.
    StickTest() { window.progress = dir / "zovoviz-uderadevo-1.json"; }

    // A release of 5 GB, three drives, the large one chosen and its confirmation open.
    void confirm_large()
    {
        // The fields are set directly rather than through on_select_disk and on_make, so no redraw
        // or focus request is counted. The list order matters as well: large is disks[2].
        stick.release = release_of(exact.size);
        stick.disks = {small, exact, large};
        stick.selected = large.path;
        stick.confirm = large;
    }

    // std::get throws when the phase is not Writing, so call this only after the phase is known.
    installer::Writing& writing() { return std::get<installer::Writing>(stick.phase); }

    // Enters Writing by way of on_erase, so the phase is filled as in real use. Redraws are then
    // set back to 0 and tests count from here, but writers and progress_tasks keep the one entry
    // this start added.
    void start_writing()
    {
        confirm_large();
        installer::on_erase(stick, window);
        ASSERT_TRUE(std::holds_alternative<installer::Writing>(stick.phase));
        window.redraws = 0;
    }
};

// The rule of pick_disk: keep the selection if its path is listed and its drive holds the needed
// bytes, else take the first listed drive that does, else nothing. A need of 0 stands for a
// release that isn't known.
TEST(PickRule, KeepsMovesOrDropsTheSelection)
{
    struct Case {
        const char* what;
        std::vector<Disk> list;
        std::optional<std::string> selected;
        std::uint64_t needed;
        std::optional<std::string> expected;
    };
    // With 5'000'000'000 bytes needed and small selected, the search runs in list order and stops
    // at exact, not at the larger drive after it. The last case tells exact path matching from
    // matching that ignores case: the latter would return the selected spelling, but the listed
    // one is expected.
    const Case cases[] = {
        {"kept when listed and large enough", {small, large}, large.path, exact.size, large.path},
        {"kept whatever its size while nothing is needed", {large, small}, small.path, 0, small.path},
        {"first drive when nothing is chosen and nothing needed", {small, large}, std::nullopt, 0, small.path},
        {"moved to the first large enough drive", {small, exact, large}, small.path, exact.size, exact.path},
        {"a drive of exactly the size qualifies", {exact}, std::nullopt, exact.size, exact.path},
        {"absent when no drive is large enough", {small}, small.path, exact.size, std::nullopt},
        {"absent for an empty list", {}, large.path, 0, std::nullopt},
        {"moved when its drive left the list", {small, large}, exact.path, 0, small.path},
        {"paths differing in case are other drives", {Disk{"\\\\.\\physicaldrive3", "x", 1}, large},
         "\\\\.\\PhysicalDrive3", 0, "\\\\.\\PhysicalDrive3"},
        {"case-different path is not kept", {Disk{"\\\\.\\physicaldrive3", "x", 1}}, "\\\\.\\PhysicalDrive3", 0,
         "\\\\.\\physicaldrive3"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(installer::pick_disk(c.list, c.selected, c.needed), c.expected) << c.what;
}

TEST_F(StickTest, ApplyReleaseStoresTheResultAndRepicks)
{
    stick.disks = {small, exact, large};
    stick.selected = small.path;
    installer::apply_release(stick, release_of(exact.size), window);
    // small holds 2 GB of the 5 GB needed, so the selection moves to exact, the first drive that
    // fits.
    EXPECT_EQ(stick.selected, exact.path);
    EXPECT_EQ(window.redraws, 1);

    // A failed lookup needs nothing: the selection stays, whatever its size.
    stick.selected = small.path;
    // The error replaces the release found before, and with it the need for 5 GB that would have
    // moved the selection off small.
    installer::apply_release(stick, tl::unexpected(std::string("offline")), window);
    EXPECT_EQ(stick.selected, small.path);
    EXPECT_EQ(stick.release->error(), "offline");
    EXPECT_EQ(window.redraws, 2);

    // A release of size 0 lets every drive qualify.
    installer::apply_release(stick, release_of(0), window);
    EXPECT_EQ(stick.selected, small.path);
}

TEST_F(StickTest, ApplyDisksDropsEqualListsWithoutARedraw)
{
    installer::apply_disks(stick, {}, window);
    EXPECT_EQ(window.redraws, 0) << "two empty lists are equal";
    installer::apply_disks(stick, {small, large}, window);
    EXPECT_EQ(window.redraws, 1);
    EXPECT_EQ(stick.selected, small.path);
    stick.selected = large.path;
    // The redraw count staying at 1 shows that the list was dropped. The selection would hold
    // either way, since large is listed and no size is needed yet.
    installer::apply_disks(stick, {small, large}, window);
    EXPECT_EQ(window.redraws, 1);
    EXPECT_EQ(stick.selected, large.path) << "an unchanged list is not re-picked";
}

// The selection is a path and survives a new name. The confirmation is a whole Disk, compared by
// name and size too, so it closes rather than ask about a drive under a name it no longer has.
TEST_F(StickTest, ApplyDisksReplacesARenamedDriveAndClosesItsConfirmation)
{
    confirm_large();
    Disk renamed = large;
    renamed.name = "Large (2)";
    installer::apply_disks(stick, {small, exact, renamed}, window);
    EXPECT_EQ(stick.disks, (std::vector<Disk>{small, exact, renamed}));
    EXPECT_EQ(stick.selected, large.path);
    EXPECT_FALSE(stick.confirm);
    EXPECT_EQ(window.redraws, 1);
}

TEST_F(StickTest, ApplyDisksKeepsAConfirmationWhoseDriveIsUnchanged)
{
    confirm_large();
    // The list differs, as exact is gone and the order has changed, so it is applied. large itself
    // is identical, which is what keeps the confirmation open.
    installer::apply_disks(stick, {large, small}, window);
    EXPECT_EQ(stick.confirm, large);
    EXPECT_EQ(window.redraws, 1);

    // The selection moved away from the confirmed drive: the confirmation goes.
    stick.release = release_of(100'000'000'000);
    stick.selected = large.path;
    // exact is added so that this list differs from the last one; an equal list would be dropped
    // before any picking. With 100 GB needed, not even the 64 GB drive fits, so the selection goes
    // and takes the confirmation with it, although large is still listed unchanged.
    installer::apply_disks(stick, {large, small, exact}, window);
    EXPECT_FALSE(stick.selected);
    EXPECT_FALSE(stick.confirm);
}

// The new list lacks the drive being written. Applying it would move the selection away from that
// drive in the middle of the write, so the list is ignored without a redraw.
TEST_F(StickTest, ApplyDisksDropsListsWhileWriting)
{
    start_writing();
    installer::apply_disks(stick, {small}, window);
    EXPECT_EQ(stick.disks, (std::vector<Disk>{small, exact, large}));
    EXPECT_EQ(stick.selected, large.path);
    EXPECT_EQ(window.redraws, 0);
}

TEST_F(StickTest, EraseStartsTheWriterForTheConfirmedDrive)
{
    confirm_large();
    const auto before = std::chrono::steady_clock::now();
    installer::on_erase(stick, window);
    EXPECT_EQ(window.writers, std::vector<std::string>{large.path});
    ASSERT_TRUE(std::holds_alternative<installer::Writing>(stick.phase));
    EXPECT_EQ(writing().progress, window.progress);
    EXPECT_EQ(writing().step, "start");
    EXPECT_EQ(writing().done, 0u);
    // The total starts as the release's size, 5'000'000'000, and holds until a progress record
    // brings its own.
    EXPECT_EQ(writing().total, exact.size);
    // Not a strict comparison, because two readings of the steady clock may be equal.
    EXPECT_GE(writing().started, before);
    EXPECT_FALSE(stick.confirm);
    EXPECT_EQ(window.progress_tasks, 1);
    EXPECT_EQ(window.redraws, 1);
    EXPECT_TRUE(window.focused.empty());
}

// The first call closes the confirmation, and without one the second starts nothing. It still
// redraws, hence two redraws for one writer.
TEST_F(StickTest, TwoErasesStartOneWriter)
{
    confirm_large();
    installer::on_erase(stick, window);
    installer::on_erase(stick, window);
    EXPECT_EQ(window.writers.size(), 1u);
    EXPECT_EQ(window.progress_tasks, 1);
    EXPECT_EQ(window.redraws, 2);
}

// on_erase checks again at the moment of the click: the confirmed drive must still be the selected
// one, still be listed with the same name and size, and the release must be known. Any mismatch
// closes the confirmation and leaves the phase alone, so a drive that changed after the question
// was asked isn't erased.
TEST_F(StickTest, EraseStartsNothingOnceTheConfirmationIsStale)
{
    struct Case {
        const char* what;
        void (*change)(Stick&);
    };
    const Case cases[] = {
        {"selection moved", [](Stick& s) { s.selected = exact.path; }},
        {"selection gone", [](Stick& s) { s.selected.reset(); }},
        {"drive left the list", [](Stick& s) { s.disks = {small, exact}; }},
        {"drive renamed", [](Stick& s) { s.disks[2].name = "Other"; }},
        {"drive resized", [](Stick& s) { s.disks[2].size += 1; }},
        {"release being found", [](Stick& s) { s.release.reset(); }},
        {"release lookup failed", [](Stick& s) { s.release = tl::unexpected(std::string("offline")); }},
        {"no confirmation", [](Stick& s) { s.confirm.reset(); }},
    };
    for (const auto& c : cases) {
        // A new Window gives each case counts from 0. The Stick is shared between cases, so the
        // two lines below must restore what the previous case changed.
        Window fresh;
        confirm_large();
        stick.phase = installer::Idle{};
        c.change(stick);
        // Taken after the change, to show that on_erase doesn't pick another drive in place of the
        // one that moved or vanished.
        const auto selected = stick.selected;
        installer::on_erase(stick, fresh);
        EXPECT_TRUE(fresh.writers.empty()) << c.what;
        EXPECT_FALSE(stick.confirm) << c.what;
        EXPECT_TRUE(std::holds_alternative<installer::Idle>(stick.phase)) << c.what;
        EXPECT_EQ(stick.selected, selected) << c.what;
        // One redraw even though nothing started, also when there was no confirmation to close.
        EXPECT_EQ(fresh.redraws, 1) << c.what;
        EXPECT_EQ(fresh.progress_tasks, 0) << c.what;
    }
}

TEST_F(StickTest, AStartFailureFailsWithoutAProgressTask)
{
    window.start_error = "The USB Writer couldn't start. Try again.";
    confirm_large();
    installer::on_erase(stick, window);
    // The text from start_writer is shown unchanged. No progress task is requested, as there is no
    // writer whose file could be followed.
    EXPECT_EQ(describe(stick.phase), "failed: " + *window.start_error);
    EXPECT_EQ(window.progress_tasks, 0);

    // Try Again opens the confirmation again, and Erase then replaces Failed with Writing.
    window.start_error.reset();
    // The selection and the list outlive the failure, so the same drive can be confirmed again
    // without choosing it anew.
    installer::on_make(stick, window);
    EXPECT_EQ(stick.confirm, large);
    installer::on_erase(stick, window);
    EXPECT_TRUE(std::holds_alternative<installer::Writing>(stick.phase));
    EXPECT_EQ(window.progress_tasks, 1);
}

TEST_F(StickTest, MakeOpensTheConfirmationForAListedSelection)
{
    // Three calls that must do nothing: no selection, a selection with an empty list, and a
    // selection missing from a list that has another drive. This test sets no release: on_make
    // asks only for a listed selection and leaves that check to on_erase.
    installer::on_make(stick, window);
    stick.selected = large.path;
    installer::on_make(stick, window);
    stick.disks = {small};
    installer::on_make(stick, window);
    EXPECT_FALSE(stick.confirm);
    EXPECT_EQ(window.redraws, 0);
    EXPECT_TRUE(window.focused.empty());

    // Selecting a drive that has left the list is allowed; Make waits for a listed one.
    installer::on_select_disk(stick, large.path, window);
    EXPECT_EQ(stick.selected, large.path);
    stick.disks = {small, large};
    installer::on_make(stick, window);
    EXPECT_EQ(stick.confirm, large);
    // Focus goes to the button that cancels, not to the one that erases.
    EXPECT_EQ(window.focused, std::vector<std::string>{"cancel-erase"});
    // One redraw from on_select_disk and one from on_make; the three calls at the top added none.
    EXPECT_EQ(window.redraws, 2);

    installer::on_cancel_erase(stick, window);
    EXPECT_FALSE(stick.confirm);
    EXPECT_EQ(window.focused.back(), "make");
}

TEST_F(StickTest, FindAgainForgetsTheReleaseAndLooksAgain)
{
    stick.release = tl::unexpected(std::string("offline"));
    installer::on_find_again(stick, window);
    // An empty release means a lookup is running, so the old error disappears at once and on_erase
    // refuses until a new result arrives.
    EXPECT_FALSE(stick.release);
    EXPECT_EQ(window.release_tasks, 1);
    EXPECT_EQ(window.redraws, 1);
}

// Back undoes one layer at a time. An open confirmation closes first and leaves the phase as it
// was, so a failure shows again and takes a second Back to clear. Without a confirmation, Done and
// Failed return to Idle, and Idle and Writing ignore it.
TEST_F(StickTest, BackInEachPhase)
{
    struct Case {
        const char* what;
        // A function rather than a stored value, so each case builds its own phase when it runs.
        installer::Phase (*phase)();
        bool confirm;
        std::string after;
        int redraws;
        bool focuses_make;
    };
    // Writing is covered apart: its state holds a process.
    const Case cases[] = {
        {"idle", [] { return installer::Phase(installer::Idle{}); }, false, "idle", 0, false},
        {"done", [] { return installer::Phase(installer::Done{}); }, false, "idle", 1, false},
        {"failed", [] { return installer::Phase(installer::Failed{"x"}); }, false, "idle", 1, false},
        {"idle, confirming", [] { return installer::Phase(installer::Idle{}); }, true, "idle", 1, true},
        {"failed, confirming", [] { return installer::Phase(installer::Failed{"x"}); }, true, "failed: x", 1, true},
    };
    for (const auto& c : cases) {
        Window fresh;
        confirm_large();
        if (!c.confirm)
            stick.confirm.reset();
        stick.phase = c.phase();
        installer::on_back(stick, fresh);
        EXPECT_EQ(describe(stick.phase), c.after) << c.what;
        EXPECT_FALSE(stick.confirm) << c.what;
        EXPECT_EQ(stick.selected, large.path) << c.what;
        EXPECT_EQ(fresh.redraws, c.redraws) << c.what;
        // Focus moves only when a confirmation closes, back to the button that opened it.
        EXPECT_EQ(fresh.focused, c.focuses_make ? std::vector<std::string>{"make"} : std::vector<std::string>{})
            << c.what;
    }

    // The loop used its own windows, so this one is untouched. on_erase starts from the Failed
    // phase the last case left behind.
    start_writing();
    installer::on_back(stick, window);
    EXPECT_TRUE(std::holds_alternative<installer::Writing>(stick.phase));
    EXPECT_EQ(window.redraws, 0);
}

TEST_F(StickTest, MakeAnotherReturnsToIdle)
{
    stick.phase = installer::Done{};
    installer::on_make_another(stick, window);
    EXPECT_TRUE(std::holds_alternative<installer::Idle>(stick.phase));
    EXPECT_EQ(window.redraws, 1);
}

TEST_F(StickTest, StopWritesTheStopFileEachTimeWhileWriting)
{
    const auto stop = dir / "zovoviz-uderadevo-1.stop";
    // While idle a stop writes no file but still redraws once. start_writing then resets the
    // count, so the 2 at the end belongs to the two later stops.
    installer::on_stop(stick, window);
    EXPECT_FALSE(std::filesystem::exists(stop)) << "nothing to stop while idle";
    EXPECT_EQ(window.redraws, 1);

    start_writing();
    installer::on_stop(stick, window);
    // The file is empty: its presence is the whole message.
    EXPECT_EQ(test::read_text(stop), "");
    // With the file gone, a second stop must write it anew instead of remembering that one was
    // already sent.
    std::filesystem::remove(stop);
    installer::on_stop(stick, window);
    EXPECT_TRUE(std::filesystem::exists(stop));
    // Stopping is a request. The phase changes only when poll_tick reads how the writer ended.
    EXPECT_TRUE(std::holds_alternative<installer::Writing>(stick.phase));
    EXPECT_EQ(window.redraws, 2);
}

// The return value tells the caller whether to poll again: true while the writer runs, false once
// it has ended or when there is none.
TEST_F(StickTest, PollTickFollowsTheWriterToItsEnd)
{
    EXPECT_FALSE(installer::poll_tick(stick, window)) << "not writing";
    EXPECT_EQ(window.redraws, 0);

    start_writing();
    test::write_text(window.progress, "{\"step\":\"write\",\"done\":5,\"total\":10}\n");
    EXPECT_TRUE(installer::poll_tick(stick, window));
    EXPECT_EQ(writing().step, "write");
    EXPECT_EQ(writing().done, 5u);
    EXPECT_EQ(writing().total, 10u);
    // The redraw is needed without new numbers too, because the time left is worked out from the
    // current time.
    EXPECT_TRUE(installer::poll_tick(stick, window)) << "an unchanged record still redraws";
    EXPECT_EQ(window.redraws, 2);

    test::write_text(window.progress, "{\"step\":\"done\"}\n");
    EXPECT_FALSE(installer::poll_tick(stick, window));
    EXPECT_TRUE(std::holds_alternative<installer::Done>(stick.phase));
    // The end of the write also removes the progress file.
    EXPECT_FALSE(std::filesystem::exists(window.progress));
    EXPECT_EQ(window.redraws, 3);
    // A tick after the end finds no writer: it changes nothing and asks for no redraw.
    EXPECT_FALSE(installer::poll_tick(stick, window));
    EXPECT_EQ(window.redraws, 3);
}

TEST_F(StickTest, PollTickFailsWithTheWritersText)
{
    start_writing();
    test::write_text(window.progress, "{\"step\":\"error\",\"message\":\"stopped\"}\n");
    EXPECT_FALSE(installer::poll_tick(stick, window));
    // The writer's word "stopped" isn't shown as it is but becomes a full text, which warns that
    // the drive is incomplete.
    EXPECT_EQ(describe(stick.phase), "failed: Stopped. The USB drive is incomplete. Make it again before you use it.");
    EXPECT_EQ(window.redraws, 1);
}

TEST_F(StickTest, PollTickFailsWhenTheWriterEndsWithoutARecord)
{
    start_writing();
    test::write_text(window.progress, "{\"step\":\"start\"}\n");
    // A program that exits at once and writes no record, so the file stays at "start" and the
    // process's end is the only sign that the writer is gone.
    auto child = platform::start_process({"true", {}, 0, {platform::StreamMode::Null, {}}, {}, {}});
    ASSERT_TRUE(child.has_value()) << child.error().text;
    // Replaces the absent child that the fake start_writer handed over; without a process,
    // poll_tick would have no exit to notice.
    writing().child = std::move(*child);
    bool polling = true;
    // The exit may take a moment to show, so polling repeats with 10 ms pauses, 200 times or about
    // 2 seconds at most. If it never shows, the phase is still "writing" and the check below fails
    // instead of the test hanging.
    for (int i = 0; i < 200 && polling; ++i) {
        polling = installer::poll_tick(stick, window);
        if (polling)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(describe(stick.phase), "failed: The USB Writer couldn't start. Try again.");
}

} // namespace
