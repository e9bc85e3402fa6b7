/*
 * Handles text whose encoding can't be taken for granted: UTF-8 checking and repair, trimming,
 * line splitting, ASCII comparison and bounded number parsing. The UTF-8 functions walk the bytes
 * through step_at, whose length is at least 1 even for bad input, so their forward loops always
 * advance. The trimming and splitting functions return views of the caller's text, which must
 * outlive them.
 */
#include "text.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace gui {

namespace {

// Length of the valid sequence starting at i, or the length of its maximal invalid subpart as a
// negative number (0 meaning: the text ends inside a sequence that was valid so far).
struct Step {
    bool valid;
    std::size_t length;
    bool truncated;
};

// Needs i < s.size(). An offending byte is left out of the length so that it is read afresh: E2 82
// 41 gives an invalid length of 2, and 41 is then a valid "A".
Step step_at(std::string_view s, std::size_t i)
{
    const auto b0 = static_cast<unsigned char>(s[i]);
    if (b0 < 0x80)
        return {true, 1, false};
    std::size_t need = 0;
    unsigned char lo = 0x80, hi = 0xBF;
    if (b0 >= 0xC2 && b0 <= 0xDF) {
        need = 1;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
        need = 2;
        // The second byte's range is narrowed to refuse overlong forms after E0 and the surrogates
        // D800 to DFFF after ED.
        if (b0 == 0xE0)
            lo = 0xA0;
        if (b0 == 0xED)
            hi = 0x9F;
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
        need = 3;
        // Likewise F0 refuses overlong forms, and F4 refuses values above 10FFFF.
        if (b0 == 0xF0)
            lo = 0x90;
        if (b0 == 0xF4)
            hi = 0x8F;
    } else {
        return {false, 1, false};
    }
    for (std::size_t k = 1; k <= need; ++k) {
        if (i + k >= s.size())
            return {false, k, true};
        const auto b = static_cast<unsigned char>(s[i + k]);
        const unsigned char l = k == 1 ? lo : 0x80;
        const unsigned char h = k == 1 ? hi : 0xBF;
        if (b < l || b > h)
            return {false, k, false};
    }
    return {true, need + 1, false};
}

char ascii_lower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool is_unicode_space(char32_t c)
{
    switch (c) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0x85: case 0xA0:
    case 0x1680: case 0x2028: case 0x2029: case 0x202F: case 0x205F: case 0x3000:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

// Checks nothing itself: len must come from a valid step at i. E3 80 80 gives 3 << 12, which is
// 0x3000.
char32_t decode(std::string_view s, std::size_t i, std::size_t len)
{
    const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
    switch (len) {
    case 1: return b(0);
    case 2: return (char32_t(b(0) & 0x1F) << 6) | (b(1) & 0x3F);
    case 3: return (char32_t(b(0) & 0x0F) << 12) | (char32_t(b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    default:
        return (char32_t(b(0) & 0x07) << 18) | (char32_t(b(1) & 0x3F) << 12) |
               (char32_t(b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    }
}

} // namespace

std::optional<Utf8Error> utf8_error(std::string_view bytes)
{
    for (std::size_t i = 0; i < bytes.size();) {
        const Step st = step_at(bytes, i);
        if (!st.valid) {
            if (st.truncated)
                return Utf8Error{i, std::nullopt};
            return Utf8Error{i, st.length};
        }
        i += st.length;
    }
    return std::nullopt;
}

bool is_utf8(std::string_view bytes)
{
    return !utf8_error(bytes).has_value();
}

// Each invalid step becomes one U+FFFD. That takes three bytes, so the result can outgrow the
// reserved size.
std::string utf8_lossy(std::string_view bytes)
{
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const Step st = step_at(bytes, i);
        if (st.valid)
            out.append(bytes.substr(i, st.length));
        else
            out.append("\xEF\xBF\xBD");
        i += st.length;
    }
    return out;
}

std::string_view trim_unicode(std::string_view text)
{
    // Walk code points from the front, then from the back.
    std::size_t begin = 0;
    while (begin < text.size()) {
        const Step st = step_at(text, begin);
        if (!st.valid || !is_unicode_space(decode(text, begin, st.length)))
            break;
        begin += st.length;
    }
    std::size_t end = text.size();
    while (end > begin) {
        std::size_t start = end - 1;
        while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80)
            --start;
        const Step st = step_at(text, start);
        // The length test stops at a stray continuation byte: in 20 80 the walk back lands on the
        // space, whose step ends before end, so both bytes stay.
        if (!st.valid || start + st.length != end || !is_unicode_space(decode(text, start, st.length)))
            break;
        end = start;
    }
    return text.substr(begin, end - begin);
}

std::string_view trim_ascii(std::string_view text)
{
    constexpr std::string_view space = " \t\n\v\f\r";
    const auto begin = text.find_first_not_of(space);
    // Text of nothing but space must leave here, since substr(npos) would throw.
    if (begin == std::string_view::npos)
        return {};
    const auto end = text.find_last_not_of(space);
    return text.substr(begin, end - begin + 1);
}

// A final line feed adds no empty line, and a carriage return is dropped only before a line feed:
// "a\r\nb\r" gives "a" and "b\r".
std::vector<std::string_view> split_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        const auto lf = text.find('\n');
        std::string_view line = text.substr(0, lf);
        if (lf == std::string_view::npos) {
            text = {};
        } else {
            text.remove_prefix(lf + 1);
            if (line.ends_with('\r'))
                line.remove_suffix(1);
        }
        lines.push_back(line);
    }
    return lines;
}

bool ascii_iequal(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
}

std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max)
{
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return std::nullopt;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tests before multiplying, so value can't overflow. With max 255 and value 25, digit 5
        // passes (25 <= 25) but 6 fails (25 > 24). The first test keeps max - digit from wrapping
        // when max is below 9.
        if (digit > max || value > (max - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace gui
