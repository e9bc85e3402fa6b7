// A stand-in for Windows PowerShell on machines that have none.
//
// Its fixture is the directory named by FAKE_POWERSHELL_DIR. Every call appends its argument list
// as one JSON array line to calls.jsonl. The script (the argument after -Command) is sorted into a
// kind: get-disk, prepare, restore, start-process or other. For that kind, <kind>.stdout and
// <kind>.stderr are copied to the streams when they exist, and <kind>.exit holds the exit code
// (0 when absent).
//
// A start-process script ("$p = Start-Process -FilePath '...' -ArgumentList '...','...' ...") is
// carried out instead: the literals are read, the elements joined with spaces into a command line
// and that line split again by the Windows rules, all with code of its own, so that a quoting fault
// in the program shows. start-process.consent then says what the user does at the prompt:
//   allow (also when the file is absent): appends [file, arguments...] to started.jsonl, runs the
//       file with those arguments and the fake's own streams, and exits with its code;
//   refuse: prints the system's error on stderr and exits 1 without running anything;
//   vanish: exits 0 without running anything.
// A script of another shape prints "fake powershell: unreadable Start-Process script" and exits 1.
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

namespace {

std::string slurp(const std::string& path, bool& found)
{
    std::ifstream in(path, std::ios::binary);
    found = static_cast<bool>(in);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string kind_of(const std::string& script)
{
    if (script.rfind("Get-Disk", 0) == 0)
        return "get-disk";
    if (script.rfind("Update-Disk", 0) == 0)
        return "restore";
    if (script.find("Start-Process") != std::string::npos)
        return "start-process";
    if (script.find("-IsOffline $true") != std::string::npos)
        return "prepare";
    return "other";
}

// Reads a single-quoted literal at pos, two single quotes standing for one; moves pos past it.
std::optional<std::string> literal(const std::string& script, std::size_t& pos)
{
    if (pos >= script.size() || script[pos] != '\'')
        return std::nullopt;
    std::string value;
    for (++pos; pos < script.size(); ++pos) {
        if (script[pos] != '\'') {
            value.push_back(script[pos]);
        } else if (pos + 1 < script.size() && script[pos + 1] == '\'') {
            value.push_back('\'');
            ++pos;
        } else {
            ++pos;
            return value;
        }
    }
    return std::nullopt;
}

bool expect(const std::string& script, std::size_t& pos, const std::string& word)
{
    if (script.compare(pos, word.size(), word) != 0)
        return false;
    pos += word.size();
    return true;
}

struct Started {
    std::string file;
    std::vector<std::string> elements;
};

std::optional<Started> parse_start_process(const std::string& script)
{
    Started started;
    std::size_t pos = 0;
    if (!expect(script, pos, "$p = Start-Process -FilePath "))
        return std::nullopt;
    auto file = literal(script, pos);
    if (!file || !expect(script, pos, " -ArgumentList "))
        return std::nullopt;
    started.file = *file;
    do {
        auto element = literal(script, pos);
        if (!element)
            return std::nullopt;
        started.elements.push_back(*element);
    } while (expect(script, pos, ","));
    if (script.substr(pos) != " -Verb RunAs -WindowStyle Hidden -PassThru -Wait; exit $p.ExitCode")
        return std::nullopt;
    return started;
}

// How a Windows program's start-up code splits its command line into arguments.
std::vector<std::string> split_command_line(const std::string& line)
{
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (true) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t'))
            ++i;
        if (i >= line.size())
            return arguments;
        std::string argument;
        bool quoted = false;
        while (i < line.size() && (quoted || (line[i] != ' ' && line[i] != '\t'))) {
            if (line[i] == '\\') {
                std::size_t run = 0;
                while (i < line.size() && line[i] == '\\') {
                    ++run;
                    ++i;
                }
                if (i < line.size() && line[i] == '"') {
                    argument.append(run / 2, '\\');
                    if (run % 2 == 1) {
                        argument.push_back('"');
                        ++i;
                    }
                } else {
                    argument.append(run, '\\');
                }
            } else if (line[i] == '"') {
                if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
                    argument.push_back('"');
                    i += 2;
                } else {
                    quoted = !quoted;
                    ++i;
                }
            } else {
                argument.push_back(line[i++]);
            }
        }
        arguments.push_back(argument);
    }
}

int start_process(const std::string& dir, const std::string& script)
{
    const auto started = parse_start_process(script);
    if (!started) {
        std::cerr << "fake powershell: unreadable Start-Process script\n";
        return 1;
    }
    bool found = false;
    std::string consent = slurp(dir + "/start-process.consent", found);
    while (!consent.empty() && std::isspace(static_cast<unsigned char>(consent.back())))
        consent.pop_back();
    if (consent == "refuse") {
        std::cerr << "Start-Process : This command cannot be run due to the error: The operation was canceled by "
                     "the user.\n";
        return 1;
    }
    if (consent == "vanish")
        return 0;

    std::string line;
    for (const auto& element : started->elements)
        line += (line.empty() ? "" : " ") + element;
    std::vector<std::string> argv_storage{started->file};
    for (auto& argument : split_command_line(line))
        argv_storage.push_back(argument);
    {
        std::ofstream log(dir + "/started.jsonl", std::ios::app | std::ios::binary);
        log << nlohmann::json(argv_storage).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }
    std::vector<char*> argv;
    for (auto& argument : argv_storage)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, started->file.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        std::cerr << "Start-Process : This command cannot be run because the file cannot be found.\n";
        return 1;
    }
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

} // namespace

int main(int argc, char** argv)
{
    const std::vector<std::string> args(argv + 1, argv + argc);
    const char* dir_env = std::getenv("FAKE_POWERSHELL_DIR");
    if (dir_env == nullptr)
        return 0;
    const std::string dir = dir_env;

    {
        std::ofstream log(dir + "/calls.jsonl", std::ios::app | std::ios::binary);
        log << nlohmann::json(args).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << '\n';
    }

    std::string script;
    for (std::size_t i = 0; i + 1 < args.size(); ++i)
        if (args[i] == "-Command")
            script = args[i + 1];
    const std::string kind = kind_of(script);
    if (kind == "start-process")
        return start_process(dir, script);

    bool found = false;
    const std::string out = slurp(dir + "/" + kind + ".stdout", found);
    std::cout << out << std::flush;
    const std::string err = slurp(dir + "/" + kind + ".stderr", found);
    std::cerr << err << std::flush;
    const std::string code = slurp(dir + "/" + kind + ".exit", found);
    return found ? std::atoi(code.c_str()) : 0;
}
