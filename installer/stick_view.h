// The one QObject between the view state and QML: it owns the Stick, runs its three tasks on the UI
// thread with the blocking jobs on a background pool, exposes the state as read-only properties
// with one change signal, and forwards clicks and key actions to the handlers.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <qcoro/qcorotask.h>

#include "stick.h"

class QQuickItem;
class QThreadPool;

namespace installer {

// What the view runs: the two background jobs, the writer's start and the two waits. The window
// takes default_jobs(); tests give their own.
struct StickJobs {
    std::function<Result<stick::Release>()> find_release;
    std::function<std::vector<stick::Disk>()> list_disks;
    std::function<Result<WriterHandle>(const std::string& disk, const stick::Release& release)> start_writer;
    std::chrono::milliseconds refresh_wait{2000}; // after each list has been handed over
    std::chrono::milliseconds poll_wait{300}; // before each poll of the writer
};

// release_job, disks_job and start_writer with the real waits.
[[nodiscard]] StickJobs default_jobs();

// The pool the background jobs run on. It is never destroyed, so the end of the process does not
// wait for a release lookup or a drive listing under way.
[[nodiscard]] QThreadPool& background_pool();

class StickView final : public QObject, private StickContext {
    Q_OBJECT
    // "idle", "writing", "done" or "failed".
    Q_PROPERTY(QString phase READ phase NOTIFY changed)
    // "finding", "failed" or "found".
    Q_PROPERTY(QString release_state READ release_state NOTIFY changed)
    Q_PROPERTY(QString release_name READ release_name NOTIFY changed)
    // The lookup's error text while release_state is "failed", else empty.
    Q_PROPERTY(QString release_error READ release_error NOTIFY changed)
    // The needed size of the drive pick rule: the release's size in bytes when found, else 0. QML
    // numbers hold byte counts exactly up to 2^53.
    Q_PROPERTY(double needed_size READ needed_size NOTIFY changed)
    // One map per drive in list order: path, name (as listed), size (bytes).
    Q_PROPERTY(QVariantList disks READ disks NOTIFY changed)
    // The chosen drive's path; empty with has_selected false when none is chosen.
    Q_PROPERTY(QString selected READ selected NOTIFY changed)
    Q_PROPERTY(bool has_selected READ has_selected NOTIFY changed)
    // Whether an erase confirmation is open.
    Q_PROPERTY(bool confirm_open READ confirm_open NOTIFY changed)
    // While writing: the last step read and the amounts in bytes.
    Q_PROPERTY(QString step READ step NOTIFY changed)
    Q_PROPERTY(double done READ done NOTIFY changed)
    Q_PROPERTY(double total READ total NOTIFY changed)

public:
    // Starts the release task, then the drive refresh task. No redraw: the window draws the view
    // when it opens.
    explicit StickView(StickJobs jobs, QObject* parent = nullptr);
    ~StickView() override;

    // Read-only access for the window and tests; only the UI thread touches it.
    [[nodiscard]] const Stick& state() const { return m_stick; }

    [[nodiscard]] QString phase() const;
    [[nodiscard]] QString release_state() const;
    [[nodiscard]] QString release_name() const;
    [[nodiscard]] QString release_error() const;
    [[nodiscard]] double needed_size() const;
    [[nodiscard]] QVariantList disks() const;
    [[nodiscard]] QString selected() const;
    [[nodiscard]] bool has_selected() const;
    [[nodiscard]] bool confirm_open() const;
    [[nodiscard]] QString step() const;
    [[nodiscard]] double done() const;
    [[nodiscard]] double total() const;

    Q_INVOKABLE void on_make();
    Q_INVOKABLE void on_find_again();
    Q_INVOKABLE void on_select_disk(const QString& path);
    Q_INVOKABLE void on_cancel_erase();
    Q_INVOKABLE void on_erase();
    Q_INVOKABLE void on_make_another();
    Q_INVOKABLE void on_stop();
    Q_INVOKABLE void on_back();
    Q_INVOKABLE void focus_next() override;
    Q_INVOKABLE void focus_prev() override;

    // Makes root the element where the key actions end their bubbling: FocusNext, FocusPrev and
    // Back are dispatched from the window's focused item up to it. The screens call it once.
    Q_INVOKABLE void attach_actions(QQuickItem* root);

signals:
    // The redraw: the state changed, every property may have.
    void changed();

private:
    void redraw() override;
    void start_find_release() override;
    void start_progress_task() override;
    Result<WriterHandle> start_writer(const std::string& disk, const stick::Release& release) override;
    void focus_element(std::string_view name) override;

    // Each task holds only a weak reference and ends quietly once the view is gone.
    static QCoro::Task<> release_task(QPointer<StickView> view);
    static QCoro::Task<> disk_refresh_task(QPointer<StickView> view);
    static QCoro::Task<> progress_task(QPointer<StickView> view);

    StickJobs m_jobs;
    Stick m_stick;
    QPointer<QQuickItem> m_root;
    QPointer<QObject> m_key_filter;
};

// Declares view as the QML singleton StickView of the module Installer.View. Before the engine
// loads the screens; the view must outlive the engine.
void register_stick_view(StickView* view);

} // namespace installer
