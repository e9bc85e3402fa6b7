// The PowerShell stand-in's arguments and process start on Windows: the system's own splitting of
// its command line, and CreateProcessW with the line Start-Process joined, as Start-Process does.
#include "start.h"

#include <windows.h>

#include <shellapi.h>

namespace {

std::wstring wide(const std::string& text)
{
    // The first call only measures. The length is passed explicitly, so no terminator is counted,
    // and empty text gives size 0 and an empty result.
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

std::string narrow(const std::wstring& text)
{
    const int size =
        ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
    return out;
}

} // namespace

std::vector<std::string> fake_arguments(int, char**)
{
    int count = 0;
    // Splits the wide command line instead of using main's arguments, whose code page may lack
    // characters such as U+2018.
    wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    std::vector<std::string> args;
    for (int i = 1; list != nullptr && i < count; ++i)
        args.push_back(narrow(list[i]));
    ::LocalFree(list);
    return args;
}

std::optional<int> run_file(const std::string& file, const std::string& line, std::vector<std::string>)
{
    const std::wstring program = wide(file);
    // The quotes keep a program path with spaces as one argument. The joined line follows
    // unaltered, so the started program splits it itself. CreateProcessW may write into this
    // buffer, so it must be mutable.
    std::wstring command_line = L"\"" + program + L"\" " + wide(line);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                          &info))
        return std::nullopt;
    ::WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(info.hProcess, &code);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    // Codes above 0x7FFFFFFF turn negative: 0xFFFFFFFF gives -1.
    return static_cast<int>(code);
}
