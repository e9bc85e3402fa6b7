// A child process for the platform tests, the same on every platform. Each argument is one step,
// done in order:
//   args          prints the arguments after this one as a JSON array on standard output
//   out:TEXT      writes TEXT to standard output; err:TEXT the same to standard error
//   err-fill:N    writes N bytes "e" to standard error
//   stdin         reads standard input to its end and prints "stdin N" with its length
//   sleep:MS      waits MS milliseconds
//   exit:N        ends with the exit code N (a 32-bit number)
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

int main(int argc, char** argv)
{
    const auto args = platform::arguments(argc, argv);
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& step = args[i];
        const auto colon = step.find(':');
        const std::string word = step.substr(0, colon);
        const std::string value = colon == std::string::npos ? "" : step.substr(colon + 1);
        if (word == "args") {
            const std::vector<std::string> rest(args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
            platform::write_stdout(nlohmann::json(rest).dump() + "\n");
            return 0;
        }
        if (word == "out") {
            platform::write_stdout(value);
        } else if (word == "err") {
            platform::write_stderr(value);
        } else if (word == "err-fill") {
            platform::write_stderr(std::string(std::stoull(value), 'e'));
        } else if (word == "stdin") {
            std::size_t length = 0;
            char buffer[4096];
            for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, stdin)) > 0;)
                length += n;
            platform::write_stdout("stdin " + std::to_string(length) + "\n");
        } else if (word == "sleep") {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(value)));
        } else if (word == "exit") {
            return static_cast<int>(static_cast<std::uint32_t>(std::stoull(value)));
        }
    }
    return 0;
}
