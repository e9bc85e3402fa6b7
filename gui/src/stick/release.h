// Finds the newest release and proves its checksum list with the built-in keys.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "result.h"

namespace stick {

struct Release {
    std::string name;
    std::string url; // of the image
    std::string sha256; // as the checksum list gives it
    std::uint64_t size = 0; // 0 when the server gives no usable Content-Length
};

// Blocking; at most five requests, one after another, each with a 30 s deadline. Any thread.
// Writes a note to standard error when there is no key to check the checksum list with.
[[nodiscard]] Result<Release> find_latest_release();

// The body of a GET with a 30 s deadline, as UTF-8 text of at most 10 MiB, untrimmed.
// A failure reads "{url}: {why}".
[[nodiscard]] Result<std::string> fetch_text(std::string_view url);

// The text trimmed of white space when it is a release name: 1 to 64 of A-Z a-z 0-9 - . _,
// not beginning with ".".
[[nodiscard]] std::optional<std::string> release_name(std::string_view text);

// The lines of a configuration text that carry content: trimmed, neither empty nor "#" comments.
// Each is a view of text.
[[nodiscard]] std::vector<std::string_view> config_lines(std::string_view text);

[[nodiscard]] std::string hex_lower(std::span<const unsigned char> bytes);

// ORVEL_STICK_BASE as it stands, else the release website.
[[nodiscard]] std::string release_base_url();

// ORVEL_STICK_KEY as the one entry, else the built-in keys; empty entries dropped.
[[nodiscard]] std::vector<std::string> release_key_list();

// Proves the checksum list with the signature file's body ("name:base64") and the "name:base64"
// key entries; keys must not be empty. The failure is the text to show.
[[nodiscard]] Result<void> check_signature(std::string_view signature, std::string_view sums,
                                           std::span<const std::string> keys);

namespace detail {

// The public halves of the release-signing keys, one "name:base64" line each.
extern const std::string_view built_in_keys;
extern const std::string_view built_in_base_url;

// The hash of the first SHA256SUMS line naming iso ("{hash}  {iso}"), as the line gives it.
[[nodiscard]] std::optional<std::string> image_sha256(std::string_view sums, std::string_view iso);

} // namespace detail

} // namespace stick
