// A stand-in for Windows PowerShell on machines that have none.
//
// Its fixture is the directory named by FAKE_POWERSHELL_DIR. Every call appends its argument list
// as one JSON array line to calls.jsonl. The script (the argument after -Command) is sorted into a
// kind: get-disk, prepare, restore, start-process or other. For that kind, <kind>.stdout and
// <kind>.stderr are copied to the streams when they exist, and <kind>.exit holds the exit code
// (0 when absent).
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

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

    bool found = false;
    const std::string out = slurp(dir + "/" + kind + ".stdout", found);
    std::cout << out << std::flush;
    const std::string err = slurp(dir + "/" + kind + ".stderr", found);
    std::cerr << err << std::flush;
    const std::string code = slurp(dir + "/" + kind + ".exit", found);
    return found ? std::atoi(code.c_str()) : 0;
}
