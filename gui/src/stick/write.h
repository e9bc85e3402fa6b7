// The drive writer: prepares a USB drive, streams the release image onto it while hashing it,
// holds the first block back until the image has proved whole, and reads the drive back.
#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "stick/disks.h"

namespace stick {

struct WriteRequest {
    std::string url; // of the image
    std::string sha256; // expected, hexadecimal; trimmed and compared without regard to case
    std::string disk; // opened verbatim: "\\.\PhysicalDrive" N, or a test image file
    std::string progress; // the progress file; the stop file is derived from it
};

constexpr std::size_t block_size = 4 * 1024 * 1024;
constexpr std::size_t read_buffer_size = 1024 * 1024;
constexpr std::size_t fill_granule = 4096;

using Digest = std::array<std::byte, 32>;

// SHA-256 state.
class Sha256 {
public:
    Sha256();
    Sha256(Sha256&&) noexcept;
    Sha256& operator=(Sha256&&) noexcept;
    ~Sha256();

    void update(std::span<const std::byte> bytes);
    // A state of its own that has taken the same bytes.
    [[nodiscard]] Sha256 copy() const;
    // Ends the state; further use is undefined.
    [[nodiscard]] Digest finish();

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// One read into the buffer: the count read (0 at the end) or the failure.
using ByteSource = std::function<platform::IoResult<std::size_t>(std::span<std::byte>)>;

// The download as the copy reads it: every byte read is counted and hashed, in order.
struct HashingReader {
    ByteSource inner; // the response body
    std::shared_ptr<std::atomic<std::uint64_t>> downloaded;
    Sha256 hasher;
};

// The block writer: gathers 4 MiB blocks, holds the first one back and writes the others in order.
struct DriveWriter {
    std::vector<std::byte> block; // 4 MiB reserved once; never holds more
    std::optional<std::vector<std::byte>> first; // the held block
    const WriteRequest* request = nullptr;
    std::shared_ptr<std::atomic<std::uint64_t>> downloaded;
    platform::File file;
    std::uint64_t written = 0; // given to the drive: the held block, later blocks and the fill
    std::uint64_t total = 0; // the Content-Length, 0 when unknown
    bool pad = false; // fill the last block with zero bytes up to a multiple of 4096
};

// Carries out the request and gives the exit code: 0 when the drive is written and verified, else 1.
// The outcome travels in the last progress record. Blocks for the whole run; one thread.
[[nodiscard]] int run_writer(const WriteRequest& request);

// Runs the script with PowerShell; nothing when it ended with exit code 0, else the failure text
// (the start failure's, or the trimmed standard error, which may be empty).
[[nodiscard]] std::optional<std::string> run_powershell(std::string_view script);

// Reads the drive back, bypassing the system's cache for a device: the held block byte for byte,
// and all `written` bytes from the start against the digest, which is the download's with the fill
// added; one "check" record per 4 MiB chunk after the held block. Nothing when it reads back as
// written, else the failure text ("stopped" after a stop request).
[[nodiscard]] std::optional<std::string> verify_drive(const std::filesystem::path& disk,
                                                      std::span<const std::byte> held, std::uint64_t written,
                                                      const Digest& digest, const std::filesystem::path& progress);

[[nodiscard]] std::string write_error_text(const platform::IoError& error);

[[nodiscard]] platform::IoResult<std::size_t> hashing_read(HashingReader& reader, std::span<std::byte> buffer);
[[nodiscard]] platform::IoResult<void> drive_write_all(DriveWriter& writer, std::span<const std::byte> bytes);
[[nodiscard]] platform::IoResult<void> flush_block(DriveWriter& writer, bool last);

// The scripts with the disk number in place.
[[nodiscard]] std::string prepare_script(std::string_view number);
[[nodiscard]] std::string restore_script(std::string_view number);

// The disk number of a path "\\.\PhysicalDrive" N (the prefix in any ASCII case, N one or more
// decimal digits); nothing otherwise.
[[nodiscard]] std::optional<std::string> physical_drive_number(std::string_view disk);

// The SHA-256 as 64 lower-case hexadecimal digits.
[[nodiscard]] std::string hex_digest(const Digest& digest);

// The expected text, trimmed of white space, equals the actual digits without regard to ASCII case.
[[nodiscard]] bool checksum_matches(std::string_view expected, std::string_view actual);

} // namespace stick
