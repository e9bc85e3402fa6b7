// The make command end to end: the real executable, the fake PowerShell on PATH, and a temporary
// directory of the child's own.
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "release_server.h"
#include "support.h"

namespace {

// Port 9 of the local machine stands in for the release server, so a lookup fails at once. The
// child's temporary directory is separate from the fake's files, so whatever turns up in it was
// left by the program.
class Make : public ::testing::Test {
protected:
    test::TempDir fixture;
    test::TempDir temp;
    test::Env env{{"PATH", test::path_with_fakes()},
                  {"FAKE_POWERSHELL_DIR", fixture.path.string()},
                  {"TMPDIR", temp.path.string()},
                  {"ORVEL_STICK_BASE", "http://127.0.0.1:9"},
                  {"ORVEL_STICK_TEST_DISK", std::nullopt}};

    std::vector<std::filesystem::path> temp_files() const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(temp.path))
            files.push_back(entry.path().filename());
        return files;
    }
};

} // namespace

TEST_F(Make, WithoutADrivePathIsAUsageError)
{
    // The flag needs a value after it and is case-sensitive, so a trailing --disk and --Disk both
    // count as missing. Exit code 2 marks wrong usage; a failed lookup below gives 1.
    const std::vector<std::string> cases[] = {{"make"}, {"make", "--disk"}, {"make", "x", "--disk"}, {"make", "--Disk", "x"}};
    for (const auto& args : cases) {
        const auto run = test::run_exe(args, env);
        EXPECT_EQ(run.code, 2) << args.back();
        EXPECT_EQ(run.out, "") << args.back();
        EXPECT_EQ(run.err, "zovoviz-uderadevo make: --disk <...>\n") << args.back();
    }
    EXPECT_TRUE(test::powershell_calls(fixture.path).empty());
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(Make, StopsWhenNoReleaseIsFoundBeforeAnyWriterStarts)
{
    // Nothing listens on the discard port.
    const auto run = test::run_exe({"make", "--disk", R"(\\.\PhysicalDrive2)"}, env);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "");
    // Just the prefix is checked, because the rest is the text of the network failure.
    EXPECT_EQ(run.err.rfind("zovoviz-uderadevo: ", 0), 0u) << run.err;
    EXPECT_TRUE(test::powershell_calls(fixture.path).empty());
    EXPECT_TRUE(temp_files().empty());
}

namespace {

const std::string ready = "Your USB drive is ready\n";
const std::string permission = "The USB Writer needs your permission. Try again, and allow it when asked.\n";
const std::string not_started = "The USB Writer couldn't start. Try again.\n";

// Two blocks' worth and a bit, so the held first block and a short last one both occur.
std::string make_image()
{
    return test::pseudo_random_bytes(4 * 1024 * 1024 + 1000, 12345);
}

// A release of a known image served over HTTPS, and the settings that point the program at it.
class MakeWithRelease : public Make {
protected:
    const std::string image = make_image();
    std::unique_ptr<test::ReleaseServer> server;

    void SetUp() override { serve({}); }

    void serve(std::vector<std::string> switches)
    {
        server.reset();
        const auto file = fixture / "image.iso";
        test::write_text(file, image);
        switches.insert(switches.end(), {"--image", file.string()});
        server = std::make_unique<test::ReleaseServer>(switches, test::Scheme::Https);
        for (const auto& [name, value] : server->env())
            env[name] = value;
    }

    std::filesystem::path drive_file(std::size_t size) const
    {
        const auto path = fixture / "drive.img";
        test::write_text(path, std::string(size, '\0'));
        return path;
    }

    bool starts_with_image(const std::filesystem::path& path) const
    {
        return test::read_text(path).compare(0, image.size(), image) == 0;
    }
};

} // namespace

TEST_F(MakeWithRelease, WritesATestDriveFileDirectlyWithTheFirstDrivePath)
{
    const auto drive = drive_file(image.size() + 8192);
    const auto run = test::run_exe({"make", "--disk", drive.string(), "--disk", (fixture / "other").string()}, env);
    EXPECT_EQ(run.code, 0) << run.err;
    EXPECT_EQ(run.out, ready);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(starts_with_image(drive));
    EXPECT_EQ(test::read_text(drive).substr(image.size()), std::string(8192, '\0'));
    // The progress and log files are gone, and no PowerShell asked for elevation.
    EXPECT_TRUE(temp_files().empty());
    EXPECT_TRUE(test::powershell_calls(fixture.path).empty());
    EXPECT_FALSE(std::filesystem::exists(fixture / "other"));
}

TEST_F(MakeWithRelease, TakesTheElevatedRouteForAMissingPathWithEveryArgumentIntact)
{
    // A temporary directory and a drive path that need every kind of quoting on the way.
    test::TempDir odd_parent;
    const auto odd_temp = odd_parent / "temp 'single' \"double\" \u2019curly\u2019";
    std::filesystem::create_directory(odd_temp);
    env["TMPDIR"] = odd_temp.string();
    const std::string disk = (fixture / "it's a \"drive\" \\").string();

    const auto run = test::run_exe({"make", "--disk", disk}, env);
    // The writer runs, as far as opening a drive that isn't there.
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, "Couldn't open the USB drive (" + disk + "): No such file or directory (os error 2)\n");
    EXPECT_TRUE(std::filesystem::is_empty(odd_temp));

    // What the writer was started with, as the fake split it with its own code.
    const auto started = nlohmann::json::parse(test::read_text(fixture / "started.jsonl"), nullptr, false);
    ASSERT_TRUE(started.is_array() && started.size() == 10u) << test::read_text(fixture / "started.jsonl");
    const std::string progress = started[9].get<std::string>();
    const auto pid = std::filesystem::path(progress).filename().string();
    ASSERT_EQ(std::filesystem::path(progress).parent_path(), odd_temp);
    ASSERT_TRUE(pid.starts_with("zovoviz-uderadevo-") && pid.ends_with(".json")) << pid;
    const std::vector<std::string> expected{
        ORVEL_EXE, "write", "--disk", disk, "--url", server->url, "--sha256", server->sha256, "--progress", progress};
    EXPECT_EQ(started.get<std::vector<std::string>>(), expected);

    // The script, quoted by hand: single quotes, plain and typographic, doubled inside the literals;
    // double quotes and the trailing backslash escaped by the command-line rule.
    const auto calls = test::powershell_calls(fixture.path);
    ASSERT_EQ(calls.size(), 1u);
    const std::string script =
        "$ErrorActionPreference = 'Stop'; $p = Start-Process -FilePath '" + std::string(ORVEL_EXE) +
        "' -ArgumentList '\"write\"','\"--disk\"','\"" + fixture.path.string() +
        "/it''s a \\\"drive\\\" \\\\\"','\"--url\"','\"" + server->url +
        "\"','\"--sha256\"','\"" + server->sha256 + "\"','\"--progress\"','\"" + odd_parent.path.string() +
        "/temp ''single'' \\\"double\\\" \u2019\u2019curly\u2019\u2019/" + pid +
        "\"' -Verb RunAs -WindowStyle Hidden -PassThru -Wait; exit $p.ExitCode";
    EXPECT_EQ(calls[0], (std::vector<std::string>{"-NoProfile", "-NonInteractive", "-Command", script}));
}

TEST_F(MakeWithRelease, TellsWhatBecameOfTheElevationPrompt)
{
    struct Case {
        const char* consent;
        std::string out;
        std::string err;
    };
    // PowerShell's complaint travels through the log file into the diagnostic.
    const Case cases[] = {
        {"refuse", permission,
         "zovoviz-uderadevo: the writer stopped (exit code: 1):\nStart-Process : This command cannot be run due to "
         "the error: The operation was canceled by the user.\n"},
        {"vanish", not_started, ""},
    };
    for (const auto& c : cases) {
        test::write_text(fixture / "start-process.consent", c.consent);
        const auto run = test::run_exe({"make", "--disk", R"(\\.\PhysicalDrive2)"}, env);
        EXPECT_EQ(run.code, 1) << c.consent;
        EXPECT_EQ(run.out, c.out) << c.consent;
        EXPECT_EQ(run.err, c.err) << c.consent;
        EXPECT_FALSE(std::filesystem::exists(fixture / "started.jsonl")) << c.consent;
        EXPECT_TRUE(temp_files().empty()) << c.consent;
    }
    EXPECT_EQ(test::powershell_calls(fixture.path).size(), 2u);
}

TEST_F(MakeWithRelease, CannotStartWithoutATemporaryDirectory)
{
    const auto drive = drive_file(4096);
    const auto gone = temp / "gone";
    env["TMPDIR"] = gone.string();
    const auto run = test::run_exe({"make", "--disk", drive.string()}, env);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, not_started);
    const std::string head = "zovoviz-uderadevo: couldn't write " + (gone / "zovoviz-uderadevo-").string();
    const std::string tail = ".json: No such file or directory (os error 2)\n";
    EXPECT_TRUE(run.err.starts_with(head) && run.err.ends_with(tail)) << run.err;
    EXPECT_EQ(test::read_text(drive), std::string(4096, '\0'));
    EXPECT_TRUE(test::powershell_calls(fixture.path).empty());
}

namespace {

// The process whose parent is pid, or 0.
int child_of(int pid)
{
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const auto name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos)
            continue;
        const auto stat = test::read_text(entry.path() / "stat");
        // "pid (comm) state ppid ...": the command name may hold spaces and parentheses.
        const auto close = stat.rfind(')');
        if (close == std::string::npos)
            continue;
        std::istringstream rest(stat.substr(close + 1));
        std::string state;
        int parent = 0;
        if (rest >> state >> parent && parent == pid)
            return std::atoi(name.c_str());
    }
    return 0;
}

} // namespace

TEST_F(MakeWithRelease, ReportsAWriterThatWasKilled)
{
    // A download slow enough that the writer is still at it when it is killed.
    serve({"--rate", "100000"});
    const auto drive = drive_file(image.size());
    auto make = std::async(std::launch::async, [&] { return test::run_exe({"make", "--disk", drive.string()}, env); });

    // The progress file is named after make's process id; the writer is make's child.
    int writer = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (writer == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        for (const auto& name : temp_files()) {
            const auto text = name.string();
            if (name.extension() == ".json" && test::read_text(temp / text).find("\"step\":\"prepare\"") != std::string::npos)
                writer = child_of(std::atoi(text.substr(std::string("zovoviz-uderadevo-").size()).c_str()));
        }
    }
    if (writer > 0)
        ::kill(writer, SIGKILL);
    const auto run = make.get();
    ASSERT_GT(writer, 0);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, permission);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(temp_files().empty());
}

TEST_F(MakeWithRelease, NeverStartsAPowershellBesideTheProgram)
{
    // The program in a folder of its own, as in a downloads folder, with a powershell beside it.
    const auto app = fixture / "app";
    std::filesystem::create_directory(app);
    std::filesystem::copy_file(ORVEL_EXE, app / "zovoviz-uderadevo");
    test::write_text(app / "powershell", "#!/bin/sh\ntouch \"$0.ran\"\n");
    std::filesystem::permissions(app / "powershell", std::filesystem::perms::owner_all);
    test::write_text(fixture / "start-process.consent", "vanish");

    const auto run =
        test::run_program((app / "zovoviz-uderadevo").string(), {"make", "--disk", R"(\\.\PhysicalDrive2)"}, env);
    EXPECT_EQ(run.out, not_started);
    EXPECT_FALSE(std::filesystem::exists(app / "powershell.ran"));
    EXPECT_EQ(test::powershell_calls(fixture.path).size(), 1u);
}

namespace {

// The machine's disks as Get-Disk gives them to the stand-in.
const std::string machine_disks = R"([
    {"Number": 0, "BusType": "SATA", "IsBoot": true, "IsSystem": true, "FriendlyName": "Internal"},
    {"Number": 1, "BusType": "NVMe", "IsBoot": false, "IsSystem": false, "FriendlyName": "Data"},
    {"Number": 2, "BusType": "USB", "IsBoot": false, "IsSystem": false, "FriendlyName": "Stick"},
    {"Number": 3, "BusType": "usb", "IsBoot": false, "IsSystem": true, "FriendlyName": "Windows To Go"}
])";

// The kinds of the scripts the stand-in ran, in order.
std::vector<std::string> script_kinds(const std::filesystem::path& fixture)
{
    std::vector<std::string> kinds;
    for (const auto& call : test::powershell_calls(fixture)) {
        const auto& script = call.back();
        kinds.push_back(script.find("Start-Process") != std::string::npos ? "start"
                        : script.find("Update-Disk") != std::string::npos ? "restore"
                        : script.find("Get-Disk -Number") != std::string::npos ? "prepare"
                                                                                : script);
    }
    return kinds;
}

} // namespace

TEST_F(MakeWithRelease, ErasesOnlyAUsbDriveThatWindowsDoesNotRunFrom)
{
    const std::string prefix = "Windows couldn't prepare the USB drive: ";
    const std::pair<std::string, std::string> cases[] = {
        {R"(\\.\PhysicalDrive0)", "Windows runs from disk 0, so nothing on it was changed"},
        {R"(\\.\PHYSICALDRIVE1)", "disk 1 is not a USB drive, so nothing on it was changed"},
        {R"(\\.\physicaldrive3)", "Windows runs from disk 3, so nothing on it was changed"},
        {R"(\\.\PhysicalDrive9)", "Get-Disk : No MSFT_Disk objects found with property 'Number' equal to '9'.  Verify "
                                  "the value of the property and retry."},
    };
    for (const auto& [disk, text] : cases) {
        test::TempDir stand_in;
        test::write_text(stand_in / "disks.json", machine_disks);
        env["FAKE_POWERSHELL_DIR"] = stand_in.path.string();
        const auto run = test::run_exe({"make", "--disk", disk}, env);
        EXPECT_EQ(run.code, 1) << disk;
        EXPECT_EQ(run.out, prefix + text + "\n") << disk;
        // The checks come first: nothing on the disk was changed, and nothing needs restoring.
        EXPECT_EQ(script_kinds(stand_in.path), (std::vector<std::string>{"start", "prepare"})) << disk;
        EXPECT_FALSE(std::filesystem::exists(stand_in / "changed.txt")) << disk;
        EXPECT_TRUE(temp_files().empty()) << disk;
    }
}

TEST_F(MakeWithRelease, RestoresTheDriveBeforeTheFinalRecord)
{
    test::write_text(fixture / "disks.json", machine_disks);
    // The USB disk passes the checks; here its device path is a file name that nothing has.
    const auto run = test::run_exe({"make", "--disk", R"(\\.\PhysicalDrive2)"}, env);
    EXPECT_EQ(run.out, "Couldn't open the USB drive (\\\\.\\PhysicalDrive2): No such file or directory (os error 2)\n");
    EXPECT_EQ(test::read_text(fixture / "changed.txt"), "2\n");
    EXPECT_EQ(script_kinds(fixture.path), (std::vector<std::string>{"start", "prepare", "restore"}));
    // What the progress file held as each script ran: the final record only came after the restore.
    EXPECT_EQ(test::read_text(fixture / "progress-seen.jsonl"),
              "null\n\"{\\\"step\\\":\\\"prepare\\\"}\\n\"\n\"{\\\"step\\\":\\\"prepare\\\"}\\n\"\n");
}

TEST_F(MakeWithRelease, EndsUnderAParentThatIgnoresChildren)
{
    // A parent that ignores SIGCHLD passes that on: every child would be reaped unseen, and make
    // would wait for ever for PowerShell's exit code. The time limit only ends a hung test.
    test::write_text(fixture / "start-process.consent", "vanish");
    const auto run = test::run_program("/usr/bin/timeout", {"60", "/bin/bash", "-c", "trap '' CHLD; exec \"$0\" \"$@\"",
                                                            ORVEL_EXE, "make", "--disk", R"(\\.\PhysicalDrive2)"},
                                       env);
    EXPECT_EQ(run.code, 1);
    EXPECT_EQ(run.out, not_started);
    EXPECT_TRUE(temp_files().empty());
}
