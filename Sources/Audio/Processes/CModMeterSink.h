// Where a meter's snapshots go: the visualisation collector of the meter's instance, reached through the
// process context, and the stream clock and frame rate of the instance's audio environment. A process
// without a collector (a graph built without the wrapper's instance tree) measures and publishes nothing.
//
// Threads: meterStream at set-up; the others on the audio thread, which reads the stream clock and frame
// rate without a lock (it writes them itself) and takes the collector's spin lock only for a record that
// someone listens to.
#pragma once
#include <cstdint>

#include "Core/CString.h"

namespace qel {

struct CAudioProcessContext;
struct CAudioVizStreamEntry;

struct CMeterSnapshot {
    int32_t channel = 0;
    int32_t group = 0;
    int32_t element = 0;
    double time = 0.0;    // stream seconds of the frame's middle
    double level = 0.0;
    double peak = 0.0;
};

// The collector's stream named after the meter's process (made on first use), or null without a collector.
CAudioVizStreamEntry* meterStream(CAudioProcessContext* context, const CString& name);
// Hands one snapshot to the collector as a pooled meter record; nothing without a stream or a listener.
void meterSubmit(CAudioVizStreamEntry* stream, const CMeterSnapshot& snapshot);
// The environment's stream time in seconds (0 without an environment).
double meterStreamTime(CAudioProcessContext* context);
// The editors' frame rate as the wrapper copied it for this block (0 while none is known).
double meterFrameRate(CAudioProcessContext* context);

}  // namespace qel
