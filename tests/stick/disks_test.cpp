/*
 * Checks the parser that turns tab-separated lines of disk number, size and name into Disk values
 * with a Windows device path. A single line either parses or gives nullopt; the listing parser
 * builds a list from many lines and drops those that fail.
 */
#include "stick/disks.h"

#include <gtest/gtest.h>

using stick::Disk;

TEST(ParseDiskLine, ReadsNumberSizeAndName)
{
    // Only the first two tabs separate fields, so a later one stays in the name. Spaces around the
    // whole line are dropped, but spaces beside an inner tab make a number invalid. The number
    // must fit 32 bits and the size 64: each maximum parses and one more is refused.
    const std::pair<std::string, std::optional<Disk>> cases[] = {
        {"1\t512\tFlash Disk\r\n", Disk{R"(\\.\PhysicalDrive1)", "Flash Disk", 512}},
        {"2\t512", Disk{R"(\\.\PhysicalDrive2)", "", 512}},
        {"2\t512\t", Disk{R"(\\.\PhysicalDrive2)", "", 512}},
        {"+5\t+100\tB", Disk{R"(\\.\PhysicalDrive5)", "B", 100}},
        {"007\t100\tC", Disk{R"(\\.\PhysicalDrive7)", "C", 100}},
        {"6\t100\tA\tB", Disk{R"(\\.\PhysicalDrive6)", "A\tB", 100}},
        {"  3\t9\tSan Disk  Ultra ", Disk{R"(\\.\PhysicalDrive3)", "San Disk  Ultra", 9}},
        {"4294967295\t18446744073709551615\tmax", Disk{R"(\\.\PhysicalDrive4294967295)", "max", 18446744073709551615u}},
        {"1", std::nullopt},
        {"x\t512\tA", std::nullopt},
        {"-1\t512\tA", std::nullopt},
        {"+\t512\tA", std::nullopt},
        {"4294967296\t512\tA", std::nullopt},
        {"1\t\tA", std::nullopt},
        {"1\t18446744073709551616\tA", std::nullopt},
        {"1 \t512\tA", std::nullopt},
        {"1\t 512\tA", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [line, disk] : cases)
        EXPECT_EQ(stick::parse_disk_line(line), disk) << line;
}

TEST(ParseDiskListing, SkipsBadLinesAndKeepsOrder)
{
    const auto disks = stick::parse_disk_listing("1\t10\tA\r\nbad\r\n\r\n2\t20\tB\n3\t30\tlast without LF");
    const std::vector<Disk> expected{
        {R"(\\.\PhysicalDrive1)", "A", 10},
        {R"(\\.\PhysicalDrive2)", "B", 20},
        {R"(\\.\PhysicalDrive3)", "last without LF", 30},
    };
    EXPECT_EQ(disks, expected);
}

TEST(ParseDiskListing, ReplacesBytesThatAreNotUtf8)
{
    const auto disks = stick::parse_disk_listing("1\t10\tFl\xE9sh\n");
    ASSERT_EQ(disks.size(), 1u);
    // The stray byte becomes U+FFFD, three bytes in UTF-8, and the line is kept.
    EXPECT_EQ(disks[0].name, "Fl\xEF\xBF\xBDsh");
}

TEST(Disk, EqualOnlyWhenAllFieldsAre)
{
    const Disk a{"p", "n", 1};
    EXPECT_EQ(a, (Disk{"p", "n", 1}));
    EXPECT_NE(a, (Disk{"p", "n", 2}));
    EXPECT_NE(a, (Disk{"p", "m", 1}));
    EXPECT_NE(a, (Disk{"q", "n", 1}));
}
