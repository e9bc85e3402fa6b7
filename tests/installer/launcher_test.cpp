#include "launcher.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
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
    const stick::Release release{"1.4", "https://example.test/1.4/veruzir-1.4-x86_64.iso", "ab12", 9};
    const std::vector<std::string> expected{
        "write", "--disk", R"(\\.\PhysicalDrive3)", "--url", "https://example.test/1.4/veruzir-1.4-x86_64.iso",
        "--sha256", "ab12", "--progress", "/tmp/zovoviz-uderadevo-7.json"};
    EXPECT_EQ(installer::detail::writer_arguments(R"(\\.\PhysicalDrive3)", release, "/tmp/zovoviz-uderadevo-7.json"),
              expected);
}

TEST(StartProcessScript, QuotesTheProgramAndJoinsTheElementsWithCommas)
{
    EXPECT_EQ(installer::detail::start_process_script(R"(C:\Program Files\O'Brien\zovoviz-uderadevo.exe)",
                                                      {"write", "--disk", "it's here"}),
              R"($p = Start-Process -FilePath 'C:\Program Files\O''Brien\zovoviz-uderadevo.exe' )"
              R"(-ArgumentList '"write"','"--disk"','"it''s here"' )"
              R"(-Verb RunAs -WindowStyle Hidden -PassThru -Wait; exit $p.ExitCode)");
}

TEST(ProgressPath, IsNamedAfterTheProcessInTheTemporaryDirectory)
{
    EXPECT_EQ(installer::detail::progress_path(),
              platform::temp_dir() / ("zovoviz-uderadevo-" + std::to_string(::getpid()) + ".json"));
}

// The fake PowerShell reads the script with its own parser and splits the joined command line by
// the Windows rules: every argument must come back exactly as it went in.
TEST(StartProcessScript, EveryArgumentReachesTheProgramUnchanged)
{
    test::TempDir fixture;
    const std::vector<std::string> arguments{
        "write", "", "two  spaces", "it's", "'", R"(say "hi")", R"(C:\dir\)", R"(C:\dir\\)", R"(a\\"b)",
        R"(\\.\PhysicalDrive2)", "\"", "\\", "tab\there", R"(https://h/x?a='1'&b="2")", "\xc3\xa9"};
    const std::string program = "/bin/true";
    const auto run = test::run_program(std::string(ORVEL_FAKES_DIR) + "/powershell",
                                       {"-NoProfile", "-NonInteractive", "-Command",
                                        installer::detail::start_process_script(program, arguments)},
                                       {{"FAKE_POWERSHELL_DIR", fixture.path.string()}});
    EXPECT_EQ(run.code, 0) << run.err;
    std::vector<std::string> expected{program};
    expected.insert(expected.end(), arguments.begin(), arguments.end());
    const auto started = test::read_text(fixture / "started.jsonl");
    EXPECT_EQ(started, nlohmann::json(expected).dump() + "\n");
}
