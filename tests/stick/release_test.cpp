/*
 * Checks how the newest release is found and proved: first the parsing of names, key lists and
 * checksum lines, then the signature check, then the whole search over HTTP. TestKey signs inside
 * the process, so check_signature is tried without a server. The search takes no arguments and
 * gets its settings from the environment, so the fixture sets the server's variables through
 * ScopedEnv for the length of one call. Switches given to each ReleaseServer bend its answers, and
 * the tests compare results, error texts and requests exactly.
 */
#include "stick/release.h"

#include <cstdlib>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <sodium.h>

#include "release_server.h"
#include "support.h"

namespace {

// These two texts are compared whole with the errors of both check_signature and
// find_latest_release, so a change of wording there must be made here too.
constexpr std::string_view mismatch = "the release's signature doesn't match: don't use this download";
constexpr std::string_view bad_key = "a bad key built in";

std::string base64(const unsigned char* bytes, std::size_t size)
{
    // The length libsodium gives includes the terminating zero, which sodium_bin2base64 writes as
    // well. For 32 bytes that is 45, and the resize below cuts it to the 44 characters of the
    // text.
    std::string text(sodium_base64_encoded_len(size, sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(text.data(), text.size(), bytes, size, sodium_base64_VARIANT_ORIGINAL);
    text.resize(text.size() - 1);
    return text;
}

// Takes a vector so that tests can also encode keys and signatures of the wrong length.
std::string base64(const std::vector<unsigned char>& bytes)
{
    return base64(bytes.data(), bytes.size());
}

// A signing key of the test's own; the check sees only its public half.
struct TestKey {
    unsigned char pk[crypto_sign_PUBLICKEYBYTES];
    unsigned char sk[crypto_sign_SECRETKEYBYTES];
    TestKey()
    {
        // sodium_init gives 1 when the library is already set up, so just a negative result is a
        // failure and several TestKeys can be made in one process. It must run before the key pair
        // is generated.
        if (sodium_init() < 0)
            throw std::runtime_error("libsodium");
        crypto_sign_keypair(pk, sk);
    }
    // Gives name:key, the form of a line in the key list; 32 is the size of pk.
    [[nodiscard]] std::string entry(std::string_view name) const { return fmt::format("{}:{}", name, base64(pk, 32)); }
    // The signature's Base64 over the catalogue message of sums, hashed here with libsodium.
    [[nodiscard]] std::string sign(std::string_view sums) const
    {
        unsigned char digest[crypto_hash_sha256_BYTES];
        crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(sums.data()), sums.size());
        // Two digits for each of the 32 bytes and a terminating zero: 65 characters.
        char hex[2 * sizeof digest + 1];
        sodium_bin2hex(hex, sizeof hex, digest, sizeof digest);
        // What gets signed is the prefix and the lowercase hex digest, 16 + 64 = 80 characters,
        // and not the sums themselves. The prefix and the case of the digits must agree with what
        // check_signature builds, or no signature made here would verify.
        const std::string message = std::string("krel-catalog-v1:") + hex;
        unsigned char sig[crypto_sign_BYTES];
        // The length pointer may be null because a detached signature has a fixed size of 64
        // bytes. Its Base64 is 88 characters, the last two being padding.
        crypto_sign_detached(sig, nullptr, reinterpret_cast<const unsigned char*>(message.data()), message.size(), sk);
        return base64(sig, sizeof sig);
    }
};

// Sets or unsets variables of this process for one scope.
class ScopedEnv {
public:
    // Remembers each variable's present state before changing it, with nullopt for one that wasn't
    // set.
    explicit ScopedEnv(const test::Env& env)
    {
        for (const auto& [name, value] : env) {
            // The pointer leads into the environment itself, which set may change, so the value is
            // copied into a string first.
            const char* old = std::getenv(name.c_str());
            m_old[name] = old != nullptr ? std::optional<std::string>(old) : std::nullopt;
            set(name, value);
        }
    }
    // Puts the old values back, and unsets again those that didn't exist before, so that one
    // test's server doesn't leak into the next.
    ~ScopedEnv()
    {
        for (const auto& [name, value] : m_old)
            set(name, value);
    }

private:
    // No value means unset, which differs from setting an empty string. The 1 makes setenv replace
    // an existing value.
    static void set(const std::string& name, const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }
    test::Env m_old;
};

} // namespace

TEST(ReleaseName, AcceptsOnlyTrimmedNameCharacters)
{
    // The limit is 64 characters. A dot may end a name but not begin it. Literals such as
    // "\xc2\xa0" "1.4" are split because a hex escape would otherwise swallow the digit that
    // follows.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"1.4", "1.4"},
        {" 1.4\n", "1.4"},
        {"\t2026.1-rc_2\r\n", "2026.1-rc_2"},
        {"\xc2\xa0" "1.4\xe3\x80\x80", "1.4"}, // no-break and ideographic spaces are white space
        {std::string(64, 'a'), std::string(64, 'a')},
        {std::string(65, 'a'), std::nullopt},
        {"", std::nullopt},
        {" \n", std::nullopt},
        {".x", std::nullopt},
        {"x.", "x."},
        {"a/b", std::nullopt},
        {"a b", std::nullopt},
        {"\xef\xbb\xbf" "1.4", std::nullopt}, // a byte-order mark is no white space
        {"caf\xc3\xa9", std::nullopt},
        {"1.4\xff", std::nullopt},
    };
    for (const auto& [text, name] : cases)
        EXPECT_EQ(stick::release_name(text), name) << '"' << text << '"';
}

TEST(ConfigLines, YieldsTrimmedLinesWithContent)
{
    // Lines are trimmed before they are judged, so an indented # still starts a comment and a line
    // of blanks vanishes. A # after other text belongs to the content.
    const std::pair<std::string_view, std::vector<std::string_view>> cases[] = {
        {"", {}},
        {"\n\n", {}},
        {"a\nb\n", {"a", "b"}},
        {"a\r\nb", {"a", "b"}},
        {"  a  \r\n\t# note\n#x\n \n b:c \r", {"a", "b:c"}},
        {"a # not a comment\n", {"a # not a comment"}},
        {"a\r\r\n", {"a"}},
    };
    for (const auto& [text, lines] : cases)
        EXPECT_EQ(stick::config_lines(text), lines) << '"' << text << '"';
}

TEST(HexLower, WritesTwoLowercaseDigitsPerByte)
{
    // 0x00 and 0x0f show that leading zeros are kept, 0xa5 and 0xff that letters are lowercase.
    const unsigned char bytes[] = {0x00, 0x0f, 0xa5, 0xff};
    EXPECT_EQ(stick::hex_lower(bytes), "000fa5ff");
    EXPECT_EQ(stick::hex_lower({}), "");
}

TEST(ImageSha256, TakesTheFirstLineNamingTheImageExactly)
{
    const std::string iso = "veruzir-1.4-x86_64.iso";
    // Digest and name are parted by exactly two spaces, and at most one carriage return is dropped
    // before the line feed. The digest comes back as it stands, with its case and even a leading
    // space, and isn't checked for being hex.
    const std::pair<std::string, std::optional<std::string>> cases[] = {
        {"abc  veruzir-1.4-x86_64.iso\n", "abc"},
        {"abc  veruzir-1.4-x86_64.iso", "abc"},
        {"abc  veruzir-1.4-x86_64.iso\r\n", "abc"},
        {"x  other.iso\nAbC  veruzir-1.4-x86_64.iso\ndef  veruzir-1.4-x86_64.iso\n", "AbC"},
        {" lead  veruzir-1.4-x86_64.iso\n", " lead"},
        {"abc *veruzir-1.4-x86_64.iso\n", std::nullopt},
        {"abc  veruzir-1.4-x86_64.iso \n", std::nullopt},
        {"abc  VERUZIR-1.4-x86_64.iso\n", std::nullopt},
        {"abc  veruzir-1.4-x86_64.iso\r\r\n", std::nullopt},
        {"abc   veruzir-1.4-x86_64.iso\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& [sums, sha256] : cases)
        EXPECT_EQ(stick::detail::image_sha256(sums, iso), sha256) << '"' << sums << '"';
}

TEST(BuiltInKeys, HoldNineCommentsThenKrel2AndKrel3)
{
    const std::string_view text = stick::detail::built_in_keys;
    // The loop below relies on this final line feed: without it, find would give npos, lf + 1
    // would wrap to 0 and the loop would start over without end.
    ASSERT_TRUE(text.ends_with('\n'));
    std::vector<std::string_view> lines;
    for (std::size_t at = 0; at < text.size();) {
        const auto lf = text.find('\n', at);
        lines.push_back(text.substr(at, lf - at));
        at = lf + 1;
    }
    ASSERT_EQ(lines.size(), 11u);
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_TRUE(lines[i].starts_with('#')) << lines[i];
    const auto keys = stick::config_lines(text);
    // Stops the test here if the count is wrong, as the next lines index both entries.
    ASSERT_EQ(keys.size(), 2u);
    EXPECT_TRUE(keys[0].starts_with("krel-2:"));
    EXPECT_TRUE(keys[1].starts_with("krel-3:"));
    for (const auto key : keys) {
        // Seven characters for the name and its colon, then 44 for the Base64 of a 32-byte key.
        EXPECT_EQ(key.size(), 7u + 44u) << key;
        // A good signature check against each key fails only as a mismatch, never as a bad key.
        const std::vector<std::string> list{std::string(key)};
        // The signature is 64 zero bytes: long enough to be decoded, but not made by the key. The
        // first six characters of the entry name the signer, so the lookup succeeds and the key
        // itself gets tried.
        const auto checked = stick::check_signature(
            fmt::format("{}:{}", key.substr(0, 6), base64(std::vector<unsigned char>(64))), "sums", list);
        EXPECT_EQ(checked.error(), mismatch) << key;
    }
    EXPECT_EQ(stick::detail::built_in_base_url, "https://releases.veruzir.org");
}

TEST(CheckSignature, ProvesTheSumsWithTheNamedKey)
{
    // The first two act as listed keys; stranger is in no list, so its signature under the name
    // krel-3 has to fail.
    const TestKey two, three, stranger;
    const std::string sums = "abc  veruzir-1.4-x86_64.iso\n";
    const std::string good = three.sign(sums);
    const std::string k2 = two.entry("krel-2"), k3 = three.entry("krel-3");
    // 31, 32 and 33 bytes all give 44 characters of Base64, differing just in padding. The length
    // of the text therefore can't tell a wrong key; the decoded length must.
    const std::string short_key = "krel-3:" + base64(std::vector<unsigned char>(31, 1));
    const std::string long_key = "krel-3:" + base64(std::vector<unsigned char>(33, 1));
    // An Ed25519 key stores y with its lowest byte first, and the top bit of the last byte holds
    // the sign of x. Byte 0 thus sets y to 2 or 1, and 0x7f at the end leaves the sign bit clear,
    // giving 2^255 - 1, above p = 2^255 - 19.
    std::vector<unsigned char> y_two(32), identity(32), y_too_big(32, 0xff);
    y_two[0] = 2; // y = 2 has no x on the curve
    identity[0] = 1; // a point, but of small order
    y_too_big[31] = 0x7f; // y above p: not a compressed point

    struct Case {
        const char* what;
        std::string sig;
        std::vector<std::string> keys;
        std::string sums;
        // nullopt means that the signature must verify.
        std::optional<std::string> error;
    };
    // The cases also fix which error wins. An unlisted signer is reported against the first
    // entry's name; if that entry has no colon there is no name to give, and the result is a bad
    // key. A key that can't be decoded or is no point is a bad key, while one of small order is a
    // mismatch.
    const Case cases[] = {
        {"signer second in the list", " krel-3:" + good + "\n", {k2, k3}, sums, std::nullopt},
        {"signer first in the list", "krel-3:" + good, {k3, k2}, sums, std::nullopt},
        {"unknown signer names the first entry", "krel-9:" + good, {k2, k3}, sums,
         "the release is signed by krel-9, not krel-2"},
        {"no colon", good, {k2, k3}, sums, std::string(mismatch)},
        {"no colon, no key matches the empty name", good, {"nocolon"}, sums, std::string(mismatch)},
        {"first entry without colon", "krel-9:" + good, {"nocolon", k3}, sums, std::string(bad_key)},
        {"entry without colon never matches", "nocolon:" + good, {k3, "nocolon"}, sums,
         "the release is signed by nocolon, not krel-3"},
        {"signed by another key", "krel-3:" + stranger.sign(sums), {k2, k3}, sums, std::string(mismatch)},
        {"sums changed", "krel-3:" + good, {k2, k3}, sums + "\n", std::string(mismatch)},
        {"Base64 without padding", "krel-3:" + good.substr(0, good.size() - 2), {k3}, sums, std::string(mismatch)},
        {"Base64 with a space inside", "krel-3:" + good.substr(0, 8) + " " + good.substr(8), {k3}, sums,
         std::string(mismatch)},
        {"Base64 with a second colon", "krel-3::" + good, {k3}, sums, std::string(mismatch)},
        {"Base64 of 63 bytes", "krel-3:" + base64(std::vector<unsigned char>(63)), {k3}, sums,
         std::string(mismatch)},
        {"key of 31 bytes", "krel-3:" + good, {short_key}, sums, std::string(bad_key)},
        {"key of 33 bytes", "krel-3:" + good, {long_key}, sums, std::string(bad_key)},
        {"key ending with a line feed", "krel-3:" + good, {k3 + "\n"}, sums, std::string(bad_key)},
        {"key no point", "krel-3:" + good, {"krel-3:" + base64(y_two)}, sums, std::string(bad_key)},
        {"key above the field", "krel-3:" + good, {"krel-3:" + base64(y_too_big)}, sums, std::string(bad_key)},
        {"key of small order", "krel-3:" + good, {"krel-3:" + base64(identity)}, sums, std::string(mismatch)},
    };
    for (const auto& c : cases) {
        const auto checked = stick::check_signature(c.sig, c.sums, c.keys);
        // error() may be read just when there is no value, so a check that wrongly succeeds is
        // shown as "(verified)" instead.
        if (c.error)
            EXPECT_EQ(checked.has_value() ? "(verified)" : checked.error(), *c.error) << c.what;
        else
            EXPECT_TRUE(checked.has_value()) << c.what << ": " << checked.error();
    }

    // Trailing bits that carry no data must be zero: flip the last bit of the last character.
    std::string loose = good;
    // 64 bytes leave one byte for the last group, whose two characters hold 12 bits, 4 of them
    // spare. The first = is at 86, so this is 85. With the spare bits zero the character is A, Q,
    // g or w, and the flip below makes it B, R, h or x. A lax decoder would get the same 64 bytes
    // and accept it.
    const auto at = loose.find('=') - 1;
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    loose[at] = alphabet[alphabet.find(loose[at]) ^ 1];
    const std::vector<std::string> keys{k3};
    EXPECT_EQ(stick::check_signature("krel-3:" + loose, sums, keys).error(), mismatch);
}

// Runs the search inside the test process, so the settings in its environment matter while find is
// running.
class FindLatestRelease : public ::testing::Test {
protected:
    // Runs the finder against the server, with the server's key unless env says otherwise.
    static Result<stick::Release> find(const test::ReleaseServer& server, const test::Env& extra = {})
    {
        test::Env env = server.env();
        // Entries of extra win over the server's own.
        for (const auto& [name, value] : extra)
            env[name] = value;
        // Has to stay alive until the search has returned; the old environment comes back as find
        // is left.
        const ScopedEnv scoped(env);
        return stick::find_latest_release();
    }
};

TEST_F(FindLatestRelease, FindsTheReleaseInFourRequests)
{
    const test::ReleaseServer server({"--name", "2026.1-rc_2", "--size", "123457"});
    const auto release = find(server);
    ASSERT_TRUE(release.has_value()) << release.error();
    EXPECT_EQ(release->name, "2026.1-rc_2");
    EXPECT_EQ(release->url, server.base + "/releases/2026.1-rc_2/veruzir-2026.1-rc_2-x86_64.iso");
    EXPECT_EQ(release->url, server.url);
    EXPECT_EQ(release->sha256, server.sha256);
    EXPECT_EQ(release->size, 123457u);
    // Comparing the whole list fixes the order and rules out extra requests. The image itself is
    // asked for with HEAD, so its body isn't downloaded.
    const std::vector<std::string> requests{
        "GET /releases/latest-iso",
        "GET /releases/2026.1-rc_2/SHA256SUMS",
        "GET /releases/2026.1-rc_2/SHA256SUMS.sig",
        "HEAD /releases/2026.1-rc_2/veruzir-2026.1-rc_2-x86_64.iso",
    };
    EXPECT_EQ(server.requests(), requests);
}

TEST_F(FindLatestRelease, WorksOverHttps)
{
    const test::ReleaseServer server({"--redirects", "2"}, test::Scheme::Https);
    const auto release = find(server);
    ASSERT_TRUE(release.has_value()) << release.error();
    // The url stays the one built from the base, even with redirects switched on.
    EXPECT_EQ(release->url, server.url);
    EXPECT_EQ(release->sha256, server.sha256);
    EXPECT_EQ(release->size, server.size);
}

TEST_F(FindLatestRelease, AsksLatestWhenLatestIsoGivesNoName)
{
    const std::string latest_iso = "/releases/latest-iso";
    // A failed request and a body that isn't a valid name are treated alike: both lead to the
    // second address. The switches touch just latest-iso, so /releases/latest still names 1.0.
    const std::vector<std::vector<std::string>> cases = {
        {"--status", latest_iso + "=404"},
        {"--status", latest_iso + "=500"},
        {"--body", latest_iso + "=.hidden\n"},
        {"--body", latest_iso + "=a/b"},
        {"--body", latest_iso + "=" + std::string(65, 'a')},
        {"--body", latest_iso + "="},
        {"--body", latest_iso + "=\xef\xbb\xbf" "1.0\n"},
        {"--body", latest_iso + "=\xff"},
    };
    for (const auto& switches : cases) {
        const test::ReleaseServer server(switches);
        const auto release = find(server);
        ASSERT_TRUE(release.has_value()) << switches[1] << ": " << release.error();
        EXPECT_EQ(release->name, "1.0") << switches[1];
        const auto requests = server.requests();
        // The two entries are indexed next. More may follow, since the search goes on after the
        // name is found.
        ASSERT_GE(requests.size(), 2u);
        EXPECT_EQ(requests[0], "GET /releases/latest-iso");
        EXPECT_EQ(requests[1], "GET /releases/latest") << switches[1];
    }
}

TEST_F(FindLatestRelease, ReportsOnlyTheSecondAnswerWhenBothFail)
{
    struct Case {
        std::vector<std::string> switches;
        std::string error; // with {} for the base
    };
    // The address stands twice: first the one that was asked for, then the one that answered. The
    // redirected case tells them apart, as its second address is the redirect's target.
    const Case cases[] = {
        {{"--status", "/releases/latest-iso=404", "--status", "/releases/latest=503"},
         "{0}/releases/latest: {0}/releases/latest: status code 503"},
        {{"--body", "/releases/latest-iso=a b", "--body", "/releases/latest=.x"},
         "{0}/releases/latest doesn't name a release"},
        {{"--status", "/releases/latest-iso=404", "--body", "/releases/latest=\xef\xbb\xbf" "1.0"},
         "{0}/releases/latest doesn't name a release"},
        {{"--status", "/releases/latest-iso=404", "--redirect", "/releases/latest=1", "--status",
          "/releases/latest=404"},
         "{0}/releases/latest: {0}/redirect/0/releases/latest: status code 404 (redirected from {0}/releases/latest)"},
    };
    for (const auto& c : cases) {
        const test::ReleaseServer server(c.switches);
        const auto release = find(server);
        ASSERT_FALSE(release.has_value()) << c.error;
        // fmt::runtime is needed because the pattern comes from the table and can't be checked at
        // compile time.
        EXPECT_EQ(release.error(), fmt::format(fmt::runtime(c.error), server.base));
    }
}

TEST_F(FindLatestRelease, UsesTheBaseUnchanged)
{
    const test::ReleaseServer server;
    // The base is joined as it is, so a slash at its end yields //releases, which this server
    // answers with 404.
    const auto release = find(server, {{"ORVEL_STICK_BASE", server.base + "/"}});
    ASSERT_FALSE(release.has_value());
    EXPECT_EQ(release.error(),
              fmt::format("{0}//releases/latest: {0}//releases/latest: status code 404", server.base));
    const std::vector<std::string> requests{"GET //releases/latest-iso", "GET //releases/latest"};
    EXPECT_EQ(server.requests(), requests);
}

TEST_F(FindLatestRelease, FailsWithTheTextOfEachStep)
{
    const std::string rel = "/releases/1.0";
    const std::string iso = rel + "/veruzir-1.0-x86_64.iso";
    struct Case {
        std::vector<std::string> switches;
        std::string error; // {0} the base
    };
    // The cases follow the order of the search: sums, signature, image line, image. A missing
    // signature and one that isn't UTF-8 both count as unsigned. The altered --sums cases get past
    // the signature check and fail at the image's line, which an asterisk or a trailing space is
    // enough to spoil.
    const Case cases[] = {
        {{"--status", rel + "/SHA256SUMS=404"},
         "{0}/releases/1.0/SHA256SUMS: {0}/releases/1.0/SHA256SUMS: status code 404"},
        {{"--status", rel + "/SHA256SUMS.sig=404"}, "veruzIR 1.0 isn't signed, so it can't be checked"},
        {{"--body", rel + "/SHA256SUMS.sig=\xff"}, "veruzIR 1.0 isn't signed, so it can't be checked"},
        {{"--sign-name", "krel-9"}, "the release is signed by krel-9, not krel-test"},
        {{"--sig-template", "{sig}\n"}, std::string(mismatch)},
        {{"--sig-template", "{name}:{sig}x\n"}, std::string(mismatch)},
        {{"--sig-template", "{name}: {sig}\n"}, std::string(mismatch)},
        {{"--other-key"}, std::string(mismatch)},
        {{"--sums", "{sha256} *{iso}\n"}, "veruzIR 1.0 isn't there yet (veruzir-1.0-x86_64.iso)"},
        {{"--sums", "{sha256}  {iso} \n"}, "veruzIR 1.0 isn't there yet (veruzir-1.0-x86_64.iso)"},
        {{"--sums", ""}, "veruzIR 1.0 isn't there yet (veruzir-1.0-x86_64.iso)"},
        {{"--status", iso + "=404"}, "{0}" + iso + ": {0}" + iso + ": status code 404"},
    };
    for (const auto& c : cases) {
        const test::ReleaseServer server(c.switches);
        const auto release = find(server);
        ASSERT_FALSE(release.has_value()) << c.error;
        EXPECT_EQ(release.error(), fmt::format(fmt::runtime(c.error), server.base)) << c.switches[0];
    }
}

TEST_F(FindLatestRelease, RejectsABadKeyFromTheEnvironment)
{
    const test::ReleaseServer server;
    const std::string name = server.key.substr(0, server.key.find(':'));
    // The key from the environment isn't trimmed, so a line feed at its end spoils it. The bare
    // name has no colon, so it matches no signer and can't be named in an error either, which
    // makes it a bad key.
    const std::string keys[] = {
        name + ":" + base64(std::vector<unsigned char>(31, 7)),
        name + ":" + base64(std::vector<unsigned char>(33, 7)),
        server.key + "\n",
        name,
    };
    for (const auto& key : keys) {
        const auto release = find(server, {{"ORVEL_STICK_KEY", key}});
        ASSERT_FALSE(release.has_value()) << key;
        EXPECT_EQ(release.error(), bad_key) << key;
    }
}

TEST_F(FindLatestRelease, ReadsTheSumsAsTheyAreWritten)
{
    struct Case {
        std::vector<std::string> switches;
        std::string sha256; // {0} the image's digest
    };
    // The first line naming the image wins, even though AbC0 is no full digest and the real one
    // stands on the next line. With --crlf the carriage return doesn't end up in the name.
    const Case cases[] = {
        {{"--crlf"}, "{0}"},
        {{"--sums", "x  other.iso\r\nAbC0  {iso}\r\n{sha256}  {iso}\r\n"}, "AbC0"},
        {{"--sums", " {sha256}  {iso}"}, " {0}"},
    };
    for (const auto& c : cases) {
        const test::ReleaseServer server(c.switches);
        const auto release = find(server);
        ASSERT_TRUE(release.has_value()) << c.switches[0] << ": " << release.error();
        EXPECT_EQ(release->sha256, fmt::format(fmt::runtime(c.sha256), server.sha256)) << c.switches[0];
    }
}

// The HEAD's body is never read, so a length the client couldn't frame a body with is no failure.
TEST_F(FindLatestRelease, GivesSizeZeroWithoutAUsableLength)
{
    // A size of 0 stands for unknown and doesn't fail the search. One plus sign and leading zeros
    // are accepted, and 007 is decimal 7. 18446744073709551615 is the largest value that fits; one
    // more gives 0 instead of wrapping or stopping at the limit. Anything after the digits voids
    // the whole value, so "12 3" isn't read as 12.
    const std::pair<std::vector<std::string>, std::uint64_t> cases[] = {
        {{"--head-length", "+123"}, 123},
        {{"--head-length", "007"}, 7},
        {{"--head-length", "18446744073709551615"}, 18446744073709551615ull},
        {{"--head-length", "18446744073709551616"}, 0},
        {{"--head-length", "12 3"}, 0},
        {{"--head-length", "0x10"}, 0},
        {{"--head-length", "-1"}, 0},
        {{"--head-length", "-5"}, 0},
        {{"--head-length", "abc"}, 0},
        {{"--head-length", "+"}, 0},
        {{"--head-length", "++1"}, 0},
        {{"--head-length", ""}, 0},
        {{"--no-length"}, 0},
    };
    for (const auto& [switches, size] : cases) {
        const test::ReleaseServer server(switches);
        const auto release = find(server);
        // The last switch is the tested length, or --no-length itself where that stands alone.
        ASSERT_TRUE(release.has_value()) << '"' << switches.back() << "\": " << release.error();
        EXPECT_EQ(release->size, size) << '"' << switches.back() << '"';
    }
}
