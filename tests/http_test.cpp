/*
 * Runs the HTTP client against loopback servers, and checks its helpers with tables of inputs and
 * expected results. A call takes one path: http_get or http_head builds a request, a test may set
 * its timeout, stall_limit or keep_waiting, http_call yields a response or an error, and the
 * response is moved into read_body_text or body_reader. WebServer answers through cpp-httplib
 * routes, while RawServer serves tests that need exact bytes or a connection left hanging. Proxy
 * and certificate variables belong to the whole process, so the tests that set them unset them
 * again for those that run later.
 */
#include "http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <thread>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>
#include <gtest/gtest.h>
#include <httplib.h>

#include "raw_server.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;
using test::answer;
using test::RawServer;
using test::send_all;
using test::wait_for_close;

// An ordinary HTTP(S) server on 127.0.0.1, stopped when the value goes.
class WebServer {
public:
    // The server comes in as a base-class pointer, so an httplib::SSLServer fits as well as the
    // plain default. Nothing is bound or started yet: routes are added through the operators below
    // first.
    explicit WebServer(std::unique_ptr<httplib::Server> server = std::make_unique<httplib::Server>())
        : m_server(std::move(server))
    {
    }
    // Destroying a std::thread that is still joinable ends the program, so the listener is joined
    // here even when a failed ASSERT leaves the test early.
    ~WebServer() { stop(); }

    httplib::Server& operator*() { return *m_server; }
    httplib::Server* operator->() { return m_server.get(); }

    // The scheme only shapes the text that url() returns; whether the server speaks TLS depends on
    // the object given to the constructor. Port and base are set before this returns, so url() is
    // usable straight afterwards.
    void start(std::string_view scheme = "http")
    {
        // The system picks a free port, so tests running side by side don't collide. Binding on
        // the caller's thread, before the listener thread exists, means m_port and m_base need no
        // lock.
        m_port = m_server->bind_to_any_port("127.0.0.1");
        m_base = fmt::format("{}://127.0.0.1:{}", scheme, m_port);
        m_thread = std::thread([this] { m_server->listen_after_bind(); });
        // cpp-httplib's stop() acts on a server that is running. Returning before that point could
        // let an early stop() pass without effect and leave its join() waiting.
        while (!m_server->is_running())
            std::this_thread::sleep_for(1ms);
    }

    // Does nothing when start() never ran or when the thread was already joined, so an explicit
    // stop followed by the destructor is fine. The order matters: stopping the server makes
    // listen_after_bind() return, and only then can join() finish.
    void stop()
    {
        if (m_thread.joinable()) {
            m_server->stop();
            m_thread.join();
        }
    }

    // Base and path are joined as they are, so the path has to bring its leading slash. Before
    // start() the base is still empty.
    [[nodiscard]] std::string url(std::string_view path) const { return m_base + std::string(path); }

private:
    std::unique_ptr<httplib::Server> m_server;
    int m_port = 0;
    std::string m_base;
    // Its lambda captures this, so the object must stay at one address while the thread runs.
    std::thread m_thread;
};

// A port on 127.0.0.1 where nothing listens.
int closed_port()
{
    // The port stays 0 in the zeroed address, which asks the kernel to choose a free one;
    // getsockname then reads the choice back into the same struct. Since listen() is never called
    // and the socket is closed again, a connection to that port is refused.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ::bind(fd, reinterpret_cast<sockaddr*>(&address), length);
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
    ::close(fd);
    // The kernel stores the port in network byte order, so it is swapped before it goes into a
    // URL.
    return ntohs(address.sin_port);
}

// For failed calls only: assert that the result holds no value first. An error that is a Status
// rather than a Transport makes std::get throw. The reference points into the result, which must
// outlive it.
const http::Transport& transport(const tl::expected<http::HttpResponse, http::HttpError>& result)
{
    return std::get<http::Transport>(result.error());
}

// Folds the three outcomes into one string, so a test compares a single value and a mismatch shows
// the cause. The prefixes tell a call that never gave a response from a body that couldn't be
// read.
std::string body_of(const std::string& url)
{
    auto response = http::http_call(http::http_get(url));
    if (!response)
        return "call failed: " + http::display_text(response.error());
    // Reading uses up the response, hence the move; it must not be touched after this.
    auto text = http::read_body_text(std::move(*response));
    return text ? *text : "read failed: " + text.error().text;
}

} // namespace

TEST(Agent, SettingsAndOneSharedAgent)
{
    const auto settings = http::default_agent_settings();
    EXPECT_EQ(settings.user_agent, "orvel-gui/0.1.0");
    EXPECT_EQ(settings.connect_timeout, 30s);
    EXPECT_FALSE(settings.read_timeout);
    EXPECT_EQ(http::detail::stall_limit, 60s);

    // Each thread writes only its own element and the vector doesn't grow meanwhile, so no lock is
    // needed. The results are compared after the joins, which make the writes visible here. Eight
    // racing first calls must still end up with one agent.
    std::vector<std::shared_ptr<http::Agent>> agents(8);
    std::vector<std::thread> threads;
    // The reference names the vector's element, not a loop copy, so capturing it stays valid after
    // the iteration ends.
    for (auto& agent : agents)
        threads.emplace_back([&agent] { agent = http::shared_agent(); });
    for (auto& thread : threads)
        thread.join();
    for (const auto& agent : agents)
        EXPECT_EQ(agent, agents.front());

    // The request is only built, never sent, so the host needn't exist. It shows the defaults a
    // caller starts from: no deadline, no keep_waiting callback, the shared agent and a stall
    // limit of 60 s.
    const auto request = http::http_head("http://x/");
    EXPECT_EQ(request.method, "HEAD");
    EXPECT_EQ(request.url, "http://x/");
    EXPECT_FALSE(request.timeout);
    EXPECT_EQ(request.agent, agents.front());
    EXPECT_FALSE(request.keep_waiting);
    EXPECT_EQ(request.stall_limit, 60s);
}

TEST(EscapeUrl, ParsesAsIsOrEscaped)
{
    // A URL that parses is kept, apart from the slash added for an empty path; escaping starts
    // only when parsing fails. That is why the high bytes of "caf\xC3\xA9" survive alone but
    // become %C3%A9 once a space elsewhere forces the escape. A percent sign is left alone then,
    // so %41 doesn't turn into %2541. In the last row only the space changes.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"http://example.com", "http://example.com/"},
        {"https://example.com/a?b=c", "https://example.com/a?b=c"},
        {"http://example.com/a b", "http://example.com/a%20b"},
        {"http://example.com/caf\xC3\xA9", "http://example.com/caf\xC3\xA9"}, // high bytes parse as they are
        {"http://example.com/a b/caf\xC3\xA9", "http://example.com/a%20b/caf%C3%A9"},
        {"http://example.com/a b/%41\"<>\\^`{|}\x7F", "http://example.com/a%20b/%41%22%3C%3E%5C%5E%60%7B%7C%7D%7F"},
        {"http://example.com/ !#$%&'()*+,-./09:;=?@AZ[]_az~", "http://example.com/%20!#$%&'()*+,-./09:;=?@AZ[]_az~"},
    };
    for (auto [url, parsed] : cases) {
        const auto result = http::escape_url(url);
        ASSERT_TRUE(result) << url << ": " << result.error();
        EXPECT_EQ(*result, parsed) << url;
    }
    // No scheme, an unclosed IPv6 bracket and no text at all: escaping can't rescue these.
    for (std::string_view bad : {"nonsense", "http://[::1/", ""}) {
        const auto result = http::escape_url(bad);
        EXPECT_FALSE(result) << bad;
        // EXPECT_FALSE carries on after a failure, and error() may only be called when there is no
        // value, hence the second test. The text must not be empty because http_call passes it on
        // as the message of a BadUrl error.
        if (!result) {
            EXPECT_FALSE(result.error().empty()) << bad;
        }
    }
}

TEST(HostPort, WrittenOrDefaultPort)
{
    // A missing port is filled in from the scheme, 443 or 80, while a written one stands even if
    // it is the other scheme's default. IPv6 hosts keep their brackets, without which the port
    // couldn't be told from the address. Input that doesn't parse comes back whole, path included.
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"https://example.com/x", "example.com:443"},
        {"http://example.com/x", "example.com:80"},
        {"https://example.com:8443/", "example.com:8443"},
        {"http://example.com:443/", "example.com:443"},
        {"https://example.com:80/", "example.com:80"},
        {"http://[::1]:81/", "[::1]:81"},
        {"http://a b.example/x", "http://a b.example/x"}, // a space in a host never parses
        {"nonsense", "nonsense"},
    };
    for (auto [url, expected] : cases)
        EXPECT_EQ(http::host_port(url), expected) << url;
}

TEST(DisplayText, JoinsThePartsThatArePresent)
{
    using K = http::HttpErrorKind;
    // A transport error is put together as URL, kind, message, source, and an absent part takes
    // its ": " with it: with only a source the text is "u: Network Error: s", with both it is "u:
    // Connection Failed: m: s". A Status adds the redirect note only when a previous URL is
    // present.
    const std::pair<http::HttpError, std::string_view> cases[] = {
        {http::Status{"http://h/b", std::nullopt, 404}, "http://h/b: status code 404"},
        {http::Status{"http://h/b", "http://h/a", 500}, "http://h/b: status code 500 (redirected from http://h/a)"},
        {http::transport_error("u", K::BadUrl, std::nullopt, std::nullopt), "u: Bad URL"},
        {http::transport_error("u", K::DnsFailed, "m", std::nullopt), "u: Dns Failed: m"},
        {http::transport_error("u", K::NetworkError, std::nullopt,
                               platform::io_error(platform::IoErrorKind::TimedOut, "s")),
         "u: Network Error: s"},
        {http::transport_error("u", K::ConnectionFailed, "m", platform::io_error(platform::IoErrorKind::Other, "s")),
         "u: Connection Failed: m: s"},
        {http::transport_error("u", K::TooManyRedirects, "m", std::nullopt), "u: Too Many Redirects: m"},
    };
    for (const auto& [error, text] : cases)
        EXPECT_EQ(http::display_text(error), text);
}

// Every row of the failure table, including the ones a loopback server can't provoke.
TEST(ClassifyFailure, EveryRow)
{
    using K = http::HttpErrorKind;
    using std::chrono::microseconds;
    // One row: the failure as the client reports it, the URL the caller asked for, and the
    // complete text the user should see. The name only labels a failed check.
    struct Case {
        const char* name;
        http::detail::ClientFailure failure;
        std::string_view url;
        std::string_view display;
    };
    // The defaults describe a failure with no socket error, no finished connect, no deadline and
    // no response head seen. In the timeout rows, total is weighed against the deadline: 2,000,100
    // µs against 2 s is a response timeout, whereas 30 s against 60 s, or against no deadline, is
    // a connect timeout. A connect time of 150 µs doesn't change that, since the TLS handshake
    // still counts as connecting.
    const auto failure = [](int code, int os_errno = 0, std::string description = "curl's text",
                            microseconds connect = {}, microseconds total = {},
                            std::optional<std::chrono::nanoseconds> timeout = {}, bool head_seen = false) {
        return http::detail::ClientFailure{code, os_errno, description, connect, total, timeout, head_seen};
    };
    // The same curl code can mean different things: an unsupported protocol is a Bad URL while no
    // head has been seen, but a Network Error after one, because then a redirect and not the
    // caller supplied the URL. A DNS failure names the host without its port, or the whole input
    // if that doesn't parse. The expected system texts and "os error" numbers are those of Linux,
    // so this table holds only there.
    const Case cases[] = {
        {"rejected URL", failure(CURLE_UNSUPPORTED_PROTOCOL, 0, "Protocol \"ftp\" not supported"), "ftp://h/x",
         "ftp://h/x: Bad URL: Protocol \"ftp\" not supported"},
        {"malformed URL", failure(CURLE_URL_MALFORMAT), "u", "u: Bad URL: curl's text"},
        {"redirect to an unusable URL", failure(CURLE_UNSUPPORTED_PROTOCOL, 0, "no", {}, {}, {}, true), "u",
         "u: Network Error: no"},
        {"no address", failure(CURLE_COULDNT_RESOLVE_HOST), "https://nosuch.example:8443/x",
         "https://nosuch.example:8443/x: Dns Failed: No ip address for nosuch.example"},
        {"no address, unparsable", failure(CURLE_COULDNT_RESOLVE_HOST), "nonsense",
         "nonsense: Dns Failed: No ip address for nonsense"},
        {"refused", failure(CURLE_COULDNT_CONNECT, ECONNREFUSED), "u",
         "u: Connection Failed: Connect error: Connection refused (os error 111)"},
        {"host unreachable", failure(CURLE_COULDNT_CONNECT, EHOSTUNREACH), "u",
         "u: Connection Failed: Connect error: No route to host (os error 113)"},
        {"network unreachable", failure(CURLE_COULDNT_CONNECT, ENETUNREACH), "u",
         "u: Connection Failed: Connect error: Network is unreachable (os error 101)"},
        {"address not available", failure(CURLE_COULDNT_CONNECT, EADDRNOTAVAIL), "u",
         "u: Connection Failed: Connect error: Cannot assign requested address (os error 99)"},
        {"network down", failure(CURLE_COULDNT_CONNECT, ENETDOWN), "u",
         "u: Connection Failed: Connect error: Network is down (os error 100)"},
        {"other I/O error", failure(CURLE_RECV_ERROR, ECONNRESET), "u",
         "u: Network Error: Connection reset by peer (os error 104)"},
        {"TLS handshake", failure(CURLE_PEER_FAILED_VERIFICATION, 0, "SSL certificate problem"), "u",
         "u: Connection Failed: tls connection init failed: SSL certificate problem"},
        {"TLS connect", failure(CURLE_SSL_CONNECT_ERROR, 0, "handshake"), "u",
         "u: Connection Failed: tls connection init failed: handshake"},
        {"connect limit", failure(CURLE_OPERATION_TIMEDOUT, 0, "t", {}, microseconds(30'000'000)), "u",
         "u: Connection Failed: Connect error: connection timed out"},
        {"connect limit in the TLS handshake",
         failure(CURLE_OPERATION_TIMEDOUT, 0, "t", microseconds(150), microseconds(30'000'000)), "u",
         "u: Connection Failed: Connect error: connection timed out"},
        {"connect limit on a redirect", failure(CURLE_OPERATION_TIMEDOUT, 0, "t", {}, microseconds(30'000'000), {}, true),
         "u", "u: Connection Failed: Connect error: connection timed out"},
        {"connect limit before a longer deadline",
         failure(CURLE_OPERATION_TIMEDOUT, 0, "t", {}, microseconds(30'000'000), std::chrono::seconds(60)), "u",
         "u: Connection Failed: Connect error: connection timed out"},
        {"deadline while connecting",
         failure(CURLE_OPERATION_TIMEDOUT, 0, "t", {}, microseconds(2'000'100), std::chrono::seconds(2)), "u",
         "u: Network Error: timed out reading response"},
        {"deadline before the head",
         failure(CURLE_OPERATION_TIMEDOUT, 0, "t", microseconds(150), microseconds(2'000'100), std::chrono::seconds(2)),
         "u", "u: Network Error: timed out reading response"},
        {"deadline during a redirect",
         failure(CURLE_OPERATION_TIMEDOUT, 0, "t", {}, microseconds(2'000'100), std::chrono::seconds(2), true), "u",
         "u: Network Error: timed out reading response"},
        {"connect failed without an I/O error", failure(CURLE_COULDNT_CONNECT), "u",
         "u: Connection Failed: Connect error"},
        {"redirect limit", failure(CURLE_TOO_MANY_REDIRECTS), "u", "u: Too Many Redirects: reached max redirects (5)"},
        {"protocol error", failure(CURLE_WEIRD_SERVER_REPLY, 0, "Unsupported HTTP version"), "u",
         "u: Network Error: Unsupported HTTP version"},
        {"nothing answered", failure(CURLE_GOT_NOTHING, 0, "Empty reply from server"), "u",
         "u: Network Error: Empty reply from server"},
    };
    // The URL must come through unchanged, even where the message names only a part of it.
    for (const auto& c : cases) {
        const auto error = http::detail::classify_failure(c.url, c.failure);
        EXPECT_EQ(error.url, c.url) << c.name;
        EXPECT_EQ(http::display_text(error), c.display) << c.name;
    }
    // The display text doesn't show the kind of the underlying I/O error, so it is checked
    // separately. The timeout and TLS failures carry no errno, yet they must still get a source,
    // with a kind derived from the curl code. The ASSERTs stand before the dereferences because a
    // source may be absent.
    const auto refused = http::detail::classify_failure("u", failure(CURLE_COULDNT_CONNECT, ECONNREFUSED));
    EXPECT_EQ(refused.kind, K::ConnectionFailed);
    ASSERT_TRUE(refused.source);
    EXPECT_EQ(refused.source->kind, platform::IoErrorKind::ConnectionRefused);
    const auto timed_out = http::detail::classify_failure("u", failure(CURLE_OPERATION_TIMEDOUT));
    ASSERT_TRUE(timed_out.source);
    EXPECT_EQ(timed_out.source->kind, platform::IoErrorKind::TimedOut);
    const auto tls = http::detail::classify_failure("u", failure(CURLE_SSL_CONNECT_ERROR));
    ASSERT_TRUE(tls.source);
    EXPECT_EQ(tls.source->kind, platform::IoErrorKind::InvalidData);
}

TEST(ClassifyFailure, BodyFailures)
{
    using K = platform::IoErrorKind;
    // A timeout gets a fixed text, a socket error the system's text, and anything else curl's own
    // description. CURLE_RECV_ERROR therefore appears twice: with ECONNRESET it is a
    // ConnectionReset, with errno 0 it falls back to Other.
    const std::tuple<int, int, K, std::string_view> cases[] = {
        {CURLE_OPERATION_TIMEDOUT, 0, K::TimedOut, "timed out reading response"},
        {CURLE_RECV_ERROR, ECONNRESET, K::ConnectionReset, "Connection reset by peer (os error 104)"},
        {CURLE_PARTIAL_FILE, 0, K::UnexpectedEof, "curl's text"},
        {CURLE_RECV_ERROR, 0, K::Other, "curl's text"},
    };
    for (auto [code, os_errno, kind, text] : cases) {
        // Only code, errno and description are given; the remaining members take their defaults,
        // as times and deadline don't matter for these rows.
        const auto error = http::detail::body_failure({code, os_errno, "curl's text"});
        EXPECT_EQ(error.kind, kind) << code;
        EXPECT_EQ(error.text, text) << code;
    }
}

TEST(HttpCall, RefusedConnectionNamesTheUrlAsGiven)
{
    // The space forces the URL to be escaped for sending, yet a transport error must quote it as
    // the caller wrote it, not as "/a%20b".
    const std::string url = fmt::format("http://127.0.0.1:{}/a b", closed_port());
    const auto result = http::http_call(http::http_get(url));
    ASSERT_FALSE(result);
    EXPECT_EQ(http::display_text(result.error()),
              url + ": Connection Failed: Connect error: Connection refused (os error 111)");
    EXPECT_EQ(transport(result).kind, http::HttpErrorKind::ConnectionFailed);
}

TEST(HttpCall, BadUrlSendsNothing)
{
    // The call must repeat the message of escape_url word for word. There is no source, because no
    // I/O took place.
    for (std::string_view url : {"nonsense", "http://[::1/x"}) {
        const auto result = http::http_call(http::http_get(url));
        ASSERT_FALSE(result) << url;
        const auto& error = transport(result);
        EXPECT_EQ(error.kind, http::HttpErrorKind::BadUrl) << url;
        EXPECT_EQ(error.message, http::escape_url(url).error()) << url;
        EXPECT_FALSE(error.source) << url;
    }
    // A scheme the parser knows but the layer doesn't speak.
    const auto ftp = http::http_call(http::http_get("ftp://127.0.0.1:1/x"));
    // This URL parses, so escape_url can't be what turns it down. BadUrl, and not
    // ConnectionFailed, shows the scheme is rejected before the port is tried.
    ASSERT_FALSE(ftp);
    EXPECT_EQ(transport(ftp).kind, http::HttpErrorKind::BadUrl);
}

TEST(HttpCall, SendsTheEscapedPathAndTheUserAgent)
{
    // A 404 makes the call fail with a Status, whose text names the URL that was answered. Unlike
    // in a transport error, that is the escaped form.
    RawServer server(answer("HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\n\r\n"));
    const auto result = http::http_call(http::http_get(server.url("/a b")));
    ASSERT_FALSE(result);
    EXPECT_EQ(http::display_text(result.error()), server.url("/a%20b") + ": status code 404");
    // The raw bytes received show what really went over the wire. Exactly one request also means
    // that a 404 isn't retried.
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_TRUE(requests[0].starts_with("GET /a%20b HTTP/1.1\r\n")) << requests[0];
    EXPECT_NE(requests[0].find("\r\nUser-Agent: orvel-gui/0.1.0\r\n"), std::string::npos) << requests[0];
}

TEST(HttpCall, StatusCodes)
{
    WebServer server;
    // The digits in the path become the status of the answer, so one route serves the whole range
    // of codes.
    server->Get(R"(/status/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        response.status = std::stoi(request.matches[1]);
        response.set_content("body", "text/plain");
    });
    server->Get("/moved", [](const httplib::Request&, httplib::Response& response) {
        response.set_redirect("/status/404");
    });
    server.start();

    // 399 is the last status that counts as success. It comes without a Location header, so there
    // is no redirect to follow.
    for (int status : {200, 204, 399}) {
        auto response = http::http_call(http::http_get(server.url(fmt::format("/status/{}", status))));
        ASSERT_TRUE(response) << status << ": " << http::display_text(response.error());
        EXPECT_EQ(response->status(), status);
    }
    // 400 is the first status reported as an error; the body sent along with it doesn't appear in
    // the text.
    for (int status : {400, 404, 503}) {
        const std::string url = server.url(fmt::format("/status/{}", status));
        const auto result = http::http_call(http::http_get(url));
        ASSERT_FALSE(result) << status;
        EXPECT_EQ(http::display_text(result.error()), fmt::format("{}: status code {}", url, status));
    }
    // cpp-httplib answers HEAD from the routes registered with Get, so no separate handler is
    // needed. std::get also checks that the error is a Status and not a Transport.
    const auto head = http::http_call(http::http_head(server.url("/status/400")));
    ASSERT_FALSE(head);
    EXPECT_EQ(std::get<http::Status>(head.error()).status, 400);

    // After a redirect the error leads with the URL that finally answered and puts the requested
    // one in parentheses.
    const auto moved = http::http_call(http::http_get(server.url("/moved")));
    ASSERT_FALSE(moved);
    EXPECT_EQ(http::display_text(moved.error()),
              server.url("/status/404") + ": status code 404 (redirected from " + server.url("/moved") + ")");
}

TEST(HttpCall, FollowsFiveRedirectsNotSix)
{
    WebServer server;
    // The number in the path is the count of redirects still to come: /r/5 passes through 4, 3, 2,
    // 1 and 0, which is five hops, and arrives. /r/6 would need a sixth.
    server->Get(R"(/r/(\d+))", [](const httplib::Request& request, httplib::Response& response) {
        const int left = std::stoi(request.matches[1]);
        if (left == 0)
            response.set_content("arrived", "text/plain");
        else
            response.set_redirect(fmt::format("/r/{}", left - 1));
    });
    server.start();

    EXPECT_EQ(body_of(server.url("/r/5")), "arrived");
    const std::string six = server.url("/r/6");
    const auto result = http::http_call(http::http_get(six));
    ASSERT_FALSE(result);
    // Going over the limit is a transport error, not a Status with the last 302, and it names the
    // URL first asked for rather than the hop where it stopped.
    EXPECT_EQ(transport(result).kind, http::HttpErrorKind::TooManyRedirects);
    EXPECT_EQ(http::display_text(result.error()), six + ": Too Many Redirects: reached max redirects (5)");
}

TEST(ReadBodyText, TenMebibytesAndUtf8)
{
    // 10,485,760 bytes: a body of exactly this size is still read, one byte more is refused.
    constexpr std::size_t limit = 10 * 1024 * 1024;
    WebServer server;
    // The handler outlives this call, so it owns its body by move. Routes have to be added before
    // start().
    const auto serve = [&server](const std::string& path, std::string body) {
        server->Get(path, [body = std::move(body)](const httplib::Request&, httplib::Response& response) {
            response.set_content(body, "application/octet-stream");
        });
    };
    serve("/exact", std::string(limit, 'a'));
    serve("/over", std::string(limit + 1, 'a'));
    serve("/far-over", std::string(limit + 3 * 1024 * 1024, 'a'));
    serve("/empty", "");
    // Five good bytes come first, so the bad one sits at index 5. In the next body, E2 82 begins a
    // three-byte character that never ends, which is reported as incomplete from index 2 rather
    // than as invalid.
    serve("/ff", "hello\xFF");
    serve("/cut", "ab\xE2\x82");
    // Neither the byte order mark nor the surrounding white space may be trimmed.
    serve("/bom", "\xEF\xBB\xBF text \n");
    server.start();

    // Comparing sizes keeps a mismatch from printing ten mebibytes; the short text of a failed
    // call would have another length.
    EXPECT_EQ(body_of(server.url("/exact")).size(), limit);
    EXPECT_EQ(body_of(server.url("/over")), "read failed: response too big for into_string");
    EXPECT_EQ(body_of(server.url("/far-over")), "read failed: response too big for into_string");
    EXPECT_EQ(body_of(server.url("/empty")), "");
    EXPECT_EQ(body_of(server.url("/ff")), "read failed: invalid utf-8 sequence of 1 bytes from index 5");
    EXPECT_EQ(body_of(server.url("/cut")), "read failed: incomplete utf-8 byte sequence from index 2");
    EXPECT_EQ(body_of(server.url("/bom")), "\xEF\xBB\xBF text \n");

    // The call itself succeeds, since the limit and the UTF-8 check apply only when the body is
    // read. body_of drops the kind of error, so these two calls look at it directly.
    auto over = http::http_call(http::http_get(server.url("/over")));
    ASSERT_TRUE(over);
    EXPECT_EQ(http::read_body_text(std::move(*over)).error().kind, platform::IoErrorKind::Other);
    auto bad = http::http_call(http::http_get(server.url("/ff")));
    ASSERT_TRUE(bad);
    EXPECT_EQ(http::read_body_text(std::move(*bad)).error().kind, platform::IoErrorKind::InvalidData);
}

TEST(BodyReader, StreamsEveryByteWhateverTheBufferSize)
{
    // The 17 odd bytes make the size a multiple of none of the buffer sizes below, so a full read
    // can't end exactly on a buffer boundary. The body is declared before the server because the
    // handlers refer to it, and so it is destroyed after the server has stopped.
    std::string body(3 * 1024 * 1024 + 17, '\0');
    // Neighbouring values differ by 1 or now and then by 2: byte 42 is 42, byte 43 is 44. The
    // pattern thus doesn't repeat every 256 bytes, and a lost or shifted block shows up in the
    // comparison.
    for (std::size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<char>((i * 131) >> 7);
    WebServer server;
    server->Get("/image", [&body](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(body.size(), "application/octet-stream",
                                      [&body](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          // Hands over at most 100,000 bytes at a time.
                                          // cpp-httplib calls the provider again with the next
                                          // offset until the announced length is sent, so the
                                          // client sees the body in many pieces.
                                          sink.write(body.data() + offset, std::min<std::size_t>(length, 100'000));
                                          return true;
                                      });
    });
    server.start();

    // One buffer is larger than a piece the server writes, one smaller, and one tiny enough that
    // leftovers must be carried from read to read.
    for (std::size_t buffer_size : {std::size_t{1} << 20, std::size_t{1000}, std::size_t{7}}) {
        auto response = http::http_call(http::http_get(server.url("/image")));
        ASSERT_TRUE(response);
        EXPECT_EQ(http::header_text(*response, "content-length"), std::to_string(body.size()));
        auto reader = http::body_reader(std::move(*response));
        std::vector<std::byte> buffer(buffer_size);
        std::string received;
        for (;;) {
            // A read may return fewer bytes than the buffer holds, so only *got bytes are taken.
            // Zero means the body is complete; a broken transfer is an error instead.
            auto got = http::timeout_read(reader, buffer);
            ASSERT_TRUE(got) << got.error().text;
            if (*got == 0)
                break;
            received.append(reinterpret_cast<const char*>(buffer.data()), *got);
            if (buffer_size == 7 && received.size() > 300'000)
                break; // enough for the smallest buffer
        }
        // EXPECT_TRUE on a plain comparison keeps a mismatch from printing megabytes; the size
        // received is enough to start from.
        if (buffer_size != 7)
            EXPECT_TRUE(received == body) << buffer_size << ": " << received.size();
        else
            EXPECT_TRUE(body.starts_with(received));
        // Reading again after the end must give 0 once more. With the 7-byte buffer the loop left
        // early, so plenty remains and the read must fill it. The 99 stands for a failed read and
        // matches neither.
        EXPECT_EQ(http::timeout_read(reader, buffer).value_or(99), buffer_size == 7 ? buffer_size : 0u);
    }
}

TEST(HeaderText, VisibleAsciiAndTabOnly)
{
    // The literal for X-Del is split because b is a hex digit and would otherwise become part of
    // the \x7F escape.
    RawServer server(answer("HTTP/1.1 200 OK\r\n"
                            "Content-Length: 2\r\n"
                            "X-Tab: a\tb\r\n"
                            "X-Del: a\x7F"
                            "b\r\n"
                            "X-High: caf\xC3\xA9\r\n"
                            "X-Empty:\r\n"
                            "X-Twice: first\r\n"
                            "X-Twice: second\r\n"
                            "X-Spaced:   padded value  \r\n"
                            "\r\nok"));
    auto response = http::http_call(http::http_get(server.url("/")));
    ASSERT_TRUE(response) << http::display_text(response.error());
    // Names match whatever their case, padding around a value is dropped, and the first of two
    // equal names wins. A value with DEL or high bytes gives nullopt just as a missing header
    // does, whereas an empty one is present and gives an empty string.
    const std::pair<std::string_view, std::optional<std::string>> cases[] = {
        {"x-tab", "a\tb"},       {"X-DEL", std::nullopt},   {"x-high", std::nullopt},
        {"x-empty", ""},         {"x-twice", "first"},      {"x-missing", std::nullopt},
        {"content-length", "2"}, {"x-spaced", "padded value"},
    };
    for (const auto& [name, value] : cases)
        EXPECT_EQ(http::header_text(*response, name), value) << name;
    // Looking up headers leaves the response intact, so its body can still be read.
    EXPECT_EQ(http::read_body_text(std::move(*response)).value_or("failed"), "ok");
}

TEST(HttpCall, HeadReadsHeadersOnly)
{
    WebServer server;
    server->Get("/image", [](const httplib::Request&, httplib::Response& response) {
        response.set_content(std::string(12345, 'x'), "application/octet-stream");
    });
    server.start();
    auto response = http::http_call(http::http_head(server.url("/image")));
    ASSERT_TRUE(response) << http::display_text(response.error());
    // The length describes what a GET would bring. No body follows a HEAD, so the read below must
    // end at once with an empty text and not wait for, or complain about, 12,345 missing bytes.
    EXPECT_EQ(http::header_text(*response, "Content-Length"), "12345");
    EXPECT_EQ(http::read_body_text(std::move(*response)).value_or("failed"), "");
}

TEST(HttpCall, ResponseHeadOverTheLimitFails)
{
    // A filler line is 1002 bytes, far below the limit by itself, so it is the sum that counts.
    // Starting from 36 bytes, 110 lines make 110,256 and exceed 102,400, while 90 lines make
    // 90,216 and fit.
    std::string big = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n";
    const std::string line = "X-Filler: " + std::string(990, 'f') + "\r\n";
    std::string small = big;
    while (big.size() < 110'000)
        big += line;
    while (small.size() < 90'000)
        small += line;
    RawServer large(answer(big + "\r\nok"));
    const auto result = http::http_call(http::http_get(large.url("/")));
    ASSERT_FALSE(result);
    EXPECT_EQ(transport(result).kind, http::HttpErrorKind::NetworkError);
    EXPECT_EQ(transport(result).message, "response head is larger than 102400 bytes");

    RawServer fits(answer(small + "\r\nok"));
    EXPECT_EQ(body_of(fits.url("/")), "ok");
}

// A later line of a head that happens to begin with "HTTP/" is a header line like any other: it
// neither starts a new response nor resets what the head holds or how long it may be. (The client
// itself refuses a header line without a colon.)
TEST(HttpCall, OnlyTheFirstLineOfAHeadIsAStatusLine)
{
    // The colon gets the line past the client's own header check. Read as a status line, it would
    // turn the 404 below into a 302.
    const std::string status_like = "HTTP/1.1 302 Found: x\r\n";
    RawServer missing(answer("HTTP/1.1 404 Not Found\r\n" + status_like + "Content-Length: 0\r\n\r\n"));
    const auto result = http::http_call(http::http_get(missing.url("/x")));
    ASSERT_FALSE(result);
    EXPECT_EQ(http::display_text(result.error()), missing.url("/x") + ": status code 404");

    // Content-Length stands before the odd line and X-After behind it: finding both shows that the
    // headers collected so far were kept and that collecting went on.
    RawServer found(answer("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n" + status_like + "X-After: 1\r\n\r\nok"));
    auto response = http::http_call(http::http_get(found.url("/")));
    ASSERT_TRUE(response) << http::display_text(response.error());
    EXPECT_EQ(response->status(), 200);
    EXPECT_EQ(http::header_text(*response, "content-length"), "2");
    EXPECT_EQ(http::header_text(*response, "x-after"), "1");
    EXPECT_EQ(http::read_body_text(std::move(*response)).value_or("failed"), "ok");

    // Two halves that each fit the limit make one head that doesn't; an interim answer counts too.
    const std::string line = "X-Filler: " + std::string(990, 'f') + "\r\n";
    // 60 filler lines make 60,120 bytes, which fit alone, but two halves make more than 120,000.
    // Were the count to restart at the odd line or after the 100 answer, both of these heads would
    // pass.
    std::string half;
    while (half.size() < 60'000)
        half += line;
    RawServer split(answer("HTTP/1.1 200 OK\r\n" + half + status_like + half + "\r\nok"));
    RawServer interim(answer("HTTP/1.1 100 Continue\r\n" + half + "\r\nHTTP/1.1 200 OK\r\n" + half + "\r\nok"));
    for (const auto& [name, server] : {std::pair{"split", &split}, std::pair{"interim", &interim}}) {
        const auto large = http::http_call(http::http_get(server->url("/")));
        ASSERT_FALSE(large) << name;
        EXPECT_EQ(transport(large).message, "response head is larger than 102400 bytes") << name;
    }
}

TEST(ContentLength, ReadsOnlyPlainUnsignedDecimals)
{
    // One leading plus is accepted. Anything else that isn't purely digits gives 0, as does a
    // missing header, so 0 can also mean that the size is unknown. The largest 64-bit value is
    // read in full, and one more gives 0 instead of wrapping round or stopping at the maximum.
    const std::pair<std::optional<std::string_view>, std::uint64_t> cases[] = {
        {"123", 123},
        {"+123", 123},
        {"0", 0},
        {"007", 7},
        {"18446744073709551615", 18446744073709551615ull},
        {"18446744073709551616", 0},
        {"12 3", 0},
        {" 12", 0},
        {"-1", 0},
        {"0x10", 0},
        {"+", 0},
        {"++1", 0},
        {"", 0},
        {std::nullopt, 0},
    };
    for (const auto& [value, size] : cases)
        EXPECT_EQ(http::content_length(value), size) << value.value_or("(missing)");
}

TEST(HttpCall, DeadlineBeforeTheHeadAndDuringTheBody)
{
    // Accepts the request but never answers, so only the deadline can end the call.
    RawServer silent([](int fd) { wait_for_close(fd); });
    auto request = http::http_get(silent.url("/"));
    request.timeout = 300ms;
    const auto result = http::http_call(std::move(request));
    ASSERT_FALSE(result);
    EXPECT_EQ(http::display_text(result.error()), silent.url("/") + ": Network Error: timed out reading response");
    EXPECT_EQ(transport(result).source->kind, platform::IoErrorKind::TimedOut);

    RawServer stalls([](int fd) {
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
        wait_for_close(fd);
    });
    // The head arrives here, so http_call succeeds and the same deadline strikes later, while the
    // body is read. The error then comes from read_body_text, as a plain I/O error without URL or
    // HttpErrorKind.
    auto body_request = http::http_get(stalls.url("/"));
    body_request.timeout = 300ms;
    auto response = http::http_call(std::move(body_request));
    ASSERT_TRUE(response) << http::display_text(response.error());
    const auto text = http::read_body_text(std::move(*response));
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().kind, platform::IoErrorKind::TimedOut);
    EXPECT_EQ(text.error().text, "timed out reading response");
}

TEST(BodyReader, ConnectionClosedMidBodyFails)
{
    RawServer server(answer("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"));
    auto response = http::http_call(http::http_get(server.url("/")));
    ASSERT_TRUE(response) << http::display_text(response.error());
    auto reader = http::body_reader(std::move(*response));
    std::vector<std::byte> buffer(1 << 20);
    std::size_t total = 0;
    // Declared outside the loop because the result that ends it, a zero or an error, is examined
    // afterwards.
    platform::IoResult<std::size_t> got;
    // The && keeps *got from being read when the result is an error.
    while ((got = http::timeout_read(reader, buffer)) && *got > 0)
        total += *got;
    // The ten bytes that did arrive are delivered before the error is reported. The missing ninety
    // must surface as UnexpectedEof and not as a normal end, or a cut download would look
    // complete.
    EXPECT_EQ(total, 10u);
    ASSERT_FALSE(got);
    EXPECT_EQ(got.error().kind, platform::IoErrorKind::UnexpectedEof) << got.error().text;
    EXPECT_FALSE(http::timeout_read(reader, buffer)); // and stays failed
}

TEST(BodyReader, BodyThatStopsArrivingGivesUp)
{
    RawServer server([](int fd) {
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
        wait_for_close(fd);
    });
    auto request = http::http_get(server.url("/")); // no deadline
    // With no deadline set, this limit on silence is the only thing that can end the read.
    request.stall_limit = 200ms;
    auto response = http::http_call(std::move(request));
    ASSERT_TRUE(response) << http::display_text(response.error());
    auto reader = http::body_reader(std::move(*response));
    std::vector<std::byte> buffer(1 << 20);
    // The reader hands over what has arrived instead of waiting for the buffer of one mebibyte to
    // fill up.
    EXPECT_EQ(http::timeout_read(reader, buffer).value_or(0), 10u);
    // Timed from after the first read, so the limit has to pass in full during the second one.
    const auto start = std::chrono::steady_clock::now();
    const auto stalled = http::timeout_read(reader, buffer);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 200ms);
    ASSERT_FALSE(stalled);
    EXPECT_EQ(stalled.error().kind, platform::IoErrorKind::TimedOut);
    EXPECT_EQ(stalled.error().text, "timed out reading response");
}

// Counts the CPU time of the whole process, server threads included, so those have to block while
// they wait as well.
std::chrono::nanoseconds process_cpu_time()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
}

// A stalled download may last a minute: the call and the reader must sleep through it, not spin,
// whether the stall limit or the call's deadline ends it, while they ask whether to keep waiting.
TEST(BodyReader, StalledBodyWaitsWithoutSpinning)
{
    RawServer server([](int fd) {
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
        wait_for_close(fd);
    });
    RawServer silent([](int fd) { wait_for_close(fd); });
    // Where the wait happens and what ends it: before the head, or in the body by the stall limit,
    // or in the body by the call's deadline.
    enum class Stall { Head, Body, BodyDeadline };
    for (const Stall stall : {Stall::Head, Stall::Body, Stall::BodyDeadline}) {
        SCOPED_TRACE(static_cast<int>(stall));
        auto request = http::http_get(stall == Stall::Head ? silent.url("/") : server.url("/"));
        // In this case the stall limit keeps its default of 60 s, so after one second only the
        // deadline can have ended the wait.
        if (stall == Stall::BodyDeadline)
            request.timeout = 1s;
        else
            request.stall_limit = 1s;
        int asked = 0;
        // Keeps saying yes and counts how often it is asked. The counter is captured by reference
        // and declared before the response and the reader, so it outlives them.
        request.keep_waiting = [&asked] { return ++asked > 0; };
        std::vector<std::byte> buffer(1 << 20);
        const auto wall_start = std::chrono::steady_clock::now();
        const auto cpu_start = process_cpu_time();
        platform::IoResult<std::size_t> stalled;
        auto response = http::http_call(std::move(request));
        if (stall == Stall::Head) {
            ASSERT_FALSE(response);
            // The error of the call is unpacked into the same type a read returns, so the checks
            // below serve the three cases alike.
            stalled = tl::unexpected(*transport(response).source);
        } else {
            ASSERT_TRUE(response) << http::display_text(response.error());
            auto reader = http::body_reader(std::move(*response));
            EXPECT_EQ(http::timeout_read(reader, buffer).value_or(0), 10u);
            stalled = http::timeout_read(reader, buffer);
        }
        const auto cpu = process_cpu_time() - cpu_start;
        const auto wall = std::chrono::steady_clock::now() - wall_start;
        ASSERT_FALSE(stalled);
        EXPECT_EQ(stalled.error().text, "timed out reading response");
        EXPECT_GE(wall, stall == Stall::BodyDeadline ? 500ms : 1000ms);
        // A wait of one second may use less than 100 ms of CPU; a loop that polls without sleeping
        // would use close to the full second.
        EXPECT_LT(cpu, wall / 10) << "CPU " << std::chrono::duration_cast<std::chrono::milliseconds>(cpu).count()
                                  << " ms in " << std::chrono::duration_cast<std::chrono::milliseconds>(wall).count()
                                  << " ms";
        // The callback must really be consulted, yet fewer than 100 times in about a second, which
        // means more than 10 ms between two questions on average.
        EXPECT_GE(asked, 1);
        EXPECT_LT(asked, 100) << "asked in a loop";
    }
}

TEST(HttpCall, HeadThatStopsArrivingGivesUp)
{
    // Nothing at all, and a head that stops after its status line: both are given up after the
    // stall limit, though the call has no deadline.
    RawServer silent([](int fd) { wait_for_close(fd); });
    // The blank line that ends a head never comes, so the call can't return a response even though
    // the status is already known.
    RawServer half([](int fd) {
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n");
        wait_for_close(fd);
    });
    for (RawServer* server : {&silent, &half}) {
        const std::string url = server->url("/");
        auto request = http::http_get(url);
        request.stall_limit = 300ms;
        const auto start = std::chrono::steady_clock::now();
        const auto result = http::http_call(std::move(request));
        // Checks that the call doesn't give up early. With no deadline set, the stall limit is
        // what ends it.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 300ms);
        ASSERT_FALSE(result);
        EXPECT_EQ(http::display_text(result.error()), url + ": Network Error: timed out reading response");
        EXPECT_EQ(transport(result).source->kind, platform::IoErrorKind::TimedOut);
    }
}

// The writer's Stop: a caller that stops waiting ends the wait for the head or for the body within a
// second, long before the stall limit.
TEST(HttpCall, EndsTheWaitWhenTheCallerGivesUp)
{
    RawServer silent([](int fd) { wait_for_close(fd); });
    RawServer stalls([](int fd) {
        send_all(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
        wait_for_close(fd);
    });
    // The end point is fixed when the predicate is made, not when it is first asked, so a new one
    // is made for the second request.
    const auto give_up_after = [](std::chrono::milliseconds wait) {
        return [until = std::chrono::steady_clock::now() + wait] { return std::chrono::steady_clock::now() < until; };
    };

    auto request = http::http_get(silent.url("/"));
    request.keep_waiting = give_up_after(500ms);
    auto start = std::chrono::steady_clock::now();
    // The caller gives up after 500 ms, so the bound of 1500 ms leaves one second to notice it.
    // The kind Interrupted sets this apart from a timeout, which would be TimedOut.
    const auto head = http::http_call(std::move(request));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    ASSERT_FALSE(head);
    EXPECT_EQ(transport(head).kind, http::HttpErrorKind::NetworkError);
    EXPECT_EQ(transport(head).source->kind, platform::IoErrorKind::Interrupted);

    // The old request was moved from; assigning a new one makes the variable usable again.
    request = http::http_get(stalls.url("/"));
    request.keep_waiting = give_up_after(500ms);
    auto response = http::http_call(std::move(request));
    ASSERT_TRUE(response) << http::display_text(response.error());
    auto reader = http::body_reader(std::move(*response));
    std::vector<std::byte> buffer(1 << 20);
    // Bytes that have already arrived are still handed over; the predicate only ends the wait for
    // more.
    EXPECT_EQ(http::timeout_read(reader, buffer).value_or(0), 10u);
    start = std::chrono::steady_clock::now();
    const auto body = http::timeout_read(reader, buffer);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1500ms);
    ASSERT_FALSE(body);
    EXPECT_EQ(body.error().kind, platform::IoErrorKind::Interrupted);
    EXPECT_FALSE(http::timeout_read(reader, buffer)); // and stays failed
}

TEST(HttpCall, IgnoresProxyVariables)
{
    WebServer server;
    server->Get("/", [](const httplib::Request&, httplib::Response& response) {
        response.set_content("direct", "text/plain");
    });
    server.start();
    // Nothing listens on this port, so a call that went through the proxy would be refused and
    // body_of would return "call failed" instead of the page.
    const std::string dead = fmt::format("http://127.0.0.1:{}", closed_port());
    // Both spellings are set because libcurl reads http_proxy only in lower case but accepts the
    // others in either.
    for (const char* name : {"ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy"})
        ::setenv(name, dead.c_str(), 1);
    ::setenv("NO_PROXY", "", 1);
    ::setenv("no_proxy", "", 1);
    EXPECT_EQ(body_of(server.url("/")), "direct");
    for (const char* name : {"ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy", "HTTPS_PROXY", "https_proxy",
                             "NO_PROXY", "no_proxy"})
        ::unsetenv(name);
}

TEST(HttpCall, HttpsThroughTheDefaultStore)
{
    test::TempDir dir;
    // A failed command fails the test and prints what openssl wrote to its error output. ASSERT
    // returns only from this lambda, though, so the lines after the call still run.
    const auto openssl = [](std::vector<std::string> args) {
        const auto run = test::run_program("/usr/bin/openssl", args);
        ASSERT_EQ(run.code, 0) << run.err;
    };
    const std::string ca = (dir / "ca.pem").string();
    const std::string ca_key = (dir / "ca.key").string();
    // A self-signed CA, good for two days. With -nodes the key is stored without a passphrase, so
    // openssl doesn't stop to ask for one.
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             ca_key, "-out", ca, "-days", "2", "-subj", "/CN=orvel test CA"});
    // A server with a certificate from the test CA for the host name and address given.
    const auto serve = [&](const std::string& name, const std::string& alt_names) {
        const std::string cert = (dir / (name + ".pem")).string();
        const std::string key = (dir / (name + ".key")).string();
        const std::string request = (dir / (name + ".csr")).string();
        // The names go into an extension file because "openssl x509 -req" doesn't take them over
        // from the signing request by default. The client compares the host with these names.
        test::write_text(dir / (name + ".ext"), "subjectAltName=" + alt_names + "\n");
        openssl({"req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
                 "-out", request, "-subj", "/CN=" + name});
        // Signs the request with the CA key; -CAcreateserial creates the CA's serial number file
        // if there is none yet.
        openssl({"x509", "-req", "-in", request, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
                 "-days", "2", "-extfile", (dir / (name + ".ext")).string()});
        // Held by pointer because a WebServer can be neither copied nor moved: its thread refers
        // to it by address.
        auto server = std::make_unique<WebServer>(std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str()));
        (*server)->Get("/", [](const httplib::Request&, httplib::Response& response) {
            response.set_content("secure", "text/plain");
        });
        server->start("https");
        return server;
    };
    // The tests connect by address, so the certificate needs an IP entry; a DNS entry isn't
    // matched against an IP address. The second server listens on the same address, but its
    // certificate names only another host.
    const auto server = serve("127.0.0.1", "IP:127.0.0.1,DNS:localhost");
    const auto elsewhere = serve("other.example", "DNS:other.example");

    // Without the test CA the platform's store doesn't know the server.
    ::unsetenv("SSL_CERT_FILE");
    const auto untrusted = http::http_call(http::http_get(server->url("/")));
    ASSERT_FALSE(untrusted);
    EXPECT_EQ(transport(untrusted).kind, http::HttpErrorKind::ConnectionFailed);
    // The message is generic for TLS failures; the detail from curl sits in the source, as the
    // host name check below shows.
    EXPECT_EQ(transport(untrusted).message, "tls connection init failed");

    ::setenv("SSL_CERT_FILE", ca.c_str(), 1);
    // The same server is now accepted although a call was already made without the variable, so
    // the setting isn't frozen at the first call.
    EXPECT_EQ(body_of(server->url("/")), "secure");
    // A trusted certificate that names another host proves nothing about this one.
    const auto other_host = http::http_call(http::http_get(elsewhere->url("/")));
    ::unsetenv("SSL_CERT_FILE");
    // The variable is unset before these checks, so a failed ASSERT doesn't leave it behind for
    // other tests.
    ASSERT_FALSE(other_host);
    EXPECT_EQ(transport(other_host).kind, http::HttpErrorKind::ConnectionFailed);
    EXPECT_EQ(transport(other_host).message, "tls connection init failed");
    EXPECT_EQ(transport(other_host).source->text,
              "SSL: no alternative certificate subject name matches target host name '127.0.0.1'");

    // SSL_CERT_FILE is the only CA file trusted: the platform's store, here a directory that
    // knows the test CA, is left out then.
    std::filesystem::create_directory(dir / "roots");
    std::filesystem::copy_file(ca, dir / "roots" / "ca.pem");
    // OpenSSL finds a CA in a directory by a file name made from a hash of its subject. Without
    // these links the directory wouldn't yield the CA, and the last call would fail whether or not
    // the directory was left out.
    openssl({"rehash", (dir / "roots").string()});
    ::setenv("SSL_CERT_DIR", (dir / "roots").c_str(), 1);
    EXPECT_EQ(body_of(server->url("/")), "secure");
    // This CA signed neither server. With it as the file and the right CA in the directory, the
    // call would succeed if the directory were consulted, so the failure shows that the file alone
    // decides.
    const std::string other = (dir / "other-ca.pem").string();
    openssl({"req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
             (dir / "other-ca.key").string(), "-out", other, "-days", "2", "-subj", "/CN=orvel other CA"});
    ::setenv("SSL_CERT_FILE", other.c_str(), 1);
    const auto only_file = http::http_call(http::http_get(server->url("/")));
    ASSERT_FALSE(only_file);
    EXPECT_EQ(transport(only_file).message, "tls connection init failed");
    ::unsetenv("SSL_CERT_FILE");
    ::unsetenv("SSL_CERT_DIR");
}
