/*
 * Checks the spring, wait-loop and slow-motion arithmetic against numeric integration, hand-worked
 * constants and tables of inputs. The slow-motion factor is fixed for the life of a process, so a
 * test cannot choose it by setting the variable later. One test therefore starts this same
 * executable again with the variable set and a filter for the child test, then reads the child's
 * exit code and output. In an ordinary run the child test skips itself.
 */
#include "motion.h"

#include <cmath>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/platform.h"
#include "support.h"

namespace {

// Fine fixed-step RK4 integration of the same oscillator.
motion::SpringState integrate(motion::SpringState s, const motion::SpringParams& p, double duration)
{
    // At the longest duration tested, 1 second, a step is 5 microseconds, which keeps the
    // integration error far below the tolerances of the comparison.
    const int steps = 200000;
    const double h = duration / steps;
    // Spring force pulls towards the target and damping opposes the velocity. From rest at 0 with
    // stiffness 170, mass 1 and target 1 the first acceleration is 170.
    const auto accel = [&p](double x, double v) { return (-p.stiffness * (x - p.target) - p.damping * v) / p.mass; };
    for (int i = 0; i < steps; ++i) {
        // All four slope pairs are taken from the state at the start of the step, so s must stay
        // unchanged until the last pair is known.
        const double k1x = s.velocity, k1v = accel(s.value, s.velocity);
        const double k2x = s.velocity + h / 2 * k1v, k2v = accel(s.value + h / 2 * k1x, s.velocity + h / 2 * k1v);
        const double k3x = s.velocity + h / 2 * k2v, k3v = accel(s.value + h / 2 * k2x, s.velocity + h / 2 * k2v);
        const double k4x = s.velocity + h * k3v, k4v = accel(s.value + h * k3x, s.velocity + h * k3v);
        s.value += h / 6 * (k1x + 2 * k2x + 2 * k3x + k4x);
        s.velocity += h / 6 * (k1v + 2 * k2v + 2 * k3v + k4v);
    }
    return s;
}

TEST(Spring, FollowsTheOscillatorInEveryDampingRegime)
{
    struct Case {
        const char* name;
        motion::SpringParams params;
        motion::SpringState start;
    };
    // The regime depends on damping against 2 * sqrt(stiffness * mass). For 100 and mass 1 that is
    // 20, exactly critical; for 100 and mass 2 it is about 28.3, so 60 is over-damped; for 170 it
    // is about 26.08, so the fill's 26 is only just under-damped.
    const Case cases[] = {
        {"the fill's spring", {170, 26, 1, 1, 0.001}, {0, 0}},
        {"under-damped", {170, 6, 1, 0.5, 0.001}, {0, 2}},
        {"critically damped", {100, 20, 1, 1, 0.001}, {0.2, -1}},
        {"over-damped", {100, 60, 2, -1, 0.001}, {1, 3}},
        {"slowed down", {42.5, 13, 1, 0.25, 0.001}, {0.75, 0}},
    };
    for (const auto& c : cases) {
        for (const double t : {0.016, 0.1, 0.35, 1.0}) {
            const auto exact = motion::advance_spring(c.start, c.params, t);
            const auto numeric = integrate(c.start, c.params, t);
            EXPECT_NEAR(exact.value, numeric.value, 1e-7) << c.name << " t=" << t;
            EXPECT_NEAR(exact.velocity, numeric.velocity, 1e-6) << c.name << " t=" << t;
        }
        // Advancing frame by frame lands where one long step does.
        auto framed = c.start;
        // Sixty steps agree with one long step only if the velocity is carried over as exactly as
        // the value.
        for (int i = 0; i < 60; ++i)
            framed = motion::advance_spring(framed, c.params, 1.0 / 60);
        const auto whole = motion::advance_spring(c.start, c.params, 1.0);
        EXPECT_NEAR(framed.value, whole.value, 1e-9) << c.name;
    }
}

TEST(Spring, RestRule)
{
    const motion::SpringParams p{170, 26, 1, 0.5, 0.001};
    const double speed_limit = 0.001 * std::sqrt(170.0);
    EXPECT_TRUE(motion::spring_at_rest({0.5, 0}, p));
    // Both quantities are just inside their limits here. The two checks after it break one limit
    // at a time, so either alone must keep the spring moving.
    EXPECT_TRUE(motion::spring_at_rest({0.5009, speed_limit * 0.999}, p));
    EXPECT_FALSE(motion::spring_at_rest({0.5011, 0}, p));
    EXPECT_FALSE(motion::spring_at_rest({0.5, speed_limit * 1.01}, p));
    // From 0 the fill comes to rest within a second and never overshoots visibly.
    motion::SpringState s{0, 0};
    double t = 0;
    double highest = 0;
    // The bound of 5 seconds ends the loop if the spring never settles; the check on t then fails
    // instead of the test hanging.
    while (!motion::spring_at_rest(s, p) && t < 5) {
        s = motion::advance_spring(s, p, 1.0 / 60);
        highest = std::max(highest, s.value);
        t += 1.0 / 60;
    }
    EXPECT_LT(t, 1.0);
    EXPECT_LT(highest, 0.5 + 0.001);
}

TEST(FillSpring, ParametersScaleWithTheFactorAndTargetIsClamped)
{
    // The factor may already have been read in this process, so unsetting the variable here would
    // not be reliable.
    if (std::getenv("ORVEL_SLOW_MOTION") != nullptr)
        GTEST_SKIP() << "needs ORVEL_SLOW_MOTION unset";
    const auto p = motion::fill_spring(0.4F);
    EXPECT_DOUBLE_EQ(p.stiffness, 170);
    EXPECT_DOUBLE_EQ(p.damping, 26);
    EXPECT_DOUBLE_EQ(p.mass, 1);
    EXPECT_DOUBLE_EQ(p.rest_precision, 0.001);
    // 0.4F widened to double is not exactly 0.4, hence the tolerance.
    EXPECT_NEAR(p.target, 0.4, 1e-7);
    EXPECT_DOUBLE_EQ(motion::wait_duration(), 1.4);
    EXPECT_EQ(motion::fill_spring(1.7F).target, 1);
    EXPECT_EQ(motion::fill_spring(-0.2F).target, 0);

    // The damping ratio is the same for every factor: slow motion plays the same motion.
    for (const double f : {1.0, 2.0, 10.0, 1e6}) {
        // The factor cancels out of the ratio, because the square root of the stiffness shrinks by
        // f just as the damping does. For f = 2 the constants are 42.5 and 13.
        const double k = 170 / (f * f);
        const double c = 26 / f;
        EXPECT_NEAR(c / (2 * std::sqrt(k)), 26 / (2 * std::sqrt(170.0)), 1e-12) << f;
    }
    EXPECT_NEAR(26 / (2 * std::sqrt(170.0)), 0.997, 0.0005);
}

TEST(SlowMotion, FactorFromTheVariable)
{
    // Anything below 1 counts as 1, and so does text that is not a number from its first character
    // to its last, such as "2x" or " 2". One leading plus is accepted.
    const std::pair<std::optional<std::string_view>, float> cases[] = {
        {std::nullopt, 1}, {"2", 2}, {"1", 1}, {"0.5", 1}, {"-3", 1}, {"nan", 1}, {"NaN", 1}, {"2x", 1},
        {"", 1}, {" 2", 1}, {"2 ", 1}, {"+2", 2}, {"2.5e0", 2.5F}, {"1e1", 10}, {"+-2", 1},
        // Too slow to be represented as the loop's duration: bounded.
        {"inf", motion::max_slow_motion_factor}, {"Infinity", motion::max_slow_motion_factor},
        {"1e39", motion::max_slow_motion_factor}, {"1e400", motion::max_slow_motion_factor},
        {"2e19", motion::max_slow_motion_factor}, {"1e-50", 1}, {"-inf", 1},
    };
    for (auto [text, factor] : cases)
        EXPECT_EQ(motion::detail::parse_slow_motion(text), factor) << (text ? *text : "unset");

    // The largest factor keeps every duration and spring constant finite and non-zero.
    const double f = motion::max_slow_motion_factor;
    EXPECT_TRUE(std::isfinite(1.4 * f * 1e9)); // in nanoseconds
    // Stiffness is divided by the square of the factor, so it is the first constant to reach zero,
    // and a spring without stiffness would never move to its target.
    EXPECT_GT(170 / (f * f), 0);
}

// The factor is read once per process: this part runs in a child started with ORVEL_SLOW_MOTION=2.
TEST(SlowMotionChild, ReadOnceAndTheSameOnEveryThread)
{
    if (std::getenv("ORVEL_TEST_CHILD") == nullptr)
        GTEST_SKIP() << "runs as SlowMotion.ReadOnceFromTheEnvironment's child";
    // Sized before the threads start, since they hold references to the elements. Each thread
    // writes only its own element, so no lock is needed.
    std::vector<float> seen(8);
    std::vector<std::thread> threads;
    for (auto& value : seen)
        threads.emplace_back([&value] { value = motion::slow_motion_factor(); });
    // Joining comes before the values are read and before setenv, which must not run while another
    // thread may be reading the environment.
    for (auto& thread : threads)
        thread.join();
    for (const float value : seen)
        EXPECT_EQ(value, 2);
    ::setenv("ORVEL_SLOW_MOTION", "3", 1);
    EXPECT_EQ(motion::slow_motion_factor(), 2);
    const auto p = motion::fill_spring(0);
    EXPECT_DOUBLE_EQ(p.stiffness, 42.5);
    EXPECT_DOUBLE_EQ(p.damping, 13);
    EXPECT_DOUBLE_EQ(motion::wait_duration(), 2.8);
}

TEST(SlowMotion, ReadOnceFromTheEnvironment)
{
    auto exe = platform::current_exe();
    ASSERT_TRUE(exe);
    const auto run = test::run_program(exe->string(), {"--gtest_filter=SlowMotionChild.*"},
        {{"ORVEL_SLOW_MOTION", "2"}, {"ORVEL_TEST_CHILD", "1"}});
    EXPECT_EQ(run.code, 0) << run.out << run.err;
    // Exit code 0 is not enough: googletest also returns it when the test was skipped or the
    // filter matched nothing.
    EXPECT_NE(run.out.find("[  PASSED  ] 1 test"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("SKIPPED"), std::string::npos) << run.out;
}

TEST(ProgressBar, FillAndWaitCallbacks)
{
    const std::pair<float, float> fills[] = {{-0.5F, 0}, {0, 0}, {0.25F, 0.25F}, {1, 1}, {1.02F, 1}};
    for (auto [value, width] : fills)
        EXPECT_EQ(motion::fill_fraction(value), width) << value;
    // The offset runs in a straight line from -0.3 to 1, so halfway it is -0.3 + 1.3 / 2 = 0.35.
    EXPECT_FLOAT_EQ(motion::wait_offset(0), -0.3F);
    EXPECT_FLOAT_EQ(motion::wait_offset(0.5F), 0.35F);
    EXPECT_FLOAT_EQ(motion::wait_offset(1), 1.0F);

    EXPECT_DOUBLE_EQ(motion::loop_progress(0.7, 1.4), 0.5);
    // The exact end of a loop counts as 1, not as the start of the next one, while 2.1 wraps to
    // 0.7 of 1.4.
    EXPECT_DOUBLE_EQ(motion::loop_progress(1.4, 1.4), 1.0);
    EXPECT_NEAR(motion::loop_progress(2.1, 1.4), 0.5, 1e-12);
    EXPECT_EQ(motion::loop_progress(0, 1.4), 0);

    EXPECT_EQ(motion::fill_id("bar"), "bar-fill");
    EXPECT_EQ(motion::wait_id("bar"), "bar-wait");
}

} // namespace
