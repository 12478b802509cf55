// CAudioModule: one processing instance inside a terminal process. A terminal keeps one instance per input
// channel (or one for all channels with "is-terminal-whole"), tells it which parameters changed, runs it
// every block and hands its output buffers on. A module class derives from CAudioModule and fills the
// virtual operations; its process class is CAudioProcessTerminal<ModuleClass> (CAudioProcessTerminal.h).
//
// What the terminal calls, and when:
// - registerParams: once, right after the instance is created. owner, pools, element, changedFlagCount and
//   an empty changedFlags table are set. The module points every entry k of changedFlags (0 to
//   changedFlagCount - 1) at a bool of its own and fetches each parameter store with
//   owner->regModuleParam(k) (never null: a store without values when the parameter has none).
// - setup: after placement for a new instance (also one brought up for a crossfade). group, channelKey,
//   inputs, inputCount, channels (code, attribute, latency), channelCount, sampleRate and latency are set.
//   Sizes the module's state; may raise its channels' latency by the module's own delay.
// - update: when parameters changed (the bytes behind changedFlags say which; all of them with
//   isFullUpdate after a layout change or for a crossfade instance). Values are read with readParam for the
//   instance's group and element.
// - process: every block; blockLength is set, inputs[i] is a cell whose entry's buffer carries input
//   channel i. Must set channels[c].buffer for every output channel to a buffer that holds one reference
//   for the terminal: a fresh buffer from bufferPool, or an input buffer retained for a pass-through.
// - reset: on terminal reset; clears running state.
//
// Threads: everything but registerParams may run on the audio thread; no locks, no allocation in process
// or update (buffers come from the pool's free lists).
#pragma once
#include <cstdint>

#include "Audio/CAudioParamStorage.h"
#include "Audio/Processes/CAudioProcessPort.h"
#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

namespace qel {

class CAudioBufferPool;
class CAudioBufferPoolSet;
class CAudioProcessTerminalBase;

// Output channels of one instance.
inline constexpr int32_t kMaxModuleChannels = 32;

class CAudioModule : public CCheckedObject {
public:
    CAudioModule() = default;
    ~CAudioModule() override = default;
    CAudioModule(const CAudioModule&) = delete;
    CAudioModule& operator=(const CAudioModule&) = delete;

    virtual void setup() {}
    virtual void reset() {}
    virtual void update() {}
    virtual void process() = 0;
    virtual void registerParams() {}

    // The value of a parameter store for this instance's group and element (see readParamValue).
    double readParam(const CAudioParamStorage* storage, double fallback) const;
    // Whether parameter k changed (false for k outside the table).
    bool paramChanged(int32_t k) const {
        return k >= 0 && k < changedFlagCount && changedFlags[k] != nullptr && *changedFlags[k];
    }
    // Whether the wrapper is warming the buffer pool: the module then takes the path that holds the most
    // buffers whatever its settings (a pass-through takes a buffer of its own), so that the pool is warm for
    // any setting. What it writes into them does not matter then (the graph is reset afterwards).
    bool warmsBuffers() const;
    // The buffer of input channel i in the current block, or null.
    double* inputBuffer(int32_t i) const {
        return i >= 0 && i < inputCount && inputs[i] != nullptr && *inputs[i] != nullptr ? (*inputs[i])->buffer
                                                                                        : nullptr;
    }

    CAudioProcessTerminalBase* owner = nullptr;
    CAudioBufferPoolSet* bufferPoolSet = nullptr;
    CAudioBufferPool* bufferPool = nullptr;
    int32_t group = 0;
    int32_t channelKey = -1;          // channel served (0 to 15), -1 for a whole-terminal instance
    int32_t element = 0;
    int32_t changedFlagCount = 0;     // the definition's highest parameter index + 1
    CPtrArray<bool> changedFlags;     // entry k points at the module's own "parameter k changed" flag
    bool isFullUpdate = false;
    bool isDirty = false;
    CAudioChannelEntry** inputs[kMaxPortChannels] = {};   // cells of the main port's channelSlots
    int32_t inputCount = 0;
    CAudioChannelEntry channels[kMaxModuleChannels] = {};
    int32_t channelCount = 0;
    double sampleRate = 1.0;
    int32_t latency = 0;
    int32_t blockLength = 0;
    // Where changedFlags entries that a module leaves empty point, so that marking never writes through null.
    bool unclaimedFlag = false;
};

}  // namespace qel
