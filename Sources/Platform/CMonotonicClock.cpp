/*
 * Reads CLOCK_MONOTONIC_RAW and folds seconds and nanoseconds into one nanosecond count.
 */
#include "Platform/CMonotonicClock.h"
#include <time.h>

namespace qel::platform {

uint64_t monotonicNanos()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC_RAW, &ts);
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

}  // namespace qel::platform
