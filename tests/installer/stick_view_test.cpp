#include "stick_view.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include "look_items.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Its 16 GB hold every release the tests offer, so the view can select it without a click.
const stick::Disk drive{"\\\\.\\PhysicalDrive1", "Stick", 16'000'000'000};

// Tests vary only the size, which decides whether a drive is large enough and gives the first
// total while writing.
stick::Release release_of(std::uint64_t size)
{
    return stick::Release{"1.4", "https://example.invalid/veruzir-1.4-x86_64.iso", "ab12", size};
}

// Jobs that answer at once; each test replaces what it looks at.
installer::StickJobs quick_jobs()
{
    installer::StickJobs jobs;
    jobs.find_release = [] { return Result<stick::Release>(release_of(1000)); };
    jobs.list_disks = [] { return std::vector<stick::Disk>{drive}; };
    jobs.start_writer = [](const std::string&, const stick::Release&) -> Result<installer::WriterHandle> {
        return tl::unexpected(std::string("not in this test"));
    };
    // Both waits are short, so that a pause of 100 or 150 ms spans several rounds and a signal too
    // many has time to show.
    jobs.refresh_wait = 50ms;
    jobs.poll_wait = 20ms;
    return jobs;
}

// Gives each test its own application. Qt keeps references to argc and argv for the application's
// whole life, so they are static and outlive it.
struct StickViewTest : ::testing::Test {
    static inline int argc = 1;
    static inline char name[] = "stick_view_test";
    static inline char* argv[] = {name, nullptr};

    StickViewTest()
    {
        // Qt picks its platform plugin while the application is constructed, so this must come
        // first.
        qputenv("QT_QPA_PLATFORM", "offscreen");
        app = std::make_unique<QGuiApplication>(argc, argv);
    }

    std::unique_ptr<QGuiApplication> app;
};

TEST_F(StickViewTest, ReleaseTaskStoresItsResultAndPicksADrive)
{
    auto jobs = quick_jobs();
    // Its 500 bytes are fewer than the 1000 the release needs. It is listed first, so a view that
    // simply took the first drive would fail the test.
    const stick::Disk small{"\\\\.\\PhysicalDrive2", "Small", 500};
    jobs.list_disks = [=] { return std::vector<stick::Disk>{small, drive}; };
    installer::StickView view(jobs);
    QSignalSpy changed(&view, &installer::StickView::changed);
    // The event loop has not run since the view was made, so the view must still be finding even
    // though its jobs answer at once.
    EXPECT_EQ(view.release_state(), "finding");
    EXPECT_EQ(changed.count(), 0) << "no redraw at creation";

    ASSERT_TRUE(QTest::qWaitFor([&] { return view.release_state() == "found" && view.disks().size() == 2; }, 5000));
    EXPECT_EQ(view.release_name(), "1.4");
    EXPECT_EQ(view.needed_size(), 1000.0);
    EXPECT_EQ(view.selected(), QString::fromStdString(drive.path)) << "the small drive does not hold the release";
    // One change is for the release and one for the drive list, in whichever order they arrive.
    EXPECT_EQ(changed.count(), 2);

    // The unchanged list that follows costs no redraw.
    QTest::qWait(150);
    EXPECT_EQ(changed.count(), 2);
}

TEST_F(StickViewTest, FindAgainLooksUpOnceMore)
{
    auto jobs = quick_jobs();
    auto calls = std::make_shared<std::atomic<int>>(0);
    // The counter is shared because the job is copied into the view. Call 1 fails and later calls
    // succeed.
    jobs.find_release = [calls] {
        return ++*calls == 1 ? Result<stick::Release>(tl::unexpected(std::string("offline")))
                             : Result<stick::Release>(release_of(0));
    };
    installer::StickView view(jobs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.release_state() == "failed"; }, 5000));
    EXPECT_EQ(view.release_error(), "offline");
    view.on_find_again();
    // The state must change within the call itself, before the event loop runs again.
    EXPECT_EQ(view.release_state(), "finding");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.release_state() == "found"; }, 5000));
    // One call at creation and one on request: a failed lookup was not repeated on its own in the
    // meantime.
    EXPECT_EQ(*calls, 2);
}

// Checks the rhythm of the refresh: a listing runs, its list is handed over, the wait passes, and
// only then the next listing starts. Starts are logged in the job and hand-overs in the changed
// signal, so that the two can be compared.
TEST_F(StickViewTest, ListingsNeverOverlapAndWaitAfterEachHandOver)
{
    struct Log {
        std::mutex lock;
        std::vector<Clock::time_point> starts;
        int running = 0;
        int most = 0;
    };
    auto log = std::make_shared<Log>();
    auto jobs = quick_jobs();
    jobs.list_disks = [log] {
        int number = 0;
        {
            std::lock_guard guard(log->lock);
            log->starts.push_back(Clock::now());
            number = static_cast<int>(log->starts.size());
            // Keeps the highest number of listings seen running at once; two overlapping ones
            // would leave 2 here.
            log->most = std::max(log->most, ++log->running);
        }
        std::this_thread::sleep_for(30ms);
        std::lock_guard guard(log->lock);
        --log->running;
        // A new name each time, so that each list is stored and redrawn.
        return std::vector<stick::Disk>{{drive.path, "Stick " + std::to_string(number), drive.size}};
    };
    const auto created = Clock::now();
    installer::StickView view(jobs);
    std::vector<Clock::time_point> handed;
    QObject::connect(&view, &installer::StickView::changed, [&] {
        // The release's own change, arriving while the first listing still sleeps, finds no drive
        // yet and is not taken for a hand-over.
        if (view.disks().size() == 1)
            handed.push_back(Clock::now());
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return handed.size() >= 5; }, 5000));

    // A further listing may be running in the background, so the log is read under its lock.
    std::lock_guard guard(log->lock);
    EXPECT_EQ(log->most, 1);
    EXPECT_LT(log->starts[0] - created, 1s) << "the first listing starts at once";
    for (std::size_t i = 1; i < 5; ++i) {
        // Qt's coarse timers may fire up to 5 % early.
        EXPECT_GE(log->starts[i] - handed[i - 1], 45ms) << "listing " << i;
        // The job's own 30 ms plus the wait: starts lie at least 75 ms apart. A timer that ran
        // from the start of a listing would give only about 50 ms.
        EXPECT_GE(log->starts[i] - log->starts[i - 1], 30ms + 45ms) << "listing " << i;
    }
}

TEST_F(StickViewTest, AViewDestroyedWhileItsJobsRunEndsItsTasks)
{
    std::promise<void> go;
    // Shared, so that both jobs can wait for the one promise.
    std::shared_future<void> gate = go.get_future().share();
    auto token = std::make_shared<int>(0);
    auto jobs = quick_jobs();
    // The captured token makes the job's lifetime visible: every living copy of the lambda adds
    // one to its use count.
    jobs.find_release = [gate, token] {
        gate.wait();
        return Result<stick::Release>(release_of(1));
    };
    jobs.list_disks = [gate, token] {
        gate.wait();
        return std::vector<stick::Disk>{drive};
    };
    auto view = std::make_unique<installer::StickView>(jobs);
    // Drops the test's own copies of the jobs, so that the remaining token holders besides the
    // test are the view and its tasks.
    jobs = {};
    // Gives both jobs time to start and block at the gate, so that the view is destroyed in the
    // middle of them.
    QTest::qWait(20);
    view.reset();
    // Opened only after the view is gone: the jobs now return their results with no view left to
    // store them.
    go.set_value();
    // Each task holds a copy of its job: once both tasks have ended, only this test holds the token.
    EXPECT_TRUE(QTest::qWaitFor([&] { return token.use_count() == 1; }, 5000)) << token.use_count();
}

TEST_F(StickViewTest, AViewDestroyedWhileItsRefreshTaskWaitsEndsTheTask)
{
    auto token = std::make_shared<int>(0);
    auto jobs = quick_jobs();
    jobs.list_disks = [token] { return std::vector<stick::Disk>{drive}; };
    // Far longer than the test, so the task can end only through the view's destruction and not
    // because its wait ran out.
    jobs.refresh_wait = std::chrono::hours(1);
    auto view = std::make_unique<installer::StickView>(jobs);
    jobs = {};
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->disks().size() == 1; }, 5000));
    // The task now waits an hour for its next listing, holding its copy of the job.
    view.reset();
    // Checked without running the event loop again: the waiting task must be gone as soon as the
    // destructor returns.
    EXPECT_EQ(token.use_count(), 1) << "the task ended with its view";
}

// Follows a write from confirmation to end. The test plays the writer by replacing the single
// record in the progress file, and the view picks up each one at its next poll.
TEST_F(StickViewTest, ProgressTaskEndsAtTheFinalState)
{
    test::TempDir dir;
    const auto progress = dir / "zovoviz-uderadevo-7.json";
    auto jobs = quick_jobs();
    jobs.start_writer = [progress](const std::string& disk, const stick::Release&) -> Result<installer::WriterHandle> {
        EXPECT_EQ(disk, drive.path);
        test::write_text(progress, "{\"step\":\"start\"}\n");
        return installer::WriterHandle{progress, std::nullopt};
    };
    installer::StickView view(jobs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.release_state() == "found" && view.has_selected(); }, 5000));
    view.on_make();
    ASSERT_TRUE(view.confirm_open());
    view.on_erase();
    // A second erase, as from a double click, must leave the running write undisturbed.
    view.on_erase();
    ASSERT_EQ(view.phase(), "writing");
    EXPECT_EQ(view.step(), "start");
    // The start record carries no total, so the view shows the release's size until a record
    // brings its own, here 10.
    EXPECT_EQ(view.total(), 1000.0);

    QSignalSpy changed(&view, &installer::StickView::changed);
    test::write_text(progress, "{\"step\":\"write\",\"done\":5,\"total\":10}\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.step() == "write"; }, 5000));
    EXPECT_EQ(view.done(), 5.0);
    EXPECT_EQ(view.total(), 10.0);
    // The record stays the same from here on, so further signals come from the polling and not
    // from new content.
    ASSERT_TRUE(QTest::qWaitFor([&] { return changed.count() >= 3; }, 5000)) << "a redraw at every poll";

    test::write_text(progress, "{\"step\":\"done\"}\n");
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.phase() == "done"; }, 5000));
    // The view removes the file itself once it has read the final record.
    EXPECT_FALSE(std::filesystem::exists(progress));
    const auto at_end = changed.count();
    // Room for about seven polls of 20 ms, none of which may happen now.
    QTest::qWait(150);
    EXPECT_EQ(changed.count(), at_end) << "no poll after the final state";
}

TEST_F(StickViewTest, ClosingWhileWritingStopsNothing)
{
    test::TempDir dir;
    const auto progress = dir / "zovoviz-uderadevo-8.json";
    auto jobs = quick_jobs();
    jobs.start_writer = [progress](const std::string&, const stick::Release&) -> Result<installer::WriterHandle> {
        test::write_text(progress, "{\"step\":\"write\",\"done\":1,\"total\":10}\n");
        // Replaces the extension on a copy of the path, giving zovoviz-uderadevo-8.log beside the
        // progress file.
        test::write_text(std::filesystem::path(progress).replace_extension("log"), "");
        return installer::WriterHandle{progress, std::nullopt};
    };
    auto view = std::make_unique<installer::StickView>(jobs);
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->release_state() == "found" && view->has_selected(); }, 5000));
    view->on_make();
    view->on_erase();
    ASSERT_EQ(view->phase(), "writing");
    view.reset();
    QTest::qWait(100);
    // The writer runs to its end and nobody polls it: its files stay, and no stop was asked for.
    EXPECT_TRUE(std::filesystem::exists(progress));
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(progress).replace_extension("log")));
    // A stop request would appear as a file of the same name ending in .stop.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(progress).replace_extension("stop")));
}

TEST_F(StickViewTest, KeysBubbleToTheRootAndMoveTheFocus)
{
    installer::StickView view(quick_jobs());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.release_state() == "found" && view.has_selected(); }, 5000));

    QQuickWindow window;
    auto* root = new QQuickItem(window.contentItem());
    // Drawn as the screens draw their buttons: each tracks the focus handle of its id.
    auto* make = new QQuickItem(root);
    make->setObjectName("make");
    look::focus_handle_for(look::ElementId{"make", std::nullopt})->track(make);
    auto* cancel = new QQuickItem(root);
    cancel->setObjectName("cancel-erase");
    look::focus_handle_for(look::ElementId{"cancel-erase", std::nullopt})->track(cancel);
    // A third stop, so that shift-tab taken for tab would land on it and not back on Make.
    auto* erase = new QQuickItem(root);
    erase->setObjectName("erase");
    look::focus_handle_for(look::ElementId{"erase", std::nullopt})->track(erase);
    view.attach_actions(root);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // Key events go to the item with active focus and travel up through its parents, so the focus
    // must start inside the root.
    root->forceActiveFocus();

    // Delivers the key directly and synchronously, so the checks after each press need no waiting.
    auto press = [&](int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QKeyEvent event(QEvent::KeyPress, key, modifiers);
        QCoreApplication::sendEvent(&window, &event);
    };

    // Make opens the confirmation and focuses Cancel; escape closes it and focuses Make.
    view.on_make();
    ASSERT_TRUE(view.confirm_open());
    EXPECT_TRUE(cancel->hasActiveFocus());
    press(Qt::Key_Escape);
    EXPECT_FALSE(view.confirm_open());
    EXPECT_TRUE(make->hasActiveFocus());

    // Tab follows the order of the items: Make, Cancel, Erase.
    press(Qt::Key_Tab);
    EXPECT_TRUE(cancel->hasActiveFocus());
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(make->hasActiveFocus());
    // Back from the first stop goes round to the last; shift and tab without Backtab counts too.
    press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_TRUE(erase->hasActiveFocus());
    press(Qt::Key_Tab, Qt::ShiftModifier);
    EXPECT_TRUE(cancel->hasActiveFocus());
    press(Qt::Key_Tab);
    EXPECT_TRUE(erase->hasActiveFocus());
}

TEST_F(StickViewTest, FocusGoesToAnElementDrawnAfterTheHandler)
{
    installer::StickView view(quick_jobs());
    ASSERT_TRUE(QTest::qWaitFor([&] { return view.release_state() == "found" && view.has_selected(); }, 5000));

    QQuickWindow window;
    auto* root = new QQuickItem(window.contentItem());
    view.attach_actions(root);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    root->forceActiveFocus();

    // Make asks for Cancel's focus before the confirmation is drawn: the button drawn afterwards
    // takes it, and so does Make when Cancel closes the confirmation again.
    view.on_make();
    ASSERT_TRUE(view.confirm_open());
    // Nothing tracks Cancel's handle yet, so the focus stays where it was while the request is
    // pending.
    EXPECT_TRUE(root->hasActiveFocus());
    auto* cancel = new QQuickItem(root);
    look::focus_handle_for(look::ElementId{"cancel-erase", std::nullopt})->track(cancel);
    EXPECT_TRUE(cancel->hasActiveFocus());

    view.on_cancel_erase();
    // Removed before Make is created, so the focus has to come from the pending request for Make.
    delete cancel;
    auto* make = new QQuickItem(root);
    look::focus_handle_for(look::ElementId{"make", std::nullopt})->track(make);
    EXPECT_TRUE(make->hasActiveFocus());
}

// Runs the application in a child process, because only a real process exit shows whether sleeping
// jobs hold it up. The parent watches the clock.
TEST(StickViewExit, TheProcessEndsWhileAJobStillRuns)
{
    const auto started = Clock::now();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int argc = 1;
        char name[] = "stick_view_exit";
        char* argv[] = {name, nullptr};
        QCoreApplication app(argc, argv);
        installer::StickJobs jobs = quick_jobs();
        jobs.find_release = [] {
            // Longer than the parent's limit of 10 s, so an exit that waited for this job cannot
            // pass.
            std::this_thread::sleep_for(30s);
            return Result<stick::Release>(release_of(1));
        };
        jobs.list_disks = [] {
            std::this_thread::sleep_for(30s);
            return std::vector<stick::Disk>{};
        };
        auto* view = new installer::StickView(jobs);
        // Leaves time for the jobs to start before the loop ends.
        QTimer::singleShot(100, &app, &QCoreApplication::quit);
        const int code = app.exec();
        delete view;
        // Runs the static destructors, where a wait for background threads would show, and keeps
        // the child from returning into the test runner.
        std::exit(code);
    }
    int status = 0;
    pid_t ended = 0;
    // Polls without blocking, so that a stuck child ends in a failure and not in a hanging test.
    while ((ended = waitpid(child, &status, WNOHANG)) == 0 && Clock::now() - started < 10s)
        std::this_thread::sleep_for(10ms);
    if (ended == 0) {
        // Killed and then reaped, so that no process is left behind.
        kill(child, SIGKILL);
        waitpid(child, &status, 0);
        FAIL() << "the process waited for its background jobs";
    }
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_LT(Clock::now() - started, 5s);
}

} // namespace
