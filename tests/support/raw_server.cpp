/*
 * Accepts loopback connections on a thread of its own, records each request head and leaves the
 * reply to the handler. The constructor binds the socket and then starts the thread, and the
 * destructor wakes that thread and joins it. The list of heads is shared with the calling thread,
 * so both sides lock the mutex around it.
 */
#include "raw_server.h"

#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fmt/format.h>

namespace test {

void send_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return instead of a
        // SIGPIPE that would end the test program.
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent <= 0)
            return;
        bytes.remove_prefix(static_cast<std::size_t>(sent));
    }
}

void wait_for_close(int fd)
{
    char buffer[4096];
    while (::recv(fd, buffer, sizeof buffer, 0) > 0) {
    }
}

RawServer::RawServer(Handler handler) : m_handler(std::move(handler))
{
    m_listen = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port is still zero here, so the system picks a free one, and getsockname reads it back
    // for url.
    socklen_t length = sizeof address;
    if (::bind(m_listen, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(m_listen, 16) != 0)
        throw std::runtime_error("raw server: bind");
    ::getsockname(m_listen, reinterpret_cast<sockaddr*>(&address), &length);
    m_port = ntohs(address.sin_port);
    m_thread = std::thread([this] { serve(); });
}

RawServer::~RawServer()
{
    ::shutdown(m_listen, SHUT_RDWR);
    m_thread.join();
    ::close(m_listen);
}

std::string RawServer::url(std::string_view path) const
{
    return fmt::format("http://127.0.0.1:{}{}", m_port, path);
}

std::vector<std::string> RawServer::requests()
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void RawServer::serve()
{
    for (;;) {
        const int fd = ::accept(m_listen, nullptr, nullptr);
        if (fd < 0)
            return;
        std::string head;
        char c = 0;
        // One byte at a time, so nothing after the blank line is consumed and the handler can
        // still read a body.
        while (!head.ends_with("\r\n\r\n") && ::recv(fd, &c, 1, 0) == 1)
            head += c;
        {
            std::lock_guard lock(m_mutex);
            m_requests.push_back(head);
        }
        m_handler(fd);
        ::close(fd);
    }
}

RawServer::Handler answer(std::string bytes)
{
    return [bytes = std::move(bytes)](int fd) { send_all(fd, bytes); };
}

} // namespace test
