/*
 * Takes the installer from drive choice through confirmation and writing to an outcome, all in one
 * Stick record. Results of background work enter through apply_release and apply_disks, which pick
 * the drive anew. on_make copies the chosen drive into confirm, on_erase checks that copy against
 * the current state and starts the writer, and poll_tick follows it to Done or Failed. Redraws,
 * focus and new tasks are requested through the StickContext.
 */
#include "stick.h"

#include <algorithm>
#include <tuple>
#include <utility>

#include "stick/progress.h"

namespace installer {
namespace {

// Points into stick.release, so the pointer is good only until the release is replaced or reset.
const stick::Release* found_release(const Stick& stick)
{
    if (stick.release && stick.release->has_value())
        return &**stick.release;
    return nullptr;
}

bool is_writing(const Stick& stick)
{
    return std::holds_alternative<Writing>(stick.phase);
}

} // namespace

std::uint64_t needed_size(const Stick& stick)
{
    const auto* release = found_release(stick);
    return release ? release->size : 0;
}

// With 8 needed and drives of 4, 8 and 16 in that order, a selected 16 stays, while a selected 4
// gives way to the 8. A needed size of 0 accepts every drive.
std::optional<std::string> pick_disk(const std::vector<stick::Disk>& list, const std::optional<std::string>& selected,
                                     std::uint64_t needed)
{
    auto fits = [needed](const stick::Disk& disk) { return disk.size >= needed; };
    if (selected) {
        auto kept = std::find_if(list.begin(), list.end(), [&](const stick::Disk& disk) {
            return disk.path == *selected && fits(disk);
        });
        if (kept != list.end())
            return kept->path;
    }
    auto first = std::find_if(list.begin(), list.end(), fits);
    if (first != list.end())
        return first->path;
    return std::nullopt;
}

Stick new_stick()
{
    return Stick{};
}

void apply_release(Stick& stick, Result<stick::Release> found, StickContext& context)
{
    stick.release = std::move(found);
    // Must follow the store above, since needed_size reads it. A drive chosen while the size was
    // unknown may now be too small. An open confirmation is left alone; on_erase refuses it if the
    // selection has moved.
    stick.selected = pick_disk(stick.disks, stick.selected, needed_size(stick));
    context.redraw();
}

void apply_disks(Stick& stick, std::vector<stick::Disk> list, StickContext& context)
{
    // While writing the list is frozen, even when the drive being written drops out of it.
    if (is_writing(stick) || list == stick.disks)
        return;
    stick.selected = pick_disk(list, stick.selected, needed_size(stick));
    stick.disks = std::move(list);
    if (stick.confirm) {
        const bool still_chosen = stick.selected && *stick.selected == stick.confirm->path;
        // Compares the whole record, so a changed drive under the same path also closes the
        // confirmation.
        const bool still_listed = std::find(stick.disks.begin(), stick.disks.end(), *stick.confirm) != stick.disks.end();
        if (!still_chosen || !still_listed)
            stick.confirm.reset();
    }
    context.redraw();
}

bool poll_tick(Stick& stick, StickContext& context)
{
    auto* writing = std::get_if<Writing>(&stick.phase);
    if (!writing)
        return false;
    // Updates the fields of the Writing phase in place, so the redraw below already shows the new
    // step and counts.
    auto status = poll_writer(writing->progress, writing->step, writing->done, writing->total, writing->child);
    if (std::holds_alternative<Pending>(status)) {
        // Redrawn at every poll: the time left follows the clock even when the record stands still.
        context.redraw();
        return true;
    }
    // Assigning the phase destroys the Writing record, so the writing pointer must not be used
    // from here on.
    if (std::holds_alternative<Done>(status))
        stick.phase = Done{};
    else
        stick.phase = std::get<Failed>(std::move(status));
    context.redraw();
    return false;
}

void on_make(Stick& stick, StickContext& context)
{
    if (stick.disks.empty() || !stick.selected)
        return;
    auto disk = std::find_if(stick.disks.begin(), stick.disks.end(),
                             [&](const stick::Disk& d) { return d.path == *stick.selected; });
    if (disk == stick.disks.end())
        return;
    // A copy, because apply_disks may replace the list while the question is open.
    stick.confirm = *disk;
    context.focus_element("cancel-erase");
    context.redraw();
}

void on_find_again(Stick& stick, StickContext& context)
{
    // Until the new result arrives the screen shows the search again and needed_size is 0.
    stick.release.reset();
    context.start_find_release();
    context.redraw();
}

void on_select_disk(Stick& stick, std::string path, StickContext& context)
{
    // The path isn't checked here: on_make looks it up in the list, and the next changed list or
    // release picks anew if it doesn't fit.
    stick.selected = std::move(path);
    context.redraw();
}

void on_cancel_erase(Stick& stick, StickContext& context)
{
    stick.confirm.reset();
    context.focus_element("make");
    context.redraw();
}

void on_erase(Stick& stick, StickContext& context)
{
    // The confirmation is used up before anything else: a second click that arrives before the
    // redraw finds none and starts nothing.
    auto confirmed = std::exchange(stick.confirm, std::nullopt);
    const auto* release = found_release(stick);
    // The drive must still be selected and listed exactly as confirmed, and a release must be
    // known. Otherwise the confirmation just closes and the phase stays.
    const bool ready = confirmed && stick.selected && *stick.selected == confirmed->path &&
                       std::find(stick.disks.begin(), stick.disks.end(), *confirmed) != stick.disks.end() && release;
    if (ready) {
        auto handle = context.start_writer(*stick.selected, *release);
        if (!handle) {
            stick.phase = Failed{handle.error()};
        } else {
            Writing writing;
            writing.progress = std::move(handle->progress);
            writing.step = "start";
            writing.started = std::chrono::steady_clock::now();
            writing.done = 0;
            // Gives the progress a total before the first record; poll_writer replaces it only
            // with a non-zero one.
            writing.total = release->size;
            writing.child = std::move(handle->child);
            // The phase must be set before the task starts, because poll_tick ends the polling in
            // any phase but Writing.
            stick.phase = std::move(writing);
            context.start_progress_task();
        }
    }
    context.redraw();
}

void on_make_another(Stick& stick, StickContext& context)
{
    // The release, drive list and selection are kept, so the next drive can be made without a new
    // lookup.
    stick.phase = Idle{};
    context.redraw();
}

void on_stop(Stick& stick, StickContext& context)
{
    // Only asks the writer to stop, by an empty file. The phase stays Writing until poll_tick sees
    // a final outcome.
    if (const auto* writing = std::get_if<Writing>(&stick.phase)) {
        // A stop file that cannot be made leaves the writer going; the user can press Stop again.
        std::ignore = platform::write_file(stick::stop_file(writing->progress), "");
    }
    context.redraw();
}

void on_back(Stick& stick, StickContext& context)
{
    // One press undoes one thing: with a confirmation open over a failure, the first closes the
    // confirmation and the second clears the failure. Without a confirmation, Back does nothing
    // while writing.
    if (stick.confirm) {
        stick.confirm.reset();
        context.focus_element("make");
        context.redraw();
        return;
    }
    if (std::holds_alternative<Done>(stick.phase) || std::holds_alternative<Failed>(stick.phase)) {
        stick.phase = Idle{};
        context.redraw();
    }
}

} // namespace installer
