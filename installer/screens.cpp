/*
 * Works out in plain C++ what the window shows, then offers it to QML as Qt values. Control starts
 * with a StickView change: StickScreen::render passes the current Stick and a clock reading to
 * render_stick, stores the returned Screen and emits the signals. The getters convert that stored
 * copy and never look at the Stick, so one redraw gives QML one consistent set of values.
 */
#include "screens.h"

#include <QQmlEngine>
#include <QVariantMap>

#include <fmt/format.h>

#include "blocks.h"
#include "platform/platform.h"
#include "stick_view.h"

namespace installer {

namespace {

// fromStdString decodes UTF-8, so every text placed in a Screen has to be UTF-8.
QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

std::string writing_heading(const std::string& step)
{
    if (step == "prepare")
        return "Preparing the USB drive\u2026";
    if (step == "write")
        return "Downloading veruzIR\u2026";
    if (step == "check")
        return "Verifying the USB drive\u2026";
    // Also the answer for "start", the step a new Writing holds before a poll has changed it.
    return "Waiting for permission\u2026";
}

Screen render_stick(const Stick& stick, std::chrono::steady_clock::time_point now)
{
    Screen screen;
    // Null both while the lookup runs and after it failed; the drive choice below tells the two
    // apart through stick.release. It points into stick, so it must not outlive this call.
    const stick::Release* release = stick.release && stick.release->has_value() ? &stick.release->value() : nullptr;
    screen.title = release ? fmt::format("veruzIR {}", release->name) : std::string("veruzIR");

    // The order of these cases sets the priority: Writing and Done hide an open confirmation, and
    // a confirmation hides the drive list. Failed has no case of its own and ends up at the drive
    // list with its text added.
    if (const auto* writing = std::get_if<Writing>(&stick.phase)) {
        screen.kind = ScreenKind::Writing;
        screen.heading = writing_heading(writing->step);
        screen.determinate = writing->step == "write" || writing->step == "check";
        double fraction = write_fraction(writing->done, writing->total);
        screen.fraction = static_cast<float>(fraction);
        if (screen.determinate) {
            // Seconds since the writer was started, not since this step began, so the permission
            // wait and the preparation count too.
            double elapsed = std::chrono::duration<double>(now - writing->started).count();
            screen.amounts = progress_amounts(writing->done, writing->total) + time_left_text(fraction, elapsed);
        }
        return screen;
    }
    if (std::holds_alternative<Done>(stick.phase)) {
        screen.kind = ScreenKind::Done;
        screen.heading = "Your USB drive is ready";
        return screen;
    }
    if (stick.confirm) {
        screen.kind = ScreenKind::Confirm;
        screen.heading = fmt::format("Erase {}?", drive_label(*stick.confirm));
        screen.warning = fmt::format("All data on this USB drive ({}) will be permanently erased.", stick.confirm->path);
        return screen;
    }

    screen.kind = ScreenKind::Choose;
    if (!stick.release) {
        screen.status = Status::Finding;
        screen.status_text = "Finding the latest veruzIR\u2026";
    } else if (!release) {
        screen.status = Status::CantConnect;
        screen.error_line = fmt::format("zovoviz-uderadevo: couldn't find the latest release: {}\n", stick.release->error());
    } else {
        screen.status = Status::Found;
        screen.status_text = download_size_text(release->size);
    }
    // Drives are measured in bytes against the release; the texts round up to a drive size.
    std::uint64_t needed = release ? release->size : 0;
    for (const auto& disk : stick.disks) {
        DriveRow row;
        // A drive of exactly the needed size fits: with 4000 bytes needed, 4000 passes and 3999 is
        // too small. Without a release needed is 0, and no row is marked.
        row.too_small = disk.size < needed;
        row.title = drive_title(disk);
        row.subtitle = row.too_small ? too_small_text(disk.path, needed) : disk.path;
        row.path = disk.path;
        row.selected = stick.selected && *stick.selected == disk.path;
        screen.rows.push_back(std::move(row));
    }
    if (const auto* failed = std::get_if<Failed>(&stick.phase))
        screen.failure = failed->text;
    screen.make_label = screen.failure ? "Try Again" : "Make USB Drive";
    // An earlier failure does not disable the button, so a retry needs only a release and a
    // selected drive.
    screen.make_enabled = release && stick.selected.has_value();
    return screen;
}

StickScreen::StickScreen(StickView* view, QObject* parent)
    : QObject(parent)
    , m_view(view)
{
    // The view emits nothing while it is constructed, so the direct render below fills the first
    // screen; otherwise QML would read empty defaults until the next change.
    connect(view, &StickView::changed, this, &StickScreen::render);
    render();
}

void StickScreen::render()
{
    if (!m_view)
        return;
    // Replaced before either signal, because handlers read the getters while the signal is being
    // emitted.
    m_screen = render_stick(m_view->state(), std::chrono::steady_clock::now());
    if (m_screen.error_line)
        platform::write_stderr(*m_screen.error_line);
    emit changed();
    // Only now, with the fraction in place, may the bar become determinate: its fill starts where
    // it is first drawn, and drawn with the last step's fraction it would slide in from there.
    emit determinate_changed();
}

QString StickScreen::title() const
{
    return qt(m_screen.title);
}

QString StickScreen::kind() const
{
    switch (m_screen.kind) {
    case ScreenKind::Writing: return "writing";
    case ScreenKind::Done: return "done";
    case ScreenKind::Confirm: return "confirm";
    case ScreenKind::Choose: break;
    }
    return "choose";
}

QString StickScreen::heading() const
{
    return qt(m_screen.heading);
}

QString StickScreen::amounts() const
{
    return qt(m_screen.amounts);
}

QString StickScreen::warning() const
{
    return qt(m_screen.warning);
}

QString StickScreen::status() const
{
    switch (m_screen.status) {
    case Status::Finding: return "finding";
    case Status::CantConnect: return "cant-connect";
    case Status::Found: break;
    }
    return "found";
}

QString StickScreen::status_text() const
{
    return qt(m_screen.status_text);
}

QVariantList StickScreen::rows() const
{
    // Built anew at each read, so QML holds a snapshot that later renders do not alter.
    QVariantList rows;
    for (const auto& row : m_screen.rows)
        rows.append(QVariantMap{
            {"title", qt(row.title)},
            {"subtitle", qt(row.subtitle)},
            {"path", qt(row.path)},
            {"selected", row.selected},
            {"too_small", row.too_small},
        });
    return rows;
}

QString StickScreen::failure() const
{
    // Empty when there is no failure; failed() is what tells that from a failure with an empty
    // text.
    return qt(m_screen.failure.value_or(""));
}

QString StickScreen::make_label() const
{
    return qt(m_screen.make_label);
}

void register_stick_screen(StickScreen* screen)
{
    // The engine uses this very object rather than creating one, so screen must stay alive as long
    // as the engine does.
    qmlRegisterSingletonInstance("Installer.Screen", 1, 0, "StickScreen", screen);
}

} // namespace installer
