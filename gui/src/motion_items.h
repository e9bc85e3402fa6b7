// The motion's Qt Quick side: a frame clock, springs and repeating animations whose state is kept
// under an element id while an element of that id is shown, and the Motion singleton.
#pragma once

#include <functional>
#include <map>
#include <string>

#include <QElapsedTimer>
#include <QObject>
#include <QQmlParserStatus>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

#include "motion.h"

namespace motion {

// Ticks about every 16 ms while anything animates, with the real time since the clock started.
// It can be held still and stepped by hand, for tests that need a known instant. UI thread.
class FrameClock : public QObject {
    Q_OBJECT
public:
    [[nodiscard]] static FrameClock& instance();
    [[nodiscard]] double now() const;
    void subscribe(QObject* animation, std::function<void(double)> tick);
    void unsubscribe(QObject* animation);
    void hold(bool held);
    void step(double seconds);

private:
    FrameClock();
    void tick();
    void update_timer();

    QTimer m_timer;
    QElapsedTimer m_elapsed;
    bool m_held = false;
    double m_held_now = 0;
    double m_offset = 0;
    std::map<QObject*, std::function<void(double)>> m_subscribers;
};

// QML: Spring. A damped spring whose value and velocity live under element_id while shown; without
// kept state it starts at its target.
class Spring : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString element_id READ element_id WRITE set_element_id NOTIFY changed)
    Q_PROPERTY(qreal stiffness READ stiffness WRITE set_stiffness NOTIFY changed)
    Q_PROPERTY(qreal damping READ damping WRITE set_damping NOTIFY changed)
    Q_PROPERTY(qreal mass READ mass WRITE set_mass NOTIFY changed)
    Q_PROPERTY(qreal target READ target WRITE set_target NOTIFY changed)
    Q_PROPERTY(qreal rest_precision READ rest_precision WRITE set_rest_precision NOTIFY changed)
    Q_PROPERTY(qreal value READ value NOTIFY moved)
    Q_PROPERTY(qreal velocity READ velocity NOTIFY moved)
    Q_PROPERTY(bool running READ running NOTIFY moved)

public:
    explicit Spring(QObject* parent = nullptr);
    ~Spring() override;

    QString element_id() const { return m_id; }
    void set_element_id(const QString& id);
    qreal stiffness() const { return m_params.stiffness; }
    void set_stiffness(qreal v);
    qreal damping() const { return m_params.damping; }
    void set_damping(qreal v);
    qreal mass() const { return m_params.mass; }
    void set_mass(qreal v);
    qreal target() const { return m_params.target; }
    void set_target(qreal v);
    qreal rest_precision() const { return m_params.rest_precision; }
    void set_rest_precision(qreal v);
    qreal value() const;
    qreal velocity() const;
    bool running() const { return m_running; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void changed();
    void moved();

private:
    void attach();
    void detach();
    void params_changed();
    void tick(double now);

    QString m_id;
    SpringParams m_params;
    bool m_complete = false;
    bool m_running = false;
    std::string m_key; // the id this spring is attached under
};

// QML: RepeatingAnimation. t runs from 0 to 1 over each duration, from the instant an animation of
// element_id was first shown; linear easing.
class RepeatingAnimation : public QObject, public QQmlParserStatus {
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(QString element_id READ element_id WRITE set_element_id NOTIFY changed)
    Q_PROPERTY(qreal duration READ duration WRITE set_duration NOTIFY changed)
    Q_PROPERTY(qreal t READ t NOTIFY moved)

public:
    explicit RepeatingAnimation(QObject* parent = nullptr);
    ~RepeatingAnimation() override;

    QString element_id() const { return m_id; }
    void set_element_id(const QString& id);
    qreal duration() const { return m_duration; }
    void set_duration(qreal seconds);
    qreal t() const { return m_t; }

    void classBegin() override {}
    void componentComplete() override;

signals:
    void changed();
    void moved();

private:
    void attach();
    void detach();
    void tick(double now);

    QString m_id;
    double m_duration = 1;
    double m_t = 0;
    bool m_complete = false;
    std::string m_key;
};

// QML: Motion. The progress bar's parameters, and the clock's hold for tests.
class MotionObject : public QObject {
    Q_OBJECT
    QML_NAMED_ELEMENT(Motion)
    QML_SINGLETON
    Q_PROPERTY(qreal slow_motion_factor READ slow_motion_factor CONSTANT)
    Q_PROPERTY(qreal fill_stiffness READ fill_stiffness CONSTANT)
    Q_PROPERTY(qreal fill_damping READ fill_damping CONSTANT)
    Q_PROPERTY(qreal wait_duration READ wait_duration CONSTANT)

public:
    using QObject::QObject;
    qreal slow_motion_factor() const { return motion::slow_motion_factor(); }
    qreal fill_stiffness() const { return fill_spring(0).stiffness; }
    qreal fill_damping() const { return fill_spring(0).damping; }
    qreal wait_duration() const { return motion::wait_duration(); }

    Q_INVOKABLE qreal fill_target(qreal fraction) const { return fill_spring(static_cast<float>(fraction)).target; }
    Q_INVOKABLE qreal fill_fraction(qreal value) const;
    Q_INVOKABLE qreal wait_offset(qreal t) const;
    Q_INVOKABLE QString fill_id(const QString& id) const;
    Q_INVOKABLE QString wait_id(const QString& id) const;
    // Kept motion state under an id: whether any exists.
    Q_INVOKABLE bool has_state(const QString& id) const;

    Q_INVOKABLE void hold_clock(bool held) const { FrameClock::instance().hold(held); }
    Q_INVOKABLE void step_clock(qreal seconds) const { FrameClock::instance().step(seconds); }
};

} // namespace motion
