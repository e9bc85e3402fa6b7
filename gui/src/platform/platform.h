// The only code that knows the operating system: processes, files, drives and their errors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tl/expected.hpp>

namespace platform {

// What the system hands out for an open file, pipe or process: a descriptor or process id on
// POSIX, a HANDLE on Windows. Only the implementations look inside.
#ifdef _WIN32
using Handle = void*;
inline constexpr Handle no_handle = nullptr;
#else
using Handle = int;
inline constexpr Handle no_handle = -1;
#endif

enum class IoErrorKind : std::uint8_t {
    NotFound,
    PermissionDenied,
    ConnectionRefused,
    ConnectionReset,
    HostUnreachable,
    NetworkUnreachable,
    AddrNotAvailable,
    NetworkDown,
    BrokenPipe,
    AlreadyExists,
    InvalidInput,
    InvalidData,
    TimedOut,
    WriteZero,
    UnexpectedEof,
    Interrupted,
    StorageFull,
    FileTooLarge,
    Other,
};

// The error of an input or output operation: its kind and the text shown for it.
struct IoError {
    IoErrorKind kind = IoErrorKind::Other;
    std::string text;
    std::optional<int> os_code;
};

template <class T>
using IoResult = tl::expected<T, IoError>;

// The system's message for the code, trailing white space removed, then " (os error N)".
[[nodiscard]] IoError os_error(int code);
// The error of the last failed system call (errno, or GetLastError on Windows).
[[nodiscard]] IoError last_os_error();
[[nodiscard]] IoError io_error(IoErrorKind kind, std::string text);

// --- Processes ---

constexpr std::uint32_t create_no_window = 0x08000000;

enum class StreamMode : std::uint8_t { Inherit, Null, File, Pipe };

struct Stdio {
    StreamMode mode = StreamMode::Inherit;
    std::filesystem::path file; // StreamMode::File: created, or truncated when it exists.
};

struct ProcessSpec {
    std::string program; // a path, or a bare name looked up with find_program
    std::vector<std::string> args;
    std::uint32_t creation_flags = 0; // Windows creation flags; no meaning on POSIX.
    Stdio in{StreamMode::Null, {}};
    Stdio out;
    Stdio err;
};

struct Output {
    std::uint32_t code = 0;
    std::string out;
    std::string err;
};

// A started child process. Dropping it closes its handles and pipes; the child goes on.
class Process {
public:
    Process() = default;
    Process(Process&& other) noexcept;
    Process& operator=(Process&& other) noexcept;
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;
    ~Process();

    [[nodiscard]] std::uint32_t id() const;
    [[nodiscard]] bool valid() const;

private:
    friend IoResult<Process> start_process(const ProcessSpec& spec);
    friend IoResult<std::optional<std::uint32_t>> try_wait(Process& process);
    friend IoResult<Output> wait_with_output(Process process);
    friend void release(Process process);
    void close_pipes();

    Handle m_process = no_handle; // the process id on POSIX
    Handle m_out = no_handle;
    Handle m_err = no_handle;
    bool m_reaped = false;
    std::uint32_t m_code = 0;
};

// A bare name (no directory separator) is looked up in PATH's absolute entries only, with ".exe"
// added on Windows when it has no extension: never in the running executable's own directory (a
// file downloaded beside the program must not run in its place) nor in the current directory. On
// Windows "powershell" is the system's own, in the system directory's WindowsPowerShell\v1.0.
// Other names are taken as paths.
[[nodiscard]] std::optional<std::filesystem::path> find_program(std::string_view name);

[[nodiscard]] IoResult<Process> start_process(const ProcessSpec& spec);

// Without waiting: the 32-bit exit code once the child has ended, nothing while it runs.
// A child ended by a signal reports 128 plus the signal number.
[[nodiscard]] IoResult<std::optional<std::uint32_t>> try_wait(Process& process);

// Blocks until the child ends; both captured pipes are drained together, so neither can fill up.
[[nodiscard]] IoResult<Output> wait_with_output(Process process);

// Closes the handles without waiting for the child.
void release(Process process);

// --- Files ---

// The process's arguments after its own path, as text. On Windows they come from the command line
// the process was given (GetCommandLineW) split by the system's rules, not from argv.
[[nodiscard]] std::vector<std::string> arguments(int argc, char** argv);

// A path from the program's text (UTF-8) and back. On Windows std::filesystem converts narrow
// text with the ANSI code page, which would garble every other character; these never do.
[[nodiscard]] std::filesystem::path path_from_text(std::string_view text);
[[nodiscard]] std::string path_text(const std::filesystem::path& path);

// Linux: TMPDIR, else /tmp. Windows: GetTempPath2W where the system has it, else GetTempPathW.
[[nodiscard]] std::filesystem::path temp_dir();
[[nodiscard]] IoResult<std::filesystem::path> current_exe();
[[nodiscard]] std::uint32_t process_id();

// The variable's value when it is set and valid UTF-8; nothing otherwise.
[[nodiscard]] std::optional<std::string> env_var(const char* name);
// The variable's value as the system holds it, with no Unicode check; nothing when unset.
[[nodiscard]] std::optional<std::string> env_var_os(const char* name);

[[nodiscard]] IoResult<std::string> read_file(const std::filesystem::path& path);
// The file's first `limit` bytes, or all of it when it is shorter; never reads further.
[[nodiscard]] IoResult<std::string> read_file_at_most(const std::filesystem::path& path, std::size_t limit);
// Creates the file, or truncates it when it exists.
[[nodiscard]] IoResult<void> write_file(const std::filesystem::path& path, std::string_view data);
[[nodiscard]] IoResult<void> remove_file(const std::filesystem::path& path);
// True when the file system can give information about the path, whatever the entry is.
[[nodiscard]] bool exists(const std::filesystem::path& path);

struct Metadata {
    bool regular = false;
    std::uint64_t length = 0;
};

// Follows symbolic links.
[[nodiscard]] IoResult<Metadata> metadata(const std::filesystem::path& path);

// An open file or drive. Dropping it closes it.
class File {
public:
    File() = default;
    File(File&& other) noexcept;
    File& operator=(File&& other) noexcept;
    File(const File&) = delete;
    File& operator=(const File&) = delete;
    ~File();

    [[nodiscard]] IoResult<std::size_t> read(std::span<std::byte> buffer);
    // Reads exactly buffer.size() bytes; an early end is "failed to fill whole buffer".
    [[nodiscard]] IoResult<void> read_exact(std::span<std::byte> buffer);
    [[nodiscard]] IoResult<std::size_t> write(std::span<const std::byte> data);
    // A write that takes no bytes is "failed to write whole buffer".
    [[nodiscard]] IoResult<void> write_all(std::span<const std::byte> data);
    // Absolute position from the start.
    [[nodiscard]] IoResult<void> seek(std::uint64_t position);
    // Flushes the file's or device's buffers to the device.
    [[nodiscard]] IoResult<void> flush();
    // Starts writing what the system has buffered for the file to the device, without waiting, so
    // that a later flush has little left to wait for. Where that can't be done it does nothing;
    // flush still reports every failure.
    void start_flush();
    // The file information of the open handle.
    [[nodiscard]] IoResult<Metadata> info() const;
    void close();
    [[nodiscard]] bool is_open() const { return m_handle != no_handle; }

private:
    friend struct Native; // the implementation's own access to the handle
    explicit File(Handle handle) : m_handle(handle) {}

    Handle m_handle = no_handle;
};

// Opens an existing file for reading, shared with other openers.
[[nodiscard]] IoResult<File> open_read(const std::filesystem::path& path);
// Opens for writing, creating the file or truncating it.
[[nodiscard]] IoResult<File> create_truncate(const std::filesystem::path& path);
// Opens a regular file for writing and truncates it, never through a link: when the path's last
// component is a symbolic link (or any other kind of entry than a regular file) the open fails and
// nothing is truncated. The first never creates a file; the second creates a missing one.
[[nodiscard]] IoResult<File> open_existing_truncate_no_follow(const std::filesystem::path& path);
[[nodiscard]] IoResult<File> create_truncate_no_follow(const std::filesystem::path& path);

enum class DriveAccess : std::uint8_t { ReadWrite, ReadOnly };

// A drive (or a test image file) by its path: only when it exists, never created or truncated,
// shared with other openers. Read-only opens of anything but a regular file bypass the system's
// cache, so their buffers, positions and lengths must be multiples of drive_alignment.
[[nodiscard]] IoResult<File> open_drive(const std::filesystem::path& path, DriveAccess access);
constexpr std::size_t drive_alignment = 4096;

// --- Libraries ---

// The file name ending of a shared library loaded at run time.
#ifdef _WIN32
inline constexpr std::string_view library_suffix = ".dll";
#else
inline constexpr std::string_view library_suffix = ".so";
#endif

// The address of a function in the shared library at the path, which stays loaded for the process's
// life. The error's text is the system's reason.
[[nodiscard]] IoResult<void*> library_function(const std::filesystem::path& path, const char* name);

// --- Display ---

// Why no window can open, where the system tells before one is tried: an X11 or Wayland desktop
// names its display in DISPLAY or WAYLAND_DISPLAY. Nothing where a window may open.
[[nodiscard]] std::optional<std::string> missing_display();

// --- Standard streams ---

// Makes sure the standard streams can be written without harm: SIGPIPE is ignored and a missing
// stream is opened on the null device, so no file the program opens later takes its place. Also
// sets SIGCHLD back to its default, so that a parent which ignores it can't take away the exit
// codes of the program's own children.
void guard_standard_streams();

// Writes all of the text; a missing or closed stream drops it silently. On Windows a console gets
// the text as Unicode, a file or pipe as UTF-8.
void write_stdout(std::string_view text);
void write_stderr(std::string_view text);

} // namespace platform
