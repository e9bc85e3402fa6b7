/*
 * Finds the newest release on the server and returns its name, image address, SHA-256 and size.
 * find_latest_release drives the rest: it fetches the name, then the checksum list and its
 * signature, and takes the image's hash from the list after the check. The signature covers the
 * list, and the list covers the image, so the order of these steps matters. Failures come back as
 * text meant for the user. Settings come from the environment or the built-in values and are read
 * anew on each search.
 */
#include "stick/release.h"

#include <array>
#include <chrono>
#include <memory>

#include <fmt/format.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <sodium.h>

#include "http.h"
#include "platform/platform.h"
#include "text.h"

namespace stick {

namespace detail {

// Used when ORVEL_STICK_BASE isn't set. Paths are added with a leading slash, so the address ends
// without one.
const std::string_view built_in_base_url = "https://releases.veruzir.org";

// Read through config_lines, so the lines starting with # are skipped. Order matters:
// check_signature falls back to the first key.
const std::string_view built_in_keys = "# The public halves of the keys that sign veruzIR releases.\n"
                                       "# One key per line, as its name, a colon and the Base64 of its\n"
                                       "# 32 bytes.\n"
                                       "#\n"
                                       "# A release names the key it is signed with; the first key here\n"
                                       "# stands in when the name is unknown.\n"
                                       "#\n"
                                       "# A key leaves this list once nothing published is signed with\n"
                                       "# it any more.\n"
                                       "krel-2:o6gIEmH7BijClx2qwrUMoT5pyHZEt6kJepIM/NFi/R8=\n"
                                       "krel-3:mtGka6xHinAIgfk3KEU11atud5WHcu3wWZ9tpsIxDd4=\n";

// Each line is a hash, two spaces and a file name. The name must match in full, the first match
// wins, and the hash is returned as it stands, without a look at its form.
std::optional<std::string> image_sha256(std::string_view sums, std::string_view iso)
{
    for (const std::string_view line : gui::split_lines(sums)) {
        const auto gap = line.find("  ");
        if (gap != std::string_view::npos && line.substr(gap + 2) == iso)
            return std::string(line.substr(0, gap));
    }
    return std::nullopt;
}

} // namespace detail

namespace {

// Applied to each request on its own, so a whole search, which makes several, can take longer.
constexpr auto call_deadline = std::chrono::seconds(30);

// Shared by a signature without a colon, one that doesn't decode to its exact length, and one that
// fails verification.
constexpr std::string_view mismatch_text = "the release's signature doesn't match: don't use this download";
// Tells a fault in the key itself, which another download wouldn't cure, from a bad signature.
constexpr std::string_view bad_key_text = "a bad key built in";

// The whole text as exactly size bytes of strict, padded standard Base64.
std::optional<std::vector<unsigned char>> decode_base64(std::string_view text, std::size_t size)
{
    // Room for three bytes per four characters, plus one spare group. A 32-byte key is 44
    // characters, which gives 36 bytes here; the real length is compared with size below.
    std::vector<unsigned char> bytes(text.size() / 4 * 3 + 3);
    std::size_t length = 0;
    // No ignored characters and no end pointer: anything that isn't Base64 fails the whole text.
    if (sodium_base642bin(bytes.data(), bytes.size(), text.data(), text.size(), nullptr, &length, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        length != size)
        return std::nullopt;
    bytes.resize(length);
    return bytes;
}

// Gives 64 lowercase hex digits, or empty text when the digest can't be computed.
std::string sha256_hex(std::string_view data)
{
    std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
    unsigned int length = 0;
    if (EVP_Digest(data.data(), data.size(), digest.data(), &length, EVP_sha256(), nullptr) != 1)
        return {};
    return hex_lower(std::span(digest.data(), length));
}

using Bignum = std::unique_ptr<BIGNUM, decltype(&BN_free)>;

// Takes ownership of n, so the early returns in is_point free everything. Null is accepted, and
// is_point tests for it before the first use.
Bignum bignum(BIGNUM* n)
{
    return {n, BN_free};
}

// Whether the 32 bytes decode as a point of edwards25519 in its compressed form: y below p, and
// (y^2 - 1) / (d y^2 + 1) a square, x = 0 only with a clear sign bit. Strict verification rejects
// small-order and non-canonical keys on its own; this tells a key that is no point at all apart.
bool is_point(std::span<const unsigned char, 32> key)
{
    std::array<unsigned char, 32> y_bytes{};
    std::copy(key.begin(), key.end(), y_bytes.begin());
    // The top bit of the last byte holds the sign of x, not a part of y. It is saved and cleared
    // before the little-endian bytes are read as a number.
    const bool sign = (y_bytes[31] & 0x80) != 0;
    y_bytes[31] &= 0x7f;

    std::unique_ptr<BN_CTX, decltype(&BN_CTX_free)> ctx(BN_CTX_new(), BN_CTX_free);
    auto p = bignum(BN_new());
    auto y = bignum(BN_lebin2bn(y_bytes.data(), static_cast<int>(y_bytes.size()), nullptr));
    auto d = bignum(BN_new());
    auto t = bignum(BN_new());
    auto u = bignum(BN_new());
    auto v = bignum(BN_new());
    auto one = bignum(BN_new());
    if (!ctx || !p || !y || !d || !t || !u || !v || !one)
        return false;
    // p = 2^255 - 19; d = -121665 / 121666 mod p.
    BN_one(one.get());
    BN_lshift(p.get(), one.get(), 255);
    BN_sub_word(p.get(), 19);
    // A y of p or more would be a second spelling of a smaller value, so it is refused.
    if (BN_cmp(y.get(), p.get()) >= 0)
        return false;
    BN_set_word(t.get(), 121666);
    if (BN_mod_inverse(d.get(), t.get(), p.get(), ctx.get()) == nullptr)
        return false;
    BN_set_word(t.get(), 121665);
    BN_mod_mul(d.get(), d.get(), t.get(), p.get(), ctx.get());
    // p - d mod p gives the negative of 121665 / 121666.
    BN_mod_sub(d.get(), p.get(), d.get(), p.get(), ctx.get());

    BN_mod_sqr(t.get(), y.get(), p.get(), ctx.get()); // y^2
    BN_mod_sub(u.get(), t.get(), one.get(), p.get(), ctx.get()); // y^2 - 1
    BN_mod_mul(v.get(), d.get(), t.get(), p.get(), ctx.get());
    BN_mod_add(v.get(), v.get(), one.get(), p.get(), ctx.get()); // d y^2 + 1, never 0 as d is no square
    if (BN_mod_inverse(v.get(), v.get(), p.get(), ctx.get()) == nullptr)
        return false;
    BN_mod_mul(u.get(), u.get(), v.get(), p.get(), ctx.get()); // x^2
    // Happens for y = 1 and y = p - 1, where y^2 is 1. Zero has no negative, so a set sign bit is
    // invalid. It must be settled here, as the power below would give 0 and refuse the point.
    if (BN_is_zero(u.get()))
        return !sign;
    // Euler's criterion: x^2 has a root when its (p - 1) / 2 power is 1.
    BN_sub(t.get(), p.get(), one.get());
    BN_rshift1(t.get(), t.get());
    BN_mod_exp(v.get(), u.get(), t.get(), p.get(), ctx.get());
    return BN_is_one(v.get());
}

// An entry without a colon comes back whole, which is why check_signature looks for the colon
// separately before comparing names.
std::string_view before_colon(std::string_view entry)
{
    return entry.substr(0, entry.find(':'));
}

} // namespace

// Every error text starts with the address, so callers pass it on without adding which request
// failed.
Result<std::string> fetch_text(std::string_view url)
{
    (void)http::shared_agent();
    auto request = http::http_request("GET", url);
    request.timeout = call_deadline;
    auto response = http::http_call(std::move(request));
    if (!response)
        return tl::unexpected(fmt::format("{}: {}", url, http::display_text(response.error())));
    auto body = http::read_body_text(std::move(*response));
    if (!body)
        return tl::unexpected(fmt::format("{}: {}", url, body.error().text));
    return std::move(*body);
}

// The accepted name goes into URLs and the image's file name. With no slash allowed and no leading
// dot, it stays a single path segment and can't be "..". Surrounding white space is trimmed first,
// so "1.2" with a line feed gives "1.2".
std::optional<std::string> release_name(std::string_view text)
{
    if (!gui::is_utf8(text))
        return std::nullopt;
    const std::string_view name = gui::trim_unicode(text);
    if (name.empty() || name.size() > 64 || name.front() == '.')
        return std::nullopt;
    for (const char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                        c == '.' || c == '_';
        if (!ok)
            return std::nullopt;
    }
    return std::string(name);
}

// The returned views point into text, which must outlive them.
std::vector<std::string_view> config_lines(std::string_view text)
{
    std::vector<std::string_view> lines;
    for (std::string_view line : gui::split_lines(text)) {
        line = gui::trim_unicode(line);
        if (!line.empty() && line.front() != '#')
            lines.push_back(line);
    }
    return lines;
}

// The high half of each byte comes first and zeros are kept, so 0x0a gives "0a" and the text is
// always twice as long as the input.
std::string hex_lower(std::span<const unsigned char> bytes)
{
    static constexpr char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const unsigned char b : bytes) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

std::string release_base_url()
{
    return platform::env_var("ORVEL_STICK_BASE").value_or(std::string(detail::built_in_base_url));
}

std::vector<std::string> release_key_list()
{
    std::vector<std::string> keys;
    // A value here replaces the whole built-in list and counts as one key. It isn't split into
    // lines or trimmed.
    if (auto value = platform::env_var("ORVEL_STICK_KEY")) {
        keys.push_back(std::move(*value));
    } else {
        for (const auto line : config_lines(detail::built_in_keys))
            keys.emplace_back(line);
    }
    std::erase_if(keys, [](const std::string& key) { return key.empty(); });
    return keys;
}

// keys must not be empty, because the first entry is read without a test. The signature has the
// form of a key line: a name, a colon and Base64.
Result<void> check_signature(std::string_view signature, std::string_view sums, std::span<const std::string> keys)
{
    const std::string_view sig = gui::trim_unicode(signature);
    const auto sig_colon = sig.find(':');
    const std::string_view signer = sig_colon == std::string_view::npos ? std::string_view{} : sig.substr(0, sig_colon);

    // With keys a and b, a signature by b picks b. One by c keeps a, and the name comparison below
    // then reports that the release is signed by c, not a.
    std::string_view key = keys.front();
    for (const auto& entry : keys) {
        // An entry without a colon has no name to match, but as the first entry it can still be
        // the fallback and then ends as a bad key.
        if (entry.find(':') != std::string::npos && before_colon(entry) == signer) {
            key = entry;
            break;
        }
    }
    const auto key_colon = key.find(':');

    if (sig_colon == std::string_view::npos)
        return tl::unexpected(std::string(mismatch_text));
    if (key_colon == std::string_view::npos)
        return tl::unexpected(std::string(bad_key_text));
    // Compared before any decoding, so an unknown signer is reported by name rather than as a
    // mismatch.
    if (signer != key.substr(0, key_colon))
        return tl::unexpected(fmt::format("the release is signed by {}, not {}", signer, key.substr(0, key_colon)));
    const auto sig_bytes = decode_base64(sig.substr(sig_colon + 1), crypto_sign_BYTES);
    if (!sig_bytes)
        return tl::unexpected(std::string(mismatch_text));
    const auto key_bytes = decode_base64(key.substr(key_colon + 1), crypto_sign_PUBLICKEYBYTES);
    if (!key_bytes)
        return tl::unexpected(std::string(bad_key_text));
    // What is signed is this prefix and the hex SHA-256 of the list, 80 bytes in all, not the list
    // itself. The signing side must build the same bytes, so a change to the prefix or to the
    // digit case invalidates existing signatures.
    const std::string message = "krel-catalog-v1:" + sha256_hex(sums);
    // Verification would refuse such a key too, but as a mismatch; testing first blames the key
    // instead of the download. The span is valid because decode_base64 has fixed the length at 32.
    if (!is_point(std::span<const unsigned char, 32>(key_bytes->data(), 32)))
        return tl::unexpected(std::string(bad_key_text));
    // sodium_init returns 1 when the library is already set up, so only a negative value is a
    // failure, and repeated calls are fine.
    if (sodium_init() < 0 ||
        crypto_sign_verify_detached(sig_bytes->data(), reinterpret_cast<const unsigned char*>(message.data()),
                                    message.size(), key_bytes->data()) != 0)
        return tl::unexpected(std::string(mismatch_text));
    return {};
}

Result<Release> find_latest_release()
{
    const std::string base = release_base_url();
    const std::vector<std::string> keys = release_key_list();

    std::string name;
    // A first answer that fails or names nothing is dropped without a word.
    if (auto first = fetch_text(fmt::format("{}/releases/latest-iso", base)); first && release_name(*first)) {
        name = *release_name(*first);
    } else {
        // Only this second answer can end the search with an error about the name.
        auto second = fetch_text(fmt::format("{}/releases/latest", base));
        if (!second)
            return tl::unexpected(second.error());
        auto accepted = release_name(*second);
        if (!accepted)
            return tl::unexpected(fmt::format("{}/releases/latest doesn't name a release", base));
        name = std::move(*accepted);
    }

    const std::string rel = fmt::format("{}/releases/{}", base, name);
    auto sums = fetch_text(fmt::format("{}/SHA256SUMS", rel));
    if (!sums)
        return tl::unexpected(sums.error());

    // The list is empty when ORVEL_STICK_KEY is set to empty text. The search then goes on with
    // the notice on standard error alone.
    if (keys.empty()) {
        platform::write_stderr("zovoviz-uderadevo: no key built in: SHA256SUMS isn't checked\n");
    } else {
        auto signature = fetch_text(fmt::format("{}/SHA256SUMS.sig", rel));
        // Any failure to fetch the signature, a network error included, ends here with this one
        // text.
        if (!signature)
            return tl::unexpected(fmt::format("veruzIR {} isn't signed, so it can't be checked", name));
        if (auto checked = check_signature(*signature, *sums, keys); !checked)
            return tl::unexpected(checked.error());
    }

    const std::string iso = fmt::format("veruzir-{}-x86_64.iso", name);
    // Read only after the signature check above. A release whose list lacks this image is reported
    // as not there yet.
    auto sha256 = detail::image_sha256(*sums, iso);
    if (!sha256)
        return tl::unexpected(fmt::format("veruzIR {} isn't there yet ({})", name, iso));

    const std::string url = fmt::format("{}/{}", rel, iso);
    // A HEAD request shows that the image can be reached and gives its size without downloading
    // it.
    auto request = http::http_head(url);
    request.timeout = call_deadline;
    auto head = http::http_call(std::move(request));
    if (!head)
        return tl::unexpected(fmt::format("{}: {}", url, http::display_text(head.error())));
    // The body of the HEAD answer is never read; the response goes with this scope.
    const auto size = http::content_length(http::header_text(*head, "content-length"));

    // name can be moved from here because rel, iso and url were already built from it.
    return Release{std::move(name), url, std::move(*sha256), size};
}

} // namespace stick
