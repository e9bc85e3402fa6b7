/*
 * Works out positions and timings for the progress bar as functions of their arguments; the one
 * thing kept between calls is the slow-motion factor. A caller takes parameters from fill_spring,
 * feeds its state through advance_spring with the elapsed time, and stops once spring_at_rest
 * holds. For the looping bar, loop_progress turns elapsed time and wait_duration into t, which
 * wait_offset turns into a position.
 */
#include "motion.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <system_error>

#include "platform/platform.h"

namespace motion {

SpringState advance_spring(SpringState state, const SpringParams& params, double dt)
{
    if (dt <= 0)
        return state;
    const double k = params.stiffness;
    const double c = params.damping;
    const double m = params.mass;
    // The formulas below solve for the distance from the target, which is added back on return.
    // They are closed forms, so one long step lands where many short ones would, up to rounding.
    const double x0 = state.value - params.target;
    const double v0 = state.velocity;
    const double w0 = std::sqrt(k / m);
    const double zeta = c / (2 * std::sqrt(k * m));
    double x = 0;
    double v = 0;
    // Tested first because zero stiffness makes zeta a division by zero. The negated form also
    // sends a NaN w0 here.
    if (!(w0 > 0)) {
        // No spring force: the damping alone slows the value down.
        if (c > 0) {
            const double decay = std::exp(-c / m * dt);
            x = x0 + v0 * m / c * (1 - decay);
            v = v0 * decay;
        } else {
            x = x0 + v0 * dt;
            v = v0;
        }
    } else if (std::abs(zeta - 1) < 1e-9) {
        // Critical damping has its own form because wd or root, which the other two branches
        // divide by, goes to zero as zeta nears 1.
        const double b = v0 + w0 * x0;
        const double decay = std::exp(-w0 * dt);
        x = (x0 + b * dt) * decay;
        v = (b - w0 * (x0 + b * dt)) * decay;
    } else if (zeta < 1) {
        // Underdamped: an oscillation inside a decaying envelope. Stiffness 170, damping 26 and
        // mass 1 land here, with zeta about 0.997, a = 13 and wd = sqrt(170 - 169) = 1.
        const double wd = w0 * std::sqrt(1 - zeta * zeta);
        const double a = zeta * w0;
        const double b = (v0 + a * x0) / wd;
        const double decay = std::exp(-a * dt);
        const double cs = std::cos(wd * dt);
        const double sn = std::sin(wd * dt);
        x = decay * (x0 * cs + b * sn);
        v = decay * ((b * wd - a * x0) * cs - (x0 * wd + a * b) * sn);
    } else {
        const double root = w0 * std::sqrt(zeta * zeta - 1);
        const double r1 = -zeta * w0 + root;
        const double r2 = -zeta * w0 - root;
        // c1 and c2 fit the two decay rates to the start: c1 + c2 = x0 and r1 * c1 + r2 * c2 = v0.
        const double c2 = (v0 - r1 * x0) / (r2 - r1);
        const double c1 = x0 - c2;
        const double e1 = std::exp(r1 * dt);
        const double e2 = std::exp(r2 * dt);
        x = c1 * e1 + c2 * e2;
        v = r1 * c1 * e1 + r2 * c2 * e2;
    }
    return {params.target + x, v};
}

bool spring_at_rest(SpringState state, const SpringParams& params)
{
    // Both tests are needed, since a spring crossing its target at speed is close to it but not at
    // rest.
    return std::abs(state.value - params.target) <= params.rest_precision &&
        std::abs(state.velocity) <= params.rest_precision * std::sqrt(params.stiffness / params.mass);
}

namespace detail {

float parse_slow_motion(std::optional<std::string_view> value)
{
    if (!value || value->empty())
        return 1;
    std::string_view text = *value;
    // from_chars takes no plus sign; the usual decimal form does.
    if (text.front() == '+') {
        text.remove_prefix(1);
        if (text.empty() || text.front() == '-' || text.front() == '+')
            return 1;
    }
    float number = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, error] = std::from_chars(text.data(), end, number, std::chars_format::general);
    // The whole text must be a number: "2x" gives 1. The end is also reached on a range error,
    // which is handled next.
    if (ptr != end)
        return 1;
    if (error == std::errc::result_out_of_range) {
        // Beyond a float's range: infinity when the magnitude is large, zero when it is tiny.
        double wide = 0;
        // A float reports the same error for 1e50 and 1e-50; reading them as double tells them
        // apart. For 1e400 even that fails, and the sign of the exponent decides.
        const auto wide_result = std::from_chars(text.data(), end, wide, std::chars_format::general);
        bool large = std::abs(wide) > 1;
        if (wide_result.ec == std::errc::result_out_of_range) {
            const auto e = text.find_first_of("eE");
            large = e != std::string_view::npos && e + 1 < text.size() && text[e + 1] != '-';
        }
        number = large ? std::numeric_limits<float>::infinity() : 0.0F;
        if (text.front() == '-')
            number = -number;
    } else if (error != std::errc{}) {
        return 1;
    }
    if (!(number >= 1)) // Below 1, and nan.
        return 1;
    // An infinity from the range handling above ends up as the largest factor here.
    return std::min(number, max_slow_motion_factor);
}

} // namespace detail

float slow_motion_factor()
{
    // A function-local static is created once even when two threads ask at once.
    static const float factor = detail::parse_slow_motion(platform::env_var("ORVEL_SLOW_MOTION"));
    return factor;
}

SpringParams fill_spring(float fraction)
{
    const double f = slow_motion_factor();
    // Dividing stiffness by f squared and damping by f leaves the damping ratio unchanged, so the
    // curve keeps its shape and takes f times as long.
    return {.stiffness = 170 / (f * f),
        .damping = 26 / f,
        .mass = 1,
        .target = std::clamp(static_cast<double>(fraction), 0.0, 1.0),
        .rest_precision = 0.001};
}

double wait_duration()
{
    return 1.4 * slow_motion_factor();
}

float fill_fraction(float value)
{
    return std::min(std::max(value, 0.0F), 1.0F);
}

float wait_offset(float t)
{
    // Runs from -0.3 at t = 0, left of the track, through 0.35 at t = 0.5 to 1 at its right end.
    return 1.3F * t - 0.3F;
}

double loop_progress(double elapsed, double duration)
{
    if (!(duration > 0) || !(elapsed > 0))
        return 0;
    const double p = elapsed / duration;
    // With a duration of 1.4, 3.5 seconds give 2.5 and so 0.5. Exactly one period gives 1, while
    // exactly two give 0.
    return p > 1 ? p - std::floor(p) : p;
}

std::string fill_id(std::string_view id)
{
    return std::string(id) + "-fill";
}

std::string wait_id(std::string_view id)
{
    return std::string(id) + "-wait";
}

} // namespace motion
