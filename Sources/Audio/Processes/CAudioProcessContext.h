// The record that the plug-in wrapper hands to every run-time process of one instance: the instance's audio
// environment, its sample-buffer pools, its parameter collector, its visualisation collector and the default
// buffer pool (pool 0 of the set), the change barrier and the hold of a host running ahead of real time. It
// lives as long as the wrapper; processes keep a plain pointer to it.
//
// Threads: filled once by the wrapper while it initialises, read-only afterwards from any thread; the change
// barrier, the chunk cut and the host hold belong to the audio thread (CAudioChangeBarrier.h, CAudioHostHold.h).
#pragma once
#include <cstdint>

#include "Audio/Processes/CAudioChangeBarrier.h"
#include "Audio/Processes/CAudioHostHold.h"

namespace qel {

class CAudioBufferPool;
class CAudioBufferPoolSet;
class CAudioEnv;
class CAudioParamCollector;
class CAudioVizCollector;

struct CAudioProcessContext {
    CAudioEnv* env = nullptr;
    CAudioBufferPoolSet* bufferPoolSet = nullptr;
    CAudioParamCollector* paramCollector = nullptr;
    CAudioVizCollector* vizCollector = nullptr;
    CAudioBufferPool* defaultPool = nullptr;
    CAudioChangeBarrier changes;
    CAudioHostHold hold;

    // Where a process wants the wrapper's next chunk to end, in samples of the host's rate from that chunk's
    // start: a terminal's crossfade ends there, and the change that waits for it starts at that very sample
    // rather than wherever the host's blocks happen to be cut. Each run of the graph states it anew.
    static constexpr int32_t kNoCut = INT32_MAX;
    int32_t chunkCut = kNoCut;
    void cutChunkAt(int32_t samples)
    {
        if (samples > 0 && samples < chunkCut) chunkCut = samples;
    }
    // The cut stated by the last run, forgotten for the next.
    int32_t takeChunkCut()
    {
        const int32_t cut = chunkCut;
        chunkCut = kNoCut;
        return cut;
    }
};

}  // namespace qel
