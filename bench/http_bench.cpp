// Streams a 1 GiB body over HTTPS from a loopback server through body_reader, and the same body
// with `curl -o /dev/null` in the same run, and prints the ratio of the two times.
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <httplib.h>

#include "http.h"
#include "platform/platform.h"

namespace {

// The body is 1024 blocks long, so the server can repeat one block and never hold the whole body,
// and time_body_reader can check its byte count against an exact number.
constexpr std::size_t body_size = std::size_t{1} << 30;
constexpr std::size_t block = std::size_t{1} << 20;

// Runs a program to its end and returns true only for exit code 0. Both output streams are piped,
// so the program's own error text can go into the message here and nothing mixes with the printed
// results.
bool run(const std::string& program, std::vector<std::string> args)
{
    platform::ProcessSpec spec;
    spec.program = program;
    spec.args = std::move(args);
    spec.out = {platform::StreamMode::Pipe, {}};
    spec.err = {platform::StreamMode::Pipe, {}};
    auto process = platform::start_process(spec);
    if (!process) {
        fmt::print(stderr, "{}: {}\n", program, process.error().text);
        return false;
    }
    auto output = platform::wait_with_output(std::move(*process));
    if (!output || output->code != 0) {
        fmt::print(stderr, "{} failed: {}\n", program, output ? output->err : output.error().text);
        return false;
    }
    return true;
}

double seconds_since(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The time for body_reader to stream the whole body, or a negative number on failure.
double time_body_reader(const std::string& url)
{
    // The clock starts before the request, so the time takes in the connection, the TLS handshake
    // and the response head, as it does for curl.
    const auto start = std::chrono::steady_clock::now();
    auto response = http::http_call(http::http_get(url));
    if (!response) {
        fmt::print(stderr, "{}\n", http::display_text(response.error()));
        return -1;
    }
    auto reader = http::body_reader(std::move(*response));
    std::vector<std::byte> buffer(block);
    std::size_t total = 0;
    // A read of 0 bytes is the end of the body; a failure arrives as an error instead, so the two
    // can't be confused.
    for (;;) {
        auto got = http::timeout_read(reader, buffer);
        if (!got) {
            fmt::print(stderr, "read: {}\n", got.error().text);
            return -1;
        }
        if (*got == 0)
            break;
        total += *got;
    }
    // A body cut short would give a flattering time, so any other count is a failed round.
    if (total != body_size) {
        fmt::print(stderr, "read {} bytes of {}\n", total, body_size);
        return -1;
    }
    return seconds_since(start);
}

// With -f, curl exits with an error on a status of 400 or more, so an error page isn't timed as a
// download. The time includes starting the curl process.
double time_curl(const std::string& url, const std::string& ca)
{
    const auto start = std::chrono::steady_clock::now();
    if (!run("curl", {"-s", "-f", "--cacert", ca, "-o", "/dev/null", url}))
        return -1;
    return seconds_since(start);
}

} // namespace

int main()
{
    // The process id keeps the files of two runs at the same time apart.
    const auto dir = std::filesystem::temp_directory_path() / fmt::format("http-bench-{}", platform::process_id());
    std::filesystem::create_directories(dir);
    const std::string ca = (dir / "ca.pem").string();
    const std::string ca_key = (dir / "ca.key").string();
    const std::string cert = (dir / "cert.pem").string();
    const std::string key = (dir / "cert.key").string();
    const std::string csr = (dir / "cert.csr").string();
    const std::string ext = (dir / "ext").string();
    // The URL names the server by its address, and this extension puts that address into the
    // certificate, where TLS clients look for it.
    if (!platform::write_file(ext, "subjectAltName=IP:127.0.0.1\n"))
        return 1;
    const std::vector<std::string> ec = {"-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"};
    auto with = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    // The order matters: the first command makes the CA, the second a key and a signing request
    // for the server, and the third signs that request with the CA. Naming the CA in SSL_CERT_FILE
    // afterwards lets body_reader's client accept the server; that happens before the server
    // thread starts, since changing the environment isn't safe beside threads reading it.
    if (!run("openssl",
             with(with({"req", "-x509"}, ec), {"-keyout", ca_key, "-out", ca, "-days", "2", "-subj", "/CN=bench CA"})) ||
        !run("openssl", with(with({"req"}, ec), {"-keyout", key, "-out", csr, "-subj", "/CN=127.0.0.1"})) ||
        !run("openssl", {"x509", "-req", "-in", csr, "-CA", ca, "-CAkey", ca_key, "-CAcreateserial", "-out", cert,
                         "-days", "2", "-extfile", ext}))
        return 1;
    ::setenv("SSL_CERT_FILE", ca.c_str(), 1);

    std::vector<char> pattern(block);
    // The fixed seed gives the same bytes in every run.
    std::mt19937 random(7);
    for (auto& byte : pattern)
        byte = static_cast<char>(random());

    httplib::SSLServer server(cert.c_str(), key.c_str());
    server.Get("/image", [&pattern](const httplib::Request&, httplib::Response& response) {
        response.set_content_provider(body_size, "application/octet-stream",
                                      [&pattern](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                          // Each call writes at most to the end of the pattern. At
                                          // offset 1,048,000, for example, 576 bytes are left in
                                          // the block, and the next call starts at 0 again.
                                          const std::size_t at = offset % block;
                                          sink.write(pattern.data() + at, std::min(length, block - at));
                                          return true;
                                      });
    });
    // Binding comes before the thread starts, so the port is known for the URL.
    const int port = server.bind_to_any_port("127.0.0.1");
    std::thread serving([&server] { server.listen_after_bind(); });
    while (!server.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const std::string url = fmt::format("https://127.0.0.1:{}/image", port);

    // Alternate the two and keep each one's best, so a noisy moment hurts neither more.
    double ours = 1e9;
    double theirs = 1e9;
    bool ok = true;
    for (int round = 0; round < 5 && ok; ++round) {
        const double c = time_curl(url, ca);
        const double b = time_body_reader(url);
        // A failed measurement is -1. It also reaches the minimums below, but then the function
        // returns before printing them.
        ok = c > 0 && b > 0;
        theirs = std::min(theirs, c);
        ours = std::min(ours, b);
    }
    // Stopping the server lets listen_after_bind return, so the join can finish.
    server.stop();
    serving.join();
    std::error_code ignored;
    std::filesystem::remove_all(dir, ignored); // A leftover temporary directory does no harm.
    if (!ok)
        return 1;

    rusage usage{};
    // Linux gives ru_maxrss in KiB, hence the division by 1024 below. RUSAGE_SELF leaves out the
    // curl processes.
    getrusage(RUSAGE_SELF, &usage);
    const double gib = static_cast<double>(body_size) / (1 << 30);
    fmt::print("curl -o /dev/null: {:.3f} s ({:.2f} GiB/s)\n", theirs, gib / theirs);
    fmt::print("body_reader:       {:.3f} s ({:.2f} GiB/s)\n", ours, gib / ours);
    fmt::print("ratio body_reader/curl: {:.3f} (target at most 1.1)\n", ours / theirs);
    fmt::print("peak resident memory of this process (server included): {} MiB\n", usage.ru_maxrss / 1024);
    return 0;
}
