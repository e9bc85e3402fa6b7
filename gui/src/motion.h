// The progress bar's motion: the damped spring that moves the fill, the looping bar's offset, and
// the slow-motion factor that stretches both in time.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace motion {

struct SpringParams {
    double stiffness = 0; // 1/s^2
    double damping = 0;   // 1/s
    double mass = 1;
    double target = 0;
    double rest_precision = 0.001;
};

struct SpringState {
    double value = 0;
    double velocity = 0;
};

// Moves the state dt seconds along the exact solution of
// mass * acceleration = -stiffness * (value - target) - damping * velocity.
[[nodiscard]] SpringState advance_spring(SpringState state, const SpringParams& params, double dt);

// |value - target| <= precision and |velocity| <= precision * sqrt(stiffness / mass).
[[nodiscard]] bool spring_at_rest(SpringState state, const SpringParams& params);

// At least 1, read once from ORVEL_SLOW_MOTION; any thread.
[[nodiscard]] float slow_motion_factor();

// The fill's spring: stiffness 170 / f^2, damping 26 / f, the fraction clamped to 0..1 as target.
[[nodiscard]] SpringParams fill_spring(float fraction);
// The looping bar's period in seconds: 1.4 * f.
[[nodiscard]] double wait_duration();

// The fill's width as a fraction of the track: value clamped to 0..1.
[[nodiscard]] float fill_fraction(float value);
// The looping bar's left edge as a fraction of the track: 1.3 * t - 0.3.
[[nodiscard]] float wait_offset(float t);
// The repeating animation's t after elapsed seconds: the fractional part once past 1.
[[nodiscard]] double loop_progress(double elapsed, double duration);

[[nodiscard]] std::string fill_id(std::string_view id);
[[nodiscard]] std::string wait_id(std::string_view id);

// The largest factor used. Far slower than anyone watches, and it keeps every duration and spring
// constant finite and non-zero, which an infinite factor would not.
constexpr float max_slow_motion_factor = 1e6F;

namespace detail {
// The factor for the variable's value (nothing: unset or not valid Unicode).
[[nodiscard]] float parse_slow_motion(std::optional<std::string_view> value);
} // namespace detail

} // namespace motion
