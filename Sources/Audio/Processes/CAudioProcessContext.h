// The record that the plug-in wrapper hands to every run-time process of one instance: the instance's audio
// environment, its sample-buffer pools, its parameter collector, its visualisation collector and the default
// buffer pool (pool 0 of the set), the change barrier and the hold of a host running ahead of real time. It
// lives as long as the wrapper; processes keep a plain pointer to it.
//
// Threads: filled once by the wrapper while it initialises, read-only afterwards from any thread; the change
// barrier and the host hold belong to the audio thread (CAudioChangeBarrier.h, CAudioHostHold.h).
#pragma once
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
};

}  // namespace qel
