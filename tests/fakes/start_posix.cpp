// The PowerShell stand-in's arguments and process start on POSIX.
#include "start.h"

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

std::vector<std::string> fake_arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

std::optional<int> run_file(const std::string& file, const std::string&, std::vector<std::string> argv_storage)
{
    std::vector<char*> argv;
    // These pointers reach into argv_storage, so it must stay unchanged until posix_spawn has
    // returned.
    for (auto& argument : argv_storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, file.c_str(), nullptr, nullptr, argv.data(), environ) != 0)
        return std::nullopt;
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    // A file ended by a signal counts as 128 plus the signal's number: signal 9 gives 137.
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
