#include "stick/write.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "http.h"
#include "stick/powershell.h"
#include "stick/progress.h"
#include "stick/release.h"
#include "text.h"

namespace stick {

namespace {

constexpr std::string_view damaged_text = "The download is damaged (its checksum doesn't match). Try again.";
constexpr std::string_view faulty_text =
    "Verification failed. The USB drive may be faulty. Try a different USB drive.";
constexpr std::string_view stopped_text = "stopped";

// A zero-filled buffer aligned for reads that bypass the system's cache.
class AlignedBuffer {
public:
    explicit AlignedBuffer(std::size_t size)
        : m_data(static_cast<std::byte*>(::operator new(size, std::align_val_t{platform::drive_alignment}))),
          m_size(size)
    {
        std::memset(m_data, 0, size);
    }
    // The object owns raw memory, and a copy would free it a second time.
    AlignedBuffer(const AlignedBuffer&) = delete;
    AlignedBuffer& operator=(const AlignedBuffer&) = delete;
    // Memory from the aligned operator new must be given back with the same alignment.
    ~AlignedBuffer() { ::operator delete(m_data, std::align_val_t{platform::drive_alignment}); }

    // A count above the buffer's size is cut down to it, so the span can be shorter than asked
    // for.
    [[nodiscard]] std::span<std::byte> first(std::size_t count) { return {m_data, std::min(count, m_size)}; }

private:
    std::byte* m_data;
    std::size_t m_size;
};

std::string verify_error_text(const platform::IoError& error)
{
    return fmt::format("Couldn't verify the USB drive: {}", error.text);
}

// A failed download or copy is the user's stop when the stop file is there at that moment.
std::string copy_failure_text(const WriteRequest& request, const platform::IoError& error)
{
    if (stop_requested(platform::path_from_text(request.progress)))
        return std::string(stopped_text);
    return write_error_text(error);
}

std::vector<std::byte> empty_block()
{
    std::vector<std::byte> block;
    block.reserve(block_size);
    return block;
}

// From the open drive to the read-back: everything after the download's response head. The drive
// is closed and the download dropped on every path out.
std::optional<std::string> write_download(const WriteRequest& request, std::uint64_t total, ByteSource body)
{
    auto downloaded = std::make_shared<std::atomic<std::uint64_t>>(0);
    HashingReader reader{std::move(body), downloaded, Sha256{}};

    auto file = platform::open_drive(platform::path_from_text(request.disk), platform::DriveAccess::ReadWrite);
    if (!file)
        return fmt::format("Couldn't open the USB drive ({}): {}", request.disk, file.error().text);
    const auto info = file->info();
    // Only a regular file takes the image's exact length; a device is read back in whole sectors.
    const bool pad = !(info && info->regular);

    DriveWriter writer;
    writer.block = empty_block();
    writer.request = &request;
    writer.downloaded = downloaded;
    writer.file = std::move(*file);
    writer.total = total;
    writer.pad = pad;

    {
        std::vector<std::byte> buffer(read_buffer_size);
        while (true) {
            auto count = hashing_read(reader, buffer);
            if (!count)
                return copy_failure_text(request, count.error());
            if (*count == 0)
                break;
            if (auto ok = drive_write_all(writer, std::span(buffer).first(*count)); !ok)
                return copy_failure_text(request, ok.error());
        }
    }
    if (auto ok = flush_block(writer, true); !ok)
        return copy_failure_text(request, ok.error());
    reader.inner = nullptr;

    // The drive was given the download's bytes in order and then the fill, so the digest it must read
    // back as is the download's own, the fill added: nothing written is hashed a second time.
    Sha256 written_state = reader.hasher.copy();
    static constexpr std::array<std::byte, fill_granule> zeros{};
    written_state.update(std::span(zeros).first(static_cast<std::size_t>(writer.written - downloaded->load())));

    // The checksum is compared before the held block goes to the drive: a damaged or tampered
    // download then leaves the drive without its first block, so it never boots half right.
    if (!checksum_matches(request.sha256, hex_digest(reader.hasher.finish())))
        return std::string(damaged_text);

    std::vector<std::byte> held = writer.first ? std::move(*writer.first) : std::vector<std::byte>{};
    writer.first.reset();
    writer.block = {};
    auto& drive = writer.file;
    auto ok = drive.flush();
    if (ok)
        ok = drive.seek(0);
    if (ok)
        ok = drive.write_all(held);
    if (ok)
        ok = drive.flush();
    if (!ok)
        return write_error_text(ok.error());

    drive.close();
    return verify_drive(platform::path_from_text(request.disk), held, writer.written, written_state.finish(),
                        platform::path_from_text(request.progress));
}

// Steps from the download's request on; nothing when the drive is written and verified.
std::optional<std::string> download_and_write(const WriteRequest& request)
{
    auto get = http::http_request("GET", request.url);
    // A Stop is answered while the writer waits on the network too, not only between blocks.
    get.keep_waiting = [&request] { return !stop_requested(platform::path_from_text(request.progress)); };
    auto response = http::http_call(std::move(get));
    if (!response) {
        if (stop_requested(platform::path_from_text(request.progress)))
            return std::string(stopped_text);
        return fmt::format("Couldn't download veruzIR: {}", http::display_text(response.error()));
    }
    const std::uint64_t total = http::content_length(http::header_text(*response, "content-length"));
    auto body = std::make_shared<http::BodyReader>(http::body_reader(std::move(*response)));
    return write_download(request, total,
                          [body](std::span<std::byte> buffer) { return http::timeout_read(*body, buffer); });
}

} // namespace

struct Sha256::State {
    EVP_MD_CTX* context = nullptr;
    // EVP_MD_CTX_free accepts null, so this also cleans up when the constructor throws for want of
    // a context.
    ~State() { EVP_MD_CTX_free(context); }
};

Sha256::Sha256() : m_state(std::make_unique<State>())
{
    m_state->context = EVP_MD_CTX_new();
    if (m_state->context == nullptr || EVP_DigestInit_ex(m_state->context, EVP_sha256(), nullptr) != 1)
        throw std::bad_alloc();
}

// Defaulted here, where State is complete, as unique_ptr needs that to destroy it. A moved-from
// object has no State left and may only be assigned to or destroyed.
Sha256::Sha256(Sha256&&) noexcept = default;
Sha256& Sha256::operator=(Sha256&&) noexcept = default;
Sha256::~Sha256() = default;

void Sha256::update(std::span<const std::byte> bytes)
{
    // An empty span may hold a null pointer, so it is kept from OpenSSL.
    if (!bytes.empty())
        EVP_DigestUpdate(m_state->context, bytes.data(), bytes.size());
}

Sha256 Sha256::copy() const
{
    Sha256 twin;
    if (EVP_MD_CTX_copy_ex(twin.m_state->context, m_state->context) != 1)
        throw std::bad_alloc();
    return twin;
}

// Ends the hash: the context takes no more data afterwards, so call it once, after the last
// update.
Digest Sha256::finish()
{
    Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(m_state->context, reinterpret_cast<unsigned char*>(digest.data()), &length);
    return digest;
}

std::string hex_digest(const Digest& digest)
{
    return hex_lower(std::span(reinterpret_cast<const unsigned char*>(digest.data()), digest.size()));
}

bool checksum_matches(std::string_view expected, std::string_view actual)
{
    const auto trimmed = gui::is_utf8(expected) ? gui::trim_unicode(expected) : gui::trim_ascii(expected);
    return gui::ascii_iequal(trimmed, actual);
}

std::string prepare_script(std::string_view number)
{
    // Nothing is changed on a disk that the drive list would not offer: Windows' own disks and
    // anything that isn't USB, whatever number reached the writer.
    return fmt::format("$ErrorActionPreference = 'Stop'; $d = {0}; $disk = Get-Disk -Number $d; if ($disk.IsBoot "
                       "-or $disk.IsSystem) {{ throw 'Windows runs from disk {0}, so nothing on it was changed' }}; "
                       "if ($disk.BusType -ne 'USB') {{ throw 'disk {0} is not a USB drive, so nothing on it was "
                       "changed' }}; try {{ Set-Disk -Number $d -IsReadOnly $false }} catch {{ }}; try {{ Set-Disk "
                       "-Number $d -IsOffline $true }} catch {{ try {{ Clear-Disk -Number $d -RemoveData -RemoveOEM "
                       "-Confirm:$false }} catch {{ }}; if (@(Get-Partition -DiskNumber $d -ErrorAction "
                       "SilentlyContinue | Get-Volume -ErrorAction SilentlyContinue).Count -gt 0) {{ throw "
                       "'something on it is still in use' }} }}",
                       number);
}

// Update-Disk refreshes what Windows has cached about the disk, whose partition table may have
// changed, before it goes online. Number 2 ends up in both commands through {0}.
std::string restore_script(std::string_view number)
{
    return fmt::format("Update-Disk -Number {0}; Set-Disk -Number {0} -IsOffline $false", number);
}

std::optional<std::string> physical_drive_number(std::string_view disk)
{
    // Windows paths are case-insensitive: "\\.\physicaldrive1" is the same device.
    if (!gui::ascii_iequal(disk.substr(0, device_prefix.size()), device_prefix))
        return std::nullopt;
    const auto rest = disk.substr(device_prefix.size());
    if (rest.empty() || !std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return std::string(rest);
}

std::string write_error_text(const platform::IoError& error)
{
    return fmt::format("Couldn't write to the USB drive: {}", error.text);
}

// Nothing means success. A failed run can leave standard error empty, and the result is then an
// empty string but still a failure, so test for a value and not for text.
std::optional<std::string> run_powershell(std::string_view script)
{
    auto output = run_powershell_script(script);
    if (!output)
        return output.error().text;
    if (output->code == 0)
        return std::nullopt;
    const std::string err = gui::utf8_lossy(output->err);
    return std::string(gui::trim_unicode(err));
}

platform::IoResult<std::size_t> hashing_read(HashingReader& reader, std::span<std::byte> buffer)
{
    auto count = reader.inner(buffer);
    if (!count)
        return count;
    // Hashes only the bytes that arrived, before any fill is added, so the digest can be compared
    // with the published one.
    reader.hasher.update(buffer.first(*count));
    reader.downloaded->fetch_add(*count);
    return count;
}

platform::IoResult<void> drive_write_all(DriveWriter& writer, std::span<const std::byte> bytes)
{
    while (!bytes.empty()) {
        // Between calls the block holds fewer than block_size bytes, since a full one is flushed
        // at once; take is therefore at least 1 and the loop ends. With a block size of 10, 8
        // bytes held and 5 coming in, 2 complete the block and 3 start the next.
        const auto take = std::min(bytes.size(), block_size - writer.block.size());
        writer.block.insert(writer.block.end(), bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(take));
        bytes = bytes.subspan(take);
        if (writer.block.size() == block_size) {
            if (auto ok = flush_block(writer, false); !ok)
                return ok;
        }
    }
    return {};
}

platform::IoResult<void> flush_block(DriveWriter& writer, bool last)
{
    auto& block = writer.block;
    if (block.empty())
        return {};
    if (last && writer.pad && block.size() % fill_granule != 0)
        block.resize(block.size() + fill_granule - block.size() % fill_granule);

    if (writer.written == 0) {
        // The first block is held back and written last, so a run that fails leaves no bootable start.
        if (auto ok = writer.file.seek(block.size()); !ok)
            return ok;
        writer.written = block.size();
        writer.first = std::move(block);
        block = empty_block();
    } else {
        if (auto ok = writer.file.write_all(block); !ok)
            return ok;
        // The device takes the block while the next one downloads, so the final flush is short.
        writer.file.start_flush();
        writer.written += block.size();
        block.clear();
    }

    if (stop_requested(platform::path_from_text(writer.request->progress)))
        return tl::unexpected(platform::io_error(platform::IoErrorKind::Interrupted, std::string(stopped_text)));
    write_progress(platform::path_from_text(writer.request->progress),
                   record::Write{writer.downloaded->load(), writer.total, writer.written});
    return {};
}

std::optional<std::string> verify_drive(const std::filesystem::path& disk, std::span<const std::byte> held,
                                        std::uint64_t written, const Digest& digest,
                                        const std::filesystem::path& progress)
{
    auto file = platform::open_drive(disk, platform::DriveAccess::ReadOnly);
    if (!file)
        return verify_error_text(file.error());
    AlignedBuffer buffer(block_size);
    Sha256 state;

    if (!held.empty()) {
        const auto start = buffer.first(held.size());
        if (auto ok = file->read_exact(start); !ok)
            return verify_error_text(ok.error());
        if (!std::equal(start.begin(), start.end(), held.begin(), held.end()))
            return std::string(faulty_text);
        state.update(start);
    }

    std::uint64_t position = held.size();
    while (position < written) {
        const auto chunk = buffer.first(static_cast<std::size_t>(std::min<std::uint64_t>(written - position, block_size)));
        if (auto ok = file->read_exact(chunk); !ok)
            return verify_error_text(ok.error());
        state.update(chunk);
        if (stop_requested(progress))
            return std::string(stopped_text);
        position += chunk.size();
        write_progress(progress, record::Check{position, written});
    }

    if (state.finish() != digest)
        return std::string(faulty_text);
    return std::nullopt;
}

int run_writer(const WriteRequest& request)
{
    write_progress(platform::path_from_text(request.progress), record::Prepare{});

    const auto number = physical_drive_number(request.disk);
    if (number) {
        if (auto failure = run_powershell(prepare_script(*number))) {
            write_progress(platform::path_from_text(request.progress),
                           record::Error{fmt::format("Windows couldn't prepare the USB drive: {}", *failure)});
            return 1;
        }
    }

    const auto failure = download_and_write(request);

    // The drive is closed and the download dropped by now; bring a prepared drive back online.
    if (number) {
        auto ignored = run_powershell(restore_script(*number));
        (void)ignored;
    }

    if (failure) {
        write_progress(platform::path_from_text(request.progress), record::Error{*failure});
        return 1;
    }
    write_progress(platform::path_from_text(request.progress), record::Done{});
    return 0;
}

} // namespace stick
