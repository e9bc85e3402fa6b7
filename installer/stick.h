// The installer window's state as one plain record, and the free functions that change it: the
// drive pick rule, the results of the background jobs, the writer's polls and the handlers of the
// buttons and key actions. Nothing here knows Qt; the bridge in stick_view.h runs it.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "launcher.h"
#include "platform/platform.h"
#include "polling.h"
#include "result.h"
#include "stick/disks.h"
#include "stick/release.h"

namespace installer {

// Choosing a drive.
struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
};

// A writer has been started and is being followed.
struct Writing {
    std::filesystem::path progress;
    std::string step = "start";
    std::chrono::steady_clock::time_point started; // when start_writer gave the handle
    std::uint64_t done = 0;
    std::uint64_t total = 0;
    // Absent once its exit status has been read. Releasing it never ends the process.
    std::optional<platform::Process> child;
};

// Done and Failed are the poll's own outcomes: the writer reported success, or the text to show.
using Phase = std::variant<Idle, Writing, Done, Failed>;

struct Stick {
    // Absent while the finder runs; then its release or its error text.
    std::optional<Result<stick::Release>> release;
    // The last stored drive list, in the lister's order.
    std::vector<stick::Disk> disks;
    // The chosen drive's path.
    std::optional<std::string> selected;
    Phase phase = Idle{};
    // A copy of the drive whose erase confirmation is open.
    std::optional<stick::Disk> confirm;
    // The view's own focus handle belongs to the toolkit: the bridge keeps it (the root item).
};

// What the state's functions ask of the window around them. Every call is on the UI thread.
class StickContext {
public:
    virtual ~StickContext() = default;
    // Renders the view again at the next frame.
    virtual void redraw() = 0;
    // Spawns one detached release task holding a weak reference to the view.
    virtual void start_find_release() = 0;
    // Spawns one detached progress task holding a weak reference to the view.
    virtual void start_progress_task() = 0;
    [[nodiscard]] virtual Result<WriterHandle> start_writer(const std::string& disk, const stick::Release& release) = 0;
    // Gives the keyboard focus to the element with that name as its id ("make", "cancel-erase").
    virtual void focus_element(std::string_view name) = 0;
    // Moves the window's keyboard focus to the next, or the previous, tab stop.
    virtual void focus_next() = 0;
    virtual void focus_prev() = 0;
};

// The release's size when the lookup gave a release; 0 while it runs or after it failed.
[[nodiscard]] std::uint64_t needed_size(const Stick& stick);

// The path to offer from list: the selection when it names a drive of at least needed bytes, else
// the first such drive, else nothing. Paths are compared byte for byte.
[[nodiscard]] std::optional<std::string> pick_disk(const std::vector<stick::Disk>& list,
                                                   const std::optional<std::string>& selected, std::uint64_t needed);

// The state at start: nothing found, nothing listed, nothing chosen, Idle. The caller starts the
// release task and the drive refresh task; no redraw.
[[nodiscard]] Stick new_stick();

// Background jobs: they block their worker thread and touch nothing of the view.
[[nodiscard]] Result<stick::Release> release_job();
[[nodiscard]] std::vector<stick::Disk> disks_job();

void apply_release(Stick& stick, Result<stick::Release> found, StickContext& context);
// Drops the list while writing or when it equals the stored one; otherwise stores it, picks the
// drive and closes a confirmation whose drive is no longer selected or listed unchanged.
void apply_disks(Stick& stick, std::vector<stick::Disk> list, StickContext& context);
// One poll of the writer while writing; true to keep polling.
[[nodiscard]] bool poll_tick(Stick& stick, StickContext& context);

// Clicks and actions.
void on_make(Stick& stick, StickContext& context);
void on_find_again(Stick& stick, StickContext& context);
void on_select_disk(Stick& stick, std::string path, StickContext& context);
void on_cancel_erase(Stick& stick, StickContext& context);
// Takes the confirmation first, so one confirmation starts at most one writer.
void on_erase(Stick& stick, StickContext& context);
void on_make_another(Stick& stick, StickContext& context);
void on_stop(Stick& stick, StickContext& context);
void on_back(Stick& stick, StickContext& context);

} // namespace installer
