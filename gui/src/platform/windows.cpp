// The Windows implementation of the platform layer: wide-character Win32 calls, UTF-8 everywhere else.
#include "platform.h"

#include <algorithm>
#include <array>
#include <limits>
#include <system_error>
#include <thread>

#include <windows.h>

#include <shellapi.h>

#include "stick/powershell.h"
#include "text.h"

namespace platform {

// Does the platform layer's work with Win32 handles: children with redirected streams, files,
// library functions and console output. Text is kept as UTF-8 and converted by wide and utf8 at
// the system calls. A null handle means none, and close_handle resets to it, so closed and
// moved-from objects have nothing left to close. Native lets free functions put a raw handle into
// a File, which then owns it, and borrow it back. Errors are taken from GetLastError before a
// clean-up call can overwrite it.
struct Native {
    static File file(HANDLE handle) { return File(handle); }
    static HANDLE handle(const File& file) { return file.m_handle; }
};

namespace {

// Lets other programs read, write, rename or delete a file while it is open here. With less
// sharing, their opens would fail for as long as the handle lives.
constexpr DWORD share_all = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Win32 and Winsock codes don't overlap, so one switch serves both. A code without a case becomes
// Other, and os_error keeps the number beside the kind.
IoErrorKind kind_of(DWORD code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
    case ERROR_MOD_NOT_FOUND: return IoErrorKind::NotFound;
    case ERROR_ACCESS_DENIED:
    case ERROR_PRIVILEGE_NOT_HELD:
    case ERROR_WRITE_PROTECT: return IoErrorKind::PermissionDenied;
    case WSAECONNREFUSED: return IoErrorKind::ConnectionRefused;
    case WSAECONNRESET:
    case WSAECONNABORTED: return IoErrorKind::ConnectionReset;
    case WSAEHOSTUNREACH: return IoErrorKind::HostUnreachable;
    case WSAENETUNREACH: return IoErrorKind::NetworkUnreachable;
    case WSAEADDRNOTAVAIL: return IoErrorKind::AddrNotAvailable;
    case WSAENETDOWN: return IoErrorKind::NetworkDown;
    case ERROR_BROKEN_PIPE:
    case ERROR_NO_DATA: return IoErrorKind::BrokenPipe;
    case ERROR_ALREADY_EXISTS:
    case ERROR_FILE_EXISTS: return IoErrorKind::AlreadyExists;
    case ERROR_INVALID_PARAMETER:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY: return IoErrorKind::InvalidInput;
    case ERROR_INVALID_DATA: return IoErrorKind::InvalidData;
    case ERROR_TIMEOUT:
    case WAIT_TIMEOUT:
    case ERROR_SEM_TIMEOUT:
    case WSAETIMEDOUT: return IoErrorKind::TimedOut;
    case ERROR_HANDLE_EOF: return IoErrorKind::UnexpectedEof;
    case ERROR_OPERATION_ABORTED:
    case WSAEINTR: return IoErrorKind::Interrupted;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return IoErrorKind::StorageFull;
    case ERROR_FILE_TOO_LARGE: return IoErrorKind::FileTooLarge;
    default: return IoErrorKind::Other;
    }
}

// --- Text ---

std::wstring wide(std::string_view text)
{
    // The conversion call treats a length of zero as an error, so empty text returns before it.
    // For the rest it runs twice, first for the length and then for the content; with flags 0,
    // malformed bytes don't fail but become U+FFFD.
    if (text.empty())
        return {};
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// Picks one to four bytes by the size of the code point; the first byte tells the length and each
// later one carries six bits. U+20AC takes the three-byte branch: 0xE0 | 2, 0x80 | 2, 0x80 | 0x2C,
// which is E2 82 AC.
void append_utf8(std::string& out, char32_t c)
{
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

// UTF-16 as UTF-8. Windows lets a name or a value hold a surrogate without its partner, which no
// UTF-8 text can carry: strict gives nothing then, otherwise each one becomes U+FFFD.
std::optional<std::string> utf8(std::wstring_view text, bool strict)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // Each half of a pair carries ten bits, counted from 0x10000. D83D DE00 gives 0x10000
            // + (0x3D << 10) + 0x200 = 0x1F600. The extra step of i below skips the second half,
            // which would otherwise count as unpaired.
            append_utf8(out, 0x10000 + ((c - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00));
            ++i;
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            if (strict)
                return std::nullopt;
            append_utf8(out, 0xFFFD);
        } else {
            append_utf8(out, c);
        }
    }
    return out;
}

std::string utf8_lossy(std::wstring_view text)
{
    // utf8 comes back without a value only when strict is true, so this dereference always has
    // one.
    return *utf8(text, false);
}

// --- Handles ---

void close_handle(HANDLE& handle)
{
    // Both null and INVALID_HANDLE_VALUE occur as "no handle" in Win32, so both are passed over.
    // The null stored afterwards makes a repeated call do nothing.
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE)
        ::CloseHandle(handle);
    handle = nullptr;
}

IoResult<File> create_file(const std::filesystem::path& path, DWORD access, DWORD disposition, DWORD flags)
{
    // CreateFileW reports failure as INVALID_HANDLE_VALUE and not as null. A null security
    // argument makes the handle one that children don't inherit.
    HANDLE handle = ::CreateFileW(path.c_str(), access, share_all, nullptr, disposition, flags, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return tl::unexpected(last_os_error());
    return Native::file(handle);
}

// A reparse point whose tag is a name surrogate stands for another file: a symbolic link or a junction.
IoResult<Metadata> handle_metadata(HANDLE handle)
{
    FILE_ATTRIBUTE_TAG_INFO tag{};
    if (!::GetFileInformationByHandleEx(handle, FileAttributeTagInfo, &tag, sizeof tag))
        return tl::unexpected(last_os_error());
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(handle, FileStandardInfo, &standard, sizeof standard))
        return tl::unexpected(last_os_error());
    const DWORD attributes = tag.FileAttributes;
    const bool link = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 && IsReparseTagNameSurrogate(tag.ReparseTag);
    // The file type rules out pipes and consoles, the attributes rule out folders and devices.
    // link matters only for handles opened on the link itself; when the open followed it, the
    // handle shows the target.
    const bool regular = ::GetFileType(handle) == FILE_TYPE_DISK && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                         (attributes & FILE_ATTRIBUTE_DEVICE) == 0 && !link;
    return Metadata{regular, static_cast<std::uint64_t>(standard.EndOfFile.QuadPart)};
}

bool is_file(const std::filesystem::path& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    // INVALID_FILE_ATTRIBUTES has all bits set, so it is tested by value and not taken for a set
    // of attributes.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// C:\tools and \\server\share pass. C:tools and \tools fail, because Windows completes them from
// the current directory or drive.
bool is_absolute(std::wstring_view dir)
{
    const bool drive = dir.size() >= 3 && ((dir[0] >= L'A' && dir[0] <= L'Z') || (dir[0] >= L'a' && dir[0] <= L'z')) &&
                       dir[1] == L':' && (dir[2] == L'\\' || dir[2] == L'/');
    const bool unc = dir.size() >= 3 && (dir[0] == L'\\' || dir[0] == L'/') && (dir[1] == L'\\' || dir[1] == L'/');
    return drive || unc;
}

std::wstring system_directory()
{
    std::wstring dir(MAX_PATH, L'\0');
    while (true) {
        const UINT n = ::GetSystemDirectoryW(dir.data(), static_cast<UINT>(dir.size()));
        if (n == 0)
            return {};
        // On success n leaves out the terminating null and is smaller than the buffer. Otherwise n
        // is the size needed with the null, so the next round with n characters fits and returns n
        // - 1.
        if (n < dir.size()) {
            dir.resize(n);
            return dir;
        }
        dir.resize(n);
    }
}

// The stream handle a child is given: a copy it inherits, or none.
IoResult<HANDLE> child_stream(const Stdio& stdio, DWORD which, HANDLE& parent_end)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const bool input = which == STD_INPUT_HANDLE;
    switch (stdio.mode) {
    case StreamMode::Inherit: {
        HANDLE own = ::GetStdHandle(which);
        if (own == nullptr || own == INVALID_HANDLE_VALUE)
            return HANDLE{nullptr}; // The parent has none to give.
        // The child gets an inheritable copy, because start_process closes its child ends after
        // the start; with the handle itself, that would close the parent's own stream.
        HANDLE copy = nullptr;
        HANDLE self = ::GetCurrentProcess();
        if (!::DuplicateHandle(self, own, self, &copy, 0, TRUE, DUPLICATE_SAME_ACCESS))
            return tl::unexpected(last_os_error());
        return copy;
    }
    case StreamMode::Null: {
        HANDLE null = ::CreateFileW(L"NUL", input ? GENERIC_READ : GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    &inherit, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (null == INVALID_HANDLE_VALUE)
            return tl::unexpected(last_os_error());
        return null;
    }
    case StreamMode::File: {
        // Input needs a file that exists; output creates it or empties the one there. The handle
        // is opened here in the parent, so a failure is reported before a process is started.
        HANDLE file = ::CreateFileW(stdio.file.c_str(), input ? GENERIC_READ : GENERIC_WRITE, share_all, &inherit,
                                    input ? OPEN_EXISTING : CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return tl::unexpected(last_os_error());
        return file;
    }
    case StreamMode::Pipe: {
        HANDLE read = nullptr;
        HANDLE write = nullptr;
        if (!::CreatePipe(&read, &write, &inherit, 0))
            return tl::unexpected(last_os_error());
        // The parent's end stays with the parent.
        HANDLE& own = input ? write : read;
        ::SetHandleInformation(own, HANDLE_FLAG_INHERIT, 0);
        // Set only once the pipe exists, so it stays null in the other modes and on failure. The
        // caller has to close it.
        parent_end = own;
        return input ? read : write;
    }
    }
    return HANDLE{nullptr};
}

// When the last writing end is closed, ReadFile fails with a broken pipe, and that is the normal
// way out. Other failures end the loop in the same way, and what was read until then is kept.
void read_all(HANDLE pipe, std::string& sink)
{
    char buffer[65536];
    DWORD n = 0;
    while (::ReadFile(pipe, buffer, sizeof buffer, &n, nullptr) && n > 0)
        sink.append(buffer, n);
}

void write_handle(DWORD which, std::string_view text)
{
    HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE)
        return; // A windowed program often has no such stream: the text is dropped.
    DWORD mode = 0;
    // This call succeeds only for a console. There the text goes out as UTF-16, whatever the
    // console's code page is; a file or a pipe gets the UTF-8 bytes unchanged.
    if (::GetConsoleMode(handle, &mode)) {
        const std::wstring unicode = wide(text);
        std::wstring_view rest = unicode;
        while (!rest.empty()) {
            DWORD n = 0;
            // If unit 8192 is the first half of a pair, 8191 units go out and the whole pair
            // starts the next piece. The cut is considered only when more than 8192 units remain,
            // so chunk can't drop to 0.
            DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(rest.size(), 8192));
            // A surrogate pair goes in one piece.
            if (chunk < rest.size() && rest[chunk - 1] >= 0xD800 && rest[chunk - 1] <= 0xDBFF)
                --chunk;
            if (!::WriteConsoleW(handle, rest.data(), chunk, &n, nullptr) || n == 0)
                return;
            rest.remove_prefix(n);
        }
        return;
    }
    while (!text.empty()) {
        DWORD n = 0;
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(text.size(), 1 << 20));
        if (!::WriteFile(handle, text.data(), chunk, &n, nullptr) || n == 0)
            return; // A closed stream drops the text.
        text.remove_prefix(n);
    }
}

} // namespace

IoError os_error(int code)
{
    const DWORD value = static_cast<DWORD>(code);
    wchar_t* buffer = nullptr;
    // The system allocates the buffer, which is why it is freed with LocalFree. Inserts are
    // ignored because some messages hold placeholders such as %1, and there are no arguments to
    // fill them.
    const DWORD length =
        ::FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                         nullptr, value, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::string message = length > 0 ? utf8_lossy(std::wstring_view(buffer, length)) : "Unknown error";
    if (buffer != nullptr)
        ::LocalFree(buffer);
    // System messages end in a line break, which would split the text: code 2 on an English system
    // becomes "The system cannot find the file specified. (os error 2)".
    while (!message.empty() && std::string_view(" \t\r\n").find(message.back()) != std::string_view::npos)
        message.pop_back();
    return IoError{kind_of(value), message + " (os error " + std::to_string(value) + ")", code};
}

IoError last_os_error()
{
    // Has to come before calls such as CloseHandle, which may replace the thread's last error.
    return os_error(static_cast<int>(::GetLastError()));
}

// --- Processes ---

Process::Process(Process&& other) noexcept
    : m_process(std::exchange(other.m_process, nullptr)), m_out(std::exchange(other.m_out, nullptr)),
      m_err(std::exchange(other.m_err, nullptr)), m_reaped(other.m_reaped), m_code(other.m_code)
{
}

Process& Process::operator=(Process&& other) noexcept
{
    if (this != &other) {
        // The old pipes and the old process handle are closed before they are overwritten, or they
        // would leak. The child they belonged to runs on.
        close_pipes();
        close_handle(m_process);
        m_process = std::exchange(other.m_process, nullptr);
        m_out = std::exchange(other.m_out, nullptr);
        m_err = std::exchange(other.m_err, nullptr);
        m_reaped = other.m_reaped;
        m_code = other.m_code;
    }
    return *this;
}

// Closing the handle doesn't end the child; it only gives up the means of asking for its exit
// code.
Process::~Process()
{
    close_pipes();
    close_handle(m_process);
}

void Process::close_pipes()
{
    close_handle(m_out);
    close_handle(m_err);
}

std::uint32_t Process::id() const
{
    // While the handle is open, Windows doesn't give the id to another process, even after the
    // child has ended.
    return m_process == nullptr ? 0 : ::GetProcessId(m_process);
}

bool Process::valid() const
{
    return m_process != nullptr;
}

std::optional<std::filesystem::path> find_program(std::string_view name)
{
    if (name.empty())
        return std::nullopt;
    // A separator or a drive colon marks the name as a path, which is checked as it stands and
    // never searched for. No .exe is added to it.
    if (name.find_first_of("\\/:") != std::string_view::npos) {
        auto path = path_from_text(name);
        if (is_file(path))
            return path;
        return std::nullopt;
    }
    // The system's own PowerShell, wherever PATH points.
    if (gui::ascii_iequal(name, "powershell") || gui::ascii_iequal(name, "powershell.exe")) {
        const auto dir = system_directory();
        if (dir.empty())
            return std::nullopt;
        std::filesystem::path path = dir + L"\\WindowsPowerShell\\v1.0\\powershell.exe";
        if (is_file(path))
            return path;
        return std::nullopt;
    }
    // "tool" is searched for as tool.exe, while a name with a dot, such as "build.cmd", keeps its
    // form.
    const std::wstring file = wide(name) + (name.find('.') == std::string_view::npos ? L".exe" : L"");
    // env_var is strict, so a PATH with an unpaired surrogate counts as missing and the search
    // finds nothing.
    const auto path_value = env_var("PATH");
    if (!path_value)
        return std::nullopt;
    const std::wstring list = wide(*path_value);
    std::wstring_view rest = list;
    while (true) {
        const auto semicolon = rest.find(L';');
        std::wstring_view entry = rest.substr(0, semicolon);
        // Entries may stand in quotes. They have to go first, since is_absolute looks for the
        // drive letter at the front; the size test keeps a lone quote from being cut twice.
        if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"')
            entry = entry.substr(1, entry.size() - 2);
        // Relative entries would be looked up from the current directory: never searched.
        if (is_absolute(entry)) {
            std::filesystem::path candidate = std::filesystem::path(std::wstring(entry)) / file;
            if (is_file(candidate))
                return candidate;
        }
        if (semicolon == std::wstring_view::npos)
            return std::nullopt;
        rest.remove_prefix(semicolon + 1);
    }
}

// Prepares three stream handles for the child, limits inheritance to them, starts the process and
// passes the parent's pipe ends on to the Process. Until then the handles lie in parent_ends and
// child_ends, and each failure path after the first stream has to close both sets.
IoResult<Process> start_process(const ProcessSpec& spec)
{
    const auto program = find_program(spec.program);
    if (!program)
        return tl::unexpected(os_error(ERROR_FILE_NOT_FOUND));

    // The program's own name is quoted apart: the rule for the arguments does not apply to it.
    std::wstring command_line = L"\"" + program->native() + L"\"";
    if (!spec.args.empty())
        command_line += L" " + wide(stick::windows_command_line(spec.args));

    HANDLE parent_ends[3] = {nullptr, nullptr, nullptr};
    HANDLE child_ends[3] = {nullptr, nullptr, nullptr};
    // Closes the child's ends only. The parent's ends are closed separately on failure, because on
    // success they live on in the Process.
    auto cleanup = [&] {
        for (auto& handle : child_ends)
            close_handle(handle);
    };
    const std::array<std::pair<const Stdio*, DWORD>, 3> streams = {
        {{&spec.in, STD_INPUT_HANDLE}, {&spec.out, STD_OUTPUT_HANDLE}, {&spec.err, STD_ERROR_HANDLE}}};
    // The order input, output, error fixes the indexes used below: 0 is the child's input, 1 and 2
    // are the two pipes to read.
    for (std::size_t i = 0; i < streams.size(); ++i) {
        auto handle = child_stream(*streams[i].first, streams[i].second, parent_ends[i]);
        if (!handle) {
            cleanup();
            for (auto& end : parent_ends)
                close_handle(end);
            return tl::unexpected(handle.error());
        }
        child_ends[i] = *handle;
    }
    // Nothing is ever sent on a standard input pipe: the child sees its end at once.
    close_handle(parent_ends[0]);

    // The child inherits its three streams and nothing else the process has open.
    std::vector<HANDLE> inherited;
    // A stream the parent lacks is null and stays off the list, which takes real handles only.
    for (HANDLE handle : child_ends)
        if (handle != nullptr && std::find(inherited.begin(), inherited.end(), handle) == inherited.end())
            inherited.push_back(handle);
    // This first call is expected to fail; it only reports how many bytes an attribute list with
    // one entry needs.
    SIZE_T attributes_size = 0;
    ::InitializeProcThreadAttributeList(nullptr, 1, 0, &attributes_size);
    std::vector<std::byte> attributes_storage(attributes_size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes_storage.data());
    // The attribute list keeps a pointer to the handles and not a copy, so inherited must stay
    // unchanged until the process is created. With no handles at all, no list is built and
    // CreateProcessW is told to inherit nothing.
    const bool listed = !inherited.empty() && ::InitializeProcThreadAttributeList(attributes, 1, 0, &attributes_size) &&
                        ::UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                                    inherited.size() * sizeof(HANDLE), nullptr, nullptr);

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof startup;
    // Without this flag Windows ignores the three handles set below.
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = child_ends[0];
    startup.StartupInfo.hStdOutput = child_ends[1];
    startup.StartupInfo.hStdError = child_ends[2];
    startup.lpAttributeList = listed ? attributes : nullptr;
    PROCESS_INFORMATION info{};
    const DWORD flags = spec.creation_flags | CREATE_UNICODE_ENVIRONMENT | (listed ? EXTENDED_STARTUPINFO_PRESENT : 0);
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant. The program is also passed by its full path, so Windows doesn't search for it
    // again.
    const BOOL started = ::CreateProcessW(program->c_str(), command_line.data(), nullptr, nullptr, !inherited.empty(),
                                          flags, nullptr, nullptr, &startup.StartupInfo, &info);
    // Captured at once, because the clean-up calls that follow may change the last error.
    const IoError start_error = started ? IoError{} : last_os_error();
    if (listed)
        ::DeleteProcThreadAttributeList(attributes);
    // On success the child holds its own handles. A write end left open in the parent would keep
    // read_all from ever seeing the end of the output.
    cleanup();
    if (!started) {
        for (auto& end : parent_ends)
            close_handle(end);
        return tl::unexpected(start_error);
    }
    ::CloseHandle(info.hThread);

    Process process;
    process.m_process = info.hProcess;
    process.m_out = parent_ends[1];
    process.m_err = parent_ends[2];
    return process;
}

// Asks without blocking; an empty optional means the child still runs. Once the code is known it
// is stored, and later calls no longer touch the handle.
IoResult<std::optional<std::uint32_t>> try_wait(Process& process)
{
    if (process.m_reaped)
        return process.m_code;
    if (process.m_process == nullptr)
        return tl::unexpected(io_error(IoErrorKind::InvalidInput, "no child process"));
    // The wait comes before the question for the code, because GetExitCodeProcess answers 259 for
    // a running process, a number a program may also end with.
    const DWORD waited = ::WaitForSingleObject(process.m_process, 0);
    if (waited == WAIT_TIMEOUT)
        return std::optional<std::uint32_t>{};
    if (waited != WAIT_OBJECT_0)
        return tl::unexpected(last_os_error());
    DWORD code = 0;
    if (!::GetExitCodeProcess(process.m_process, &code))
        return tl::unexpected(last_os_error());
    process.m_reaped = true;
    process.m_code = code;
    return process.m_code;
}

// Collects the piped output until it ends, then waits for the exit. With both streams piped they
// must be read at the same time: a child blocked on a full error pipe would never close its
// output.
IoResult<Output> wait_with_output(Process process)
{
    Output output;
    // Anonymous pipes can't be waited on together: standard error is read on a thread of its own.
    if (process.m_out != nullptr && process.m_err != nullptr) {
        std::thread err_reader;
        try {
            // std::ref is needed because a thread copies its arguments, and the text would
            // otherwise not reach output.err.
            err_reader = std::thread(read_all, process.m_err, std::ref(output.err));
        } catch (const std::system_error& error) {
            return tl::unexpected(io_error(IoErrorKind::Other, error.what()));
        }
        read_all(process.m_out, output.out);
        // The thread writes into output and reads from a handle of process, so it must finish
        // before the pipes are closed and the result is returned.
        err_reader.join();
    } else if (process.m_out != nullptr) {
        read_all(process.m_out, output.out);
    } else if (process.m_err != nullptr) {
        read_all(process.m_err, output.err);
    }
    process.close_pipes();
    if (!process.m_reaped && ::WaitForSingleObject(process.m_process, INFINITE) != WAIT_OBJECT_0)
        return tl::unexpected(last_os_error());
    // The process has ended: asking without waiting now gives its code.
    auto code = try_wait(process);
    if (!code)
        return tl::unexpected(code.error());
    // The wait above has succeeded or the code was already stored, so a value is present and 0 is
    // never really used.
    output.code = code->value_or(0);
    return output;
}

// The process is moved in, so the caller's object gives it up. Its pipes close here and its handle
// when the parameter is destroyed, while the child runs on.
void release(Process process)
{
    process.close_pipes();
}

// --- Files ---

std::vector<std::string> arguments(int, char**)
{
    int count = 0;
    // The parameters of main are passed over because they come in the active code page and may
    // have lost characters; the wide command line holds the full text. Entry 0 is the program's
    // name and is skipped below.
    wchar_t** list = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (list == nullptr)
        return {};
    std::vector<std::string> out;
    for (int i = 1; i < count; ++i)
        out.push_back(utf8_lossy(list[i]));
    ::LocalFree(list);
    return out;
}

std::filesystem::path path_from_text(std::string_view text)
{
    // Goes through UTF-16 because a path built from a narrow string would be read in the active
    // code page.
    return std::filesystem::path(wide(text));
}

std::string path_text(const std::filesystem::path& path)
{
    return utf8_lossy(path.native());
}

std::filesystem::path temp_dir()
{
    using GetTempPath2 = DWORD(WINAPI*)(DWORD, LPWSTR);
    // Windows 11 and late Windows 10 updates have GetTempPath2W; the older call serves elsewhere.
    static const auto get_temp_path_2 = reinterpret_cast<GetTempPath2>(
        reinterpret_cast<void*>(::GetProcAddress(::GetModuleHandleW(L"kernel32.dll"), "GetTempPath2W")));
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n =
        get_temp_path_2 != nullptr ? get_temp_path_2(MAX_PATH + 1, buffer) : ::GetTempPathW(MAX_PATH + 1, buffer);
    return std::filesystem::path(std::wstring(buffer, n));
}

IoResult<std::filesystem::path> current_exe()
{
    std::wstring buffer(MAX_PATH, L'\0');
    while (true) {
        const DWORD n = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (n == 0)
            return tl::unexpected(last_os_error());
        // A cut-off name fills the buffer, so only a count below its size is a complete path.
        if (n < buffer.size()) {
            buffer.resize(n);
            return std::filesystem::path(buffer);
        }
        // The size doubles from 260, so the last attempt is made with 33280 characters, the first
        // size past 32768. If that is too small as well, the loop gives up.
        if (buffer.size() >= 32768)
            return tl::unexpected(os_error(ERROR_INSUFFICIENT_BUFFER));
        buffer.resize(buffer.size() * 2);
    }
}

std::uint32_t process_id()
{
    return ::GetCurrentProcessId();
}

namespace {

// Tells a missing variable (no value) from an empty one (an empty string), and grows the buffer
// for values longer than 255 characters.
std::optional<std::wstring> env_wide(const char* name)
{
    const std::wstring key = wide(name);
    std::wstring value(256, L'\0');
    while (true) {
        ::SetLastError(ERROR_SUCCESS);
        const DWORD n = ::GetEnvironmentVariableW(key.c_str(), value.data(), static_cast<DWORD>(value.size()));
        // A length of 0 fits both a missing and an empty variable, and only the last error tells
        // them apart. It is cleared before the call so that an old code can't decide the answer.
        if (n == 0) {
            if (::GetLastError() == ERROR_ENVVAR_NOT_FOUND)
                return std::nullopt;
            return std::wstring();
        }
        if (n < value.size()) {
            value.resize(n);
            return value;
        }
        // n now counts the terminating null too. The loop asks again and doesn't assume a fit,
        // since the value may have grown in between.
        value.resize(n);
    }
}

} // namespace

std::optional<std::string> env_var(const char* name)
{
    auto value = env_wide(name);
    if (!value)
        return std::nullopt;
    // A value that can't be written as UTF-8 reads as missing here, while env_var_os returns it
    // with U+FFFD in the damaged places.
    return utf8(*value, true);
}

std::optional<std::string> env_var_os(const char* name)
{
    auto value = env_wide(name);
    if (!value)
        return std::nullopt;
    return utf8_lossy(*value);
}

IoResult<void> remove_file(const std::filesystem::path& path)
{
    if (!::DeleteFileW(path.c_str()))
        return tl::unexpected(last_os_error());
    return {};
}

bool exists(const std::filesystem::path& path)
{
    return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

IoResult<Metadata> metadata(const std::filesystem::path& path)
{
    // No access asked for, only the file's information; the backup flag lets folders open too.
    auto file = create_file(path, FILE_READ_ATTRIBUTES, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS);
    if (!file)
        return tl::unexpected(file.error());
    // The handle was opened through a link, if there was one, so this describes the target. It is
    // closed when file goes out of scope.
    return file->info();
}

File::File(File&& other) noexcept : m_handle(std::exchange(other.m_handle, nullptr)) {}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        close();
        m_handle = std::exchange(other.m_handle, nullptr);
    }
    return *this;
}

File::~File()
{
    close();
}

void File::close()
{
    close_handle(m_handle);
}

IoResult<std::size_t> File::read(std::span<std::byte> buffer)
{
    DWORD n = 0;
    // ReadFile counts in 32 bits, so a larger buffer is cut to 1 GiB: cast directly, a size of
    // exactly 4 GiB would become 0. The caller sees a short read and asks again.
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(buffer.size(), 1u << 30));
    if (!::ReadFile(m_handle, buffer.data(), size, &n, nullptr)) {
        const DWORD code = ::GetLastError();
        // A pipe whose writer has gone is reported as an error by Windows; here it becomes 0
        // bytes, the same end of data that a file gives.
        if (code == ERROR_BROKEN_PIPE || code == ERROR_HANDLE_EOF)
            return std::size_t{0};
        return tl::unexpected(os_error(static_cast<int>(code)));
    }
    return static_cast<std::size_t>(n);
}

// Writes at most 1 GiB in one call, so the caller must continue from the returned count until the
// data is used up.
IoResult<std::size_t> File::write(std::span<const std::byte> data)
{
    DWORD n = 0;
    const DWORD size = static_cast<DWORD>(std::min<std::size_t>(data.size(), 1u << 30));
    if (!::WriteFile(m_handle, data.data(), size, &n, nullptr))
        return tl::unexpected(last_os_error());
    return static_cast<std::size_t>(n);
}

IoResult<void> File::seek(std::uint64_t position)
{
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(position);
    if (!::SetFilePointerEx(m_handle, distance, nullptr, FILE_BEGIN))
        return tl::unexpected(last_os_error());
    return {};
}

// Returns once Windows has written the file's buffered data to the device. The handle needs write
// access, so this fails on a file from open_read.
IoResult<void> File::flush()
{
    if (!::FlushFileBuffers(m_handle))
        return tl::unexpected(last_os_error());
    return {};
}

void File::start_flush()
{
    // Windows has no call that starts the write-back without waiting for it; flush does it all.
}

IoResult<Metadata> File::info() const
{
    return handle_metadata(m_handle);
}

IoResult<File> open_read(const std::filesystem::path& path)
{
    return create_file(path, GENERIC_READ, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
}

IoResult<File> create_truncate(const std::filesystem::path& path)
{
    return create_file(path, GENERIC_WRITE, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL);
}

namespace {

// The link itself is opened, not what it points to (FILE_FLAG_OPEN_REPARSE_POINT), and the file is
// emptied only once it has proved a regular file.
IoResult<File> open_regular_truncate(const std::filesystem::path& path, DWORD disposition)
{
    auto file = create_file(path, GENERIC_WRITE, disposition, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT);
    if (!file)
        return file;
    // The question goes to the open handle and not to the path, so the file checked is the one
    // emptied below, whatever happens to the name meanwhile.
    auto info = file->info();
    if (!info)
        return tl::unexpected(info.error());
    if (!info->regular)
        return tl::unexpected(io_error(IoErrorKind::InvalidInput, "not a regular file"));
    // Zero-initialised, so the new end of the file is position 0. The handle hasn't been moved
    // yet, and writing starts there as well.
    FILE_END_OF_FILE_INFO end{};
    if (!::SetFileInformationByHandle(Native::handle(*file), FileEndOfFileInfo, &end, sizeof end))
        return tl::unexpected(last_os_error());
    return file;
}

} // namespace

IoResult<File> open_existing_truncate_no_follow(const std::filesystem::path& path)
{
    return open_regular_truncate(path, OPEN_EXISTING);
}

IoResult<File> create_truncate_no_follow(const std::filesystem::path& path)
{
    // OPEN_ALWAYS creates a missing file but leaves an existing one as it is. CREATE_ALWAYS would
    // empty it before the check for a regular file.
    return open_regular_truncate(path, OPEN_ALWAYS);
}

// Read-write opens and regular files, such as images, keep normal buffering. Only a device opened
// for reading is opened a second time without it, because the flag is given when the handle is
// created.
IoResult<File> open_drive(const std::filesystem::path& path, DriveAccess access)
{
    const DWORD rights = access == DriveAccess::ReadWrite ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ;
    auto file = create_file(path, rights, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL);
    if (!file || access == DriveAccess::ReadWrite)
        return file;
    auto info = file->info();
    // Only a file proved regular is returned here. When the query itself fails, the path is
    // treated like a device and opened again.
    if (info && info->regular)
        return file;
    // Read the device itself, not the system's cache of what was just written to it.
    file->close();
    // Without buffering, offsets, lengths and the memory read into have to be aligned to the
    // device's sectors, or the reads fail.
    return create_file(path, rights, OPEN_EXISTING, FILE_FLAG_NO_BUFFERING);
}

// --- Libraries ---

IoResult<void*> library_function(const std::filesystem::path& path, const char* name)
{
    // What the library needs is looked for beside it and in the system's folders, never in the
    // current directory.
    HMODULE library = ::LoadLibraryExW(path.c_str(), nullptr,
                                       LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | LOAD_LIBRARY_SEARCH_DEFAULT_DIRS);
    // The flags used above expect a full path; a relative one makes the load fail.
    if (library == nullptr)
        return tl::unexpected(last_os_error());
    FARPROC function = ::GetProcAddress(library, name);
    if (function == nullptr)
        return tl::unexpected(last_os_error());
    // The library stays loaded after success, so the pointer remains valid. The caller has to cast
    // it back to the function's true type before calling it.
    return reinterpret_cast<void*>(function);
}

// --- Display ---

std::optional<std::string> missing_display()
{
    // A program of a Windows session always has that session's desktop to open its window on.
    return std::nullopt;
}

// --- Standard streams ---

void guard_standard_streams()
{
    // Nothing to guard: a missing stream is a null handle, which no file opened later takes over,
    // and writing to a closed pipe fails instead of ending the process.
}

void write_stdout(std::string_view text)
{
    write_handle(STD_OUTPUT_HANDLE, text);
}

void write_stderr(std::string_view text)
{
    write_handle(STD_ERROR_HANDLE, text);
}

} // namespace platform
