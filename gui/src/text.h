// UTF-8 checks and repairs, trimming, lines, ASCII case and numbers, for text from outside the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gui {

// Where a byte string stops being UTF-8: the offset of the first bad sequence and its length,
// or no length when the text ends inside a sequence.
struct Utf8Error {
    std::size_t index = 0;
    std::optional<std::size_t> length;
};

[[nodiscard]] std::optional<Utf8Error> utf8_error(std::string_view bytes);
[[nodiscard]] bool is_utf8(std::string_view bytes);

// Each invalid sequence (its maximal subpart) becomes one U+FFFD.
[[nodiscard]] std::string utf8_lossy(std::string_view bytes);

// Removes Unicode White_Space from both ends; the text must be UTF-8.
[[nodiscard]] std::string_view trim_unicode(std::string_view text);

// Removes ASCII white space (space, TAB, LF, VT, FF, CR) from both ends.
[[nodiscard]] std::string_view trim_ascii(std::string_view text);

// The text split at each line feed, each line a view of it: a carriage return directly before a line
// feed goes with it, a last line without a line feed is kept as it is, and nothing follows a final line feed.
[[nodiscard]] std::vector<std::string_view> split_lines(std::string_view text);

// Equal once A to Z are mapped to a to z on both sides; no other byte folds.
[[nodiscard]] bool ascii_iequal(std::string_view a, std::string_view b);

// An unsigned decimal with an optional leading "+", at least one digit, at most max.
[[nodiscard]] std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

} // namespace gui
