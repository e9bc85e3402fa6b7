// The release server's fault switches, seen through the program's own HTTP layer.
#include <array>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <sys/wait.h>

#include "http.h"
#include "release_server.h"
#include "stick/release.h"

namespace {

// What one download gave, failed or not. An unset `error` means the body was read to its end, and
// an unset `length` means the response had no such header. After a failure partway, `bytes` and
// `sha256` cover the part that did arrive.
struct Download {
    std::uint64_t bytes = 0;
    std::string sha256;
    std::optional<std::string> length;
    std::optional<std::string> error;
};

// Hashes and counts the body piece by piece, without keeping it. If the call itself fails, only
// `error` is set and `sha256` stays an empty string, so it matches no real digest.
Download download(const std::string& url)
{
    Download d;
    auto request = http::http_get(url);
    // A body that never ends fails in seconds, not after the reader's one-minute stall limit.
    request.timeout = std::chrono::seconds(10);
    auto response = http::http_call(std::move(request));
    if (!response) {
        d.error = http::display_text(response.error());
        return d;
    }
    // Read before the next step moves the response into the reader.
    d.length = http::header_text(*response, "content-length");
    auto reader = http::body_reader(std::move(*response));
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr);
    std::vector<std::byte> buffer(1 << 16);
    for (;;) {
        const auto n = reader.read(buffer);
        if (!n) {
            d.error = n.error().text;
            break;
        }
        // Zero bytes is the normal end of the body; a broken transfer comes back as an error
        // above.
        if (*n == 0)
            break;
        EVP_DigestUpdate(ctx, buffer.data(), *n);
        d.bytes += *n;
    }
    std::array<unsigned char, 32> digest{};
    // Reached after a read error too. With an empty body no update ran, and this gives the SHA-256
    // of zero bytes, which the `--size 0` cases compare.
    EVP_DigestFinal_ex(ctx, digest.data(), nullptr);
    EVP_MD_CTX_free(ctx);
    d.sha256 = stick::hex_lower(digest);
    return d;
}

} // namespace

TEST(ReleaseServer, ServesTheImageWithItsFaults)
{
    // `fails` is about the transfer and `digest_matches` about the content. A damaged image
    // arrives in full with no error, so only its digest tells; a dropped one fails both ways.
    struct Case {
        std::vector<std::string> switches;
        std::uint64_t bytes;
        bool digest_matches;
        bool fails;
        std::optional<std::string> length;
    };
    // The announced length stays that of the whole image when the body is cut: 300001 with 1000
    // bytes received. The cut at 70000 lies beyond the 65536-byte buffer, so it takes more than
    // one read to reach.
    const Case cases[] = {
        {{"--size", "300001", "--seed", "9"}, 300001, true, false, "300001"},
        {{"--size", "300001", "--redirects", "3"}, 300001, true, false, "300001"},
        {{"--size", "300001", "--no-length"}, 300001, true, false, std::nullopt},
        {{"--size", "300001", "--damage", "123456"}, 300001, false, false, "300001"},
        {{"--size", "300001", "--drop-after", "1000"}, 1000, false, true, "300001"},
        {{"--size", "300001", "--no-length", "--drop-after", "70000"}, 70000, false, true, std::nullopt},
        // An empty image is an empty body that ends at once: of length 0, or chunked.
        {{"--size", "0"}, 0, true, false, "0"},
        {{"--size", "0", "--no-length"}, 0, true, false, std::nullopt},
    };
    for (const auto& c : cases) {
        const test::ReleaseServer server(c.switches);
        const auto d = download(server.url);
        const std::string what = fmt::format("{}", fmt::join(c.switches, " "));
        EXPECT_EQ(d.bytes, c.bytes) << what;
        EXPECT_EQ(d.sha256 == server.sha256, c.digest_matches) << what;
        EXPECT_EQ(d.error.has_value(), c.fails) << what << ": " << d.error.value_or("");
        EXPECT_EQ(d.length, c.length) << what;
    }
}

TEST(ReleaseServer, ThrottlesAndServesAFileOverHttps)
{
    test::TempDir dir;
    test::write_text(dir / "image.iso", std::string(100000, 'x'));
    const test::ReleaseServer server({"--image", (dir / "image.iso").string(), "--rate", "400000"},
                                     test::Scheme::Https);
    // OpenSSL takes its default CA file from this variable, so it has to be set before the
    // download makes its connection.
    ASSERT_EQ(::setenv("SSL_CERT_FILE", server.ca.c_str(), 1), 0);
    const auto start = std::chrono::steady_clock::now();
    const auto d = download(server.url);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(d.error, std::nullopt);
    EXPECT_EQ(d.bytes, 100000u);
    EXPECT_EQ(d.sha256, server.sha256);
    // 100000 bytes at 400000 a second take about 250 ms, which leaves 50 ms of slack. There is no
    // upper bound, so a slow machine can't fail this.
    EXPECT_GE(took, std::chrono::milliseconds(200));
}

TEST(ReleaseServer, AnswersAPathWithAGivenStatusOrBody)
{
    const test::ReleaseServer server({"--status", "/releases/latest=418", "--body", "/x=hello"});
    EXPECT_EQ(stick::fetch_text(server.base + "/x"), "hello");
    EXPECT_EQ(stick::fetch_text(server.base + "/releases/latest").error(),
              server.base + "/releases/latest: " + server.base + "/releases/latest: status code 418");
    // The order is that of the fetches, not of the switches. The exact list also shows that the
    // 418 answer wasn't retried.
    const std::vector<std::string> requests{"GET /x", "GET /releases/latest"};
    EXPECT_EQ(server.requests(), requests);
}

TEST(ReleaseServer, OneThatDoesntGetReadyThrowsAndLeavesNoChild)
{
    try {
        test::ReleaseServer server({"--no-such-switch"});
        FAIL() << "started";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "release-server didn't get ready");
    }
    // The server was ended and waited for before the constructor threw.
    errno = 0;
    // With WNOHANG a child still running would give 0, and one ended but not waited for would give
    // its pid. Only a process with no children at all gets -1 with ECHILD.
    EXPECT_EQ(::waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

TEST(ReleaseServer, HelpListsTheSwitches)
{
    const std::string program = std::string(ORVEL_TOOLS_DIR) + "/release-server";
    const auto help = test::run_program(program, {"--help"});
    EXPECT_EQ(help.code, 0);
    EXPECT_EQ(help.err, "");
    EXPECT_TRUE(help.out.starts_with("Usage: release-server [SWITCH...]\n")) << help.out;
    // The leading newline and trailing space pin each switch to the start of its own line, so a
    // mention inside another switch's description doesn't count.
    for (const std::string_view line : {"\n  --port N ", "\n  --head-length TEXT ", "\n  --log FILE ", "\n  --help "})
        EXPECT_NE(help.out.find(line), std::string::npos) << line;

    const auto unknown = test::run_program(program, {"--no-such-switch"});
    EXPECT_EQ(unknown.code, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "release-server: unknown switch --no-such-switch (--help lists them)\n");
}
