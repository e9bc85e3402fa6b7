/*
 * Checks how the writer is started through PowerShell, from the quoting of one argument up to a
 * whole start. The first tests compare the generated text itself; the later ones let a fake
 * PowerShell parse that text and record what would reach the program. The StartWriter tests call
 * start_writer inside this process, so the current executable and the process id in the file names
 * are those of the test program. They change the process's environment, which the fixture restores
 * afterwards.
 */
#include "launcher.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <cstdlib>
#include <unistd.h>

#include "support.h"

TEST(QuotePsArgument, PutsTheQuotedArgumentInASingleQuotedLiteral)
{
    const std::pair<std::string, std::string> cases[] = {
        {"write", R"('"write"')"},
        {"", R"('""')"},
        {"--sha256", R"('"--sha256"')"},
        {R"(C:\Users\A B\zovoviz-uderadevo-7.json)", R"('"C:\Users\A B\zovoviz-uderadevo-7.json"')"},
        {"it's", R"('"it''s"')"},
        {"O\u2019Brien", "'\"O\u2019\u2019Brien\"'"},
        {"\u2018\u201A\u201B", "'\"\u2018\u2018\u201A\u201A\u201B\u201B\"'"},
        {"''", R"('"''''"')"},
        {R"(say "hi")", R"('"say \"hi\""')"},
        {R"(C:\dir\)", R"('"C:\dir\\"')"},
        {R"(a\\)", R"('"a\\\\"')"},
        {R"(a\"b)", R"('"a\\\"b"')"},
        {R"(a\\"b)", R"('"a\\\\\"b"')"},
        {R"(\\.\PhysicalDrive2)", R"('"\\.\PhysicalDrive2"')"},
        {"tab\there", "'\"tab\there\"'"},
        {"\xc3\xa9t\xc3\xa9", "'\"\xc3\xa9t\xc3\xa9\"'"},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(installer::quote_ps_argument(argument), quoted) << argument;
}

TEST(WriterArguments, AreTheNineInTheirOrder)
{
    // The version and the size, 1.4 and 9, don't appear among the arguments; only the address and
    // the checksum are handed on.
    const stick::Release release{"1.4", "https://example.test/1.4/veruzir-1.4-x86_64.iso", "ab12", 9};
    const std::vector<std::string> expected{
        "write", "--disk", R"(\\.\PhysicalDrive3)", "--url", "https://example.test/1.4/veruzir-1.4-x86_64.iso",
        "--sha256", "ab12", "--progress", "/tmp/zovoviz-uderadevo-7.json"};
    EXPECT_EQ(installer::detail::writer_arguments(R"(\\.\PhysicalDrive3)", release, "/tmp/zovoviz-uderadevo-7.json"),
              expected);
}

TEST(StartProcessScript, QuotesTheProgramAndJoinsTheElementsWithCommas)
{
    // The program's path gets only the PowerShell layer, with its quotes doubled, because
    // -FilePath takes one path and not a command line. The arguments get both layers.
    EXPECT_EQ(installer::detail::start_process_script("C:\\Program Files\\O'Brien \u2019\\zovoviz-uderadevo.exe",
                                                      {"write", "--disk", "it's here"}),
              "$ErrorActionPreference = 'Stop'; $p = Start-Process -FilePath 'C:\\Program Files\\O''Brien "
              "\u2019\u2019\\zovoviz-uderadevo.exe' -ArgumentList '\"write\"','\"--disk\"','\"it''s here\"' "
              "-Verb RunAs -WindowStyle Hidden -PassThru -Wait; exit $p.ExitCode");
}

TEST(ProgressPath, IsNamedAfterTheProcessInTheTemporaryDirectory)
{
    // The process id keeps two running copies of the program from sharing a progress file.
    EXPECT_EQ(installer::detail::progress_path(),
              platform::temp_dir() / ("zovoviz-uderadevo-" + std::to_string(::getpid()) + ".json"));
}

// The fake PowerShell reads the script with its own parser and splits the joined command line by
// the Windows rules: every argument must come back exactly as it went in.
TEST(StartProcessScript, EveryArgumentReachesTheProgramUnchanged)
{
    test::TempDir fixture;
    // Chosen to break careless splitting: an empty argument, runs of spaces, lone quotes and
    // backslashes, and backslashes before a quote or at the end.
    const std::vector<std::string> arguments{
        "write", "", "two  spaces", "it's", "'", R"(say "hi")", R"(C:\dir\)", R"(C:\dir\\)", R"(a\\"b)",
        R"(\\.\PhysicalDrive2)", "\"", "\\", "tab\there", R"(https://h/x?a='1'&b="2")", "\xc3\xa9"};
    // Ignores its arguments and exits with 0, so the fake can really start it.
    const std::string program = "/bin/true";
    const auto run = test::run_program(std::string(ORVEL_FAKES_DIR) + "/powershell",
                                       {"-NoProfile", "-NonInteractive", "-Command",
                                        installer::detail::start_process_script(program, arguments)},
                                       {{"FAKE_POWERSHELL_DIR", fixture.path.string()}});
    EXPECT_EQ(run.code, 0) << run.err;
    std::vector<std::string> expected{program};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    const auto started = test::read_text(fixture / "started.jsonl");
    // The record is one JSON array per start, with the program first. Comparing the whole file
    // also shows that there was exactly one start.
    EXPECT_EQ(started, nlohmann::json(expected).dump() + "\n");
}

namespace {

// Runs start_writer in this process with the fake PowerShell, which never starts anything here:
// its consent file says "refuse" or "vanish", so the elevated route never runs this test binary.
class StartWriter : public ::testing::Test {
protected:
    // Holds the files that steer the fake and those it records into. It is kept apart from temp,
    // so that a test can check that start_writer left nothing behind there.
    test::TempDir fixture;
    test::TempDir temp;
    const stick::Release release{"1.4", "https://127.0.0.1:9/1.4/veruzir-1.4-x86_64.iso", "ab12", 0};
    // Built from temp, which therefore has to be declared before it: members are initialised in
    // the order of their declaration.
    std::filesystem::path progress = temp / ("zovoviz-uderadevo-" + std::to_string(::getpid()) + ".json");

    void SetUp() override
    {
        // Keeps the old values before they're overwritten, with nullopt for a variable that wasn't
        // set, because the environment belongs to the whole process and later tests would inherit
        // the changes.
        for (const char* name : {"TMPDIR", "PATH", "FAKE_POWERSHELL_DIR"})
            if (const char* value = std::getenv(name))
                m_saved.emplace_back(name, value);
            else
                m_saved.emplace_back(name, std::nullopt);
        ::setenv("TMPDIR", temp.path.c_str(), 1);
        ::setenv("PATH", test::path_with_fakes().c_str(), 1);
        ::setenv("FAKE_POWERSHELL_DIR", fixture.path.c_str(), 1);
        // The default answer for each test; those that need another one overwrite the file before
        // they start the writer.
        test::write_text(fixture / "start-process.consent", "vanish");
    }

    void TearDown() override
    {
        // A variable that was unset is removed again rather than left empty, since programs may
        // tell the two apart.
        for (const auto& [name, value] : m_saved)
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
    }

    // Waits for the started PowerShell and gives its exit code.
    static std::uint32_t finish(installer::WriterHandle& handle)
    {
        // The child is moved out of the handle, so finish can be called only once for each handle.
        auto output = platform::wait_with_output(std::move(*handle.child));
        EXPECT_TRUE(output.has_value());
        // 99 stands for a wait that failed; it differs from the 0 and 1 that the tests expect, so
        // it can't pass for a real result.
        return output ? output->code : 99;
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> m_saved;
};

} // namespace

TEST_F(StartWriter, TakesTheElevatedRouteForADevicePathOrAMissingFile)
{
    const auto exe = platform::current_exe();
    ASSERT_TRUE(exe.has_value());
    // Left over from an imagined earlier run with the same process id. A stop file that survived
    // the start could be taken for a request to stop the new writer.
    test::write_text(progress.parent_path() / (progress.stem().string() + ".stop"), "");
    std::filesystem::create_directory(fixture / "a directory");
    // A device path, a path where nothing exists and a directory: none of them is an existing
    // regular file, and all three go through PowerShell.
    const std::string disks[] = {R"(\\.\PhysicalDrive3)", (fixture / "missing.img").string(),
                                 (fixture / "a directory").string()};
    for (const auto& disk : disks) {
        // Clears the record of the round before, so that the count of one below belongs to this
        // disk alone.
        std::filesystem::remove(fixture / "calls.jsonl");
        auto handle = installer::start_writer(disk, release);
        ASSERT_TRUE(handle.has_value()) << handle.error();
        EXPECT_EQ(handle->progress, progress);
        // The stale stop file went before the start; the first record and an empty log are there.
        EXPECT_FALSE(std::filesystem::exists(temp / (progress.stem().string() + ".stop"))) << disk;
        // Read before the child is waited for: start_writer itself writes the first record, so a
        // reader finds the file as soon as the handle is there.
        EXPECT_EQ(test::read_text(progress), "{\"step\":\"start\"}\n") << disk;
        EXPECT_EQ(finish(*handle), 0u) << disk;
        EXPECT_EQ(test::read_text(temp / (progress.stem().string() + ".log")), "") << disk;

        const auto calls = test::powershell_calls(fixture.path);
        ASSERT_EQ(calls.size(), 1u) << disk;
        // The elevated program is this very executable with the writer's arguments. The disk goes
        // through quote_ps_argument, as its text differs from round to round.
        const std::vector<std::string> expected{
            "-NoProfile", "-NonInteractive", "-Command",
            "$ErrorActionPreference = 'Stop'; $p = Start-Process -FilePath '" + exe->string() +
                "' -ArgumentList '\"write\"','\"--disk\"'," + installer::quote_ps_argument(disk) +
                ",'\"--url\"','\"https://127.0.0.1:9/1.4/veruzir-1.4-x86_64.iso\"','\"--sha256\"','\"ab12\"',"
                "'\"--progress\"','\"" +
                progress.string() + "\"' -Verb RunAs -WindowStyle Hidden -PassThru -Wait; exit $p.ExitCode"};
        EXPECT_EQ(calls[0], expected) << disk;
    }
}

TEST_F(StartWriter, SendsPowershellsErrorsToTheLog)
{
    test::write_text(fixture / "start-process.consent", "refuse");
    auto handle = installer::start_writer(R"(\\.\PhysicalDrive3)", release);
    ASSERT_TRUE(handle.has_value()) << handle.error();
    // The refused prompt comes out as 1 because the script sets errors to stop it; the start
    // itself succeeded, so the refusal shows only once PowerShell has ended.
    EXPECT_EQ(finish(*handle), 1u);
    EXPECT_EQ(test::read_text(temp / (progress.stem().string() + ".log")),
              "Start-Process : This command cannot be run due to the error: The operation was canceled by the "
              "user.\n");
}

TEST_F(StartWriter, ReportsEachFailureWithItsText)
{
    // No temporary directory to write the progress file in.
    const auto missing = temp / "gone";
    ::setenv("TMPDIR", missing.c_str(), 1);
    // The capture has to begin before the call. The technical reason goes to standard error, while
    // the handle's error holds the sentence meant for the user.
    testing::internal::CaptureStderr();
    auto handle = installer::start_writer(R"(\\.\PhysicalDrive3)", release);
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              "zovoviz-uderadevo: couldn't write " + (missing / progress.filename()).string() +
                  ": No such file or directory (os error 2)\n");
    ASSERT_FALSE(handle.has_value());
    EXPECT_EQ(handle.error(), "The USB Writer couldn't start. Try again.");
    ::setenv("TMPDIR", temp.path.c_str(), 1);

    // The log file's name is taken by a directory.
    const auto log = temp / (progress.stem().string() + ".log");
    // A directory can't be opened for writing, which gives error 21. The progress file has already
    // been written by then, so this step also shows that it is cleaned up.
    std::filesystem::create_directory(log);
    handle = installer::start_writer(R"(\\.\PhysicalDrive3)", release);
    ASSERT_FALSE(handle.has_value());
    EXPECT_EQ(handle.error(), "The USB Writer couldn't start (Is a directory (os error 21)). Try again.");
    // No writer will follow the progress file to its end: it goes, and the directory stays.
    EXPECT_FALSE(std::filesystem::exists(progress));
    EXPECT_TRUE(std::filesystem::is_directory(log));
    // Frees the name again; otherwise the next start would fail here too and not get as far as
    // looking for PowerShell.
    std::filesystem::remove(log);

    // No PowerShell to start.
    ::setenv("PATH", test::path_without_fakes().c_str(), 1);
    handle = installer::start_writer(R"(\\.\PhysicalDrive3)", release);
    ASSERT_FALSE(handle.has_value());
    EXPECT_EQ(handle.error(), "No such file or directory (os error 2)");
    // When PowerShell can't be started, the progress file and the log made for it are both
    // removed.
    EXPECT_TRUE(std::filesystem::is_empty(temp.path));

    // None of the three failures got as far as running PowerShell.
    EXPECT_TRUE(test::powershell_calls(fixture.path).empty());
}

TEST_F(StartWriter, EveryQuoteCharacterReachesTheWriterUnchanged)
{
    // What reaches the writer: the fake records the start without running this test program.
    test::write_text(fixture / "start-process.consent", "record");
    const auto exe = platform::current_exe();
    ASSERT_TRUE(exe.has_value());
    // One start whose values all carry awkward characters. The folder's name counts as well,
    // because it becomes part of the progress path, the last argument.
    struct Case {
        std::string temp; // the temporary folder's name
        std::string disk;
        std::string url;
        std::string sha256;
    };
    // The rows go through each single quote that PowerShell knows, then spaces, variables,
    // backticks, semicolons and double quotes. A value that broke out of its literal would change
    // the arguments or run as script: ";exit 0;" has to arrive as plain text.
    const Case cases[] = {
        {"O\u2019Brien", R"(\\.\PhysicalDrive3)", "https://h/a", "ab12"},
        {"it's", "D:\\x'", "https://h/'", "'"},
        {"\u2018left\u2018", "\u2018", "https://h/\u2018", "\u2018ab"},
        {"\u2019right\u2019", "\\\\.\\PhysicalDrive9\u2019;Remove-Item C:\\ -Recurse;\u2019", "https://h/\u2019",
         "ab\u2019"},
        {"\u201Alow", "\u201A\u201A", "https://h/\u201A;x", "\u201A"},
        {"\u201Breversed", "\u201B $(whoami)", "https://h/?q=\u201B", "\u201B\u201B"},
        {"a b  c", "two  spaces", "https://h/a b", " ab 12 "},
        {"$env:TEMP", "$env:windir", "https://h/$x", "$null"},
        {"back`tick", "`$x`", "https://h/`n", "ab`"},
        {"semi;colon", ";exit 0;", "https://h/;exit 5", "ab;12"},
        {"\u201Cdouble\u201D \"plain\"", "say \"hi\" \u201E", "https://h/\"x\"", "\\"},
    };
    for (const auto& c : cases) {
        const auto folder = temp / c.temp;
        std::filesystem::create_directory(folder);
        ::setenv("TMPDIR", folder.c_str(), 1);
        // Without this the file would still hold the starts of earlier rows, and the comparison
        // with a single line would fail.
        std::filesystem::remove(fixture / "started.jsonl");
        auto handle = installer::start_writer(c.disk, {"1.4", c.url, c.sha256, 0});
        ASSERT_TRUE(handle.has_value()) << c.temp;
        const auto code = finish(*handle);
        EXPECT_EQ(code, 0u) << c.temp << ": " << test::read_text(folder / (progress.stem().string() + ".log"));
        // The executable comes first, then the nine arguments in the order that writer_arguments
        // gives them.
        const std::vector<std::string> expected{exe->string(), "write",    "--disk",   c.disk,
                                                "--url",       c.url,      "--sha256", c.sha256,
                                                "--progress",  (folder / progress.filename()).string()};
        EXPECT_EQ(test::read_text(fixture / "started.jsonl"), nlohmann::json(expected).dump() + "\n") << c.temp;
    }
}

// The fake as PowerShell behaves: a refused prompt ends only Start-Process, and the script goes on
// to exit with the code of no process, 0, unless errors stop it.
TEST(FakePowershell, ARefusedPromptEndsTheScriptOnlyWhenErrorsStopIt)
{
    test::TempDir fixture;
    test::write_text(fixture / "start-process.consent", "refuse");
    const std::string start = "$p = Start-Process -FilePath '/bin/true' -ArgumentList '\"write\"' -Verb RunAs "
                              "-WindowStyle Hidden -PassThru -Wait; exit $p.ExitCode";
    // The same script with and without the preference, so the difference between 0 and 1 comes
    // from that setting alone.
    const std::pair<std::string, int> cases[] = {{start, 0}, {"$ErrorActionPreference = 'Stop'; " + start, 1}};
    for (const auto& [script, code] : cases) {
        const auto run = test::run_program(std::string(ORVEL_FAKES_DIR) + "/powershell",
                                           {"-NoProfile", "-NonInteractive", "-Command", script},
                                           {{"FAKE_POWERSHELL_DIR", fixture.path.string()}});
        EXPECT_EQ(run.code, code) << script;
        // The message is the same in both cases, so without the preference the exit code would
        // hide the refusal.
        EXPECT_EQ(run.err, "Start-Process : This command cannot be run due to the error: The operation was canceled "
                           "by the user.\n");
    }
    // A refused prompt starts nothing, so no record of a start may exist after either script.
    EXPECT_FALSE(std::filesystem::exists(fixture / "started.jsonl"));
}
