/*
 * Runs GET and HEAD calls on libcurl, with one easy handle in its own multi handle per call,
 * driven on the calling thread. http_call parses the URL, sets the options and drives the transfer
 * until the final response head is in; a status of 400 or more becomes an error, a lower one a
 * response that owns the still running transfer. body_reader takes that transfer over, and its
 * reads drive it on, filling the caller's buffer from curl's callbacks. A failure before the head
 * is complete is sorted by classify_failure, a later one by body_failure.
 */
#include "http.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <mutex>
#include <utility>
#include <vector>

#include <curl/curl.h>
#include <fmt/format.h>
#include <openssl/ssl.h>

#include "platform/platform.h"
#include "text.h"

namespace http {

namespace {

constexpr long max_redirects = 5;
// Applies to one response together with the interim 1xx heads before it; each redirect starts a
// new count.
constexpr std::size_t max_head_bytes = 102400;
// A body of exactly this size is still accepted; read_body_text asks for one byte more to notice a
// longer one.
constexpr std::size_t max_text_body = 10 * 1024 * 1024;
// Large enough that a TLS record or a plain read is handed over whole; the body buffer is at most this.
constexpr long client_buffer_size = 128 * 1024;
// The longest single wait on the network, so that keep_waiting is asked well within a second.
constexpr std::chrono::milliseconds poll_interval{250};

// curl's global setup has to come before its first transfer handle and must not run twice at once,
// so build_agent and http_call both pass through this one flag.
void init_curl()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// The curl_url handle, freed when it goes.
struct UrlHandle {
    CURLU* handle = curl_url();
    UrlHandle() = default;
    UrlHandle(const UrlHandle&) = delete;
    UrlHandle& operator=(const UrlHandle&) = delete;
    ~UrlHandle() { curl_url_cleanup(handle); }
};

// Nothing when the URL lacks the part. With no flags set, a port that isn't written counts as
// lacking, which host_port relies on.
std::optional<std::string> url_part(CURLU* handle, CURLUPart part)
{
    char* text = nullptr;
    if (curl_url_get(handle, part, &text, 0) != CURLUE_OK)
        return std::nullopt;
    // curl allocated the text, so it is copied first and then given back through curl_free.
    std::string result = text;
    curl_free(text);
    return result;
}

// Parses into handle; the parser's text when it can't.
std::optional<std::string> parse_into(CURLU* handle, const std::string& text)
{
    // Without flags the parser wants a scheme it supports and refuses spaces. An empty result
    // means success, so callers test for the presence of an error.
    const CURLUcode rc = curl_url_set(handle, CURLUPART_URL, text.c_str(), 0);
    if (rc == CURLUE_OK)
        return std::nullopt;
    return std::string(curl_url_strerror(rc));
}

// '%' is copied, so an escape already in the URL isn't escaped twice. Space, control bytes, DEL
// and every byte from 0x80 up are not.
bool copied_unescaped(unsigned char c)
{
    switch (c) {
    case '"':
    case '<':
    case '>':
    case '\\':
    case '^':
    case '`':
    case '{':
    case '|':
    case '}':
        return false;
    default:
        return c >= 0x21 && c <= 0x7E;
    }
}

// Parses the URL as escape_url does into handle; the parser's text of the second failure otherwise.
std::optional<std::string> parse_escaped(CURLU* handle, std::string_view url)
{
    if (!parse_into(handle, std::string(url)))
        return std::nullopt;
    std::string escaped;
    // At worst each byte becomes three characters.
    escaped.reserve(url.size() * 3);
    for (const char ch : url) {
        // A plain char may be negative from 0x80 up, which would break both the range test and the
        // hex digits; as unsigned, the bytes C3 A9 give "%C3%A9".
        const auto c = static_cast<unsigned char>(ch);
        if (copied_unescaped(c))
            escaped += ch;
        else
            escaped += fmt::format("%{:02X}", c);
    }
    return parse_into(handle, escaped);
}

// Scheme, "://", authority, path and query: the URL without its fragment.
std::string printed_form(const std::string& url)
{
    UrlHandle parsed;
    if (parse_into(parsed.handle, url))
        return url;
    // Setting a part to null removes it from the parsed URL.
    curl_url_set(parsed.handle, CURLUPART_FRAGMENT, nullptr, 0);
    return url_part(parsed.handle, CURLUPART_URL).value_or(url);
}

// Line ends count as space because curl hands over header lines with their CR LF; that is how the
// blank line closing a head comes out empty.
std::string_view trim_header_space(std::string_view text)
{
    const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && space(text.back()))
        text.remove_suffix(1);
    return text;
}

platform::IoError timed_out_reading()
{
    return platform::io_error(platform::IoErrorKind::TimedOut, "timed out reading response");
}

// The system errors that mean no connection came about. Others, such as a reset of a running
// connection, are reported as network errors instead.
bool connection_kind(platform::IoErrorKind kind)
{
    using K = platform::IoErrorKind;
    return kind == K::ConnectionRefused || kind == K::HostUnreachable || kind == K::NetworkUnreachable ||
        kind == K::AddrNotAvailable || kind == K::NetworkDown;
}

bool tls_failure(int code)
{
    switch (code) {
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
        return true;
    default:
        return false;
    }
}

// The system's own error, for the results where curl keeps one.
bool carries_os_error(int code)
{
    // curl doesn't clear its stored errno on success, so a value left from an earlier step could
    // be mistaken for the cause of some other failure.
    return code == CURLE_COULDNT_CONNECT || code == CURLE_SEND_ERROR || code == CURLE_RECV_ERROR;
}

// curl calls this while it prepares a TLS connection, before the handshake. Any result but
// CURLE_OK makes that connection fail.
CURLcode add_default_roots(CURL*, void* ssl_ctx, void*)
{
    auto* context = static_cast<SSL_CTX*>(ssl_ctx);
    // SSL_CERT_FILE, when set, names the only CA file trusted, on every platform: the system's
    // roots are dropped with the store that holds them.
    if (const auto file = platform::env_var("SSL_CERT_FILE")) {
        X509_STORE* store = X509_STORE_new();
        // X509_STORE_free accepts null, so one branch serves both a failed allocation and an
        // unreadable file.
        if (store == nullptr || X509_STORE_load_file(store, file->c_str()) != 1) {
            X509_STORE_free(store);
            return CURLE_SSL_CACERT_BADFILE;
        }
        // The context takes ownership of the new store and frees the one it held, so the store
        // must not be freed here.
        SSL_CTX_set_cert_store(context, store);
        return CURLE_OK;
    }
    // The system's roots: on Windows curl has put the system's certificate store into the context
    // (CURLSSLOPT_NATIVE_CA); elsewhere OpenSSL's default file and directory, which SSL_CERT_DIR may name.
    SSL_CTX_set_default_verify_paths(context);
    return CURLE_OK;
}

} // namespace

// Settings only: each call has a multi handle of its own, so no connection is shared between
// calls.
struct Agent {
    AgentSettings settings;
};

AgentSettings default_agent_settings()
{
    return AgentSettings{"orvel-gui/0.1.0", std::chrono::seconds(30), std::nullopt};
}

std::shared_ptr<Agent> build_agent(const AgentSettings& settings)
{
    init_curl();
    return std::make_shared<Agent>(Agent{settings});
}

std::shared_ptr<Agent> shared_agent()
{
    static std::once_flag once;
    static std::shared_ptr<Agent> agent;
    std::call_once(once, [] { agent = build_agent(default_agent_settings()); });
    return agent;
}

// The members not listed keep their defaults: no keep_waiting, and the usual stall limit.
HttpRequest http_request(std::string_view method, std::string_view url)
{
    return HttpRequest{std::string(url), std::nullopt, shared_agent(), std::string(method)};
}

HttpRequest http_get(std::string_view url)
{
    return http_request("GET", url);
}

HttpRequest http_head(std::string_view url)
{
    return http_request("HEAD", url);
}

// One transfer on its own multi handle, driven by whoever holds it. The body is handed over through
// the reader's buffer; what a delivery holds beyond it waits in `spill` (at most one delivery), and
// the transfer is paused while anything waits there, so memory stays flat however large the body.
struct HttpResponse::Transfer {
    // The callbacks and the error buffer hold plain pointers into this object, so it has to stay
    // at one address while the handles live. Ownership therefore passes by unique_ptr, and copying
    // is deleted.
    CURL* easy = nullptr;
    CURLM* multi = nullptr;
    curl_slist* no_headers = nullptr;
    // curl writes its message here; it stays empty when curl has nothing to add, and
    // client_failure then falls back to the text of the result code.
    char errbuf[CURL_ERROR_SIZE] = {};
    // Kept only to tell failures apart later; the deadline itself is enforced by curl through
    // CURLOPT_TIMEOUT_MS.
    std::optional<std::chrono::nanoseconds> timeout;
    std::function<bool()> keep_waiting;
    std::chrono::milliseconds stall_limit = detail::stall_limit;

    // The head.
    std::vector<std::string> history;
    // Those of the latest head only, in the order received; a redirect's or interim answer's
    // headers are dropped when the next head begins.
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t head_bytes = 0;
    bool head_too_large = false;
    bool in_head = false; // a head has begun and its blank line hasn't come yet
    // Start of the stall measurement in http_call, moved on by every header line until the head is
    // done.
    std::chrono::steady_clock::time_point last_head_line;
    // Whether the last complete head was a 1xx, so that the next one counts as a continuation of
    // the same response.
    bool informational = false;
    bool location_seen = false;
    bool head_done = false;
    std::uint16_t status = 0;

    // The body.
    std::byte* dest = nullptr;
    // The whole size of the buffer, not what is left of it; the free part is dest_room -
    // dest_filled.
    std::size_t dest_room = 0;
    std::size_t dest_filled = 0;
    std::vector<std::byte> spill;
    // Index of the first byte in `spill` that no read has handed out yet.
    std::size_t spill_pos = 0;
    // Set when body refused a delivery. curl keeps those bytes and offers them again once the
    // transfer is resumed.
    bool paused = false;
    bool done = false;
    CURLcode result = CURLE_OK;
    // Once set it stays, so every later read gives the same error.
    std::optional<platform::IoError> failure;

    Transfer() = default;
    Transfer(const Transfer&) = delete;
    Transfer& operator=(const Transfer&) = delete;
    ~Transfer()
    {
        // The easy handle has to leave the multi handle before either is cleaned up.
        if (multi && easy)
            curl_multi_remove_handle(multi, easy);
        if (easy)
            curl_easy_cleanup(easy);
        if (multi)
            curl_multi_cleanup(multi);
    }

    // Takes the status once, at whichever comes first: the blank line of the final head, the first
    // body byte, or the end of the transfer.
    void finish_head()
    {
        if (head_done)
            return;
        head_done = true;
        long code = 0;
        curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
        status = static_cast<std::uint16_t>(code);
    }

    static std::size_t on_header(char* data, std::size_t size, std::size_t count, void* self)
    {
        return static_cast<Transfer*>(self)->header(std::string_view(data, size * count));
    }

    std::size_t header(std::string_view line)
    {
        if (head_done)
            return line.size(); // trailers
        last_head_line = std::chrono::steady_clock::now();
        // The client hands over every head of the call, each redirect's and interim answer's too; only
        // the first line of a head is a status line, whatever a later line begins with.
        const bool status_line = !in_head;
        if (status_line) {
            in_head = true;
            // A new response; an interim 1xx answer belongs to the same request and its head limit.
            if (!informational) {
                // The text belongs to curl and changes with the next redirect, hence the copy. One
                // entry per response: 302 then 200 gives two, 100 then 200 gives one.
                char* url = nullptr;
                curl_easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url);
                history.emplace_back(url ? url : "");
                head_bytes = 0;
            }
            headers.clear();
            location_seen = false;
        }
        head_bytes += line.size();
        // Returning less than the line's length makes curl abort with a general write error; the
        // flag lets client_failure name the real cause. 102400 bytes pass, 102401 don't.
        if (head_bytes > max_head_bytes) {
            head_too_large = true;
            return 0;
        }
        if (trim_header_space(line).empty()) {
            in_head = false;
            long code = 0;
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
            // A 302 with a Location is followed, so its head isn't final; a 304, or a 302 whose
            // Location is empty, ends the wait.
            informational = code >= 100 && code < 200;
            // The client follows a redirect that names where to go; any other head is the final one.
            if (!informational && !(code >= 300 && code < 400 && location_seen))
                finish_head();
            return line.size();
        }
        const auto colon = line.find(':');
        if (colon != std::string_view::npos && !status_line) {
            std::string_view name = line.substr(0, colon);
            std::string_view value = trim_header_space(line.substr(colon + 1));
            if (gui::ascii_iequal(name, "location") && !value.empty())
                location_seen = true;
            headers.emplace_back(std::string(name), std::string(value));
        }
        return line.size();
    }

    static std::size_t on_body(char* data, std::size_t size, std::size_t count, void* self)
    {
        return static_cast<Transfer*>(self)->body(reinterpret_cast<const std::byte*>(data), size * count);
    }

    // Runs inside perform or curl_easy_pause. Either the whole delivery is accepted, split between
    // buffer and `spill`, or none of it is.
    std::size_t body(const std::byte* data, std::size_t size)
    {
        // Body bytes of a redirect that is followed don't reach this callback, so a byte here
        // means the head before it was the final one.
        finish_head();
        const std::size_t room = dest_room - dest_filled;
        // Room is left only when `spill` is empty, as read drains it before offering its buffer;
        // this test covers the rest, so the assignment below can't overwrite unread bytes.
        if (room == 0 && spill_pos < spill.size()) {
            paused = true;
            return CURL_WRITEFUNC_PAUSE;
        }
        // With a buffer of 100 bytes holding 60, a delivery of 150 puts 40 into the buffer and 110
        // into `spill`; the next delivery is then paused.
        const std::size_t taken = std::min(room, size);
        if (taken > 0) {
            // dest is null between reads, and the check for a nonzero count keeps it from being
            // used then.
            std::memcpy(dest + dest_filled, data, taken);
            dest_filled += taken;
        }
        if (taken < size) {
            spill.assign(data + taken, data + size);
            spill_pos = 0;
        }
        return size;
    }

    // One round of the client's work without waiting.
    void perform()
    {
        int running = 0;
        curl_multi_perform(multi, &running);
        int queued = 0;
        // The multi handle has one transfer, so a finished message can only be about this one.
        while (CURLMsg* message = curl_multi_info_read(multi, &queued)) {
            if (message->msg == CURLMSG_DONE) {
                done = true;
                result = message->data.result;
            }
        }
    }

    // Waits for the sockets or the client's next timer, at most `limit`.
    void wait(std::chrono::milliseconds limit)
    {
        // -1 means curl has no timer set, and 0 that it wants to run at once, in which case there
        // is no wait. With a limit of 250 ms and a timer due in 40, the wait is 40.
        long next = -1;
        curl_multi_timeout(multi, &next);
        long ms = static_cast<long>(limit.count());
        if (next >= 0)
            ms = std::min(ms, next);
        if (ms > 0)
            curl_multi_poll(multi, nullptr, 0, static_cast<int>(ms), nullptr);
    }

    // One short wait on the network, unless the caller gives up or nothing has come for the stall
    // limit since `since`: then the failure.
    std::optional<platform::IoError> wait_for_network(std::chrono::steady_clock::time_point since)
    {
        // Asked before each wait, and a wait is 250 ms at most, so a change of mind takes effect
        // soon.
        if (keep_waiting && !keep_waiting())
            return platform::io_error(platform::IoErrorKind::Interrupted, "gave up waiting for the server");
        const auto waited = std::chrono::steady_clock::now() - since;
        if (waited >= stall_limit)
            return timed_out_reading();
        // Rounded up, since a remainder below 1 ms would otherwise become 0 and the loop would
        // spin until the limit passed. After 59.9 s of a 60 s limit, the wait is 100 ms.
        wait(std::min(std::chrono::ceil<std::chrono::milliseconds>(stall_limit - waited), poll_interval));
        return std::nullopt;
    }

    [[nodiscard]] detail::ClientFailure client_failure() const
    {
        detail::ClientFailure failure;
        failure.code = result;
        long os_errno = 0;
        curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_errno);
        failure.os_errno = static_cast<int>(os_errno);
        failure.description = errbuf[0] ? std::string(errbuf) : std::string(curl_easy_strerror(result));
        // Replaces curl's own text, which would speak only of a failed write.
        if (head_too_large)
            failure.description = fmt::format("response head is larger than {} bytes", max_head_bytes);
        curl_off_t connect = 0;
        curl_off_t total = 0;
        curl_easy_getinfo(easy, CURLINFO_CONNECT_TIME_T, &connect);
        curl_easy_getinfo(easy, CURLINFO_TOTAL_TIME_T, &total);
        failure.connect_time = std::chrono::microseconds(connect);
        failure.total_time = std::chrono::microseconds(total);
        failure.timeout = timeout;
        // history gets its entry at the status line, so this is true even if the head never became
        // complete.
        failure.head_seen = !history.empty();
        return failure;
    }

    // Hands out leftover bytes first, then drives the transfer. The buffer must not be empty: 0
    // would come back for it, just as at the end of the body.
    platform::IoResult<std::size_t> read(std::span<std::byte> buffer)
    {
        if (failure)
            return tl::unexpected(*failure);
        std::size_t filled = 0;
        if (spill_pos < spill.size()) {
            filled = std::min(buffer.size(), spill.size() - spill_pos);
            std::memcpy(buffer.data(), spill.data() + spill_pos, filled);
            spill_pos += filled;
            // While leftovers remain the network is left alone, because a new delivery would have
            // nowhere to go.
            if (spill_pos < spill.size())
                return filled;
            spill.clear();
            spill_pos = 0;
        }
        // Bytes in hand are returned before the end or an error is reported; the next read finds
        // nothing left and reports it.
        if (done || buffer.size() == filled)
            return filled > 0 ? platform::IoResult<std::size_t>(filled) : finished();

        // The buffer must be in place before the transfer is resumed, because curl may deliver the
        // held bytes from inside curl_easy_pause.
        dest = buffer.data();
        dest_room = buffer.size();
        dest_filled = filled;
        if (paused) {
            // Cleared before the call, not after: the resumed delivery can overfill the buffer and
            // set it again.
            paused = false;
            curl_easy_pause(easy, CURLPAUSE_CONT);
        }
        // Fill the buffer while the client has bytes at hand; wait only while it holds none.
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            const std::size_t before = dest_filled;
            perform();
            if (done || paused || dest_filled == dest_room)
                break;
            // A round that brought bytes is followed by another without waiting, as more may be
            // ready.
            if (dest_filled > before)
                continue;
            // A partly filled buffer is returned at once, so the caller never waits for it to
            // fill.
            if (dest_filled > 0)
                break;
            // Reached only while the buffer is still empty, so the time since `start` is time in
            // this read without a byte.
            if (auto given_up = wait_for_network(start)) {
                failure = std::move(*given_up);
                break;
            }
        }
        filled = dest_filled;
        // The buffer is the caller's again after the return, and a later callback must not write
        // to it.
        dest = nullptr;
        dest_room = 0;
        dest_filled = 0;
        if (filled > 0)
            return filled;
        if (failure)
            return tl::unexpected(*failure);
        return finished();
    }

    // Called when there are no bytes to hand out: 0 for a transfer without an error, otherwise the
    // failure, which is kept for later reads.
    platform::IoResult<std::size_t> finished()
    {
        if (result == CURLE_OK)
            return std::size_t{0};
        failure = detail::body_failure(client_failure());
        return tl::unexpected(*failure);
    }
};

HttpResponse::HttpResponse(std::unique_ptr<Transfer> transfer) : m_transfer(std::move(transfer)) {}
// Defaulted here and not in the header because the unique_ptr needs the complete Transfer to
// destroy it.
HttpResponse::HttpResponse(HttpResponse&&) noexcept = default;
HttpResponse& HttpResponse::operator=(HttpResponse&&) noexcept = default;
HttpResponse::~HttpResponse() = default;

// Leaves the response without a transfer; status and transfer dereference it and must not be
// called afterwards.
std::unique_ptr<HttpResponse::Transfer> HttpResponse::take()
{
    return std::move(m_transfer);
}

std::uint16_t HttpResponse::status() const
{
    return m_transfer->status;
}

std::string_view display_text(HttpErrorKind kind)
{
    switch (kind) {
    case HttpErrorKind::BadUrl: return "Bad URL";
    case HttpErrorKind::DnsFailed: return "Dns Failed";
    case HttpErrorKind::ConnectionFailed: return "Connection Failed";
    case HttpErrorKind::TooManyRedirects: return "Too Many Redirects";
    case HttpErrorKind::NetworkError: return "Network Error";
    }
    // Reached only for a value outside the enumeration.
    return "Network Error";
}

std::string display_text(const HttpError& error)
{
    if (const auto* status = std::get_if<Status>(&error)) {
        std::string text = fmt::format("{}: status code {}", status->url, status->status);
        if (status->original_url)
            text += fmt::format(" (redirected from {})", *status->original_url);
        return text;
    }
    const auto& transport = std::get<Transport>(error);
    std::string text = fmt::format("{}: {}", transport.url, display_text(transport.kind));
    if (transport.message)
        text += fmt::format(": {}", *transport.message);
    if (transport.source)
        text += fmt::format(": {}", transport.source->text);
    return text;
}

Transport transport_error(std::string_view url, HttpErrorKind kind, std::optional<std::string> message,
                          std::optional<platform::IoError> source)
{
    return Transport{std::string(url), std::move(message), std::move(source), kind};
}

namespace detail {

Transport classify_failure(std::string_view url, const ClientFailure& failure)
{
    using K = HttpErrorKind;
    const int code = failure.code;
    // Only before a head has arrived is the caller's own URL to blame. After one, the bad address
    // came from a redirect, and the last return reports a network error.
    if (!failure.head_seen && (code == CURLE_URL_MALFORMAT || code == CURLE_UNSUPPORTED_PROTOCOL))
        return transport_error(url, K::BadUrl, failure.description, std::nullopt);

    // The system's error says more than curl's code, so it decides first: a refused connection is
    // a failed connection, a reset one a network error.
    if (failure.os_errno != 0 && carries_os_error(code)) {
        platform::IoError source = platform::os_error(failure.os_errno);
        if (connection_kind(source.kind))
            return transport_error(url, K::ConnectionFailed, "Connect error", std::move(source));
        if (source.kind == platform::IoErrorKind::InvalidData)
            return transport_error(url, K::ConnectionFailed, "tls connection init failed", std::move(source));
        return transport_error(url, K::NetworkError, std::nullopt, std::move(source));
    }
    if (tls_failure(code))
        return transport_error(url, K::ConnectionFailed, "tls connection init failed",
                               platform::io_error(platform::IoErrorKind::InvalidData, failure.description));

    if (code == CURLE_OPERATION_TIMEDOUT) {
        // A call without a deadline has one time limit only, the agent's for connecting, which also
        // covers the TLS handshake and the connection of every redirect. With a deadline, it is the
        // one that ran out once it has passed or a connection was made before it.
        const bool connected = failure.connect_time.count() > 0 || failure.head_seen;
        // With 30 s to connect and a 60 s deadline, 30 s without a connection is a connect error.
        // With a 10 s deadline the total reaches 10 s first, and the deadline is named.
        const bool deadline_struck =
            failure.timeout && (failure.total_time >= *failure.timeout || connected);
        if (!deadline_struck)
            return transport_error(url, K::ConnectionFailed, "Connect error",
                                   platform::io_error(platform::IoErrorKind::TimedOut, "connection timed out"));
        return transport_error(url, K::NetworkError, std::nullopt, timed_out_reading());
    }
    if (code == CURLE_COULDNT_RESOLVE_HOST) {
        // Used for its host part: "example.com:443" gives "example.com" for the message.
        const std::string host_and_port = host_port(url);
        const auto colon = host_and_port.find(':');
        const std::string host = colon == std::string::npos ? std::string(url) : host_and_port.substr(0, colon);
        return transport_error(url, K::DnsFailed, fmt::format("No ip address for {}", host), std::nullopt);
    }
    // Comes here only when curl kept no system error, so there is no source to attach.
    if (code == CURLE_COULDNT_CONNECT)
        return transport_error(url, K::ConnectionFailed, "Connect error", std::nullopt);
    if (code == CURLE_TOO_MANY_REDIRECTS)
        return transport_error(url, K::TooManyRedirects, fmt::format("reached max redirects ({})", max_redirects),
                               std::nullopt);
    // Takes everything else, an oversized head included, with the text client_failure chose.
    return transport_error(url, K::NetworkError, failure.description, std::nullopt);
}

platform::IoError body_failure(const ClientFailure& failure)
{
    // Checked first so that a deadline running out in the body reads the same as a stall found by
    // wait_for_network.
    if (failure.code == CURLE_OPERATION_TIMEDOUT)
        return timed_out_reading();
    if (failure.os_errno != 0 && carries_os_error(failure.code))
        return platform::os_error(failure.os_errno);
    // The connection closed before the announced length had arrived.
    if (failure.code == CURLE_PARTIAL_FILE)
        return platform::io_error(platform::IoErrorKind::UnexpectedEof, failure.description);
    return platform::io_error(platform::IoErrorKind::Other, failure.description);
}

} // namespace detail

tl::expected<HttpResponse, HttpError> http_call(HttpRequest request)
{
    // Refers into `request`, which is held by value and lives until the return; moving
    // keep_waiting out of it leaves the URL intact.
    const std::string& url = request.url;
    std::shared_ptr<Agent> agent = request.agent ? request.agent : shared_agent();
    init_curl();

    auto escaped = escape_url(url);
    if (!escaped)
        return tl::unexpected(transport_error(url, HttpErrorKind::BadUrl, escaped.error(), std::nullopt));

    auto transfer = std::make_unique<HttpResponse::Transfer>();
    HttpResponse::Transfer& t = *transfer;
    t.timeout = request.timeout;
    t.keep_waiting = std::move(request.keep_waiting);
    t.stall_limit = request.stall_limit;
    t.easy = curl_easy_init();
    t.multi = curl_multi_init();
    // A plain return is enough at every failure from here on: the Transfer's destructor frees
    // whichever handles exist.
    if (!t.easy || !t.multi)
        return tl::unexpected(transport_error(url, HttpErrorKind::BadUrl, "the client could not start a request",
                                              std::nullopt));

    const AgentSettings& settings = agent->settings;
    CURL* easy = t.easy;
    CURLcode built = curl_easy_setopt(easy, CURLOPT_URL, escaped->c_str());
    // Keeps the first failure while the remaining options are still set. curl reads the value
    // through variable arguments, so its type must match exactly: numbers have to be long, hence
    // 1L and the casts.
    const auto set = [&](CURLoption option, auto value) {
        const CURLcode rc = curl_easy_setopt(easy, option, value);
        if (built == CURLE_OK)
            built = rc;
    };
    set(CURLOPT_ERRORBUFFER, t.errbuf);
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    if (request.method == "HEAD") {
        set(CURLOPT_NOBODY, 1L);
        // No body is read, so the length frames nothing: an unusable one is no failure of the call
        // but a size of 0, read by the caller from the header as it stands.
        set(CURLOPT_IGNORE_CONTENT_LENGTH, 1L);
    } else if (request.method == "GET")
        set(CURLOPT_HTTPGET, 1L);
    else
        set(CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // Straight to the host whatever the proxy variables of the environment say.
    set(CURLOPT_PROXY, "");
    set(CURLOPT_NOPROXY, "*");
    set(CURLOPT_USERAGENT, settings.user_agent.c_str());
    set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(settings.connect_timeout).count()));
    // curl counts this in whole seconds and 0 turns it off, so the limit is rounded up and is at
    // least 1: 1.2 s becomes 2.
    if (settings.read_timeout) {
        // A per-read limit: no byte for this long gives up.
        set(CURLOPT_LOW_SPEED_LIMIT, 1L);
        set(CURLOPT_LOW_SPEED_TIME,
            std::max(1L, static_cast<long>(std::chrono::ceil<std::chrono::seconds>(*settings.read_timeout).count())));
    }
    if (request.timeout) {
        // To curl 0 means no deadline, so the time is rounded up and kept at 1 or more: 0.3 ms
        // becomes 1 ms.
        const auto ms = std::chrono::ceil<std::chrono::milliseconds>(*request.timeout).count();
        set(CURLOPT_TIMEOUT_MS, std::max(1L, static_cast<long>(ms)));
    }
    // HTTP/1.1 only: pausing and resuming the body stream is the path the reader depends on, and it is
    // simplest and best proven there.
    set(CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    set(CURLOPT_FOLLOWLOCATION, 1L);
    set(CURLOPT_MAXREDIRS, max_redirects);
    set(CURLOPT_BUFFERSIZE, client_buffer_size);
    set(CURLOPT_CAINFO, static_cast<const char*>(nullptr));
    set(CURLOPT_CAPATH, static_cast<const char*>(nullptr));
    set(CURLOPT_SSL_OPTIONS, static_cast<long>(CURLSSLOPT_NATIVE_CA));
    set(CURLOPT_SSL_CTX_FUNCTION, &add_default_roots);
    set(CURLOPT_HEADERFUNCTION, &HttpResponse::Transfer::on_header);
    set(CURLOPT_HEADERDATA, &t);
    set(CURLOPT_WRITEFUNCTION, &HttpResponse::Transfer::on_body);
    set(CURLOPT_WRITEDATA, &t);
    // A refused option ends the call before anything is sent.
    if (built != CURLE_OK)
        return tl::unexpected(transport_error(url, HttpErrorKind::BadUrl, curl_easy_strerror(built), std::nullopt));
    if (curl_multi_add_handle(t.multi, easy) != CURLM_OK)
        return tl::unexpected(transport_error(url, HttpErrorKind::BadUrl, "the client could not start a request",
                                              std::nullopt));

    // Left at its default, the clock's zero point, this could make the first wait look like a
    // stall already over its limit.
    t.last_head_line = std::chrono::steady_clock::now();
    t.perform();
    // Stops at the final head even if the transfer has also ended by then; an error in the body
    // shows up in the reads instead.
    while (!t.head_done && !t.done) {
        if (auto given_up = t.wait_for_network(t.last_head_line))
            return tl::unexpected(
                transport_error(url, HttpErrorKind::NetworkError, std::nullopt, std::move(*given_up)));
        t.perform();
    }
    // The transfer ended without a final head: either it failed, or it succeeded and the status
    // still has to be fetched.
    if (!t.head_done) {
        if (t.result != CURLE_OK)
            return tl::unexpected(detail::classify_failure(url, t.client_failure()));
        t.finish_head();
    }

    // The body of such an answer isn't read; the transfer is dropped on return. A 3xx that wasn't
    // followed counts as a response.
    if (t.status >= 400) {
        Status status;
        status.url = printed_form(t.history.empty() ? *escaped : t.history.back());
        // Two entries mean a redirect was followed: /a answering 302 and /b 404 report /b as the
        // URL and /a as the original.
        if (t.history.size() >= 2)
            status.original_url = printed_form(t.history.front());
        status.status = t.status;
        return tl::unexpected(std::move(status));
    }
    return HttpResponse(std::move(transfer));
}

// The response must still own its transfer, so this has to come before body_reader or
// read_body_text.
std::optional<std::string> header_text(const HttpResponse& response, std::string_view name)
{
    for (const auto& [key, value] : response.transfer().headers) {
        if (!gui::ascii_iequal(key, name))
            continue;
        const bool visible = std::all_of(value.begin(), value.end(), [](char ch) {
            const auto c = static_cast<unsigned char>(ch);
            return c == 0x09 || (c >= 0x20 && c <= 0x7E);
        });
        // The first match decides: if it holds another byte the answer is nothing, even when a
        // later header of the same name would do.
        if (!visible)
            return std::nullopt;
        return value;
    }
    return std::nullopt;
}

// A length really given as 0 can't be told from an unknown one.
std::uint64_t content_length(std::optional<std::string_view> value)
{
    return gui::parse_unsigned(value.value_or(""), std::numeric_limits<std::uint64_t>::max()).value_or(0);
}

BodyReader::BodyReader(std::unique_ptr<HttpResponse::Transfer> transfer) : m_transfer(std::move(transfer)) {}
BodyReader::BodyReader(BodyReader&&) noexcept = default;
BodyReader& BodyReader::operator=(BodyReader&&) noexcept = default;
BodyReader::~BodyReader() = default;

platform::IoResult<std::size_t> BodyReader::read(std::span<std::byte> buffer)
{
    return m_transfer->read(buffer);
}

// The response is used up: the reader now owns the transfer, and destroying the reader ends it.
BodyReader body_reader(HttpResponse response)
{
    return BodyReader(response.take());
}

platform::IoResult<std::size_t> timeout_read(BodyReader& reader, std::span<std::byte> buffer)
{
    return reader.read(buffer);
}

platform::IoResult<std::string> read_body_text(HttpResponse response)
{
    BodyReader reader = body_reader(std::move(response));
    std::string body;
    std::vector<std::byte> chunk(256 * 1024);
    while (body.size() <= max_text_body) {
        // The loop condition keeps this at 1 or more, so a result of 0 can only mean the end. At
        // exactly 10485760 bytes it asks for 1: none means the body fits, one means it is too big.
        const std::size_t want = std::min(chunk.size(), max_text_body + 1 - body.size());
        auto got = timeout_read(reader, std::span(chunk.data(), want));
        if (!got)
            return tl::unexpected(got.error());
        if (*got == 0)
            break;
        body.append(reinterpret_cast<const char*>(chunk.data()), *got);
    }
    if (body.size() > max_text_body)
        return tl::unexpected(platform::io_error(platform::IoErrorKind::Other, "response too big for into_string"));
    // Checked on the whole body, since a chunk may end in the middle of a character.
    if (const auto bad = gui::utf8_error(body)) {
        std::string text = bad->length
            ? fmt::format("invalid utf-8 sequence of {} bytes from index {}", *bad->length, bad->index)
            : fmt::format("incomplete utf-8 byte sequence from index {}", bad->index);
        return tl::unexpected(platform::io_error(platform::IoErrorKind::InvalidData, std::move(text)));
    }
    return body;
}

Result<std::string> escape_url(std::string_view url)
{
    UrlHandle parsed;
    if (auto failure = parse_escaped(parsed.handle, url))
        return tl::unexpected(std::move(*failure));
    auto printed = url_part(parsed.handle, CURLUPART_URL);
    if (!printed)
        return tl::unexpected(std::string("the URL can't be printed"));
    return *printed;
}

std::string host_port(std::string_view url)
{
    UrlHandle parsed;
    if (parse_escaped(parsed.handle, url))
        return std::string(url);
    const std::string host = url_part(parsed.handle, CURLUPART_HOST).value_or("");
    std::string port;
    if (auto written = url_part(parsed.handle, CURLUPART_PORT))
        port = *written;
    else
        port = url_part(parsed.handle, CURLUPART_SCHEME) == std::optional<std::string>("http") ? "80" : "443";
    return fmt::format("{}:{}", host, port);
}

} // namespace http
