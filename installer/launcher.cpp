#include "launcher.h"

#include <tuple>

#include <fmt/format.h>

#include "stick/powershell.h"
#include "stick/progress.h"

namespace installer {

namespace {

constexpr std::string_view first_record = "{\"step\":\"start\"}\n";

} // namespace

std::string quote_ps_argument(std::string_view argument)
{
    // Always in double quotes: the element must stay one argument after Start-Process has joined
    // all of them with spaces.
    return stick::powershell_literal(stick::quote_windows_argument(argument, true));
}

namespace detail {

// The process id keeps programs running at the same time apart, but successive writes of one
// process share this path.
std::filesystem::path progress_path()
{
    return platform::temp_dir() / fmt::format("zovoviz-uderadevo-{}.json", platform::process_id());
}

std::vector<std::string> writer_arguments(const std::string& disk, const stick::Release& release,
                                          const std::filesystem::path& progress)
{
    return {"write", "--disk", disk, "--url", release.url, "--sha256", release.sha256,
            "--progress", platform::path_text(progress)};
}

std::string start_process_script(std::string_view program, const std::vector<std::string>& arguments)
{
    std::string list;
    for (const auto& argument : arguments) {
        if (!list.empty())
            list.push_back(',');
        list += quote_ps_argument(argument);
    }
    // A refused prompt ends only Start-Process unless errors stop the script: $p would be null and
    // the exit code 0, which reads as a writer that couldn't start instead of a refusal.
    return fmt::format("$ErrorActionPreference = 'Stop'; $p = Start-Process -FilePath {} -ArgumentList {} -Verb "
                       "RunAs -WindowStyle Hidden -PassThru -Wait; exit $p.ExitCode",
                       stick::powershell_literal(program), list);
}

} // namespace detail

Result<WriterHandle> start_writer(const std::string& disk, const stick::Release& release)
{
    const auto progress = detail::progress_path();
    // A stop request left by an earlier write of this process must not stop the new one.
    std::ignore = platform::remove_file(stick::stop_file(progress));

    if (auto written = platform::write_file(progress, first_record); !written) {
        platform::write_stderr(fmt::format("zovoviz-uderadevo: couldn't write {}: {}\n", platform::path_text(progress),
                                           written.error().text));
        return tl::unexpected(std::string(not_started_text));
    }

    const auto log = stick::log_file(progress);
    // From here on a failure leaves files that no poll will ever follow to their end.
    auto abandon = [&](std::string text) -> Result<WriterHandle> {
        std::ignore = platform::remove_file(progress);
        std::ignore = platform::remove_file(log);
        return tl::unexpected(std::move(text));
    };

    const auto exe = platform::current_exe();
    if (!exe)
        return abandon(exe.error().text);

    if (auto created = platform::create_truncate(log); !created)
        return abandon(fmt::format("The USB Writer couldn't start ({}). Try again.", created.error().text));

    auto arguments = detail::writer_arguments(disk, release, progress);
    platform::ProcessSpec spec;
    spec.err = {platform::StreamMode::File, log};
    const auto target = platform::metadata(platform::path_from_text(disk));
    if (target && target->regular) {
        // A test drive file needs no administrator rights.
        spec.program = platform::path_text(*exe);
        spec.args = std::move(arguments);
        spec.in = {platform::StreamMode::Null, {}};
    } else {
        spec.program = "powershell";
        spec.args = stick::powershell_arguments(detail::start_process_script(platform::path_text(*exe), arguments));
        spec.creation_flags = platform::create_no_window;
        spec.in = {platform::StreamMode::Inherit, {}};
    }

    auto child = platform::start_process(spec);
    if (!child)
        return abandon(child.error().text);
    return WriterHandle{progress, std::move(*child)};
}

} // namespace installer
