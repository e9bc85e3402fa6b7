// The release website stand-in (tools/release-server) as a child process of the test.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "support.h"

namespace test {

enum class Scheme { Http, Https };

// Starts the server with the given switches (see the tool's header comment) and waits until it is
// ready; the destructor kills it by its pid. Throws std::runtime_error when it doesn't start.
class ReleaseServer {
public:
    explicit ReleaseServer(std::vector<std::string> switches = {}, Scheme scheme = Scheme::Http);
    ~ReleaseServer();
    ReleaseServer(const ReleaseServer&) = delete;
    ReleaseServer& operator=(const ReleaseServer&) = delete;

    std::string base; // "http://127.0.0.1:PORT" or "https://..."
    std::string key; // "name:base64", the entry for ORVEL_STICK_KEY
    std::string ca; // the CA file for SSL_CERT_FILE, empty over HTTP
    std::string name; // the release name
    std::string url; // the image URL
    std::uint64_t size = 0; // the image size
    std::string sha256; // the image's digest as SHA256SUMS gives it
    std::map<std::string, std::string> lines; // every "key=value" line it printed

    // ORVEL_STICK_BASE, ORVEL_STICK_KEY and, over HTTPS, SSL_CERT_FILE for a child process.
    [[nodiscard]] Env env() const;

    // "METHOD PATH" of every request so far, in order.
    [[nodiscard]] std::vector<std::string> requests() const;

private:
    // Ends the server and closes the pipes; safe to call again.
    void stop();

    TempDir m_dir;
    int m_pid = -1;
    int m_stdin = -1;
    int m_stdout = -1;
};

} // namespace test
