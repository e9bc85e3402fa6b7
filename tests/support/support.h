// What the tests share: a temporary directory, and running a program as a real child process.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace test {

// A fresh directory, removed with everything in it when the value goes.
struct TempDir {
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::filesystem::path path;
    [[nodiscard]] std::filesystem::path operator/(const std::string& name) const { return path / name; }
};

struct Run {
    int code = -1; // the exit code, or 128 plus the signal that ended it
    std::string out;
    std::string err;
};

// Changes to this process's environment for the child: a value, or nothing to unset it.
using Env = std::map<std::string, std::optional<std::string>>;

// Runs program (a path) with args and waits for it, stdin from the null device, both outputs captured.
Run run_program(const std::string& program, const std::vector<std::string>& args, const Env& env = {});

// Runs the built zovoviz-uderadevo.
Run run_exe(const std::vector<std::string>& args, const Env& env = {});

// A PATH holding the fakes and the system's directories.
std::string path_with_fakes();

// A PATH without the fakes: PowerShell is absent.
std::string path_without_fakes();

void write_text(const std::filesystem::path& path, const std::string& text);
// Bytes that look random and come out the same for the same seed: an image to write and compare.
std::string pseudo_random_bytes(std::size_t size, std::uint32_t seed);
std::string read_text(const std::filesystem::path& path);

// Makes a symbolic link where the system lets the test make one: Windows needs a privilege for it,
// and under wine the runtime has none. Tests of links skip their rows when it gives false.
[[nodiscard]] bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link);

// tools/child.cpp, beside the running test program.
std::filesystem::path child_program();

// The argument lists the fake PowerShell received, in order.
std::vector<std::vector<std::string>> powershell_calls(const std::filesystem::path& fixture);

} // namespace test
