// The progress file: the one record the writer leaves for its launcher, and the stop and log files
// beside it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <variant>

namespace stick {

// The kinds of record, each with its keys in the order they stand in the file after "step".
namespace record {
struct Start {};
struct Prepare {};
struct Write {
    std::uint64_t done = 0; // bytes read from the download
    std::uint64_t total = 0; // the download's Content-Length, 0 when unknown
    std::uint64_t written = 0; // bytes given to the drive, held block and fill included
};
struct Check {
    std::uint64_t done = 0; // bytes read back, counted from the start of the drive
    std::uint64_t total = 0; // the final count written
};
struct Done {};
struct Error {
    std::string message;
};
} // namespace record

using ProgressRecord =
    std::variant<record::Start, record::Prepare, record::Write, record::Check, record::Done, record::Error>;

// The whole content of the file: the record in compact JSON with "step" first, and a line feed.
[[nodiscard]] std::string progress_text(const ProgressRecord& record);

// Replaces the file's content with the record, never through a link at the path. Never fails
// toward its caller: a record that can't be written is dropped, and the next one may succeed.
void write_progress(const std::filesystem::path& progress, const ProgressRecord& record);

// The progress path with its extension replaced by "stop" ("stop" appended when it has none).
[[nodiscard]] std::filesystem::path stop_file(const std::filesystem::path& progress);

// The progress path with its extension replaced by "log": the file that takes the standard error
// of the process the launcher starts.
[[nodiscard]] std::filesystem::path log_file(const std::filesystem::path& progress);

// True while the stop file exists, whatever kind of entry it is.
[[nodiscard]] bool stop_requested(const std::filesystem::path& progress);

namespace detail {
// Sees every record write_progress is given, before it goes to the file; for tests, which would
// race the file. An empty sink removes it. Not thread-safe: set it while no writer runs.
using RecordSink = std::function<void(const std::filesystem::path& progress, const ProgressRecord& record)>;
void set_record_sink(RecordSink sink);
} // namespace detail

} // namespace stick
