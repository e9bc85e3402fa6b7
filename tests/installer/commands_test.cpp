/*
 * Checks which road the command line picks and then runs the real executable down the list, latest
 * and window roads. The list tests steer a fake PowerShell through files in a temporary directory,
 * the latest tests talk to a local release server, and the window tests run offscreen or without a
 * display. Results are judged from outside, by exit code, standard output and standard error, so
 * each test has to control the environment that the program inherits.
 */
#include "commands.h"

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/platform.h"
#include "stick/disks.h"
#include "release_server.h"
#include "support.h"

using installer::Road;

TEST(PickRoad, TakesOnlyTheExactCommandWord)
{
    // Only the first argument decides, and it must match exactly: another case, a longer word or
    // an empty one falls through to the window, and so does "list" in second place.
    const std::pair<installer::Arguments, Road> cases[] = {
        {{}, Road::Window},
        {{"list"}, Road::List},
        {{"list", "extra", "args"}, Road::List},
        {{"latest"}, Road::Latest},
        {{"make", "--disk", "x"}, Road::Make},
        {{"write"}, Road::Write},
        {{"LIST"}, Road::Window},
        {{"lists"}, Road::Window},
        {{"--help"}, Road::Window},
        {{""}, Road::Window},
        {{"--disk", "list"}, Road::Window},
    };
    for (const auto& [arguments, road] : cases)
        EXPECT_EQ(installer::pick_road(arguments), road) << (arguments.empty() ? "(none)" : arguments[0]);
}

// Gives each list test its own directory for the fake PowerShell's files and an environment that
// tests may change before they run the program. The test drive's variables start out unset, so
// that values from the developer's shell can't add a drive to the output.
class ListCommand : public ::testing::Test {
protected:
    test::TempDir fixture;
    test::Env env{{"PATH", test::path_with_fakes()},
                  {"FAKE_POWERSHELL_DIR", fixture.path.string()},
                  {"ORVEL_STICK_TEST_DISK", std::nullopt},
                  {"ORVEL_STICK_TEST_DISK_NAME", std::nullopt}};
};

TEST_F(ListCommand, PrintsEachDriveThatParsesAndRunsTheExactScript)
{
    // Each line is number, size and name, split at the first two tabs only, so "San Disk\tUltra"
    // stays one name. "+007" reads as 7, while "x" and the blank line are dropped.
    // 18446744073709551616 is one more than 64 unsigned bits can hold, so that line goes too. An
    // empty name is kept, and the spaces and carriage return at a line's end are cut while leading
    // spaces stay.
    test::write_text(fixture / "get-disk.stdout",
                     "1\t512\tFlash Disk\r\n"
                     "x\t1\tbad number\r\n"
                     "+007\t8000000000\tSan Disk\tUltra\r\n"
                     "\r\n"
                     "2\t16\t\r\n"
                     "3\t18446744073709551616\ttoo big\r\n"
                     "4\t1024\t  spaced  name \r\n");
    test::write_text(fixture / "get-disk.stderr", "WARNING: something PowerShell says\n");
    // A failing exit code and a warning don't spoil the list: the lines that parse are still
    // printed, the program exits with 0 and the warning isn't passed on.
    test::write_text(fixture / "get-disk.exit", "1");

    const auto run = test::run_exe({"list", "extra", "args"}, env);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "\\\\.\\PhysicalDrive1\t512\tFlash Disk\n"
                       "\\\\.\\PhysicalDrive7\t8000000000\tSan Disk\tUltra\n"
                       "\\\\.\\PhysicalDrive2\t16\t\n"
                       "\\\\.\\PhysicalDrive4\t1024\t  spaced  name\n");

    const auto calls = test::powershell_calls(fixture.path);
    // The index below needs one call to exist, and a second call would mean that the drives were
    // asked for twice.
    ASSERT_EQ(calls.size(), 1u);
    // The script is compared word for word, since its filter is what keeps the boot and system
    // disks and everything that isn't on USB out of the list.
    const std::vector<std::string> expected{
        "-NoProfile", "-NonInteractive", "-Command",
        "Get-Disk | Where-Object { $_.BusType -eq 'USB' -and -not $_.IsBoot -and -not $_.IsSystem } | "
        "ForEach-Object { \"$($_.Number)`t$($_.Size)`t$($_.FriendlyName)\" }"};
    EXPECT_EQ(calls[0], expected);
}

TEST_F(ListCommand, AppendsTheTestDriveLast)
{
    test::write_text(fixture / "get-disk.stdout", "1\t512\tFlash Disk\n");
    // The size printed for the test drive is the length of this file, hence 4096 below.
    test::write_text(fixture / "drive.img", std::string(4096, 'x'));
    env["ORVEL_STICK_TEST_DISK"] = (fixture / "drive.img").string();
    env["ORVEL_STICK_TEST_DISK_NAME"] = "Demo drive";
    const auto run = test::run_exe({"list"}, env);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "\\\\.\\PhysicalDrive1\t512\tFlash Disk\n" + (fixture / "drive.img").string() +
                           "\t4096\tDemo drive\n");
}

TEST_F(ListCommand, ListsTheTestDriveWithoutPowershell)
{
    // One run of the program: the test drive's name and file, and what must follow the path on the
    // printed line.
    struct Case {
        const char* what;
        std::optional<std::string> name;
        std::string file;
        std::string expected_tail;
    };
    // An unset name gives the default text, but an empty one is taken as it is and leaves nothing
    // after the last tab. A missing file is still listed, with size 0; the existing one holds
    // "abc", hence 3.
    const Case cases[] = {
        {"missing file, name unset", std::nullopt, "missing.img", "\t0\tTest USB drive\n"},
        {"empty name", "", "drive.img", "\t3\t\n"},
        {"name with spaces", "My  stick", "drive.img", "\t3\tMy  stick\n"},
    };
    test::write_text(fixture / "drive.img", "abc");
    for (const auto& c : cases) {
        env["PATH"] = test::path_without_fakes();
        env["ORVEL_STICK_TEST_DISK"] = (fixture / c.file).string();
        env["ORVEL_STICK_TEST_DISK_NAME"] = c.name;
        const auto run = test::run_exe({"list"}, env);
        EXPECT_EQ(run.code, 0) << c.what;
        EXPECT_EQ(run.out, (fixture / c.file).string() + c.expected_tail) << c.what;
    }
    EXPECT_TRUE(test::powershell_calls(fixture.path).empty());
}

TEST_F(ListCommand, PrintsNothingWithoutDrives)
{
    // With no PowerShell to be found and no test drive set, an empty list is a success and not an
    // error.
    env["PATH"] = test::path_without_fakes();
    const auto run = test::run_exe({"list"}, env);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
}

TEST_F(ListCommand, GoesOnWhenStandardOutputIsClosed)
{
    test::write_text(fixture / "get-disk.stdout", "1\t512\tFlash Disk\n");
    // The shell closes the program's standard output, then reports its exit code.
    const auto run = test::run_program("/bin/sh", {"-c", std::string("\"$0\" list >&-; echo $?"), ORVEL_EXE}, env);
    // $0 is the argument after the script, here the executable. The shell's own output is still
    // open, so the 0 is the program's exit code.
    EXPECT_EQ(run.out, "0\n");
    // A reader that has gone: no SIGPIPE ends the program.
    const auto piped =
        test::run_program("/bin/sh", {"-c", "{ sleep 0.2; \"$0\" list; echo \"code=$?\" >&2; } | true", ORVEL_EXE}, env);
    // The sleep gives true time to exit, so that the list is written to a pipe without a reader.
    // The code goes to standard error because standard output is that same broken pipe. Ended by
    // SIGPIPE, the program would show as 128 + 13 = 141.
    EXPECT_EQ(piped.err, "code=0\n");
}

TEST(LatestCommand, PrintsNameUrlSizeAndSha256)
{
    struct Case {
        std::vector<std::string> switches;
        test::Scheme scheme;
        std::string size;
    };
    // Without a length from the server the size is printed as 0 and the lookup still succeeds. The
    // last row uses the server's default size, 1048576 bytes, and goes over HTTPS.
    const Case cases[] = {
        {{"--size", "4096"}, test::Scheme::Http, "4096"},
        {{"--no-length"}, test::Scheme::Http, "0"},
        {{}, test::Scheme::Https, "1048576"},
    };
    for (const auto& c : cases) {
        const test::ReleaseServer server(c.switches, c.scheme);
        // The extra word must change nothing, as latest takes no arguments.
        const auto run = test::run_exe({"latest", "ignored"}, server.env());
        EXPECT_EQ(run.code, 0) << server.base;
        EXPECT_EQ(run.out, "1.0\t" + server.url + "\t" + c.size + "\t" + server.sha256 + "\n");
        EXPECT_EQ(run.err, "");
    }
}

TEST(LatestCommand, WithoutAKeyNotesThatTheSumsArentChecked)
{
    const test::ReleaseServer server;
    auto env = server.env();
    env["ORVEL_STICK_KEY"] = "";
    const auto run = test::run_exe({"latest"}, env);
    EXPECT_EQ(run.code, 0);
    EXPECT_EQ(run.out, "1.0\t" + server.url + "\t" + std::to_string(server.size) + "\t" + server.sha256 + "\n");
    // The note goes to standard error, so a program that reads the line from standard output sees
    // the same four fields as ever.
    EXPECT_EQ(run.err, "zovoviz-uderadevo: no key built in: SHA256SUMS isn't checked\n");
    // The server's own record of requests shows that the signature isn't even fetched when there
    // is nothing to check it with.
    for (const auto& request : server.requests())
        EXPECT_EQ(request.find("SHA256SUMS.sig"), std::string::npos) << request;
}

TEST(LatestCommand, PrintsTheFindersFailureAndExitsOne)
{
    // The server signs under a name that differs from the one expected, which makes the lookup
    // fail after the server has answered.
    const test::ReleaseServer server({"--sign-name", "krel-9"});
    auto run = test::run_exe({"latest"}, server.env());
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "zovoviz-uderadevo: the release is signed by krel-9, not krel-test\n");

    // The built-in keys don't know the test server's signer.
    auto env = server.env();
    // Unsetting the variable brings back the built-in keys, which shows in the name the message
    // expects: krel-2 in place of krel-test.
    env["ORVEL_STICK_KEY"] = std::nullopt;
    run = test::run_exe({"latest"}, env);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.err, "zovoviz-uderadevo: the release is signed by krel-9, not krel-2\n");
}

// Runs the window road in a real process, offscreen, against a release website that refuses, with
// env added to its environment, until its first redraw has written the lookup's failure to standard
// error; then ends it and gives what it wrote there.
std::string window_until_first_redraw(const test::TempDir& dir, const std::vector<std::string>& env = {})
{
    const auto log = dir / "window.log";
    // env's -u switches drop what the caller's shell may have set, and the assignments after them
    // pin the rest. Nothing is expected to listen on port 9 of this machine, so the lookup is
    // refused at once and needs no network.
    std::vector<std::string> args{"-u", "ORVEL_STICK_TEST_DISK", "-u", "ORVEL_THEME", "PATH=/usr/bin:/bin",
                                  "QT_QPA_PLATFORM=offscreen", "XDG_RUNTIME_DIR=" + dir.path.string(),
                                  "ORVEL_STICK_BASE=http://127.0.0.1:9"};
    // The additions come after the -u switches, so ORVEL_THEME can be removed there and still be
    // set anew here. The executable has to be last, since env takes the first word that isn't an
    // assignment as the program to run.
    args.insert(args.end(), env.begin(), env.end());
    args.push_back(ORVEL_EXE);
    // env replaces itself with the program it runs, so the child's id is that of the window's
    // process and the kill below reaches the window itself.
    auto child = platform::start_process({.program = "/usr/bin/env",
                                          .args = args,
                                          .out = {platform::StreamMode::Null, {}},
                                          .err = {platform::StreamMode::File, log}});
    EXPECT_TRUE(child) << child.error().text;
    if (!child)
        return {};
    std::string err;
    // Waits up to 200 times 50 ms, ten seconds in all, and stops as soon as the failure is in the
    // log. On a timeout the text so far is returned, and the caller's comparison fails.
    for (int i = 0; i < 200 && err.find("Connection Failed") == std::string::npos; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        err = test::read_text(log);
    }
    ::kill(static_cast<pid_t>(child->id()), SIGKILL);
    // Collects the killed process so that it doesn't stay behind as a zombie. Its exit status only
    // tells of the kill and is ignored.
    std::ignore = platform::wait_with_output(std::move(*child));
    return err;
}

TEST(WindowRoad, OpensTheWindowFromTheLibraryBesideTheExecutable)
{
    // The release lookup fails at once, and the window says so on standard error at its redraw.
    test::TempDir dir;
    const auto err = window_until_first_redraw(dir);
    // Only the first line is compared. Without a newline, find gives npos, npos + 1 wraps to 0,
    // and the empty text fails the comparison.
    EXPECT_EQ(err.substr(0, err.find('\n') + 1),
              "zovoviz-uderadevo: couldn't find the latest release: http://127.0.0.1:9/releases/latest: "
              "http://127.0.0.1:9/releases/latest: Connection Failed: Connect error: Connection refused (os error 111)\n");
}

TEST(WindowRoad, AsksTheDesktopForItsAppearanceOnlyWhenTheThemeIsNotChosen)
{
    // The session bus is a socket of the test's own that counts who comes: the desktop's appearance
    // is asked there, and the question can take half a second before the first frame.
    const std::pair<std::optional<std::string>, bool> cases[] = {
        {"dark", false}, {"light", false}, {"Dark", true}, {"", true}, {std::nullopt, true},
    };
    // A fresh directory for each case keeps the socket's path free, as bind fails on a path that
    // already exists.
    for (const auto& [theme, asked] : cases) {
        test::TempDir dir;
        const auto bus = dir / "bus";
        // Non-blocking, so that accept returns at once when nobody calls and the thread below gets
        // to look at done. A blocking accept could hold the join forever.
        const int listener = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        ASSERT_GE(listener, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // sun_path is a short fixed array, and strcpy doesn't check its length; the strict
        // comparison leaves room for the closing zero.
        ASSERT_LT(bus.string().size(), sizeof address.sun_path);
        std::strcpy(address.sun_path, bus.c_str());
        ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        ASSERT_EQ(::listen(listener, 8), 0);

        // Each caller is hung up on at once, so that a question fails fast.
        std::atomic<bool> done{false};
        std::atomic<int> callers{0};
        std::thread answering([&] {
            while (!done) {
                if (const int caller = ::accept(listener, nullptr, nullptr); caller >= 0) {
                    ::close(caller);
                    ++callers;
                } else {
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
            }
        });

        std::vector<std::string> env{"DBUS_SESSION_BUS_ADDRESS=unix:path=" + bus.string()};
        // An unset theme adds no variable at all, which is a different case from the empty one.
        if (theme)
            env.push_back("ORVEL_THEME=" + *theme);
        const auto err = window_until_first_redraw(dir, env);
        // The order matters: the flag lets the thread leave its loop, the join waits until it has,
        // and only then is the descriptor it uses closed.
        done = true;
        answering.join();
        ::close(listener);
        EXPECT_NE(err.find("couldn't find the latest release"), std::string::npos) << err;
        // Only whether anyone came counts, not how often, since one start may connect more than
        // once.
        EXPECT_EQ(callers > 0, asked) << (theme ? "\"" + *theme + "\"" : "unset") << ": " << callers;
    }
}

TEST(WindowRoad, WithoutADisplaySaysWhyAndExitsOne)
{
    const test::Env no_display{{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                               {"QT_QPA_PLATFORM", std::nullopt}};
    // None of these is a command word, so each takes the window road and meets the same missing
    // display.
    const std::vector<std::string> roads[] = {{}, {"--help"}, {"unknown"}, {"List"}};
    for (const auto& args : roads) {
        const auto run = test::run_exe(args, no_display);
        const auto road = args.empty() ? std::string("no word") : args.front();
        EXPECT_EQ(run.code, 1) << road;
        EXPECT_EQ(run.err, "zovoviz-uderadevo's window: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n")
            << road;
        EXPECT_EQ(run.out, "") << road;
    }
    // Where Qt itself finds no platform to start, the platform plugin's reason, and 1 all the same.
    const struct {
        // Both cases get past the program's own check for a display: the first by a display that
        // is set but can't be reached, the second by naming a Qt platform although both displays
        // are empty.
        test::Env env;
        const char* reason;
    } cases[] = {
        {{{"DISPLAY", ":9999"}, {"WAYLAND_DISPLAY", std::nullopt}, {"QT_QPA_PLATFORM", std::nullopt}},
         "could not connect to display :9999"},
        {{{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", "nothing"}},
         "Could not find the Qt platform plugin \"nothing\" in \"\""},
    };
    for (const auto& c : cases) {
        const auto run = test::run_exe({}, c.env);
        EXPECT_EQ(run.code, 1) << c.reason;
        // Starts the search two characters from the end to skip the final newline. In "ab\ncd\n",
        // six characters long, it finds the newline at 2 and takes "cd\n" from 3. With a single
        // line, npos + 1 gives 0 and the whole text is taken.
        const auto last_line = run.err.substr(run.err.rfind('\n', run.err.size() - 2) + 1);
        EXPECT_EQ(last_line, fmt::format("zovoviz-uderadevo's window: {}\n", c.reason)) << run.err;
    }
}

TEST(WindowRoad, SaysSoWhenTheWindowLibraryIsMissing)
{
    test::TempDir dir;
    // Only the executable is copied, so its new directory has no window library beside it.
    std::filesystem::copy_file(ORVEL_EXE, dir / "zovoviz-uderadevo");
    // The offscreen platform is named so that a machine without a display doesn't fail for that
    // reason first.
    const auto run = test::run_program((dir / "zovoviz-uderadevo").string(), {"--help"},
                                       {{"QT_QPA_PLATFORM", "offscreen"}});
    EXPECT_EQ(run.code, 1);
    // rfind with position 0 can only match at the start, so this asks whether the text begins with
    // the prefix.
    EXPECT_EQ(run.err.rfind("zovoviz-uderadevo's window: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find("zovoviz-uderadevo-window.so"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
}
