// Ten benchmark slots for timing code paths while developing: each counts calls, total ticks and the
// largest single tick count. Nothing in the shipped module records into them; at unload every slot that was
// used writes one summary line to the log, slot 9 first.
//
// Threads: a slot is plain data, written by whoever instruments a path (one thread per slot); the summary
// runs on the unloading thread. Cost: recording is three adds and a compare.
#pragma once
#include <cstdint>

#include "Core/CString.h"

namespace qel {

inline constexpr int32_t kBenchSlotCount = 10;
// Ticks per second assumed by the summary line.
inline constexpr double kBenchTicksPerSecond = 3.5e9;

struct CBenchSlot {
    uint64_t calls = 0;
    uint64_t ticks = 0;
    uint64_t peakTicks = 0;

    void record(uint64_t elapsedTicks) {
        ++calls;
        ticks += elapsedTicks;
        if (elapsedTicks > peakTicks) peakTicks = elapsedTicks;
    }
};

extern constinit CBenchSlot gBenchSlots[kBenchSlotCount];

// The summary line of one slot ("BENCH i: ... msec, ... calls, ..."); empty for a slot without calls.
CString formatBenchLine(int32_t index, const CBenchSlot& slot);
// Writes the line of every used slot to the log, slot 9 first, and clears the slots (module unload).
void writeBenchLines();
// Clears every slot (start-up).
void resetBenchSlots();

}  // namespace qel
