#include "stick_view.h"

#include <coroutine>
#include <memory>

#include <QFutureWatcher>
#include <QKeyEvent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThreadPool>
#include <QTimer>
#include <QVariantMap>
#include <QtConcurrent/QtConcurrentRun>
#include <QtQml/qqml.h>

#include <qcoro/qcorosignal.h>

#include "keys.h"
#include "look_items.h"

namespace installer {
namespace {

QString to_qstring(const std::string& text)
{
    return QString::fromStdString(text);
}

QVariantMap disk_map(const stick::Disk& disk)
{
    return {{"path", to_qstring(disk.path)}, {"name", to_qstring(disk.name)}, {"size", static_cast<double>(disk.size)}};
}

// The keystroke as the bindings name it; empty for keys that are bound to nothing.
std::string keystroke_text(const QKeyEvent& event)
{
    // Only these four modifiers count. Others, such as the keypad flag, are dropped so that they
    // can't spoil the exact comparisons below. Ctrl+Tab keeps its Control flag, matches none of
    // them and gives an empty text.
    const auto modifiers = event.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    // Qt reports shift-tab as Backtab, with or without the shift flag.
    if (event.key() == Qt::Key_Backtab && (modifiers & ~Qt::ShiftModifier) == 0)
        return "shift-tab";
    if (event.key() == Qt::Key_Tab && modifiers == Qt::NoModifier)
        return "tab";
    if (event.key() == Qt::Key_Tab && modifiers == Qt::ShiftModifier)
        return "shift-tab";
    if (event.key() == Qt::Key_Escape && modifiers == Qt::NoModifier)
        return "escape";
    return {};
}

// Turns the window's bound keys into actions and dispatches them from the focused item upwards.
class KeyFilter final : public QObject {
public:
    KeyFilter(QQuickItem* root, ActionListeners listeners, QObject* parent)
        : QObject(parent), m_root(root), m_listeners(std::move(listeners))
    {
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        // The root is held weakly because the filter is a child of the window and can outlive it;
        // without a root, keys pass through untouched.
        if (event->type() != QEvent::KeyPress || !m_root)
            return QObject::eventFilter(watched, event);
        const auto* action = action_for(m_bindings, keystroke_text(static_cast<const QKeyEvent&>(*event)));
        if (!action)
            return QObject::eventFilter(watched, event);
        auto* window = m_root->window();
        QQuickItem* start = window && window->activeFocusItem() ? window->activeFocusItem() : m_root.data();
        // One entry per item from the focused one up to the top of the item tree, null where an
        // item has no listeners. With the focus two levels below the root, the path starts null,
        // null, &m_listeners. If the focus lies outside the root's subtree, m_listeners isn't in
        // the path at all.
        std::vector<const ActionListeners*> path;
        for (auto* item = start; item; item = item->parentItem())
            path.push_back(item == m_root ? &m_listeners : nullptr);
        // The result goes straight back to Qt, where true stops the key from reaching the window.
        return dispatch_action(*action, path);
    }

private:
    QPointer<QQuickItem> m_root;
    ActionListeners m_listeners;
    std::vector<KeyBinding> m_bindings = key_bindings();
};

} // namespace

QThreadPool& background_pool()
{
    // Never destroyed: a destroyed pool waits for its jobs, and a release lookup can take minutes.
    static auto* pool = new QThreadPool;
    return *pool;
}

namespace {

// Runs job on the background pool and resumes on the UI thread once it has given its result,
// always by a later turn of the event loop: a job that finishes at once must not apply its result
// inside the handler or constructor that spawned the task.
template <class T>
QCoro::Task<T> in_background(std::function<T()> job)
{
    QFutureWatcher<T> watcher;
    // The watcher's finished signal arrives through this thread's event queue, so it can't slip by
    // between this call and the co_await below.
    watcher.setFuture(QtConcurrent::run(&background_pool(), std::move(job)));
    co_await qCoro(&watcher, &QFutureWatcher<T>::finished);
    co_return watcher.result();
}

// Waits for the duration, or until the view is gone if that comes first: a task asleep when its view
// is destroyed then ends with it, instead of staying suspended, its timer with it, for as long as
// the process runs.
class ViewWait {
public:
    ViewWait(QObject* view, std::chrono::milliseconds wait) : m_view(view), m_wait(wait) {}

    [[nodiscard]] bool await_ready() const noexcept { return m_view.isNull(); }

    void await_suspend(std::coroutine_handle<> task)
    {
        // Both connections belong to the timer, which goes with the task's frame; nothing of the
        // wait is touched once the task has been resumed.
        auto* wait = m_wait_state.get();
        const auto resume = [wait, task] {
            QObject::disconnect(wait->gone);
            wait->timer.stop();
            task.resume();
        };
        wait->gone = QObject::connect(m_view.data(), &QObject::destroyed, &wait->timer, resume);
        QObject::connect(&wait->timer, &QTimer::timeout, &wait->timer, resume);
        wait->timer.setSingleShot(true);
        wait->timer.start(m_wait);
    }

    void await_resume() const noexcept {}

private:
    struct State {
        QTimer timer;
        QMetaObject::Connection gone;
    };
    QPointer<QObject> m_view;
    std::chrono::milliseconds m_wait;
    // Shared, as the compiler may copy the awaiter it is given.
    std::shared_ptr<State> m_wait_state = std::make_shared<State>();
};

} // namespace

StickView::StickView(StickJobs jobs, QObject* parent) : QObject(parent), m_jobs(std::move(jobs)), m_stick(new_stick())
{
    // Both tasks run up to their first co_await inside this constructor and read m_jobs there, so
    // they start only after the members are initialised.
    start_find_release();
    disk_refresh_task(QPointer<StickView>(this));
}

StickView::~StickView()
{
    // The filter belongs to the window, not to the view. If the window has already deleted it, the
    // weak pointer is null and this does nothing.
    delete m_key_filter.data();
}

QCoro::Task<> StickView::release_task(QPointer<StickView> view)
{
    // Copied before the first suspension, since the view may be gone by the time the task resumes.
    auto job = view->m_jobs.find_release;
    auto found = co_await in_background(std::move(job));
    if (!view)
        co_return;
    apply_release(view->m_stick, std::move(found), *view);
}

QCoro::Task<> StickView::disk_refresh_task(QPointer<StickView> view)
{
    auto job = view->m_jobs.list_disks;
    const auto wait = view->m_jobs.refresh_wait;
    for (;;) {
        auto list = co_await in_background(job);
        if (!view)
            co_return;
        apply_disks(view->m_stick, std::move(list), *view);
        co_await ViewWait(view, wait);
        if (!view)
            co_return;
    }
}

QCoro::Task<> StickView::progress_task(QPointer<StickView> view)
{
    const auto wait = view->m_jobs.poll_wait;
    for (;;) {
        co_await ViewWait(view, wait);
        if (!view || !poll_tick(view->m_stick, *view))
            co_return;
    }
}

void StickView::redraw()
{
    // Each property names this signal as its NOTIFY, so one emit makes QML read all its bound
    // getters again.
    emit changed();
}

void StickView::start_find_release()
{
    // Dropping the returned task doesn't cancel it; the coroutine runs on by itself until it
    // returns.
    release_task(QPointer<StickView>(this));
}

void StickView::start_progress_task()
{
    progress_task(QPointer<StickView>(this));
}

Result<WriterHandle> StickView::start_writer(const std::string& disk, const stick::Release& release)
{
    // Runs on the calling thread, not on the background pool.
    return m_jobs.start_writer(disk, release);
}

void StickView::focus_element(std::string_view name)
{
    // The same handle that the drawn element of that id tracks; an element drawn only after this
    // redraw takes the focus as it tracks the handle.
    look::focus_handle_for(look::ElementId{std::string(name), std::nullopt})->focus();
}

void StickView::focus_next()
{
    look::move_focus(m_root ? m_root->window() : nullptr, true);
}

void StickView::focus_prev()
{
    look::move_focus(m_root ? m_root->window() : nullptr, false);
}

void StickView::attach_actions(QQuickItem* root)
{
    // Removes the filter of an earlier call first, otherwise one key press would be dispatched
    // twice. A null root or one without a window therefore leaves no keys bound.
    delete m_key_filter.data();
    m_root = root;
    if (!root || !root->window())
        return;
    ActionListeners listeners;
    QPointer<StickView> self(this);
    listeners.on<FocusNext>([self](const FocusNext&) { if (self) self->focus_next(); });
    listeners.on<FocusPrev>([self](const FocusPrev&) { if (self) self->focus_prev(); });
    listeners.on<Back>([self](const Back&) { if (self) self->on_back(); });
    auto* filter = new KeyFilter(root, std::move(listeners), root->window());
    root->window()->installEventFilter(filter);
    m_key_filter = filter;
}

// The installer:: prefix is needed in these forwards: inside the class the plain name would find
// the member itself, which hides the free function.
void StickView::on_make() { installer::on_make(m_stick, *this); }
void StickView::on_find_again() { installer::on_find_again(m_stick, *this); }
void StickView::on_select_disk(const QString& path) { installer::on_select_disk(m_stick, path.toStdString(), *this); }
void StickView::on_cancel_erase() { installer::on_cancel_erase(m_stick, *this); }
void StickView::on_erase() { installer::on_erase(m_stick, *this); }
void StickView::on_make_another() { installer::on_make_another(m_stick, *this); }
void StickView::on_stop() { installer::on_stop(m_stick, *this); }
void StickView::on_back() { installer::on_back(m_stick, *this); }

QString StickView::phase() const
{
    // The numbers are positions in the phase variant, so reordering its alternatives would change
    // the texts QML compares with. Index 0 falls to the default, "idle".
    switch (m_stick.phase.index()) {
    case 1: return "writing";
    case 2: return "done";
    case 3: return "failed";
    default: return "idle";
    }
}

QString StickView::release_state() const
{
    // Two layers: an empty optional means the lookup has no result yet, and a filled one holds
    // either the release or the error.
    if (!m_stick.release)
        return "finding";
    return m_stick.release->has_value() ? "found" : "failed";
}

QString StickView::release_name() const
{
    return m_stick.release && m_stick.release->has_value() ? to_qstring((*m_stick.release)->name) : QString();
}

QString StickView::release_error() const
{
    return m_stick.release && !m_stick.release->has_value() ? to_qstring(m_stick.release->error()) : QString();
}

double StickView::needed_size() const
{
    return static_cast<double>(installer::needed_size(m_stick));
}

QVariantList StickView::disks() const
{
    QVariantList list;
    for (const auto& disk : m_stick.disks)
        list.push_back(disk_map(disk));
    return list;
}

QString StickView::selected() const
{
    return m_stick.selected ? to_qstring(*m_stick.selected) : QString();
}

bool StickView::has_selected() const
{
    return m_stick.selected.has_value();
}

bool StickView::confirm_open() const
{
    return m_stick.confirm.has_value();
}

QString StickView::step() const
{
    const auto* writing = std::get_if<Writing>(&m_stick.phase);
    return writing ? to_qstring(writing->step) : QString();
}

double StickView::done() const
{
    const auto* writing = std::get_if<Writing>(&m_stick.phase);
    return writing ? static_cast<double>(writing->done) : 0;
}

double StickView::total() const
{
    // Outside the writing phase both amounts are 0, so a share worked out from them has to allow
    // for a zero total.
    const auto* writing = std::get_if<Writing>(&m_stick.phase);
    return writing ? static_cast<double>(writing->total) : 0;
}

void register_stick_view(StickView* view)
{
    qmlRegisterSingletonInstance<StickView>("Installer.View", 1, 0, "StickView", view);
}

} // namespace installer
