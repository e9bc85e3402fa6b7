// The platform layer's Windows rows, run under wine here. They assert what Windows guarantees;
// where wine differs from Windows the row says so, and what needs a real Windows run is named.
#include "platform/platform.h"

#include <chrono>
#include <fstream>

#include <windows.h>

#include <shellapi.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "stick/powershell.h"
#include "support.h"

namespace {

std::wstring wide(const std::string& text)
{
    return platform::path_from_text(text).native();
}

// Sets an environment variable of this process for one test and puts the old value back.
struct ScopedEnv {
    ScopedEnv(const wchar_t* name, std::optional<std::wstring> value) : name(name)
    {
        wchar_t buffer[32768];
        const DWORD n = ::GetEnvironmentVariableW(name, buffer, 32768);
        if (n > 0 || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND)
            old = std::wstring(buffer, n);
        ::SetEnvironmentVariableW(name, value ? value->c_str() : nullptr);
    }
    ~ScopedEnv() { ::SetEnvironmentVariableW(name, old ? old->c_str() : nullptr); }
    const wchar_t* name;
    std::optional<std::wstring> old;
};

// Starts the child with a command line of the test's own making and the given standard output,
// and gives its exit code.
DWORD run_raw(std::wstring command_line, HANDLE out)
{
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdOutput = out;
    PROCESS_INFORMATION info{};
    const std::wstring program = test::child_program().native();
    command_line = L"\"" + program + L"\" " + command_line;
    if (!::CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, out != nullptr, 0, nullptr, nullptr,
                          &startup, &info))
        return 0xFFFFFFFF;
    ::WaitForSingleObject(info.hProcess, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(info.hProcess, &code);
    ::CloseHandle(info.hThread);
    ::CloseHandle(info.hProcess);
    return code;
}

} // namespace

TEST(WindowsCommandLine, SplitsBackByTheSystemsOwnRules)
{
    const std::vector<std::string> cases[] = {
        {"write", "--disk", R"(\\.\PhysicalDrive3)"},
        {"", " ", "\t", "a b", "a\tb"},
        {"\"", "\"\"", "say \"hi\"", "\\\"", "\\\\\"", "a\\\\\"b"},
        {"\\", "a\\", "a b\\", "a b\\\\", "C:\\Program Files\\"},
        {"'quoted'", "$p", "%TEMP%", "^&|<>"},
        {"caf\xC3\xA9", "\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x98\x80"},
    };
    for (const auto& arguments : cases) {
        // The first element is the program, which the system splits by its own rule.
        const std::wstring line = L"program.exe " + wide(stick::windows_command_line(arguments));
        int count = 0;
        wchar_t** split = ::CommandLineToArgvW(line.c_str(), &count);
        ASSERT_NE(split, nullptr);
        std::vector<std::string> back;
        for (int i = 1; i < count; ++i)
            back.push_back(platform::path_text(std::filesystem::path(split[i])));
        ::LocalFree(split);
        EXPECT_EQ(back, arguments) << stick::windows_command_line(arguments);
    }
}

TEST(Arguments, ReplaceAHalfSurrogatePairWithTheReplacementCharacter)
{
    // A command line may hold UTF-16 that no UTF-8 text can carry: each lone half becomes U+FFFD.
    test::TempDir dir;
    const auto out_path = dir / "out.json";
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    HANDLE out = ::CreateFileW(out_path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(out, INVALID_HANDLE_VALUE);
    const std::wstring line = std::wstring(L"args a") + wchar_t(0xD800) + L"b " + wchar_t(0xDC00) + L" ok";
    EXPECT_EQ(run_raw(line, out), 0u);
    ::CloseHandle(out);
    const auto expected = nlohmann::json({"a\xEF\xBF\xBD" "b", "\xEF\xBF\xBD", "ok"});
    EXPECT_EQ(nlohmann::json::parse(test::read_text(out_path), nullptr, false), expected);
}

TEST(StandardStreams, AMissingStreamDropsTheTextAndTheWorkGoesOn)
{
    EXPECT_EQ(run_raw(L"out:lost err:lost exit:7", nullptr), 7u);
}

TEST(StartProcess, HandsBackTheWhole32BitExitCode)
{
    for (const char* code : {"0", "1", "259", "2147483648", "3221225477", "4294967295"}) {
        platform::ProcessSpec spec;
        spec.program = test::child_program().string();
        spec.args = {std::string("exit:") + code};
        auto started = platform::start_process(spec);
        ASSERT_TRUE(started) << started.error().text;
        auto output = platform::wait_with_output(std::move(*started));
        ASSERT_TRUE(output);
        EXPECT_EQ(output->code, std::stoul(code)) << code;
    }
}

TEST(StartProcess, GivesTheChildNoHandleButItsStreams)
{
    // An inheritable handle of the parent's own must not reach the child: a log file held open
    // there could not be removed while a writer ran.
    test::TempDir dir;
    SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
    const auto held = dir / "held";
    HANDLE handle = ::CreateFileW(held.c_str(), GENERIC_WRITE, 0, &inherit, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    platform::ProcessSpec spec;
    spec.program = test::child_program().string();
    spec.args = {"sleep:1000"};
    spec.out.mode = platform::StreamMode::Pipe;
    auto started = platform::start_process(spec);
    ASSERT_TRUE(started) << started.error().text;
    ::CloseHandle(handle);
    // Opened without sharing: this fails while a copy of the handle lives on in the child.
    HANDLE again = ::CreateFileW(held.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(again, INVALID_HANDLE_VALUE) << ::GetLastError();
    ::CloseHandle(again);
    EXPECT_TRUE(platform::wait_with_output(std::move(*started)));
}

TEST(Files, OpensShareReadingWritingAndDeletion)
{
    test::TempDir dir;
    const auto path = dir / "progress.json";
    ASSERT_TRUE(platform::write_file(path, "{\"step\":\"start\"}\n"));
    // A reader that shares everything, as the poller's read does.
    HANDLE reader = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(reader, INVALID_HANDLE_VALUE);
    auto writer = platform::open_existing_truncate_no_follow(path);
    EXPECT_TRUE(writer) << writer.error().text;
    auto drive = platform::open_drive(path, platform::DriveAccess::ReadWrite);
    EXPECT_TRUE(drive) << drive.error().text;
    EXPECT_TRUE(platform::read_file(path)) << platform::read_file(path).error().text;
    EXPECT_TRUE(platform::remove_file(path)) << platform::remove_file(path).error().text;
    ::CloseHandle(reader);

    // Someone who shares nothing keeps every open out, with the system's sharing error.
    ASSERT_TRUE(platform::write_file(dir / "locked", "x"));
    HANDLE locker = ::CreateFileW((dir / "locked").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(locker, INVALID_HANDLE_VALUE);
    auto refused = platform::open_existing_truncate_no_follow(dir / "locked");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().os_code, ERROR_SHARING_VIOLATION);
    EXPECT_TRUE(refused.error().text.ends_with(" (os error 32)")) << refused.error().text;
    ::CloseHandle(locker);
}

TEST(Files, OpenExistingNeverCreatesAndSaysWhy)
{
    test::TempDir dir;
    for (auto open : {+[](const std::filesystem::path& p) { return platform::open_existing_truncate_no_follow(p); },
                      +[](const std::filesystem::path& p) {
                          return platform::open_drive(p, platform::DriveAccess::ReadWrite);
                      },
                      +[](const std::filesystem::path& p) {
                          return platform::open_drive(p, platform::DriveAccess::ReadOnly);
                      }}) {
        auto file = open(dir / "missing");
        ASSERT_FALSE(file);
        EXPECT_EQ(file.error().os_code, ERROR_FILE_NOT_FOUND);
        EXPECT_EQ(file.error().kind, platform::IoErrorKind::NotFound);
        EXPECT_FALSE(std::filesystem::exists(dir / "missing"));
    }
}

TEST(Files, OnlyFilesOnADiskAreRegular)
{
    test::TempDir dir;
    test::write_text(dir / "image", "1234");
    EXPECT_TRUE(platform::metadata(dir / "image")->regular);
    std::filesystem::create_directory(dir / "folder");
    EXPECT_FALSE(platform::metadata(dir / "folder")->regular);
    // The null device opens like a file but is none, and the rewriting opens refuse it.
    auto null = platform::metadata("NUL");
    EXPECT_FALSE(null && null->regular);
    EXPECT_FALSE(platform::open_existing_truncate_no_follow("NUL"));
    EXPECT_FALSE(platform::create_truncate_no_follow("NUL"));
    // FIXME: a symbolic link or junction (a name-surrogate reparse point, which the drive writer
    // pads like a device and the rewriting opens refuse) and \\.\PhysicalDriveN need a real
    // Windows run: wine fakes links and has no such devices.
}

TEST(IoError, ShowsTheSystemsMessageAndItsCode)
{
    // The words are the system's own (wine words them its own way), so only their form is checked.
    const DWORD codes[] = {ERROR_FILE_NOT_FOUND, ERROR_ACCESS_DENIED, ERROR_SHARING_VIOLATION, WSAECONNREFUSED};
    for (DWORD code : codes) {
        const auto error = platform::os_error(static_cast<int>(code));
        const std::string tail = " (os error " + std::to_string(code) + ")";
        ASSERT_TRUE(error.text.ends_with(tail)) << error.text;
        const std::string message = error.text.substr(0, error.text.size() - tail.size());
        ASSERT_FALSE(message.empty()) << code;
        EXPECT_EQ(std::string_view(" \t\r\n").find(message.back()), std::string_view::npos) << error.text;
    }
    const std::pair<DWORD, platform::IoErrorKind> kinds[] = {
        {ERROR_FILE_NOT_FOUND, platform::IoErrorKind::NotFound},
        {ERROR_PATH_NOT_FOUND, platform::IoErrorKind::NotFound},
        {ERROR_ACCESS_DENIED, platform::IoErrorKind::PermissionDenied},
        {ERROR_BROKEN_PIPE, platform::IoErrorKind::BrokenPipe},
        {ERROR_FILE_EXISTS, platform::IoErrorKind::AlreadyExists},
        {ERROR_DISK_FULL, platform::IoErrorKind::StorageFull},
        {WSAECONNREFUSED, platform::IoErrorKind::ConnectionRefused},
        {WSAECONNRESET, platform::IoErrorKind::ConnectionReset},
        {WSAETIMEDOUT, platform::IoErrorKind::TimedOut},
        {WSAEHOSTUNREACH, platform::IoErrorKind::HostUnreachable},
        {ERROR_GEN_FAILURE, platform::IoErrorKind::Other},
    };
    for (auto [code, kind] : kinds)
        EXPECT_EQ(platform::os_error(static_cast<int>(code)).kind, kind) << code;
}

TEST(FindProgram, BareNamesOnlyInAbsolutePathEntries)
{
    // A program beside this one and in the current directory: neither is ever taken.
    test::TempDir dir;
    const auto exe_dir = platform::current_exe()->parent_path();
    const auto beside = exe_dir / "orvel-probe.exe";
    std::filesystem::copy_file(test::child_program(), beside, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::copy_file(test::child_program(), dir / "orvel-probe.exe");
    std::filesystem::create_directory(dir / "bin");
    std::filesystem::copy_file(test::child_program(), dir / "bin" / "orvel-probe.exe");
    const auto old_cwd = std::filesystem::current_path();
    std::filesystem::current_path(dir.path);

    const std::wstring bin = (dir / "bin").native();
    // Relative entries, and an absolute one without the program.
    const std::wstring elsewhere[] = {L"", L".", L"bin", L".\\bin", L";;", L"C:bin", exe_dir.native() + L"x"};
    for (const std::wstring& path : elsewhere) {
        ScopedEnv env(L"PATH", path);
        EXPECT_EQ(platform::find_program("orvel-probe"), std::nullopt) << platform::path_text(path);
        EXPECT_FALSE(platform::start_process({.program = "orvel-probe"})) << platform::path_text(path);
    }
    for (const std::wstring& path : {bin, L"bin;" + bin, L"\"" + bin + L"\"", L";" + bin + L";"}) {
        ScopedEnv env(L"PATH", path);
        EXPECT_EQ(platform::find_program("orvel-probe"), dir / "bin" / "orvel-probe.exe") << platform::path_text(path);
        EXPECT_EQ(platform::find_program("orvel-probe.exe"), dir / "bin" / "orvel-probe.exe");
        EXPECT_EQ(platform::find_program("orvel-probe.com"), std::nullopt);
    }
    std::filesystem::current_path(old_cwd);
    std::filesystem::remove(beside);
}

TEST(FindProgram, PowerShellIsTheSystemsOwn)
{
    // Whatever PATH says, and a powershell.exe beside the program or in a PATH folder is ignored.
    test::TempDir dir;
    std::filesystem::copy_file(test::child_program(), dir / "powershell.exe");
    ScopedEnv env(L"PATH", dir.path.native());
    wchar_t system[MAX_PATH];
    const UINT n = ::GetSystemDirectoryW(system, MAX_PATH);
    const auto expected = std::filesystem::path(std::wstring(system, n)) / L"WindowsPowerShell\\v1.0\\powershell.exe";
    for (const char* name : {"powershell", "PowerShell", "powershell.exe"})
        EXPECT_EQ(platform::find_program(name), expected) << name;
    EXPECT_EQ(platform::find_program((dir / "powershell.exe").string()), dir / "powershell.exe");
}

TEST(Environment, ValuesThatArentUnicodeCountAsUnset)
{
    const std::wstring half = std::wstring(L"caf") + wchar_t(0xD800);
    {
        ScopedEnv env(L"ORVEL_TEST_VARIABLE", half);
        EXPECT_EQ(platform::env_var("ORVEL_TEST_VARIABLE"), std::nullopt);
        EXPECT_EQ(platform::env_var_os("ORVEL_TEST_VARIABLE"), "caf\xEF\xBF\xBD");
    }
    {
        ScopedEnv env(L"ORVEL_TEST_VARIABLE", L"caf\u00E9 \U0001F600");
        EXPECT_EQ(platform::env_var("ORVEL_TEST_VARIABLE"), "caf\xC3\xA9 \xF0\x9F\x98\x80");
    }
    {
        ScopedEnv env(L"ORVEL_TEST_VARIABLE", L"");
        EXPECT_EQ(platform::env_var("ORVEL_TEST_VARIABLE"), "");
    }
    ScopedEnv env(L"ORVEL_TEST_VARIABLE", std::nullopt);
    EXPECT_EQ(platform::env_var("ORVEL_TEST_VARIABLE"), std::nullopt);
}

TEST(Environment, TempDirIsTheSystemsAnswerForTheUser)
{
    // GetTempPath2W where the system has it (Windows 11, late Windows 10); else GetTempPathW, the
    // fallback that runs under wine. Both give TMP's folder to a process that isn't SYSTEM.
    // FIXME: the GetTempPath2W branch needs a real Windows run.
    test::TempDir dir;
    ScopedEnv env(L"TMP", dir.path.native());
    EXPECT_EQ(platform::temp_dir(), std::filesystem::path(dir.path.native() + L"\\"));
    const bool has_2 = ::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W") != nullptr;
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = ::GetTempPathW(MAX_PATH + 1, buffer);
    if (!has_2) {
        EXPECT_EQ(platform::temp_dir(), std::filesystem::path(std::wstring(buffer, n)));
    }
}

TEST(Libraries, AMissingLibraryGivesTheSystemsReason)
{
    test::TempDir dir;
    auto function = platform::library_function(dir / "zovoviz-uderadevo-window.dll", "zovoviz_run_gui");
    ASSERT_FALSE(function);
    EXPECT_EQ(function.error().os_code, ERROR_MOD_NOT_FOUND);
    EXPECT_EQ(function.error().kind, platform::IoErrorKind::NotFound);
}
