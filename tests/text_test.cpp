/*
 * Checks the text helpers with tables of inputs and expected results: UTF-8 validation and repair,
 * trimming, number parsing, line splitting and ASCII case folding. The tests share no state, and
 * most loop over their rows, printing the input when a row fails. The rows sit mainly at
 * boundaries, where an implementation that is off by one byte, digit or bit gives a different
 * answer.
 */
#include "text.h"

#include <limits>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>

TEST(Utf8Error, NamesTheFirstBadSequence)
{
    // No index means the bytes are valid. An index without a length means the input stopped inside
    // a sequence that more bytes could still complete.
    struct Case {
        std::string bytes;
        std::optional<std::size_t> index;
        std::optional<std::size_t> length;
    };
    const Case cases[] = {
        {"hello", std::nullopt, std::nullopt},
        {"hello\xFF", 5, 1},
        {"a\xC3\xA9z", std::nullopt, std::nullopt},
        {"ab\xC3", 2, std::nullopt},               // ends inside a sequence
        {"\xE2\x82", 0, std::nullopt},             // ends inside a sequence
        {"\xE2\x82x", 0, 2},                       // maximal subpart of two bytes
        {"\xED\xA0\x80", 0, 1},                    // surrogate
        {"\xC0\x80", 0, 1},                        // overlong
        {"\xF4\x90\x80\x80", 0, 1},                // above U+10FFFF
        {"ok\xF0\x9F\x98\x80", std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        const auto error = gui::utf8_error(c.bytes);
        // This has to be an ASSERT: on a mismatch, the lines below would dereference an empty
        // optional.
        ASSERT_EQ(error.has_value(), c.index.has_value()) << c.bytes;
        if (error) {
            EXPECT_EQ(error->index, *c.index) << c.bytes;
            EXPECT_EQ(error->length, c.length) << c.bytes;
        }
    }
}

TEST(Utf8Lossy, ReplacesEachBadSubpartOnce)
{
    // The literal is split because a hex escape takes every hex digit that follows, and b is one.
    EXPECT_EQ(gui::utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    // Two bad bytes become one replacement character, since together they are the start of one
    // valid sequence.
    EXPECT_EQ(gui::utf8_lossy("\xE2\x82x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(gui::utf8_lossy("\xC3"), "\xEF\xBF\xBD");
    EXPECT_EQ(gui::utf8_lossy("Fl\xC3\xA9sh"), "Fl\xC3\xA9sh");
}

TEST(TrimUnicode, RemovesWhiteSpaceAtBothEndsOnly)
{
    const std::pair<std::string, std::string> cases[] = {
        {" \t a b \r\n", "a b"},
        {"\xC2\xA0x\xE3\x80\x80", "x"}, // no-break space, ideographic space
        {"\xE2\x80\x8Bx", "\xE2\x80\x8Bx"}, // zero width space is not white space
        {"   ", ""},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(gui::trim_unicode(in), out) << in;
}

TEST(ParseUnsigned, TakesOnePlusAndDigitsWithoutOverflow)
{
    constexpr auto max64 = std::numeric_limits<std::uint64_t>::max();
    // The third and fourth rows are 2^64 - 1 and 2^64, so the check must happen before the
    // arithmetic wraps.
    const std::pair<std::string, std::optional<std::uint64_t>> cases[] = {
        {"0", 0},
        {"+007", 7},
        {"18446744073709551615", max64},
        {"18446744073709551616", std::nullopt},
        {"", std::nullopt},
        {"+", std::nullopt},
        {"-1", std::nullopt},
        {"++1", std::nullopt},
        {" 1", std::nullopt},
        {"1x", std::nullopt},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(gui::parse_unsigned(text, max64), value) << text;
    EXPECT_EQ(gui::parse_unsigned("4294967295", 4294967295u), 4294967295u);
    EXPECT_EQ(gui::parse_unsigned("4294967296", 4294967295u), std::nullopt);
}

TEST(ParseUnsigned, NeverGoesAboveASmallMax)
{
    // With a maximum of 8, the text 9 fails on its only digit; with 9, the text 10 fails when the
    // second digit is added. A leading zero, as in 09, changes nothing.
    const std::tuple<std::string, std::uint64_t, std::optional<std::uint64_t>> cases[] = {
        {"5", 5, 5}, {"6", 5, std::nullopt}, {"9", 5, std::nullopt}, {"0", 0, 0}, {"1", 0, std::nullopt},
        {"8", 8, 8}, {"9", 8, std::nullopt}, {"10", 9, std::nullopt}, {"09", 9, 9},
    };
    for (const auto& [text, max, value] : cases)
        EXPECT_EQ(gui::parse_unsigned(text, max), value) << text << " up to " << max;
}

TEST(SplitLines, TakesACarriageReturnOnlyBeforeALineFeed)
{
    // A final line feed ends the last line and does not open an empty one, so "a\nb\n" has two
    // lines, while "\n" alone has one empty line.
    const std::pair<std::string_view, std::vector<std::string_view>> cases[] = {
        {"", {}},
        {"\n", {""}},
        {"a", {"a"}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb\r\n\r\n", {"a", "b", ""}},
        {"a\r", {"a\r"}}, // no line feed, so the carriage return stays
        {"a\r\r\n\rb", {"a\r", "\rb"}},
        {"\n\nlast", {"", "", "last"}},
    };
    for (const auto& [text, lines] : cases)
        EXPECT_EQ(gui::split_lines(text), lines) << '"' << text << '"';
}

TEST(AsciiIequal, FoldsOnlyAsciiLetters)
{
    // Upper and lower case differ by 0x20, and so do '@' (0x40) and '`' (0x60). Folding by that
    // bit without a check for letters would wrongly match them.
    const std::tuple<std::string_view, std::string_view, bool> cases[] = {
        {"Content-Length", "content-length", true},
        {"ABCXYZ", "abcxyz", true},
        {"abc", "abcd", false},
        {"", "", true},
        {"@[`{", "@[`{", true},
        {"@", "`", false}, // one bit apart, like a letter's case, but no letters
        {"[", "{", false},
        {"\xC3\x89", "\xC3\xA9", false}, // no case fold beyond ASCII
    };
    for (const auto& [a, b, equal] : cases)
        EXPECT_EQ(gui::ascii_iequal(a, b), equal) << a << " / " << b;
}
