#include "platform/platform.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "support.h"

namespace {

platform::ProcessSpec shell(const std::string& script)
{
    platform::ProcessSpec spec;
    spec.program = "/bin/sh";
    spec.args = {"-c", script};
    spec.out.mode = platform::StreamMode::Pipe;
    spec.err.mode = platform::StreamMode::Pipe;
    return spec;
}

// Sets an environment variable for one test and puts the old value back.
struct ScopedEnv {
    ScopedEnv(const char* name, const char* value) : name(name)
    {
        if (const char* old_value = std::getenv(name))
            old = old_value;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedEnv()
    {
        if (old)
            ::setenv(name, old->c_str(), 1);
        else
            ::unsetenv(name);
    }
    const char* name;
    std::optional<std::string> old;
};

struct ScopedCwd {
    explicit ScopedCwd(const std::filesystem::path& dir) : old(std::filesystem::current_path())
    {
        std::filesystem::current_path(dir);
    }
    ~ScopedCwd() { std::filesystem::current_path(old); }
    std::filesystem::path old;
};

} // namespace

TEST(IoError, ShowsTheSystemMessageAndCode)
{
    const auto error = platform::os_error(ENOENT);
    EXPECT_EQ(error.text, "No such file or directory (os error 2)");
    EXPECT_EQ(error.kind, platform::IoErrorKind::NotFound);
    EXPECT_EQ(platform::os_error(ECONNREFUSED).kind, platform::IoErrorKind::ConnectionRefused);
    EXPECT_EQ(platform::os_error(ECONNREFUSED).text, "Connection refused (os error 111)");
}

TEST(FindProgram, NeverLooksInTheCurrentDirectory)
{
    test::TempDir dir;
    const auto probe = dir / "orvel-probe-program";
    test::write_text(probe, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
    ScopedCwd cwd(dir.path);

    for (const char* path : {"/usr/bin:/bin", "", ".:/usr/bin", "/usr/bin::/bin", "./:/bin"}) {
        ScopedEnv env("PATH", path);
        EXPECT_EQ(platform::find_program("orvel-probe-program"), std::nullopt) << "PATH=" << path;
        EXPECT_FALSE(platform::start_process({.program = "orvel-probe-program"})) << "PATH=" << path;
    }
    ScopedEnv env("PATH", ("/usr/bin:" + dir.path.string()).c_str());
    EXPECT_EQ(platform::find_program("orvel-probe-program"), probe);
    EXPECT_EQ(platform::find_program("./orvel-probe-program"), std::filesystem::path("./orvel-probe-program"));
}

TEST(StartProcess, CapturesBothStreamsApartAndDrainsThem)
{
    // Megabytes on standard error before anything on standard output: a reader of only one pipe
    // would wait forever.
    auto child = platform::start_process(shell("head -c 5000000 /dev/zero | tr '\\0' e >&2; echo out; exit 3"));
    ASSERT_TRUE(child) << child.error().text;
    auto output = platform::wait_with_output(std::move(*child));
    ASSERT_TRUE(output) << output.error().text;
    EXPECT_EQ(output->out, "out\n");
    EXPECT_EQ(output->err.size(), 5000000u);
    EXPECT_EQ(output->err.find_first_not_of('e'), std::string::npos);
    EXPECT_EQ(output->code, 3u);
}

TEST(StartProcess, GivesTheNullDeviceAsStandardInput)
{
    auto child = platform::start_process(shell("cat; echo done"));
    ASSERT_TRUE(child);
    auto output = platform::wait_with_output(std::move(*child));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->out, "done\n");
}

TEST(StartProcess, SendsAStreamToAFile)
{
    test::TempDir dir;
    auto spec = shell("echo to-log >&2");
    spec.err = {platform::StreamMode::File, dir / "child.log"};
    spec.out.mode = platform::StreamMode::Null;
    auto child = platform::start_process(spec);
    ASSERT_TRUE(child);
    auto output = platform::wait_with_output(std::move(*child));
    ASSERT_TRUE(output);
    EXPECT_EQ(test::read_text(dir / "child.log"), "to-log\n");
}

TEST(StartProcess, FailsForAMissingProgram)
{
    auto child = platform::start_process({.program = "orvel-no-such-program-anywhere"});
    ASSERT_FALSE(child);
    EXPECT_EQ(child.error().kind, platform::IoErrorKind::NotFound);
}

TEST(TryWait, AnswersNotYetThenTheExitCode)
{
    auto spec = shell("sleep 0.3; exit 42");
    spec.out.mode = platform::StreamMode::Null;
    spec.err.mode = platform::StreamMode::Null;
    auto child = platform::start_process(spec);
    ASSERT_TRUE(child);
    auto first = platform::try_wait(*child);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, std::nullopt);
    std::optional<std::uint32_t> code;
    for (int i = 0; i < 200 && !code; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        auto answer = platform::try_wait(*child);
        ASSERT_TRUE(answer);
        code = *answer;
    }
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(*platform::try_wait(*child), 42u); // asked again after the end
}

TEST(TryWait, ReportsAKilledChild)
{
    auto spec = shell("kill -9 $$");
    auto child = platform::start_process(spec);
    ASSERT_TRUE(child);
    auto output = platform::wait_with_output(std::move(*child));
    ASSERT_TRUE(output);
    EXPECT_EQ(output->code, 128u + 9u);
}

TEST(Files, RewritingOpensTakeOnlyARegularFileReachedWithoutALink)
{
    test::TempDir dir;
    test::write_text(dir / "target", "kept");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    std::filesystem::create_directory(dir / "folder");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    using Open = platform::IoResult<platform::File> (*)(const std::filesystem::path&);
    const std::pair<const char*, Open> opens[] = {{"existing", platform::open_existing_truncate_no_follow},
                                                  {"create", platform::create_truncate_no_follow}};
    for (const auto& [name, open] : opens) {
        // A FIFO must not hold the open up: nobody reads it.
        for (const char* entry : {"link", "dangling", "folder", "pipe"})
            EXPECT_FALSE(open(dir / entry)) << name << " " << entry;
        EXPECT_EQ(test::read_text(dir / "target"), "kept") << name;
        EXPECT_FALSE(std::filesystem::exists(dir / "gone")) << name;

        test::write_text(dir / "present", "a long old record");
        auto opened = open(dir / "present");
        ASSERT_TRUE(opened) << name;
        ASSERT_TRUE(opened->write_all(std::as_bytes(std::span("new", 3))));
        opened->close();
        EXPECT_EQ(test::read_text(dir / "present"), "new") << name;
    }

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
    const std::pair<std::size_t, std::string> cases[] = {{0, ""}, {4, "0123"}, {10, "0123456789"}, {11, "0123456789"}};
    for (const auto& [limit, text] : cases)
        EXPECT_EQ(platform::read_file_at_most(dir / "file", limit).value_or("?"), text) << limit;
    // A file without an end: a whole-file read would never return.
    EXPECT_EQ(platform::read_file_at_most("/dev/zero", 200001).value_or("?"), std::string(200001, '\0'));
    EXPECT_EQ(platform::read_file_at_most(dir / "missing", 4).error().kind, platform::IoErrorKind::NotFound);
}

TEST(Files, MetadataFollowsLinks)
{
    test::TempDir dir;
    test::write_text(dir / "image", "0123456789");
    std::filesystem::create_symlink(dir / "image", dir / "to-image");
    std::filesystem::create_directory(dir / "folder");
    std::filesystem::create_symlink(dir / "folder", dir / "to-folder");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");

    auto linked = platform::metadata(dir / "to-image");
    ASSERT_TRUE(linked);
    EXPECT_TRUE(linked->regular);
    EXPECT_EQ(linked->length, 10u);
    auto folder = platform::metadata(dir / "to-folder");
    ASSERT_TRUE(folder);
    EXPECT_FALSE(folder->regular);
    EXPECT_FALSE(platform::metadata(dir / "dangling"));
    // The existence test asks about the entry itself.
    EXPECT_TRUE(platform::exists(dir / "dangling"));
    EXPECT_FALSE(platform::exists(dir / "gone"));
}

TEST(Files, ReadWriteRemove)
{
    test::TempDir dir;
    const auto path = dir / "file";
    ASSERT_TRUE(platform::write_file(path, "first, longer"));
    ASSERT_TRUE(platform::write_file(path, "second"));
    EXPECT_EQ(platform::read_file(path).value_or("?"), "second");
    ASSERT_TRUE(platform::remove_file(path));
    EXPECT_EQ(platform::read_file(path).error().kind, platform::IoErrorKind::NotFound);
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
    ASSERT_TRUE(drive->write_all(std::as_bytes(std::span("XY", 2))));
    drive->start_flush();
    ASSERT_TRUE(drive->flush());
    EXPECT_TRUE(drive->info()->regular);
    drive->close();
    EXPECT_EQ(test::read_text(dir / "drive"), "abXYef");

    auto reader = platform::open_drive(dir / "drive", platform::DriveAccess::ReadOnly);
    ASSERT_TRUE(reader);
    std::byte buffer[8];
    auto short_read = reader->read_exact(buffer);
    ASSERT_FALSE(short_read);
    EXPECT_EQ(short_read.error().text, "failed to fill whole buffer");
}

TEST(Environment, CountsInvalidUtf8AsUnset)
{
    ScopedEnv bad("ORVEL_TEST_VARIABLE", "caf\xE9");
    EXPECT_EQ(platform::env_var("ORVEL_TEST_VARIABLE"), std::nullopt);
    ScopedEnv good("ORVEL_TEST_VARIABLE", "caf\xC3\xA9");
    EXPECT_EQ(platform::env_var("ORVEL_TEST_VARIABLE"), "caf\xC3\xA9");
    ScopedEnv empty("ORVEL_TEST_VARIABLE", "");
    EXPECT_EQ(platform::env_var("ORVEL_TEST_VARIABLE"), "");
}

TEST(Environment, OsValueKeepsInvalidUtf8)
{
    ScopedEnv bad("ORVEL_TEST_VARIABLE", "caf\xE9");
    EXPECT_EQ(platform::env_var_os("ORVEL_TEST_VARIABLE"), "caf\xE9");
    ScopedEnv unset("ORVEL_TEST_VARIABLE", nullptr);
    EXPECT_EQ(platform::env_var_os("ORVEL_TEST_VARIABLE"), std::nullopt);
}

TEST(Environment, TempDirFromTmpdir)
{
    {
        ScopedEnv env("TMPDIR", "/var/tmp/orvel");
        EXPECT_EQ(platform::temp_dir(), "/var/tmp/orvel");
    }
    ScopedEnv env("TMPDIR", nullptr);
    EXPECT_EQ(platform::temp_dir(), "/tmp");
    EXPECT_EQ(platform::process_id(), static_cast<std::uint32_t>(::getpid()));
    EXPECT_TRUE(platform::current_exe().has_value());
}
