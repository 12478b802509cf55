// Benchmark slots and their summary lines.
#include "Core/CBenchmark.h"

#include <cstdio>

#include "Core/CErrorTrace.h"

namespace qel {

constinit CBenchSlot gBenchSlots[kBenchSlotCount] = {};

CString formatBenchLine(int32_t index, const CBenchSlot& slot) {
    if (slot.calls == 0) return CString();
    const double n = double(slot.calls);
    const double t = double(slot.ticks);
    const double ms = t / kBenchTicksPerSecond * 1000.0;
    char line[256];
    std::snprintf(line, sizeof(line), "BENCH %i: %6.1f msec, %7.0f calls, %.8f ms/call, %4.0f tk/call, peak %4.0f tk",
                  int(index), ms, n, ms / n, t / n, double(slot.peakTicks));
    return CString(line);
}

void writeBenchLines() {
    for (int32_t i = kBenchSlotCount - 1; i >= 0; --i) {
        const CString line = formatBenchLine(i, gBenchSlots[i]);
        if (!line.isEmpty()) writeLogLine(line.narrowText(), true);
    }
    resetBenchSlots();
}

void resetBenchSlots() {
    for (CBenchSlot& slot : gBenchSlots) slot = CBenchSlot{};
}

}  // namespace qel
