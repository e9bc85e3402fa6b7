// Follows a started writer through its progress file and its process to a final outcome.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace installer {

struct Pending {
    friend bool operator==(const Pending&, const Pending&) = default;
};
struct Done {
    friend bool operator==(const Done&, const Done&) = default;
};
struct Failed {
    std::string text; // shown to the user unchanged; may span several lines
    friend bool operator==(const Failed&, const Failed&) = default;
};

using WriterStatus = std::variant<Pending, Done, Failed>;

// One look at the writer; never blocks on the process and never fails. Updates the display state
// (step, done, total) from a record that is not final, and takes child (leaves it empty) once the
// process has ended. A final outcome removes the progress and log files. Caller's thread.
[[nodiscard]] WriterStatus poll_writer(const std::filesystem::path& progress, std::string& step, std::uint64_t& done,
                                       std::uint64_t& total, std::optional<platform::Process>& child);

// The record the file holds, keys in file order; nothing when the file is missing, larger than
// 64 KiB, not UTF-8, or not exactly one JSON object (the writer may be rewriting it). Reads at most
// 64 KiB and one byte.
[[nodiscard]] std::optional<nlohmann::ordered_json> read_progress(const std::filesystem::path& progress);

// Done or Failed for a final record ("done", "error"), Pending for any other.
[[nodiscard]] WriterStatus final_state(const nlohmann::ordered_json& record);

// Removes the progress and log files, ignoring errors, and gives the outcome back.
[[nodiscard]] WriterStatus finish_writer(const std::filesystem::path& progress, WriterStatus outcome);

namespace detail {

// "exit code: 1", or "exit code: 0xc000013a" when the highest bit is set.
[[nodiscard]] std::string exit_status_text(std::uint32_t code);

} // namespace detail

} // namespace installer
