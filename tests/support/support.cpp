/*
 * Gives the tests scratch directories, whole-file reading and writing, repeatable bytes and the
 * recorded calls of a fake program. TempDir owns its directory from constructor to destructor, and
 * the other functions keep no state between calls.
 */
#include "support.h"

#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace test {

TempDir::TempDir()
{
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        auto candidate = std::filesystem::temp_directory_path() / ("orvel-test-" + std::to_string(random()));
        std::error_code error;
        // The result is false when the name already exists, so a clash leads to another random
        // name and never to sharing a directory.
        if (std::filesystem::create_directory(candidate, error)) {
            std::filesystem::permissions(candidate, std::filesystem::perms::owner_all, error);
            path = candidate;
            return;
        }
    }
    throw std::runtime_error("can't create a temporary directory");
}

TempDir::~TempDir()
{
    std::error_code ignored;
    // A test may have taken rights away from the directory; without them remove_all could not list
    // or empty it.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all, ignored);
    std::filesystem::remove_all(path, ignored);
}

void write_text(const std::filesystem::path& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

std::string pseudo_random_bytes(std::size_t size, std::uint32_t seed)
{
    std::string bytes(size, '\0');
    std::uint32_t state = seed;
    for (auto& c : bytes) {
        // Unsigned arithmetic wraps at 32 bits, and the top byte is used because the low bits of
        // such a generator repeat soonest. Seed 1 gives state 1103527590, whose top byte is 65,
        // the letter A.
        state = state * 1103515245u + 12345u;
        c = static_cast<char>(state >> 24);
    }
    return bytes;
}

std::string read_text(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

bool make_symlink(const std::filesystem::path& target, const std::filesystem::path& link)
{
    std::error_code error;
    std::filesystem::create_symlink(target, link, error);
    return !error;
}

std::filesystem::path child_program()
{
    return platform::current_exe().value().parent_path() / ORVEL_CHILD_NAME;
}

std::vector<std::vector<std::string>> powershell_calls(const std::filesystem::path& fixture)
{
    std::vector<std::vector<std::string>> calls;
    std::ifstream in(fixture / "calls.jsonl");
    std::string line;
    while (std::getline(in, line))
        calls.push_back(nlohmann::json::parse(line).get<std::vector<std::string>>());
    return calls;
}

} // namespace test
