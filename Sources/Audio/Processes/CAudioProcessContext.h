// The record that the plug-in wrapper hands to every run-time process of one instance: the instance's audio
// environment, its sample-buffer pools, its parameter collector, its visualisation collector and the default
// buffer pool (pool 0 of the set). It lives as long as the wrapper; processes keep a plain pointer to it.
//
// Threads: filled once by the wrapper while it initialises, read-only afterwards from any thread; the change
// barrier belongs to the audio thread (CAudioChangeBarrier.h).
#pragma once
#include "Audio/Processes/CAudioChangeBarrier.h"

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
};

}  // namespace qel
