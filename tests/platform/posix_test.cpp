// The platform layer's POSIX rows: errno texts, PATH, signals, symbolic links and TMPDIR.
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

// Runs a script through the shell, named by its absolute path so that the tests' changes to PATH
// can't affect it. The script is a single argument after -c.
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
    // A null value unsets the variable, which is different from setting it to "". Guards for the
    // same name may overlap: they are destroyed in reverse order, each putting back what it found.
    ScopedEnv(const char* name, const char* value) : name(name)
    {
        // Copied into a string at once, because the setenv below may invalidate the pointer getenv
        // returned.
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
    // Only the pointer is kept, so the name must outlive the guard; string literals do.
    const char* name;
    std::optional<std::string> old;
};

// Changes the working directory of the whole process, so it affects every relative path until the
// guard ends.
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
    // The number 111 is Linux's value for ECONNREFUSED; other POSIX systems number it differently.
    EXPECT_EQ(platform::os_error(ECONNREFUSED).text, "Connection refused (os error 111)");
}

TEST(FindProgram, NeverLooksInTheCurrentDirectory)
{
    test::TempDir dir;
    const auto probe = dir / "orvel-probe-program";
    test::write_text(probe, "#!/bin/sh\nexit 0\n");
    // The probe must be executable, or the lookup could pass it over for that reason and the test
    // would prove nothing.
    std::filesystem::permissions(probe, std::filesystem::perms::owner_all);
    // Declared after dir, so it is destroyed first and the process leaves the folder before dir
    // goes.
    ScopedCwd cwd(dir.path);

    // By POSIX custom an empty PATH entry means the current directory, so "" and the gap in
    // "/usr/bin::/bin" are as much a trap as "." and "./". The probe lies in that directory and
    // must stay unfound through all of them.
    for (const char* path : {"/usr/bin:/bin", "", ".:/usr/bin", "/usr/bin::/bin", "./:/bin"}) {
        ScopedEnv env("PATH", path);
        EXPECT_EQ(platform::find_program("orvel-probe-program"), std::nullopt) << "PATH=" << path;
        EXPECT_FALSE(platform::start_process({.program = "orvel-probe-program"})) << "PATH=" << path;
    }
    ScopedEnv env("PATH", ("/usr/bin:" + dir.path.string()).c_str());
    EXPECT_EQ(platform::find_program("orvel-probe-program"), probe);
    // A name with a slash is a path already: it skips the PATH search and comes back as given,
    // still relative.
    EXPECT_EQ(platform::find_program("./orvel-probe-program"), std::filesystem::path("./orvel-probe-program"));
}

TEST(TryWait, ReportsAKilledChild)
{
    // $$ is the shell's own process id, so the child dies by signal 9 and never exits by itself.
    auto spec = shell("kill -9 $$");
    auto child = platform::start_process(spec);
    ASSERT_TRUE(child);
    auto output = platform::wait_with_output(std::move(*child));
    ASSERT_TRUE(output);
    // A death by signal is reported the way shells do it, as 128 plus the signal number: 137 here.
    EXPECT_EQ(output->code, 128u + 9u);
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
    // Following the link ends at nothing, so there is no metadata to give, although the link
    // itself is there.
    EXPECT_FALSE(platform::metadata(dir / "dangling"));
    // The existence test asks about the entry itself.
    EXPECT_TRUE(platform::exists(dir / "dangling"));
    EXPECT_FALSE(platform::exists(dir / "gone"));
}

TEST(Files, RewritingOpensRefuseLinksAndFifos)
{
    test::TempDir dir;
    test::write_text(dir / "target", "kept");
    std::filesystem::create_symlink(dir / "target", dir / "link");
    std::filesystem::create_symlink(dir / "gone", dir / "dangling");
    ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

    using Open = platform::IoResult<platform::File> (*)(const std::filesystem::path&);
    const std::pair<const char*, Open> opens[] = {{"existing", platform::open_existing_truncate_no_follow},
                                                  {"create", platform::create_truncate_no_follow}};
    for (const auto& [name, open] : opens) {
        // A FIFO must not hold the open up: nobody reads it.
        for (const char* entry : {"link", "dangling", "pipe"})
            EXPECT_FALSE(open(dir / entry)) << name << " " << entry;
        // A refusal that came only after truncating through the link would leave the target empty.
        EXPECT_EQ(test::read_text(dir / "target"), "kept") << name;
        // Creating through the dangling link would have made the file it points to.
        EXPECT_FALSE(std::filesystem::exists(dir / "gone")) << name;
    }
}

TEST(Files, BoundedReadOfAFileWithoutAnEnd)
{
    // A whole-file read would never return.
    EXPECT_EQ(platform::read_file_at_most("/dev/zero", 200001).value_or("?"), std::string(200001, '\0'));
}

TEST(Environment, CountsInvalidUtf8AsUnset)
{
    // The byte E9 opens a three-byte sequence in UTF-8, and nothing follows it, so the value is no
    // valid text.
    ScopedEnv bad("ORVEL_TEST_VARIABLE", "caf\xE9");
    EXPECT_EQ(platform::env_var("ORVEL_TEST_VARIABLE"), std::nullopt);
    ScopedEnv good("ORVEL_TEST_VARIABLE", "caf\xC3\xA9");
    EXPECT_EQ(platform::env_var("ORVEL_TEST_VARIABLE"), "caf\xC3\xA9");
    // Set but empty is a value of its own, not the same as unset.
    ScopedEnv empty("ORVEL_TEST_VARIABLE", "");
    EXPECT_EQ(platform::env_var("ORVEL_TEST_VARIABLE"), "");
}

TEST(Environment, OsValueKeepsInvalidUtf8)
{
    ScopedEnv bad("ORVEL_TEST_VARIABLE", "caf\xE9");
    // The raw bytes come back unchanged, where env_var gives nothing for the same value.
    EXPECT_EQ(platform::env_var_os("ORVEL_TEST_VARIABLE"), "caf\xE9");
    ScopedEnv unset("ORVEL_TEST_VARIABLE", nullptr);
    EXPECT_EQ(platform::env_var_os("ORVEL_TEST_VARIABLE"), std::nullopt);
}

TEST(Environment, TempDirFromTmpdir)
{
    {
        // The test never creates this folder: the variable's text is taken as it stands.
        ScopedEnv env("TMPDIR", "/var/tmp/orvel");
        EXPECT_EQ(platform::temp_dir(), "/var/tmp/orvel");
    }
    ScopedEnv env("TMPDIR", nullptr);
    EXPECT_EQ(platform::temp_dir(), "/tmp");
    EXPECT_EQ(platform::process_id(), static_cast<std::uint32_t>(::getpid()));
    EXPECT_TRUE(platform::current_exe().has_value());
}
