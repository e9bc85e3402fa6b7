/*
 * Runs the release server tool as a child with its stdin and stdout on pipes, and turns the
 * key=value lines it prints into public members. The constructor does all the work and returns
 * only once the line "ready" has come, so a finished object has its values filled in. From then on
 * env() hands the address and key to the program under test, and requests() reads the log the
 * server keeps in m_dir. The destructor and the constructor's failure paths share stop().
 */
#include "release_server.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test {

ReleaseServer::ReleaseServer(std::vector<std::string> switches, Scheme scheme)
{
    const std::string program = std::string(ORVEL_TOOLS_DIR) + "/release-server";
    std::vector<std::string> args{program, "--log", (m_dir / "requests.log").string()};
    if (scheme == Scheme::Https) {
        args.push_back("--https");
        args.push_back((m_dir / "tls").string());
    }
    // The caller's switches come last. A second --log among them would win and leave requests()
    // reading the wrong file.
    args.insert(args.end(), switches.begin(), switches.end());
    std::vector<char*> argv;
    // These pointers reach into args, so args must not change between here and the spawn.
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    // Close-on-exec, so no other child of the test holds the server's stdin open.
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copies dup2 makes on 0 and 1 don't inherit close-on-exec, so they survive the exec while
    // the original descriptors close.
    posix_spawn_file_actions_adddup2(&actions, in[0], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    // Stored before rc is checked, so that stop() can close them when the spawn failed.
    m_stdin = in[1];
    m_stdout = out[0];
    if (rc != 0) {
        stop();
        throw std::runtime_error(std::string("can't start release-server: ") + std::strerror(rc));
    }
    m_pid = pid;

    // Generated images are hashed at start: give a large one time.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::string pending;
    bool ready = false;
    while (!ready) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd fd{m_stdout, POLLIN, 0};
        if (left.count() <= 0 || (::poll(&fd, 1, static_cast<int>(left.count())) < 0 && errno != EINTR))
            break;
        char buffer[4096];
        const ssize_t n = ::read(m_stdout, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        pending.append(buffer, static_cast<std::size_t>(n));
        // A read can end in the middle of a line; the unfinished tail stays in pending until its
        // line feed arrives.
        for (auto nl = pending.find('\n'); nl != std::string::npos; nl = pending.find('\n')) {
            const std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            if (line == "ready") {
                ready = true;
                break;
            }
            // Only the first '=' splits, so base64 padding stays in the value: "key=n:QQ==" gives
            // "key" and "n:QQ==".
            const auto eq = line.find('=');
            if (eq != std::string::npos)
                lines[line.substr(0, eq)] = line.substr(eq + 1);
        }
    }
    if (!ready) {
        stop();
        throw std::runtime_error("release-server didn't get ready");
    }
    base = lines["base"];
    key = lines["key"];
    // Over HTTP no ca line is printed, and operator[] then gives an empty string, which env()
    // tests for.
    ca = lines["ca"];
    name = lines["name"];
    url = lines["url"];
    sha256 = lines["sha256"];
    try {
        size = std::stoull(lines["size"]);
    } catch (const std::exception&) {
        // A constructor that throws gets no destructor: the server must not outlive the test.
        stop();
        throw std::runtime_error("release-server gave no size");
    }
}

ReleaseServer::~ReleaseServer()
{
    // Runs before m_dir is destroyed, so the server is gone when its directory is removed.
    stop();
}

void ReleaseServer::stop()
{
    if (m_pid > 0) {
        ::kill(m_pid, SIGTERM);
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Once reaped, the pid may be reused by the system; the reset keeps a second call from
        // signalling a stranger.
        m_pid = -1;
    }
    if (m_stdin >= 0)
        ::close(m_stdin);
    if (m_stdout >= 0)
        ::close(m_stdout);
    m_stdin = m_stdout = -1;
}

Env ReleaseServer::env() const
{
    Env env{{"ORVEL_STICK_BASE", base}, {"ORVEL_STICK_KEY", key}};
    if (!ca.empty())
        env["SSL_CERT_FILE"] = ca;
    return env;
}

std::vector<std::string> ReleaseServer::requests() const
{
    std::vector<std::string> list;
    // The server logs a request before answering it, so one whose answer has arrived is already in
    // the file.
    std::ifstream in(m_dir / "requests.log");
    for (std::string line; std::getline(in, line);)
        list.push_back(line);
    return list;
}

} // namespace test
