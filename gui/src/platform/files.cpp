// What the platform layer builds on its own operations, the same on every system.
#include "platform.h"

#include <algorithm>
#include <limits>

namespace platform {

// Builds whole-file and whole-buffer transfers on the single open, read and write steps, looping
// because one step may move fewer bytes than asked. The first failing step ends the transfer and
// its IoError goes back to the caller.
IoError io_error(IoErrorKind kind, std::string text)
{
    return IoError{kind, std::move(text), std::nullopt};
}

IoResult<std::string> read_file(const std::filesystem::path& path)
{
    return read_file_at_most(path, std::numeric_limits<std::size_t>::max());
}

IoResult<std::string> read_file_at_most(const std::filesystem::path& path, std::size_t limit)
{
    auto file = open_read(path);
    if (!file)
        return tl::unexpected(file.error());
    std::string data;
    std::byte buffer[65536];
    // A limit of 0 skips the loop, yet a failed open is still reported.
    while (data.size() < limit) {
        // With a limit of 70000, a full first read of 65536 leaves 4464 to ask for.
        auto n = file->read(std::span(buffer).first(std::min(sizeof buffer, limit - data.size())));
        if (!n)
            return tl::unexpected(n.error());
        if (*n == 0)
            break;
        data.append(reinterpret_cast<const char*>(buffer), *n);
    }
    return data;
}

// The old content is gone once the open succeeds, so a failed write leaves a partial file.
IoResult<void> write_file(const std::filesystem::path& path, std::string_view data)
{
    auto file = create_truncate(path);
    if (!file)
        return tl::unexpected(file.error());
    return file->write_all(std::as_bytes(std::span(data.data(), data.size())));
}

IoResult<void> File::read_exact(std::span<std::byte> buffer)
{
    while (!buffer.empty()) {
        auto n = read(buffer);
        if (!n)
            return tl::unexpected(n.error());
        if (*n == 0)
            return tl::unexpected(io_error(IoErrorKind::UnexpectedEof, "failed to fill whole buffer"));
        buffer = buffer.subspan(*n);
    }
    return {};
}

IoResult<void> File::write_all(std::span<const std::byte> data)
{
    while (!data.empty()) {
        auto n = write(data);
        if (!n)
            return tl::unexpected(n.error());
        // Without this exit, a write that takes nothing would repeat forever, since data would
        // never shrink.
        if (*n == 0)
            return tl::unexpected(io_error(IoErrorKind::WriteZero, "failed to write whole buffer"));
        data = data.subspan(*n);
    }
    return {};
}

} // namespace platform
