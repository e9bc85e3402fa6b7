// What the window draws, worked out from the view state at each redraw: the title, which screen, and
// every text, flag and row of that screen. The QML screens in installer/qml/ only lay it out.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include "stick.h"

namespace installer {

enum class ScreenKind { Writing, Done, Confirm, Choose };

// The drive choice screen's first line, by the release lookup.
enum class Status { Finding, CantConnect, Found };

struct DriveRow {
    std::string title;
    std::string subtitle;
    std::string path;
    bool selected = false;
    bool too_small = false; // dimmed, no tab stop and no click
    friend bool operator==(const DriveRow&, const DriveRow&) = default;
};

struct Screen {
    std::string title;
    ScreenKind kind = ScreenKind::Choose;

    // Writing.
    std::string heading;
    bool determinate = false;
    float fraction = 0;
    std::string amounts; // with the time left; empty before the download starts

    // Confirm: the heading above, and the warning below it.
    std::string warning;

    // Choose.
    Status status = Status::Finding;
    std::string status_text; // the muted line while finding or once found
    std::vector<DriveRow> rows;
    std::optional<std::string> failure; // the failure box, in the phase Failed
    std::string make_label;
    bool make_enabled = false;

    // The line for standard error while the lookup has failed, written at every redraw.
    std::optional<std::string> error_line;
};

[[nodiscard]] std::string writing_heading(const std::string& step);

// now: the monotonic clock's reading, for the time left while writing.
[[nodiscard]] Screen render_stick(const Stick& stick, std::chrono::steady_clock::time_point now);

class StickView;

// The screen as QML reads it: recomputed, and the standard error line written, at every redraw of the view.
class StickScreen final : public QObject {
    Q_OBJECT
    Q_PROPERTY(QString title READ title NOTIFY changed)
    // "writing", "done", "confirm" or "choose".
    Q_PROPERTY(QString kind READ kind NOTIFY changed)
    Q_PROPERTY(QString heading READ heading NOTIFY changed)
    // Told after everything else, the fraction included: the bar's first determinate frame shows it.
    Q_PROPERTY(bool determinate READ determinate NOTIFY determinate_changed)
    Q_PROPERTY(double fraction READ fraction NOTIFY changed)
    Q_PROPERTY(QString amounts READ amounts NOTIFY changed)
    Q_PROPERTY(QString warning READ warning NOTIFY changed)
    // "finding", "cant-connect" or "found".
    Q_PROPERTY(QString status READ status NOTIFY changed)
    Q_PROPERTY(QString status_text READ status_text NOTIFY changed)
    // One map per drive: title, subtitle, path, selected, too_small.
    Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
    Q_PROPERTY(bool failed READ failed NOTIFY changed)
    Q_PROPERTY(QString failure READ failure NOTIFY changed)
    Q_PROPERTY(QString make_label READ make_label NOTIFY changed)
    Q_PROPERTY(bool make_enabled READ make_enabled NOTIFY changed)

public:
    explicit StickScreen(StickView* view, QObject* parent = nullptr);

    [[nodiscard]] const Screen& screen() const { return m_screen; }

    [[nodiscard]] QString title() const;
    [[nodiscard]] QString kind() const;
    [[nodiscard]] QString heading() const;
    [[nodiscard]] bool determinate() const { return m_screen.determinate; }
    [[nodiscard]] double fraction() const { return m_screen.fraction; }
    [[nodiscard]] QString amounts() const;
    [[nodiscard]] QString warning() const;
    [[nodiscard]] QString status() const;
    [[nodiscard]] QString status_text() const;
    [[nodiscard]] QVariantList rows() const;
    [[nodiscard]] bool failed() const { return m_screen.failure.has_value(); }
    [[nodiscard]] QString failure() const;
    [[nodiscard]] QString make_label() const;
    [[nodiscard]] bool make_enabled() const { return m_screen.make_enabled; }

    // Works the screen out anew from the view's state.
    void render();

signals:
    void changed();
    void determinate_changed();

private:
    QPointer<StickView> m_view;
    Screen m_screen;
};

// Declares screen as the QML singleton StickScreen of the module Installer.Screen; before the screens load.
void register_stick_screen(StickScreen* screen);

} // namespace installer
