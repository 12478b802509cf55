// The multiband process's band count: one more band than the run of leading crossover frequencies that do
// not decrease, start at 0 Hz or above and stay below the Nyquist frequency, capped by the requested count.
#include "Audio/Processes/CAudioProcessMB.h"
#include <gtest/gtest.h>
#include <vector>

using namespace qel;

TEST(CAudioProcessMB, BandCountFollowsRequestAndCrossovers)
{
    struct Case {
        int32_t requested;
        std::vector<double> freqs;
        double rate;
        int32_t bands;
    } cases[] = {
        {4, {100, 1000, 10000}, 44100, 4},
        {4, {100, 1000, 10000}, 16000, 3},   // 10000 Hz is above half of 16000
        {8, {100, 50, 1000}, 44100, 2},      // a falling frequency ends the run
        {8, {100, 100, 1000}, 44100, 4},     // equal neighbours are allowed
        {8, {-1, 100, 1000}, 44100, 1},      // below 0 Hz
        {3, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 44100, 3},
        {0, {100, 1000}, 44100, 1},          // one band whatever the request
        {-5, {}, 44100, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAudioProcessMB::bandCountFor(c.requested, c.freqs.data(), int32_t(c.freqs.size()), c.rate),
                  c.bands)
            << c.requested << " bands at " << c.rate;
}
