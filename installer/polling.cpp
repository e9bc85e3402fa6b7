#include "polling.h"

#include <tuple>

#include <fmt/format.h>

#include "launcher.h"
#include "stick/progress.h"
#include "text.h"

namespace installer {

namespace {

constexpr std::string_view stopped_text = "Stopped. The USB drive is incomplete. Make it again before you use it.";
constexpr std::string_view unknown_error_text = "Something went wrong. Try again.";
constexpr std::string_view permission_text = "The USB Writer needs your permission. Try again, and allow it when asked.";
constexpr std::size_t progress_limit = 64 * 1024;

bool is_final(const WriterStatus& status)
{
    return !std::holds_alternative<Pending>(status);
}

// A count is a plain non-negative integer; a sign, fraction or exponent makes it no count.
std::optional<std::uint64_t> count(const nlohmann::ordered_json& record, const char* key)
{
    const auto it = record.find(key);
    if (it == record.end() || !it->is_number_unsigned())
        return std::nullopt;
    return it->get<std::uint64_t>();
}

std::string read_log(const std::filesystem::path& progress)
{
    auto text = platform::read_file(stick::log_file(progress));
    if (!text || !gui::is_utf8(*text))
        return {};
    return std::move(*text);
}

} // namespace

namespace detail {

std::string exit_status_text(std::uint32_t code)
{
    if (code & 0x80000000u)
        return fmt::format("exit code: 0x{:x}", code);
    return fmt::format("exit code: {}", code);
}

} // namespace detail

std::optional<nlohmann::ordered_json> read_progress(const std::filesystem::path& progress)
{
    // A record is one short line: a bigger file is no news, and is never read whole.
    const auto text = platform::read_file_at_most(progress, progress_limit + 1);
    if (!text || text->size() > progress_limit || !gui::is_utf8(*text))
        return std::nullopt;
    const auto trimmed = gui::trim_unicode(*text);
    // The parser would skip a leading byte-order mark and stop at a NUL byte, taking what comes
    // before for the whole text: neither belongs to one object.
    if (!trimmed.starts_with('{') || trimmed.find('\0') != std::string_view::npos)
        return std::nullopt;
    auto record = nlohmann::ordered_json::parse(trimmed, nullptr, false);
    if (record.is_discarded() || !record.is_object())
        return std::nullopt;
    return record;
}

WriterStatus final_state(const nlohmann::ordered_json& record)
{
    const auto step = record.find("step");
    if (step == record.end() || !step->is_string())
        return Pending{};
    const auto& name = step->get_ref<const std::string&>();
    if (name == "done")
        return Done{};
    // An unknown or missing step counts as still running, so only "done" and "error" can end the
    // polling here.
    if (name != "error")
        return Pending{};
    const auto message = record.find("message");
    if (message == record.end() || !message->is_string())
        return Failed{std::string(unknown_error_text)};
    const auto& text = message->get_ref<const std::string&>();
    // "stopped" is a code word and gets its own sentence; any other message reaches the user as
    // written.
    return Failed{text == "stopped" ? std::string(stopped_text) : text};
}

WriterStatus finish_writer(const std::filesystem::path& progress, WriterStatus outcome)
{
    // Files that cannot be removed stay behind; the outcome is what matters.
    std::ignore = platform::remove_file(progress);
    std::ignore = platform::remove_file(stick::log_file(progress));
    return outcome;
}

WriterStatus poll_writer(const std::filesystem::path& progress, std::string& step, std::uint64_t& done,
                         std::uint64_t& total, std::optional<platform::Process>& child)
{
    if (const auto record = read_progress(progress)) {
        auto status = final_state(*record);
        if (is_final(status))
            return finish_writer(progress, std::move(status));
        const auto it = record->find("step");
        // A record without a step or a count resets these two, but total keeps its last non-zero
        // value. After a total of 900, the record {"step":"check"} gives step "check", done 0,
        // total 900.
        step = it != record->end() && it->is_string() ? it->get<std::string>() : std::string();
        done = count(*record, "done").value_or(0);
        if (const auto new_total = count(*record, "total"); new_total && *new_total != 0)
            total = *new_total;
    }

    if (!child)
        return Pending{};
    // A wait that fails is treated like a process still running, and the next poll asks again.
    const auto ended = platform::try_wait(*child);
    if (!ended || !*ended)
        return Pending{};
    const std::uint32_t code = **ended;
    platform::release(std::move(*child));
    child.reset();

    // The writer may have written its final record just before it ended.
    if (const auto record = read_progress(progress)) {
        if (auto status = final_state(*record); is_final(status))
            return finish_writer(progress, std::move(status));
    }

    const auto log = read_log(progress);
    if (const auto trimmed = gui::trim_unicode(log); !trimmed.empty()) {
        // Cuts trailing white space only, so the first line keeps its indent. For "  err\n" the
        // trimmed view starts at 2 and is 3 long, so the first 5 characters stay.
        const auto kept = log.substr(0, static_cast<std::size_t>(trimmed.data() + trimmed.size() - log.data()));
        platform::write_stderr(
            fmt::format("zovoviz-uderadevo: the writer stopped ({}):\n{}\n", detail::exit_status_text(code), kept));
    }
    // The process ended without a final record: code 0 gives the not-started text, any other code
    // the permission text.
    return finish_writer(progress, Failed{std::string(code == 0 ? not_started_text : permission_text)});
}

} // namespace installer
