// Raw monotonic clock in nanoseconds (not slewed by NTP), for time stamps and intervals.
#pragma once
#include <cstdint>

namespace qel::platform {

uint64_t monotonicNanos();

}  // namespace qel::platform
