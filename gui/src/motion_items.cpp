/*
 * Keeps animation state in per-thread maps under the element id, apart from the objects that show
 * it, so a rebuilt element can carry on where the old one was. Spring and RepeatingAnimation
 * attach to an entry once their component is complete, count themselves as its users and subscribe
 * to the thread's FrameClock, whose ticks update their values and emit moved. Detaching
 * unsubscribes and gives the entry up. A spring leaves the clock when it comes to rest, while a
 * repeating animation stays on it until it detaches.
 */
#include "motion_items.h"

#include <map>

namespace motion {

namespace {

struct SpringEntry {
    SpringState state;
    // Springs sharing an id also share this time, so on one tick the first advances the state and
    // the next sees a step of zero.
    double last = 0; // the clock's time of the last advance
    int users = 0;
};

struct LoopEntry {
    double start = 0; // the instant an animation of the id was first shown
    int users = 0;
};

std::map<std::string, SpringEntry>& springs()
{
    thread_local std::map<std::string, SpringEntry> entries;
    return entries;
}

std::map<std::string, LoopEntry>& loops()
{
    thread_local std::map<std::string, LoopEntry> entries;
    return entries;
}

// The state goes once no element of its id is shown; an element that replaces another of the same
// id in the same turn of the event loop takes it over.
template <class Entries>
void release(Entries& entries, const std::string& key)
{
    // The condition also does the counting: it takes one user off and stops here if others remain.
    auto found = entries.find(key);
    if (found == entries.end() || --found->second.users > 0)
        return;
    // The key is captured by value because detach clears the caller's string right after this
    // call. The count is checked again since a new element may have attached in the meantime.
    QTimer::singleShot(0, [&entries, key] {
        auto again = entries.find(key);
        if (again != entries.end() && again->second.users <= 0)
            entries.erase(again);
    });
}

} // namespace

// --- Frame clock ---

FrameClock::FrameClock()
{
    m_elapsed.start();
    m_timer.setInterval(16);
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &FrameClock::tick);
}

FrameClock& FrameClock::instance()
{
    thread_local FrameClock* clock = new FrameClock; // Lives as long as the thread; never torn down.
    return *clock;
}

double FrameClock::now() const
{
    return m_held ? m_held_now : m_offset + static_cast<double>(m_elapsed.nsecsElapsed()) / 1e9;
}

void FrameClock::subscribe(QObject* animation, std::function<void(double)> tick)
{
    // Each object has one callback; subscribing again replaces it.
    m_subscribers[animation] = std::move(tick);
    update_timer();
}

void FrameClock::unsubscribe(QObject* animation)
{
    m_subscribers.erase(animation);
    update_timer();
}

void FrameClock::hold(bool held)
{
    // Without this check, releasing a clock that is not held would set the offset back to an old
    // held instant.
    if (held == m_held)
        return;
    if (held) {
        // Must be read before m_held is set, as now() returns m_held_now from then on.
        m_held_now = now();
        m_held = true;
    } else {
        // Real time goes on from the held instant, so no animation jumps.
        m_offset = m_held_now;
        // Elapsed time restarts at zero to match the new offset: held at 5 s and stepped by 0.5,
        // the clock resumes from 5.5.
        m_elapsed.start();
        m_held = false;
    }
    update_timer();
}

void FrameClock::step(double seconds)
{
    if (!m_held)
        return;
    m_held_now += seconds;
    // The timer is stopped while held, so the step delivers the tick itself.
    tick();
}

void FrameClock::tick()
{
    const double t = now();
    // A tick may subscribe or unsubscribe: walk a copy.
    const auto subscribers = m_subscribers;
    for (const auto& [animation, callback] : subscribers) {
        // An earlier callback may have unsubscribed or destroyed this animation, and its callback
        // would then use a dead object. One added during the walk waits for the next tick.
        if (m_subscribers.contains(animation))
            callback(t);
    }
}

void FrameClock::update_timer()
{
    const bool run = !m_held && !m_subscribers.empty();
    // Starting an active timer would restart its interval, so frequent subscriptions could keep
    // putting off the tick.
    if (run && !m_timer.isActive())
        m_timer.start();
    else if (!run)
        m_timer.stop();
}

// --- Spring ---

Spring::Spring(QObject* parent) : QObject(parent) {}

Spring::~Spring()
{
    // The clock's callback captures this, so it must be gone before the object is.
    detach();
}

void Spring::set_element_id(const QString& id)
{
    if (id == m_id)
        return;
    m_id = id;
    emit changed();
    attach();
}

void Spring::set_stiffness(qreal v)
{
    m_params.stiffness = v;
    params_changed();
}

void Spring::set_damping(qreal v)
{
    m_params.damping = v;
    params_changed();
}

void Spring::set_mass(qreal v)
{
    m_params.mass = v;
    params_changed();
}

void Spring::set_target(qreal v)
{
    if (v == m_params.target)
        return;
    m_params.target = v;
    params_changed();
}

void Spring::set_rest_precision(qreal v)
{
    m_params.rest_precision = v;
    params_changed();
}

qreal Spring::value() const
{
    // Before attaching there is no entry to read, so bindings see the target, which is also where
    // a new entry starts.
    if (m_key.empty())
        return m_params.target;
    return springs()[m_key].state.value;
}

qreal Spring::velocity() const
{
    if (m_key.empty())
        return 0;
    return springs()[m_key].state.velocity;
}

void Spring::componentComplete()
{
    m_complete = true;
    attach();
}

void Spring::attach()
{
    if (!m_complete)
        return;
    // Gives up the old id while m_key still holds it. If the id is the same, its entry survives
    // because erasing is deferred.
    detach();
    m_key = m_id.toStdString();
    auto [entry, created] = springs().try_emplace(m_key);
    ++entry->second.users;
    if (created) // No kept state: start at the target, at rest.
        entry->second.state = {m_params.target, 0};
    params_changed();
}

void Spring::detach()
{
    if (m_key.empty())
        return;
    FrameClock::instance().unsubscribe(this);
    m_running = false;
    release(springs(), m_key);
    m_key.clear();
}

void Spring::params_changed()
{
    emit changed();
    if (m_key.empty())
        return;
    auto& entry = springs()[m_key];
    const bool rest = spring_at_rest(entry.state, m_params);
    if (rest) {
        // Snaps to the exact target, dropping the remainder that the precision allowed.
        entry.state = {m_params.target, 0};
        FrameClock::instance().unsubscribe(this);
        m_running = false;
    } else if (!m_running) {
        m_running = true;
        // Starting from now keeps idle time out of the first step; otherwise a spring that rested
        // for 10 s would advance by 10 s at once. A running spring keeps its last time, value and
        // velocity, so a new target causes no jump.
        entry.last = FrameClock::instance().now();
        FrameClock::instance().subscribe(this, [this](double now) { tick(now); });
    }
    emit moved();
}

void Spring::tick(double now)
{
    auto& entry = springs()[m_key];
    entry.state = advance_spring(entry.state, m_params, now - entry.last);
    entry.last = now;
    if (spring_at_rest(entry.state, m_params)) {
        entry.state = {m_params.target, 0};
        m_running = false;
        // Unsubscribing from inside the callback works because the clock is calling a copy of it.
        FrameClock::instance().unsubscribe(this);
    }
    emit moved();
}

// --- Repeating animation ---

RepeatingAnimation::RepeatingAnimation(QObject* parent) : QObject(parent) {}

RepeatingAnimation::~RepeatingAnimation()
{
    detach();
}

void RepeatingAnimation::set_element_id(const QString& id)
{
    if (id == m_id)
        return;
    m_id = id;
    emit changed();
    attach();
}

void RepeatingAnimation::set_duration(qreal seconds)
{
    m_duration = seconds;
    emit changed();
    // The start stays the same, so t can jump: one second in, going from a duration of 4 to 2
    // moves it from 0.25 to 0.5.
    if (!m_key.empty())
        tick(FrameClock::instance().now());
}

void RepeatingAnimation::componentComplete()
{
    m_complete = true;
    attach();
}

void RepeatingAnimation::attach()
{
    if (!m_complete)
        return;
    detach();
    m_key = m_id.toStdString();
    const double now = FrameClock::instance().now();
    auto [entry, created] = loops().try_emplace(m_key);
    ++entry->second.users;
    // Later animations of the same id keep this start and so run in phase with the first.
    if (created)
        entry->second.start = now;
    FrameClock::instance().subscribe(this, [this](double t) { tick(t); });
    // Sets t at once rather than leaving the old value until the next frame.
    tick(now);
}

void RepeatingAnimation::detach()
{
    if (m_key.empty())
        return;
    FrameClock::instance().unsubscribe(this);
    release(loops(), m_key);
    m_key.clear();
}

void RepeatingAnimation::tick(double now)
{
    // Derived from the start each time instead of being summed up, so late or missed ticks add no
    // drift.
    m_t = loop_progress(now - loops()[m_key].start, m_duration);
    emit moved();
}

// --- Motion ---

qreal MotionObject::fill_fraction(qreal value) const
{
    // The namespace is required: unqualified, the name would find this method and call it again.
    return motion::fill_fraction(static_cast<float>(value));
}

qreal MotionObject::wait_offset(qreal t) const
{
    return motion::wait_offset(static_cast<float>(t));
}

QString MotionObject::fill_id(const QString& id) const
{
    return QString::fromStdString(motion::fill_id(id.toStdString()));
}

QString MotionObject::wait_id(const QString& id) const
{
    return QString::fromStdString(motion::wait_id(id.toStdString()));
}

bool MotionObject::has_state(const QString& id) const
{
    const auto key = id.toStdString();
    // Uses contains because indexing would create the entry. An entry without users still counts
    // until the event loop has run its deferred removal.
    return springs().contains(key) || loops().contains(key);
}

} // namespace motion
