#include "stick/progress.h"

#include <cstddef>
#include <span>

#include <nlohmann/json.hpp>

#include "platform/platform.h"

namespace stick {

namespace {

// Built on first use, so setting a sink during the static initialisation of another source file
// works too.
detail::RecordSink& sink()
{
    static detail::RecordSink instance;
    return instance;
}

template <class... Ts>
struct Overloaded : Ts... {
    using Ts::operator()...;
};
// Clang before 17 deduces an aggregate's arguments only with a guide.
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

nlohmann::ordered_json to_json(const ProgressRecord& record)
{
    using nlohmann::ordered_json;
    // ordered_json keeps the keys as inserted, where plain json would sort them and put "done"
    // before "step".
    return std::visit(Overloaded{
                          [](const record::Start&) { return ordered_json{{"step", "start"}}; },
                          [](const record::Prepare&) { return ordered_json{{"step", "prepare"}}; },
                          [](const record::Write& r) {
                              return ordered_json{
                                  {"step", "write"}, {"done", r.done}, {"total", r.total}, {"written", r.written}};
                          },
                          [](const record::Check& r) {
                              return ordered_json{{"step", "check"}, {"done", r.done}, {"total", r.total}};
                          },
                          [](const record::Done&) { return ordered_json{{"step", "done"}}; },
                          [](const record::Error& r) {
                              return ordered_json{{"step", "error"}, {"message", r.message}};
                          },
                      },
                      record);
}

} // namespace

std::string progress_text(const ProgressRecord& record)
{
    // Compact, non-ASCII left as UTF-8; a stray invalid byte becomes U+FFFD instead of throwing.
    return to_json(record).dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
}

void write_progress(const std::filesystem::path& progress, const ProgressRecord& record)
{
    if (const auto& hook = sink())
        hook(progress, record);
    // The elevated writer must never write through a link that another process put in the user's
    // temporary folder: a link there fails both opens and drops the record.
    auto file = platform::open_existing_truncate_no_follow(progress);
    if (!file)
        file = platform::create_truncate_no_follow(progress);
    if (!file)
        return; // The record is dropped; the writer goes on.
    const std::string text = progress_text(record);
    auto ignored = file->write_all(std::as_bytes(std::span(text.data(), text.size())));
    (void)ignored;
}

std::filesystem::path stop_file(const std::filesystem::path& progress)
{
    auto path = progress;
    // Only the last extension goes: "a.b.json" gives "a.b.stop".
    path.replace_extension("stop");
    return path;
}

std::filesystem::path log_file(const std::filesystem::path& progress)
{
    auto path = progress;
    path.replace_extension("log");
    return path;
}

bool stop_requested(const std::filesystem::path& progress)
{
    return platform::exists(stop_file(progress));
}

namespace detail {

void set_record_sink(RecordSink hook)
{
    sink() = std::move(hook);
}

} // namespace detail

} // namespace stick
