// Running a program as a real child process of the test, with an environment of its own.
#include "support.h"

#include <cerrno>
#include <cstring>
#include <map>
#include <stdexcept>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace test {

// The child gets this process's environment with the entries of env applied on top, and this
// process's own environment stays as it is. The call blocks until both output pipes are at their
// end and the child has been reaped.
Run run_program(const std::string& program, const std::vector<std::string>& args, const Env& env)
{
    std::map<std::string, std::string> vars;
    for (char** e = environ; *e != nullptr; ++e) {
        std::string entry = *e;
        const auto eq = entry.find('=');
        // An entry without '=' has no name to file it under and is left out.
        if (eq != std::string::npos)
            vars[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [name, value] : env) {
        if (value)
            vars[name] = *value;
        else
            vars.erase(name);
    }
    std::vector<std::string> env_storage;
    for (const auto& [name, value] : vars)
        env_storage.push_back(name + "=" + value);
    std::vector<char*> envp;
    // Pointers are taken only once env_storage is complete: a later push_back could move the
    // strings and leave the earlier pointers dangling. The same holds for argv_storage below.
    for (auto& e : env_storage)
        envp.push_back(e.data());
    envp.push_back(nullptr);

    std::vector<std::string> argv_storage{program};
    argv_storage.insert(argv_storage.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& a : argv_storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int out[2], err[2];
    if (::pipe(out) != 0 || ::pipe(err) != 0)
        throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
    // Once the child has its own copies, the parent's write ends must go, or read would never
    // report the end of the output and the loop below would not finish.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out[1]);
    ::close(err[1]);
    if (rc != 0)
        throw std::runtime_error(std::string("posix_spawn failed: ") + std::strerror(rc));

    Run run;
    // Both pipes are drained together. Reading one to its end first could hang, because a child
    // that fills the other pipe stops until somebody reads it.
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* sinks[2] = {&run.out, &run.err};
    char buffer[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (::poll(fds, 2, -1) < 0 && errno != EINTR)
            break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else {
                ::close(fds[i].fd);
                // poll skips a negative descriptor, and the loop ends when both are negative.
                fds[i].fd = -1;
            }
        }
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A child killed by SIGKILL, signal 9, gives 128 + 9 = 137.
    run.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return run;
}

Run run_exe(const std::vector<std::string>& args, const Env& env)
{
    return run_program(ORVEL_EXE, args, env);
}

std::string path_with_fakes()
{
    return std::string(ORVEL_FAKES_DIR) + ":" + path_without_fakes();
}

std::string path_without_fakes()
{
    return "/usr/local/bin:/usr/bin:/bin";
}

} // namespace test
