/*
 * Checks the progress file a writer leaves for its watcher, and the log and stop files whose paths
 * derive from it. progress_text turns a record into one line of JSON, and write_progress puts that
 * line in place of the file's old content. The file tests work in a temporary directory and read
 * back what is really on disk, links included.
 */
#include "stick/progress.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support.h"

using namespace stick;

TEST(ProgressText, EachKindIsCompactWithItsKeysInOrder)
{
    // 18446744073709551615 is the largest 64-bit unsigned value, so a signed or floating-point
    // conversion would show. It also stands above its total of 7: the numbers are written as
    // given, with no clamping.
    const std::pair<ProgressRecord, std::string> cases[] = {
        {record::Start{}, R"({"step":"start"})"},
        {record::Prepare{}, R"({"step":"prepare"})"},
        {record::Write{4194304, 0, 4194304}, R"({"step":"write","done":4194304,"total":0,"written":4194304})"},
        {record::Write{18446744073709551615u, 7, 1},
         R"({"step":"write","done":18446744073709551615,"total":7,"written":1})"},
        {record::Check{8388608, 9000000}, R"({"step":"check","done":8388608,"total":9000000})"},
        {record::Done{}, R"({"step":"done"})"},
        {record::Error{"stopped"}, R"({"step":"error","message":"stopped"})"},
    };
    for (const auto& [record, text] : cases)
        EXPECT_EQ(progress_text(record), text + "\n");
}

TEST(ProgressText, EscapesQuotesBackslashesAndControlsOnly)
{
    // The length 4 is needed because the text begins with a zero byte; without it the string would
    // end there and be empty.
    const std::pair<std::string, std::string> cases[] = {
        {"say \"no\" to C:\\x", R"(say \"no\" to C:\\x)"},
        {"line one\r\nline two\n", R"(line one\r\nline two\n)"},
        {"\b\t\f", R"(\b\t\f)"},
        {std::string("\x00\x01\x1f\x0b", 4), R"(\u0000\u0001\u001f\u000b)"},
        {"\x7f/ é ü 日本", "\x7f/ é ü 日本"},
    };
    for (const auto& [message, escaped] : cases)
        EXPECT_EQ(progress_text(record::Error{message}), R"({"step":"error","message":")" + escaped + "\"}\n")
            << escaped;
}

TEST(WriteProgress, ReplacesTheWholeFileAndRecreatesItWhenDeleted)
{
    test::TempDir dir;
    const auto path = dir / "zovoviz-uderadevo-42.json";
    write_progress(path, record::Write{1, 2, 3});
    EXPECT_EQ(test::read_text(path), "{\"step\":\"write\",\"done\":1,\"total\":2,\"written\":3}\n");
    // This record is shorter than the one before, so bytes left over from the old text would show.
    write_progress(path, record::Done{});
    EXPECT_EQ(test::read_text(path), "{\"step\":\"done\"}\n");
    std::filesystem::remove(path);
    write_progress(path, record::Prepare{});
    EXPECT_EQ(test::read_text(path), "{\"step\":\"prepare\"}\n");
}

TEST(WriteProgress, DropsTheRecordWhenItCantBeWritten)
{
    test::TempDir dir;
    const auto path = dir / "missing" / "progress.json";
    // The parent directory is missing. The call must return without throwing, and must not create
    // the directory.
    write_progress(path, record::Prepare{});
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
}

TEST(WriteProgress, NeverWritesThroughALink)
{
    // Another process of the user may put a link where the elevated writer writes its record.
    test::TempDir dir;
    const auto path = dir / "zovoviz-uderadevo-42.json";
    test::write_text(dir / "precious", "keep me");
    if (!test::make_symlink(dir / "precious", path))
        GTEST_SKIP() << "no symbolic links here";
    write_progress(path, record::Prepare{});
    EXPECT_EQ(test::read_text(dir / "precious"), "keep me");
    // is_symlink looks at the entry itself, so this also fails if the link was replaced by a
    // regular file.
    EXPECT_TRUE(std::filesystem::is_symlink(path));

    // A link to nothing creates nothing.
    std::filesystem::remove(path);
    // The remove above took away the link, not its target; this new link points at a name that
    // doesn't exist, which an ordinary open for writing could create.
    std::filesystem::create_symlink(dir / "new", path);
    write_progress(path, record::Done{});
    EXPECT_FALSE(std::filesystem::exists(dir / "new"));
}

TEST(LogFile, SitsBesideTheProgressFile)
{
    EXPECT_EQ(log_file("/tmp/zovoviz-uderadevo-42.json").string(), "/tmp/zovoviz-uderadevo-42.log");
}

TEST(StopFile, ReplacesTheExtensionOfTheFileName)
{
    // Just the last extension goes: a.b.json gives a.b.stop. A leading dot starts a name, not an
    // extension, so .progress gains .stop, and the dot in dir.d plays no part.
    const std::pair<std::string, std::string> cases[] = {
        {"/tmp/zovoviz-uderadevo-42.json", "/tmp/zovoviz-uderadevo-42.stop"},
        {"/tmp/a.b.json", "/tmp/a.b.stop"},
        {"/tmp/progress", "/tmp/progress.stop"},
        {"/tmp/.progress", "/tmp/.progress.stop"},
        {"/tmp/dir.d/progress", "/tmp/dir.d/progress.stop"},
        {"relative.json", "relative.stop"},
    };
    for (const auto& [progress, stop] : cases)
        EXPECT_EQ(stop_file(progress).string(), stop) << progress;
}

TEST(StopRequested, AnyEntryAtTheStopPathCounts)
{
    test::TempDir dir;
    const auto progress = dir / "p.json";
    EXPECT_FALSE(stop_requested(progress));
    // A directory counts as well, so the check is for presence and not for a regular file.
    std::filesystem::create_directory(dir / "p.stop");
    EXPECT_TRUE(stop_requested(progress));
    std::filesystem::remove(dir / "p.stop");
    if (!test::make_symlink(dir / "nowhere", dir / "p.stop"))
        GTEST_SKIP() << "no symbolic links here";
    // The link's target doesn't exist. A check that follows links would answer false here, so the
    // entry itself has to be examined.
    EXPECT_TRUE(stop_requested(progress));
}
