// UTF-8 checks and repairs, and trimming, for text that comes from outside the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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

// An unsigned decimal with an optional leading "+", at least one digit, no overflow.
[[nodiscard]] std::optional<std::uint64_t> parse_unsigned(std::string_view text, std::uint64_t max);

} // namespace gui
