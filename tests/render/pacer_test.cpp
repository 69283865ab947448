// Playback of virtual time: `speed` virtual seconds per real second, checked
// against a clock of the test's own (nothing here really sleeps).
#include <gtest/gtest.h>

#include <vector>

#include "tools/render/pacer.h"

namespace {

class FakeClock : public render::RealClock {
  public:
    double now() override { return t; }
    void sleep_for(double s) override {
        sleeps.push_back(s);
        t += s;
    }
    double t = 100.0;
    std::vector<double> sleeps;
};

constexpr uint64_t kSecond = 1'000'000;

struct SpeedCase {
    double speed;
    uint64_t virtual_us;
    double real_s;
};

TEST(Pacer, VirtualTimePlaysBackAtTheChosenSpeed) {
    const SpeedCase cases[] = {
        {1.0, 5 * kSecond, 5.0},  // the 5000 ms pause lasts 5 s
        {2.0, 10 * kSecond, 5.0},
        {0.5, 1 * kSecond, 2.0},
        {1.0, 130'000, 0.13},  // a program pass of 65,536 bytes
    };
    for (const auto& c : cases) {
        FakeClock clock;
        render::Pacer p(c.speed, clock);
        p.pace(0);
        p.pace(c.virtual_us);
        EXPECT_NEAR(clock.t - 100.0, c.real_s, 1e-9) << "speed " << c.speed;
    }
}

TEST(Pacer, SpeedZeroNeverWaits) {
    FakeClock clock;
    render::Pacer p(0, clock);
    p.pace(0);
    p.pace(60 * kSecond);
    EXPECT_TRUE(clock.sleeps.empty());
    EXPECT_EQ(p.due_in(60 * kSecond), 0);
}

// Locks out a sleep per port access: tiny waits are gathered into one.
TEST(Pacer, WaitsBelowTheMinimumAreGatheredIntoLaterOnes) {
    FakeClock clock;
    render::Pacer p(1.0, clock);
    p.pace(0);
    for (uint64_t us = 1; us <= 1000; ++us) p.pace(us);  // 1 ms in 1 us steps
    EXPECT_TRUE(clock.sleeps.empty());
    p.pace(5000);
    ASSERT_EQ(clock.sleeps.size(), 1u);
    EXPECT_NEAR(clock.sleeps[0], 0.005, 1e-9);
}

// Locks out a rush after a person took long over the prompt: the run would
// then skip through its 5000 ms pause unseen.
TEST(Pacer, AfterALongRealDelayThePlaybackStartsAfresh) {
    FakeClock clock;
    render::Pacer p(1.0, clock);
    p.pace(0);
    clock.t += 30.0;  // the key came 30 s later
    p.pace(200'000);  // 200 ms of virtual time since the start
    EXPECT_TRUE(clock.sleeps.empty());
    p.pace(5'200'000);  // the pause after the key still lasts 5 s
    ASSERT_EQ(clock.sleeps.size(), 1u);
    EXPECT_NEAR(clock.sleeps[0], 5.0, 1e-9);
}

TEST(Pacer, SmallLagIsCaughtUpWithoutRestarting) {
    FakeClock clock;
    render::Pacer p(1.0, clock);
    p.pace(0);
    clock.t += 0.1;  // the simulation ran 100 ms behind
    p.pace(50'000);  // overdue by 50 ms: no sleep
    EXPECT_TRUE(clock.sleeps.empty());
    p.pace(1 * kSecond);  // due 1 s after the start
    ASSERT_EQ(clock.sleeps.size(), 1u);
    EXPECT_NEAR(clock.sleeps[0], 0.9, 1e-9);
}

}  // namespace
