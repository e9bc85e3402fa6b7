// The program's one HTTP layer: a process-wide agent, GET and HEAD calls, and readers of a response.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include <tl/expected.hpp>

#include "platform/platform.h"
#include "result.h"

namespace http {

struct AgentSettings {
    std::string user_agent;
    std::chrono::seconds connect_timeout{};
    std::optional<std::chrono::nanoseconds> read_timeout;
};

// "orvel-gui/0.1.0", 30 s to connect, no per-read limit.
[[nodiscard]] AgentSettings default_agent_settings();

// The HTTP client with the program's fixed settings. Opaque outside the layer.
struct Agent;

[[nodiscard]] std::shared_ptr<Agent> build_agent(const AgentSettings& settings);

// Built once per process on first use, from any thread; the same agent for every call after that.
[[nodiscard]] std::shared_ptr<Agent> shared_agent();

namespace detail {
// Waiting for the response head, or in one body read, this long without a byte gives up as a client
// time limit does, so a stalled download without a deadline ends with a failure instead of hanging.
inline constexpr std::chrono::seconds stall_limit{60};
} // namespace detail

struct HttpRequest {
    std::string url; // exactly as the caller gave it
    std::optional<std::chrono::nanoseconds> timeout; // the deadline for the whole call, body included
    std::shared_ptr<Agent> agent;
    std::string method; // "GET" or "HEAD"
    // Asked at least once a second while the call, or a read of its body, waits on the network: false
    // gives up at once (kind interrupted). Unset waits on. Runs on the calling thread.
    std::function<bool()> keep_waiting;
    std::chrono::milliseconds stall_limit = detail::stall_limit; // shorter only in tests
};

[[nodiscard]] HttpRequest http_request(std::string_view method, std::string_view url);
[[nodiscard]] HttpRequest http_get(std::string_view url);
[[nodiscard]] HttpRequest http_head(std::string_view url);

// A response with a status below 400 whose body has not been read yet. Move-only; one thread.
class HttpResponse {
public:
    struct Transfer;
    explicit HttpResponse(std::unique_ptr<Transfer> transfer);
    HttpResponse(HttpResponse&&) noexcept;
    HttpResponse& operator=(HttpResponse&&) noexcept;
    ~HttpResponse();

    [[nodiscard]] std::uint16_t status() const;
    [[nodiscard]] Transfer& transfer() const { return *m_transfer; }
    [[nodiscard]] std::unique_ptr<Transfer> take();

private:
    std::unique_ptr<Transfer> m_transfer;
};

enum class HttpErrorKind : std::uint8_t { BadUrl, DnsFailed, ConnectionFailed, TooManyRedirects, NetworkError };

// The server answered 400 or more.
struct Status {
    std::string url; // the final URL in the client's printed form
    std::optional<std::string> original_url; // the first URL, when a redirect was followed
    std::uint16_t status = 0;
};

// No usable response.
struct Transport {
    std::string url; // the request's URL exactly as the caller gave it
    std::optional<std::string> message;
    std::optional<platform::IoError> source;
    HttpErrorKind kind = HttpErrorKind::NetworkError;
};

using HttpError = std::variant<Status, Transport>;

[[nodiscard]] std::string_view display_text(HttpErrorKind kind);
[[nodiscard]] std::string display_text(const HttpError& error);

[[nodiscard]] Transport transport_error(std::string_view url, HttpErrorKind kind, std::optional<std::string> message,
                                        std::optional<platform::IoError> source);

// Sends the request and waits for the response head. Blocks the calling thread.
[[nodiscard]] tl::expected<HttpResponse, HttpError> http_call(HttpRequest request);

// The first value of the header (names without regard to case) when every byte is visible ASCII or TAB.
[[nodiscard]] std::optional<std::string> header_text(const HttpResponse& response, std::string_view name);

// A Content-Length value as header_text gives it, read as a byte count: an optional "+", then decimal
// digits that fit 64 bits. Absent, or anything else, gives 0: the length is unknown.
[[nodiscard]] std::uint64_t content_length(std::optional<std::string_view> value);

// The body as a stream of bytes, with a bounded buffer however large the body. Move-only; one thread.
class BodyReader {
public:
    explicit BodyReader(std::unique_ptr<HttpResponse::Transfer> transfer);
    BodyReader(BodyReader&&) noexcept;
    BodyReader& operator=(BodyReader&&) noexcept;
    ~BodyReader();

    // One read: a count of bytes (0 at the end of the body) or the failure. This is timeout_read.
    [[nodiscard]] platform::IoResult<std::size_t> read(std::span<std::byte> buffer);

private:
    std::unique_ptr<HttpResponse::Transfer> m_transfer;
};

[[nodiscard]] BodyReader body_reader(HttpResponse response);

// One read from the body; a time limit of the client gives timed out "timed out reading response".
[[nodiscard]] platform::IoResult<std::size_t> timeout_read(BodyReader& reader, std::span<std::byte> buffer);

// The whole body as UTF-8 text, at most 10 MiB.
[[nodiscard]] platform::IoResult<std::string> read_body_text(HttpResponse response);

// The client's parsed form of the URL, or the parser's text saying why it can't be parsed.
[[nodiscard]] Result<std::string> escape_url(std::string_view url);

// "host:port" of the URL (80 for http, else 443 when none is written); the URL itself when it won't parse.
[[nodiscard]] std::string host_port(std::string_view url);

namespace detail {

// What the client reports about a failed call, gathered so that telling failures apart is a pure step.
struct ClientFailure {
    int code = 0; // the client's result code (CURLcode)
    int os_errno = 0; // the system error behind it, 0 when none (CURLINFO_OS_ERRNO)
    std::string description; // the client's own text for the failure
    std::chrono::microseconds connect_time{}; // 0 while no connection was made (CURLINFO_CONNECT_TIME_T)
    std::chrono::microseconds total_time{}; // from the start of the call (CURLINFO_TOTAL_TIME_T)
    std::optional<std::chrono::nanoseconds> timeout; // the call's whole-call deadline, when it has one
    bool head_seen = false; // some response head began to arrive
};

// The Transport error for a call to url that failed before its response head was complete.
[[nodiscard]] Transport classify_failure(std::string_view url, const ClientFailure& failure);

// The I/O error of a body read whose transfer failed after the response head.
[[nodiscard]] platform::IoError body_failure(const ClientFailure& failure);

} // namespace detail

} // namespace http
