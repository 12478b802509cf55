// Holds back a host that runs blocks far ahead of real time while the graph waits for a background worker.
// A host rendering ahead in real-time mode (blocks as fast as they run) on a busy machine can leave the worker
// without a core for seconds of audio. A process that waits for its worker that long (the diffusor, once a
// change has waited for more audio than any host buffer holds and the blocks have come more than twice as fast
// as real time since) asks for the hold during the block. At the end of the host's call the instance pauses
// once, until the calls since the hold began have taken half their audio's duration: the host runs at twice
// real time while the hold is asked (a pause that the system let run long is made up by the calls after it),
// the worker gets a core, and no call pauses longer than half its audio. The hold is measured from the end of
// its first call, which does not pause. Each pause goes through platform::realTimePause, which counts it.
//
// Threads: the audio thread that processes the graph (ask from its processes, endCall from the wrapper).
#pragma once
#include <cstdint>

namespace qel {

class CAudioHostHold {
public:
    // During a host call: a process waits for its worker while the host runs ahead of real time.
    void ask() { m_asked = true; }
    // The end of a host call of n samples at `rate` (Hz): pauses when a process asked for the hold in it.
    void endCall(int32_t n, double rate);

private:
    bool m_asked = false;
    bool m_held = false;  // the previous call was held
    uint64_t m_due = 0;   // while held: when the calls so far are due to end at twice real time (monotonic, ns)
};

}  // namespace qel
