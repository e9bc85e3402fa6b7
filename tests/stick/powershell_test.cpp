/*
 * Compares the quoting helpers with exact expected strings, so a single wrong backslash or quote
 * fails. Two separate layers are covered: quoting an argument for a Windows command line, and
 * writing text as a PowerShell literal. windows_command_line joins words that went through the
 * first layer.
 */
#include "stick/powershell.h"

#include <gtest/gtest.h>

TEST(QuoteWindowsArgument, FollowsTheStandardRules)
{
    // Backslashes double just where a quote follows. In a\\"b the two become four and one more
    // escapes the quote, which makes five; a lone quote inside needs no surrounding quotes.
    const std::pair<std::string, std::string> cases[] = {
        {"", R"("")"},
        {"plain", "plain"},
        {"two words", R"("two words")"},
        {"tab\there", "\"tab\there\""},
        {R"(say "hi")", R"("say \"hi\"")"},
        {R"(a"b)", R"(a\"b)"},
        {R"(a\"b)", R"(a\\\"b)"},
        {R"(a\\"b)", R"(a\\\\\"b)"},
        {R"(C:\dir\file)", R"(C:\dir\file)"},      // backslashes not before a quote stay single
        {R"(C:\my dir\)", R"("C:\my dir\\")"},      // a trailing backslash of a quoted argument doubles
        {R"(C:\dir\)", R"(C:\dir\)"},               // unquoted: it stays
        {R"(\\.\PhysicalDrive7)", R"(\\.\PhysicalDrive7)"},
        {"\"", R"(\")"},
        {"it's", "it's"},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(stick::quote_windows_argument(argument), quoted) << argument;
}

TEST(QuoteWindowsArgument, QuotesEveryArgumentWhenAsked)
{
    // Forced quoting puts a closing quote after C:\dir\, so its last backslash doubles here though
    // it stays single above.
    const std::pair<std::string, std::string> cases[] = {
        {"write", R"("write")"},
        {"", R"("")"},
        {R"(C:\dir\)", R"("C:\dir\\")"},
        {R"(a"b)", R"("a\"b")"},
    };
    for (const auto& [argument, quoted] : cases)
        EXPECT_EQ(stick::quote_windows_argument(argument, true), quoted) << argument;
}

TEST(WindowsCommandLine, JoinsQuotedArgumentsWithSpaces)
{
    // The empty last argument must come out as "", or the program would receive one argument
    // fewer.
    EXPECT_EQ(stick::windows_command_line({"powershell", "-Command", "a \"b\"", ""}),
              R"(powershell -Command "a \"b\"" "")");
}

TEST(PowershellLiteral, DoublesEachOfTheFiveSingleQuotes)
{
    // Each quote is doubled with itself, not with an ASCII one. U+2018 to U+201B share their first
    // two UTF-8 bytes with U+2014, U+2017 and U+201C, so the third byte has to decide.
    const std::pair<std::string, std::string> cases[] = {
        {"", "''"},
        {"plain text", "'plain text'"},
        {"it's", "'it''s'"},
        {"O\u2018Brien", "'O\u2018\u2018Brien'"},
        {"O\u2019Brien", "'O\u2019\u2019Brien'"},
        {"\u201A\u201B", "'\u201A\u201A\u201B\u201B'"},
        {"'\u2019'", "'''\u2019\u2019'''"},
        // Double quotes of every kind, $, backticks and ; mean nothing inside the literal.
        {"\"\u201C\u201D\u201E $x `n ;", "'\"\u201C\u201D\u201E $x `n ;'"},
        // Neighbours of the quotes in UTF-8 stay single: U+2014, U+2017 and U+201C.
        {"\u2014\u2017\u201C", "'\u2014\u2017\u201C'"},
    };
    for (const auto& [text, literal] : cases)
        EXPECT_EQ(stick::powershell_literal(text), literal) << text;
}

TEST(PowershellArguments, AreExactlyTheFourWords)
{
    const std::vector<std::string> expected{"-NoProfile", "-NonInteractive", "-Command", "Get-Disk | x"};
    EXPECT_EQ(stick::powershell_arguments("Get-Disk | x"), expected);
}
