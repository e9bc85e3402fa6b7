// The POSIX implementation of the platform layer.
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <limits>

#include <dlfcn.h>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "text.h"

// Runs child processes, opens files, loads library functions and guards the standard streams
// through plain system calls. Failed calls are reported as IoError values built from the system's
// error number. A child goes from start_process, which finds the program and wires its pipes, to a
// Process that owns the read ends, and then to try_wait, wait_with_output or release. Files are
// opened close-on-exec and handed to a File, which owns the descriptor from then on.
// guard_standard_streams belongs at the start of the program, before other descriptors are opened.
extern char** environ;

namespace platform {

// Turns a raw descriptor into a File and back for the free functions. file() passes ownership on,
// so the File closes the descriptor; fd() only lends it.
struct Native {
    static File file(int fd) { return File(fd); }
    static int fd(const File& file) { return file.m_handle; }
};

namespace {

IoErrorKind kind_of(int code)
{
    switch (code) {
    case ENOENT: return IoErrorKind::NotFound;
    case EACCES:
    case EPERM: return IoErrorKind::PermissionDenied;
    case ECONNREFUSED: return IoErrorKind::ConnectionRefused;
    case ECONNRESET: return IoErrorKind::ConnectionReset;
    case EHOSTUNREACH: return IoErrorKind::HostUnreachable;
    case ENETUNREACH: return IoErrorKind::NetworkUnreachable;
    case EADDRNOTAVAIL: return IoErrorKind::AddrNotAvailable;
    case ENETDOWN: return IoErrorKind::NetworkDown;
    case EPIPE: return IoErrorKind::BrokenPipe;
    case EEXIST: return IoErrorKind::AlreadyExists;
    case EINVAL: return IoErrorKind::InvalidInput;
    case ETIMEDOUT: return IoErrorKind::TimedOut;
    case EINTR: return IoErrorKind::Interrupted;
    case ENOSPC: return IoErrorKind::StorageFull;
    case EFBIG: return IoErrorKind::FileTooLarge;
    default: return IoErrorKind::Other;
    }
}

// A negative number means no descriptor, so an unused slot or a second call does nothing. Storing
// -1 matters because the kernel hands out freed numbers again, and another close could hit an
// unrelated file.
void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

// A normal exit keeps its code of 0 to 255. Death by a signal gives 128 plus the signal number, as
// shells report it: SIGKILL (9) becomes 137.
std::uint32_t exit_code_of(int status)
{
    if (WIFEXITED(status))
        return static_cast<std::uint32_t>(WEXITSTATUS(status));
    if (WIFSIGNALED(status))
        return 128u + static_cast<std::uint32_t>(WTERMSIG(status));
    return 1;
}

// The regular-file test is needed because folders usually carry the execute bit too and would pass
// access alone. stat follows links, so a link to a program counts.
bool is_executable_file(const std::filesystem::path& path)
{
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(path.c_str(), X_OK) == 0;
}

// O_CLOEXEC keeps the descriptor out of children started later. The mode 0666, reduced by the
// umask, matters only when flags contain O_CREAT.
IoResult<File> open_flags(const std::filesystem::path& path, int flags)
{
    const int fd = ::open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd < 0)
        return tl::unexpected(last_os_error());
    return Native::file(fd);
}

// A link as the last component fails the open (ELOOP); the file is emptied only once it has proved
// a regular file. O_NONBLOCK keeps a FIFO put in its place from holding the open up.
IoResult<File> open_regular_truncate(const std::filesystem::path& path, int create)
{
    auto file = open_flags(path, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | create);
    if (!file)
        return file;
    struct stat st {};
    // The check uses the open descriptor and not the path, so swapping the file after the open
    // can't change what is checked and emptied. On a failure, errno is read before the File's
    // destructor closes the descriptor.
    if (::fstat(Native::fd(*file), &st) != 0)
        return tl::unexpected(last_os_error());
    if (!S_ISREG(st.st_mode))
        return tl::unexpected(io_error(IoErrorKind::InvalidInput, "not a regular file"));
    if (::ftruncate(Native::fd(*file), 0) != 0)
        return tl::unexpected(last_os_error());
    return file;
}

// Keeps writing until the text is used up, since write may take only part: if it accepts 4 of 10
// bytes, the next round offers the other 6. The caller learns nothing of a failure.
void write_fd(int fd, std::string_view text)
{
    while (!text.empty()) {
        const ssize_t n = ::write(fd, text.data(), text.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return; // A missing or closed stream drops the text.
        text.remove_prefix(static_cast<std::size_t>(n));
    }
}

} // namespace

IoError os_error(int code)
{
    std::string message = std::strerror(code);
    while (!message.empty() && std::string_view(" \t\r\n").find(message.back()) != std::string_view::npos)
        message.pop_back();
    return IoError{kind_of(code), message + " (os error " + std::to_string(code) + ")", code};
}

// Call it right after the failing call, because a close or another library call in between may
// change errno.
IoError last_os_error()
{
    return os_error(errno);
}

// --- Processes ---

Process::Process(Process&& other) noexcept
    : m_process(other.m_process), m_out(other.m_out), m_err(other.m_err), m_reaped(other.m_reaped),
      m_code(other.m_code)
{
    other.m_process = -1;
    other.m_out = -1;
    other.m_err = -1;
}

Process& Process::operator=(Process&& other) noexcept
{
    if (this != &other) {
        close_pipes();
        m_process = other.m_process;
        m_out = other.m_out;
        m_err = other.m_err;
        m_reaped = other.m_reaped;
        m_code = other.m_code;
        other.m_process = -1;
        other.m_out = -1;
        other.m_err = -1;
    }
    return *this;
}

// Closes the pipes only. The child runs on and is not waited for, so whoever needs its exit code
// must ask before this object goes.
Process::~Process()
{
    close_pipes();
}

void Process::close_pipes()
{
    close_fd(m_out);
    close_fd(m_err);
}

// 0 stands for no process. The id remains after the child is reaped, when the system may already
// have given the number to another process.
std::uint32_t Process::id() const
{
    return m_process < 0 ? 0 : static_cast<std::uint32_t>(m_process);
}

bool Process::valid() const
{
    return m_process > 0;
}

// A name with a slash is taken as a path and never looked up in PATH. A bare name is tried in the
// PATH folders in their order, and the first executable file wins.
std::optional<std::filesystem::path> find_program(std::string_view name)
{
    if (name.empty())
        return std::nullopt;
    if (name.find('/') != std::string_view::npos) {
        std::filesystem::path path(name);
        if (is_executable_file(path))
            return path;
        return std::nullopt;
    }
    std::vector<std::filesystem::path> dirs;
    if (const char* path = std::getenv("PATH")) {
        std::string_view rest(path);
        // "/usr/bin::bin:/bin" leaves /usr/bin and /bin. At the last entry colon is npos, so
        // substr takes all that remains and the loop ends after it.
        while (true) {
            const auto colon = rest.find(':');
            const auto entry = rest.substr(0, colon);
            // Empty and relative entries would mean the current directory: never searched.
            if (!entry.empty() && entry.front() == '/')
                dirs.emplace_back(entry);
            if (colon == std::string_view::npos)
                break;
            rest.remove_prefix(colon + 1);
        }
    }
    for (const auto& dir : dirs) {
        auto candidate = dir / std::string(name);
        if (is_executable_file(candidate))
            return candidate;
    }
    return std::nullopt;
}

// Records the stream redirections, spawns, closes the child's pipe ends on this side and moves the
// read ends into the Process. Until that hand-over cleanup owns the output pipes, so each failure
// after the set-up has to run it.
IoResult<Process> start_process(const ProcessSpec& spec)
{
    const auto program = find_program(spec.program);
    if (!program)
        return tl::unexpected(os_error(ENOENT));

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // The parent ignores SIGPIPE; the child starts with the default.
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &defaults);
    // Without this flag the signal set is not applied. An ignored signal stays ignored across
    // exec, and the child would then not be ended by writing to a closed pipe.
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);

    int out_pipe[2] = {-1, -1};
    int err_pipe[2] = {-1, -1};
    auto cleanup = [&] {
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attr);
        for (int* fd : {&out_pipe[0], &out_pipe[1], &err_pipe[0], &err_pipe[1]})
            close_fd(*fd);
    };

    // target is the stream's descriptor number in the child, 0 to 2. Only a pipe is created right
    // here; the open actions run in the child during the spawn, so their failure surfaces as the
    // result of posix_spawn.
    auto stream = [&](const Stdio& stdio, int target, int (&pipe_fds)[2]) -> IoResult<void> {
        switch (stdio.mode) {
        case StreamMode::Inherit:
            return {};
        case StreamMode::Null:
            posix_spawn_file_actions_addopen(&actions, target, "/dev/null",
                                             target == 0 ? O_RDONLY : O_WRONLY, 0);
            return {};
        case StreamMode::File:
            posix_spawn_file_actions_addopen(&actions, target, stdio.file.c_str(),
                                             O_WRONLY | O_CREAT | O_TRUNC, 0666);
            return {};
        case StreamMode::Pipe:
            // Both ends are close-on-exec, so the child keeps only the copy dup2 puts on target,
            // which doesn't carry the flag. A stray write end in another child would delay the end
            // of the stream.
            if (::pipe2(pipe_fds, O_CLOEXEC) != 0)
                return tl::unexpected(last_os_error());
            posix_spawn_file_actions_adddup2(&actions, target == 0 ? pipe_fds[0] : pipe_fds[1], target);
            return {};
        }
        return {};
    };

    // cleanup does not cover this pipe: the failure path closes both ends itself, otherwise the
    // write end goes before the spawn and the read end after it.
    int in_pipe[2] = {-1, -1};
    for (auto [stdio, target, fds] : {std::tuple{&spec.in, 0, &in_pipe}, std::tuple{&spec.out, 1, &out_pipe},
                                      std::tuple{&spec.err, 2, &err_pipe}}) {
        if (auto ok = stream(*stdio, target, *fds); !ok) {
            close_fd(in_pipe[0]);
            close_fd(in_pipe[1]);
            cleanup();
            return tl::unexpected(ok.error());
        }
    }
    // Nothing is ever sent on a standard input pipe: the child sees its end at once.
    close_fd(in_pipe[1]);

    // argv points into these strings, so the vector must be complete before the first pointer is
    // taken and must not change until the spawn returns. argv[0] is the resolved path, not the
    // name the caller gave.
    std::vector<std::string> args_storage;
    args_storage.push_back(program->string());
    args_storage.insert(args_storage.end(), spec.args.begin(), spec.args.end());
    std::vector<char*> argv;
    for (auto& a : args_storage)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    pid_t pid = -1;
    const int rc = posix_spawn(&pid, program->c_str(), &actions, &attr, argv.data(), environ);
    // The child has its own copies by now. If the parent kept a write end open, its read would
    // never see the end of the output and wait_with_output would hang.
    close_fd(in_pipe[0]);
    close_fd(out_pipe[1]);
    close_fd(err_pipe[1]);
    // posix_spawn returns the error number itself, so errno is not consulted here.
    if (rc != 0) {
        cleanup();
        return tl::unexpected(os_error(rc));
    }

    Process process;
    process.m_process = pid;
    process.m_out = out_pipe[0];
    process.m_err = err_pipe[0];
    // The Process owns these ends now; -1 makes the cleanup below pass over them.
    out_pipe[0] = -1;
    err_pipe[0] = -1;
    cleanup();
    return process;
}

// Never blocks: an empty optional means the child still runs. The system gives a child's status
// out only once, so the code is stored and later calls answer from m_code.
IoResult<std::optional<std::uint32_t>> try_wait(Process& process)
{
    if (process.m_reaped)
        return process.m_code;
    if (process.m_process <= 0)
        return tl::unexpected(io_error(IoErrorKind::InvalidInput, "no child process"));
    int status = 0;
    const pid_t rc = ::waitpid(process.m_process, &status, WNOHANG);
    if (rc < 0)
        return tl::unexpected(last_os_error());
    if (rc == 0)
        return std::optional<std::uint32_t>{};
    process.m_reaped = true;
    process.m_code = exit_code_of(status);
    return process.m_code;
}

// Reads both pipes in one poll loop, because a child stuck on one full pipe would never finish the
// other. A stream that was not piped has fd -1, which poll skips, and its text stays empty. The
// exit is waited for only after both streams have ended.
IoResult<Output> wait_with_output(Process process)
{
    Output output;
    pollfd fds[2] = {{process.m_out, POLLIN, 0}, {process.m_err, POLLIN, 0}};
    std::string* sinks[2] = {&output.out, &output.err};
    char buffer[65536];
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        const int rc = ::poll(fds, 2, -1);
        if (rc < 0) {
            if (errno == EINTR)
                continue;
            return tl::unexpected(last_os_error());
        }
        for (int i = 0; i < 2; ++i) {
            // A closed writer may show as POLLHUP without POLLIN, so each event leads to a read,
            // which then returns 0 and retires the slot.
            if (fds[i].fd < 0 || fds[i].revents == 0)
                continue;
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                fds[i].fd = -1;
            }
        }
    }
    process.close_pipes();
    if (!process.m_reaped) {
        int status = 0;
        while (::waitpid(process.m_process, &status, 0) < 0) {
            if (errno != EINTR)
                return tl::unexpected(last_os_error());
        }
        process.m_reaped = true;
        process.m_code = exit_code_of(status);
    }
    output.code = process.m_code;
    return output;
}

// Lets the child run on unobserved. The process is moved in, so the caller's object no longer
// holds it. A child that still writes to its closed pipe gets SIGPIPE.
void release(Process process)
{
    process.close_pipes();
}

// --- Files ---

std::vector<std::string> arguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

std::filesystem::path path_from_text(std::string_view text)
{
    return std::filesystem::path(text);
}

std::string path_text(const std::filesystem::path& path)
{
    return path.string();
}

std::filesystem::path temp_dir()
{
    const char* dir = std::getenv("TMPDIR");
    if (dir != nullptr && *dir != '\0')
        return dir;
    return "/tmp";
}

IoResult<std::filesystem::path> current_exe()
{
    std::error_code error;
    auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return tl::unexpected(os_error(error.value()));
    return path;
}

std::uint32_t process_id()
{
    return static_cast<std::uint32_t>(::getpid());
}

std::optional<std::string> env_var(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr || !gui::is_utf8(value))
        return std::nullopt;
    return std::string(value);
}

std::optional<std::string> env_var_os(const char* name)
{
    const char* value = std::getenv(name);
    if (value == nullptr)
        return std::nullopt;
    return std::string(value);
}

IoResult<void> remove_file(const std::filesystem::path& path)
{
    if (::unlink(path.c_str()) != 0)
        return tl::unexpected(last_os_error());
    return {};
}

// lstat looks at the link itself, so a dangling link exists here while metadata fails on it. A
// lookup that fails for another reason, such as a denied folder, also gives false.
bool exists(const std::filesystem::path& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

IoResult<Metadata> metadata(const std::filesystem::path& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return tl::unexpected(last_os_error());
    return Metadata{S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

File::File(File&& other) noexcept : m_handle(other.m_handle)
{
    other.m_handle = -1;
}

File& File::operator=(File&& other) noexcept
{
    if (this != &other) {
        close();
        m_handle = other.m_handle;
        other.m_handle = -1;
    }
    return *this;
}

File::~File()
{
    close();
}

void File::close()
{
    close_fd(m_handle);
}

IoResult<std::size_t> File::read(std::span<std::byte> buffer)
{
    while (true) {
        const ssize_t n = ::read(m_handle, buffer.data(), buffer.size());
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return tl::unexpected(last_os_error());
    }
}

// One call may take only part of the data; the caller has to go on from the returned count.
IoResult<std::size_t> File::write(std::span<const std::byte> data)
{
    while (true) {
        const ssize_t n = ::write(m_handle, data.data(), data.size());
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno != EINTR)
            return tl::unexpected(last_os_error());
    }
}

IoResult<void> File::seek(std::uint64_t position)
{
    if (::lseek(m_handle, static_cast<off_t>(position), SEEK_SET) < 0)
        return tl::unexpected(last_os_error());
    return {};
}

IoResult<void> File::flush()
{
    if (::fsync(m_handle) != 0)
        return tl::unexpected(last_os_error());
    return {};
}

void File::start_flush()
{
#ifdef SYNC_FILE_RANGE_WRITE
    // The system writes back on its own threads while the caller goes on; errors show in flush().
    if (::sync_file_range(m_handle, 0, 0, SYNC_FILE_RANGE_WRITE) != 0) {
    }
#endif
}

IoResult<Metadata> File::info() const
{
    struct stat st {};
    if (::fstat(m_handle, &st) != 0)
        return tl::unexpected(last_os_error());
    return Metadata{S_ISREG(st.st_mode), static_cast<std::uint64_t>(st.st_size)};
}

IoResult<File> open_read(const std::filesystem::path& path)
{
    return open_flags(path, O_RDONLY);
}

IoResult<File> create_truncate(const std::filesystem::path& path)
{
    return open_flags(path, O_WRONLY | O_CREAT | O_TRUNC);
}

IoResult<File> open_existing_truncate_no_follow(const std::filesystem::path& path)
{
    return open_regular_truncate(path, 0);
}

IoResult<File> create_truncate_no_follow(const std::filesystem::path& path)
{
    return open_regular_truncate(path, O_CREAT);
}

IoResult<File> open_drive(const std::filesystem::path& path, DriveAccess access)
{
    auto file = open_flags(path, access == DriveAccess::ReadWrite ? O_RDWR : O_RDONLY);
    if (!file || access == DriveAccess::ReadWrite)
        return file;
    auto info = file->info();
    if (info && !info->regular) {
        // Read the device itself, not the system's cache of what was just written to it.
        const int flags = ::fcntl(Native::fd(*file), F_GETFL);
        // F_SETFL replaces the status flags as a whole, so the current ones are read first and
        // kept. From here on buffers, offsets and lengths of reads have to be aligned to the
        // device's blocks.
        if (flags < 0 || ::fcntl(Native::fd(*file), F_SETFL, flags | O_DIRECT) != 0)
            return tl::unexpected(last_os_error());
    }
    return file;
}

// --- Libraries ---

IoResult<void*> library_function(const std::filesystem::path& path, const char* name)
{
    // RTLD_NOW resolves the needed functions at once, so a missing one fails here and not during a
    // later call. The library stays loaded, which keeps the returned pointer valid.
    void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr)
        return tl::unexpected(io_error(IoErrorKind::Other, ::dlerror()));
    void* function = ::dlsym(library, name);
    if (function == nullptr) {
        const char* reason = ::dlerror();
        return tl::unexpected(io_error(IoErrorKind::Other, reason ? reason : "no such function"));
    }
    return function;
}

// --- Display ---

std::optional<std::string> missing_display()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"})
        if (auto value = env_var_os(name); value && !value->empty())
            return std::nullopt;
    return "no display: neither DISPLAY nor WAYLAND_DISPLAY is set";
}

// --- Standard streams ---

void guard_standard_streams()
{
    std::signal(SIGPIPE, SIG_IGN);
    // Ignored, it would reap every child at its end, and no exit code could be asked for.
    std::signal(SIGCHLD, SIG_DFL);
    // A closed standard descriptor would go to the next file opened, and messages would land in
    // that file. open returns the lowest free number, so counting up from 0 normally puts
    // /dev/null right on fd; dup2 serves the case where it lands elsewhere.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0 && errno == EBADF) {
            const int null = ::open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
            if (null >= 0 && null != fd) {
                ::dup2(null, fd);
                ::close(null);
            }
        }
    }
}

void write_stdout(std::string_view text)
{
    write_fd(STDOUT_FILENO, text);
}

void write_stderr(std::string_view text)
{
    write_fd(STDERR_FILENO, text);
}

} // namespace platform
