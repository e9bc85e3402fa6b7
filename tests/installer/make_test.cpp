// The make command end to end: the real executable, the fake PowerShell on PATH, and a temporary
// directory of the child's own.
#include <gtest/gtest.h>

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
