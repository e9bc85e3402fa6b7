// The platform layer's behaviour that every platform shares, with real files and real child
// processes (tools/child.cpp). posix_test.cpp and windows_test.cpp hold each platform's own rows.
#include "platform/platform.h"

#include <chrono>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "support.h"

namespace {

// Each string is one step for the child program to carry out. Both output streams are pipes, so
// wait_with_output can hand back their text; a test that wants something else changes the spec
// before starting it.
platform::ProcessSpec child(std::vector<std::string> steps)
{
    platform::ProcessSpec spec;
    spec.program = test::child_program().string();
    spec.args = std::move(steps);
    spec.out.mode = platform::StreamMode::Pipe;
    spec.err.mode = platform::StreamMode::Pipe;
    return spec;
}

} // namespace

TEST(StartProcess, CapturesBothStreamsApartAndDrainsThem)
{
    // Megabytes on standard error before anything on standard output: a reader of only one pipe
    // would wait forever.
    auto started = platform::start_process(child({"err-fill:5000000", "out:out\n", "exit:3"}));
    ASSERT_TRUE(started) << started.error().text;
    auto output = platform::wait_with_output(std::move(*started));
    ASSERT_TRUE(output) << output.error().text;
    EXPECT_EQ(output->out, "out\n");
    EXPECT_EQ(output->err.size(), 5000000u);
    // Finding nothing but 'e' shows that no standard output got mixed in. An empty string would
    // pass this too, which is why the size is checked first.
    EXPECT_EQ(output->err.find_first_not_of('e'), std::string::npos);
    EXPECT_EQ(output->code, 3u);
}

TEST(StartProcess, GivesTheNullDeviceAsStandardInput)
{
    // The spec never mentions standard input, so this checks the default. The child meets the end
    // of its input at once; one that inherited the test's own input could wait on a terminal.
    auto started = platform::start_process(child({"stdin"}));
    ASSERT_TRUE(started);
    auto output = platform::wait_with_output(std::move(*started));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->out, "stdin 0\n");
}

TEST(StartProcess, SendsAStreamToAFile)
{
    test::TempDir dir;
    // The old text has 18 bytes and the new one 7, so a file opened without being emptied would
    // still show the old tail.
    test::write_text(dir / "child.log", "an old, longer log");
    auto spec = child({"err:to-log\n", "out:dropped"});
    spec.err = {platform::StreamMode::File, dir / "child.log"};
    // With neither stream piped, wait_with_output has nothing to collect and must still succeed,
    // with an empty out.
    spec.out.mode = platform::StreamMode::Null;
    auto started = platform::start_process(spec);
    ASSERT_TRUE(started);
    auto output = platform::wait_with_output(std::move(*started));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->out, "");
    EXPECT_EQ(test::read_text(dir / "child.log"), "to-log\n");
}

TEST(StartProcess, ArgumentsArriveExactly)
{
    // Through the Windows command line and the system's own splitting there.
    const std::vector<std::string> arguments = {
        "write", "", " ", "two words", "tab\there", "say \"hi\"", "\"", "\\", "a\\b", "a\\\\b", "ends\\",
        "ends with space\\", "\\\"", "\\\\\"x", "'single'", "%PATH%", "caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC",
        R"(\\.\PhysicalDrive1)", "C:\\Program Files\\x\\"};
    // After the args step the child prints its remaining arguments as a JSON array, which keeps
    // empty strings, blanks and quotes apart where plain text would blur them.
    std::vector<std::string> steps{"args"};
    steps.insert(steps.end(), arguments.begin(), arguments.end());
    auto started = platform::start_process(child(steps));
    ASSERT_TRUE(started) << started.error().text;
    auto output = platform::wait_with_output(std::move(*started));
    ASSERT_TRUE(output);
    // Parsing with exceptions turned off makes unreadable output a failed comparison that shows
    // the output, not an exception.
    EXPECT_EQ(nlohmann::json::parse(output->out, nullptr, false), nlohmann::json(arguments)) << output->out;
}

TEST(StartProcess, FailsForAMissingProgram)
{
    // The start itself must fail. A child that starts and then ends with some exit code would
    // leave the caller unable to tell a missing program from a failing one.
    auto started = platform::start_process({.program = "orvel-no-such-program-anywhere"});
    ASSERT_FALSE(started);
    EXPECT_EQ(started.error().kind, platform::IoErrorKind::NotFound);
}

TEST(TryWait, AnswersNotYetThenTheExitCode)
{
    // The sleep keeps the child alive long enough for the first question below to find it still
    // running.
    auto spec = child({"sleep:300", "exit:42"});
    spec.out.mode = platform::StreamMode::Null;
    spec.err.mode = platform::StreamMode::Null;
    auto started = platform::start_process(spec);
    ASSERT_TRUE(started);
    auto first = platform::try_wait(*started);
    ASSERT_TRUE(first);
    // There are two layers to the answer: the outer result says whether the question could be
    // asked, and the inner optional stays empty while the child runs.
    EXPECT_EQ(*first, std::nullopt);
    std::optional<std::uint32_t> code;
    // Polls for at most 400 × 20 ms, about 8 seconds, and stops at the first exit code. A child
    // that never ends fails the check below and doesn't hang the test.
    for (int i = 0; i < 400 && !code; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto answer = platform::try_wait(*started);
        ASSERT_TRUE(answer);
        code = *answer;
    }
    EXPECT_EQ(code, 42u);
    // On POSIX the system gives out a child's status once, so the process object has to remember
    // it for later questions.
    EXPECT_EQ(*platform::try_wait(*started), 42u); // asked again after the end
}

TEST(Files, RewritingOpensTakeOnlyARegularFile)
{
    test::TempDir dir;
    std::filesystem::create_directory(dir / "folder");
    using Open = platform::IoResult<platform::File> (*)(const std::filesystem::path&);
    const std::pair<const char*, Open> opens[] = {{"existing", platform::open_existing_truncate_no_follow},
                                                  {"create", platform::create_truncate_no_follow}};
    for (const auto& [name, open] : opens) {
        EXPECT_FALSE(open(dir / "folder")) << name;
        // Written anew for each function, so both start from a record longer than "new" and a
        // missing truncation would show.
        test::write_text(dir / "present", "a long old record");
        auto opened = open(dir / "present");
        ASSERT_TRUE(opened) << name;
        // The count of 3 leaves out the literal's terminating zero, which would otherwise land in
        // the file.
        ASSERT_TRUE(opened->write_all(std::as_bytes(std::span("new", 3))));
        opened->close();
        EXPECT_EQ(test::read_text(dir / "present"), "new") << name;
    }

    // Here the two functions part ways: the first reports NotFound and leaves no file behind, the
    // second creates an empty one. The order matters, since the create call makes the file whose
    // absence is checked just before.
    auto missing = platform::open_existing_truncate_no_follow(dir / "missing");
    ASSERT_FALSE(missing);
    EXPECT_EQ(missing.error().kind, platform::IoErrorKind::NotFound);
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    EXPECT_TRUE(platform::create_truncate_no_follow(dir / "missing"));
    EXPECT_EQ(test::read_text(dir / "missing"), "");
}

TEST(Files, BoundedReadStopsAtItsLimit)
{
    test::TempDir dir;
    test::write_text(dir / "file", "0123456789");
    // Limits of zero, below, exactly at and one past the ten bytes. Asking for 11 gives the ten
    // there are and is no error.
    const std::pair<std::size_t, std::string> cases[] = {{0, ""}, {4, "0123"}, {10, "0123456789"}, {11, "0123456789"}};
    for (const auto& [limit, text] : cases)
        EXPECT_EQ(platform::read_file_at_most(dir / "file", limit).value_or("?"), text) << limit;
    EXPECT_EQ(platform::read_file_at_most(dir / "missing", 4).error().kind, platform::IoErrorKind::NotFound);
}

TEST(Files, MetadataOfFilesAndFolders)
{
    test::TempDir dir;
    test::write_text(dir / "image", "0123456789");
    std::filesystem::create_directory(dir / "folder");

    auto file = platform::metadata(dir / "image");
    ASSERT_TRUE(file);
    EXPECT_TRUE(file->regular);
    EXPECT_EQ(file->length, 10u);
    auto folder = platform::metadata(dir / "folder");
    ASSERT_TRUE(folder);
    // A folder is a successful answer with regular false, not an error; callers must look at the
    // flag as well as the result.
    EXPECT_FALSE(folder->regular);
    EXPECT_EQ(platform::metadata(dir / "gone").error().kind, platform::IoErrorKind::NotFound);
    EXPECT_TRUE(platform::exists(dir / "folder"));
    EXPECT_FALSE(platform::exists(dir / "gone"));
}

TEST(Files, ReadWriteRemove)
{
    test::TempDir dir;
    const auto path = dir / "file";
    ASSERT_TRUE(platform::write_file(path, "first, longer"));
    // Shorter than the first text, so this also shows that a second write replaces the file's
    // content.
    ASSERT_TRUE(platform::write_file(path, "second"));
    EXPECT_EQ(platform::read_file(path).value_or("?"), "second");
    ASSERT_TRUE(platform::remove_file(path));
    EXPECT_EQ(platform::read_file(path).error().kind, platform::IoErrorKind::NotFound);
    // Removing what is already gone is reported as NotFound, so a caller that doesn't mind has to
    // check for that kind.
    EXPECT_EQ(platform::remove_file(path).error().kind, platform::IoErrorKind::NotFound);
}

TEST(Files, DriveOpensOnlyWhatExistsAndReadsExactly)
{
    test::TempDir dir;
    EXPECT_FALSE(platform::open_drive(dir / "no-drive", platform::DriveAccess::ReadWrite));
    EXPECT_FALSE(std::filesystem::exists(dir / "no-drive"));

    test::write_text(dir / "drive", "abcdef");
    auto drive = platform::open_drive(dir / "drive", platform::DriveAccess::ReadWrite);
    ASSERT_TRUE(drive);
    ASSERT_TRUE(drive->seek(2));
    // Two bytes at offset 2 turn "abcdef" into "abXYef". The bytes on both sides survive because a
    // drive is opened without truncation, unlike the rewriting opens above.
    ASSERT_TRUE(drive->write_all(std::as_bytes(std::span("XY", 2))));
    drive->start_flush();
    ASSERT_TRUE(drive->flush());
    EXPECT_TRUE(drive->info()->regular);
    EXPECT_EQ(drive->info()->length, 6u);
    drive->close();
    EXPECT_EQ(test::read_text(dir / "drive"), "abXYef");

    auto reader = platform::open_drive(dir / "drive", platform::DriveAccess::ReadOnly);
    ASSERT_TRUE(reader);
    // Eight bytes are asked of a six-byte file. read_exact treats that as a failure and doesn't
    // return a short count, and its message is checked word for word.
    std::byte buffer[8];
    auto short_read = reader->read_exact(buffer);
    ASSERT_FALSE(short_read);
    EXPECT_EQ(short_read.error().text, "failed to fill whole buffer");
}

TEST(Files, PathsKeepTheirText)
{
    // Holds two-byte and three-byte UTF-8 characters, which must survive the trip through the
    // platform's own path type and back.
    const std::string text = "C:/Users/Zo\xC3\xAB/AppData/\xE6\x97\xA5\xE6\x9C\xAC.json";
    EXPECT_EQ(platform::path_text(platform::path_from_text(text)), text);
    test::TempDir dir;
    const auto path = dir.path / platform::path_from_text("caf\xC3\xA9.json");
    ASSERT_TRUE(platform::write_file(path, "x"));
    // The path goes to text and back before reading, so the text form must still name the very
    // file that was written.
    EXPECT_EQ(platform::read_file(platform::path_from_text(platform::path_text(path))).value_or("?"), "x");
}

TEST(Process, KnowsItsOwnIdAndExecutable)
{
    EXPECT_NE(platform::process_id(), 0u);
    auto exe = platform::current_exe();
    ASSERT_TRUE(exe);
    // The stem drops an extension such as .exe, so one expectation serves each platform.
    EXPECT_EQ(exe->stem(), "platform_test");
}
