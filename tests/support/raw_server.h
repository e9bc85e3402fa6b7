// A server on 127.0.0.1 that answers with exactly the bytes a test hands it, for heads and stalls that
// an ordinary server won't produce.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace test {

// Sends all of the bytes, or as many as the peer takes before it goes.
void send_all(int fd, std::string_view bytes);

// Blocks until the client closes the connection.
void wait_for_close(int fd);

// Takes one connection at a time: reads the request head, hands the socket to the handler and closes
// it when the handler returns. The destructor stops taking connections and waits for the handler.
class RawServer {
public:
    using Handler = std::function<void(int fd)>;

    explicit RawServer(Handler handler);
    ~RawServer();
    RawServer(const RawServer&) = delete;
    RawServer& operator=(const RawServer&) = delete;

    [[nodiscard]] std::string url(std::string_view path) const;

    // The request heads received so far.
    [[nodiscard]] std::vector<std::string> requests();

private:
    void serve();

    Handler m_handler;
    int m_listen = -1;
    int m_port = 0;
    std::thread m_thread;
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

// A handler that answers with these bytes and closes.
RawServer::Handler answer(std::string bytes);

} // namespace test
