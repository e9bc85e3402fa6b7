/*
 * Pins down the edge cases of the gui text functions: finding and replacing malformed UTF-8,
 * trimming Unicode white space, and parsing unsigned numbers up to a limit. Most tests loop over a
 * table of inputs and expected results and print the input on a mismatch, so a new case usually
 * needs just a row.
 */
#include "text.h"

#include <limits>

#include <gtest/gtest.h>

TEST(Utf8Error, NamesTheFirstBadSequence)
{
    // No index means the bytes are valid. An index without a length means the input stops inside a
    // sequence that more bytes could still complete.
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
        // ASSERT rather than EXPECT: it leaves the test on a mismatch, so *c.index below is never
        // read from an empty optional.
        ASSERT_EQ(error.has_value(), c.index.has_value()) << c.bytes;
        if (error) {
            EXPECT_EQ(error->index, *c.index) << c.bytes;
            EXPECT_EQ(error->length, c.length) << c.bytes;
        }
    }
}

TEST(Utf8Lossy, ReplacesEachBadSubpartOnce)
{
    // The literal is split because b is a hex digit and would be taken into the \xFF escape; x in
    // the next line is not. EF BF BD is U+FFFD.
    EXPECT_EQ(gui::utf8_lossy("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
    EXPECT_EQ(gui::utf8_lossy("\xE2\x82x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(gui::utf8_lossy("\xC3"), "\xEF\xBF\xBD");
    EXPECT_EQ(gui::utf8_lossy("Fl\xC3\xA9sh"), "Fl\xC3\xA9sh");
}

TEST(TrimUnicode, RemovesWhiteSpaceAtBothEndsOnly)
{
    // White space inside the text stays, and input made only of white space comes back empty.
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
    // With the largest limit possible, 18446744073709551616 (2^64) must be caught as overflow;
    // wrapped around, it would pass as 0.
    constexpr auto max64 = std::numeric_limits<std::uint64_t>::max();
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
    // The limit is inclusive: 4294967295 passes, and one more is refused although it fits in 64
    // bits.
    EXPECT_EQ(gui::parse_unsigned("4294967295", 4294967295u), 4294967295u);
    EXPECT_EQ(gui::parse_unsigned("4294967296", 4294967295u), std::nullopt);
}
