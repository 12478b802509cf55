// Three plain processes that move channels without touching samples; buffers travel by reference count.
//
// CModDualMono ("audio:modDualMono"): a single input channel becomes two identical outputs (codes: the
// input's and 1); its parameter "lr-swap" (index 0; rounded, non-zero swaps) exchanges the first two. Every
// output has attribute 0 and the process's latency.
// CModNode ("audio:modNode"): a junction that hands its input channels to every output connection. Inside a
// container a node never becomes a process (its links pass through it); it runs only where a node
// definition is made into a process directly.
// CModOutput ("audio:modOutput"): the end of the graph that the wrapper drains; on a layout change it
// publishes the graph's latency to the audio environment. The wrapper sets its three fields before every
// block.
//
// Threads: everything on the audio thread after creation; no allocation per block.
#pragma once
#include "Audio/Processes/CModuleDef.h"

namespace qel {

class CModDualMono : public CAudioProcessBase {
public:
    void registerParams() override;
    void update() override;
    void process() override;

    const CAudioParamStorage* lrSwap = nullptr;
    uint32_t lrSwapMask = 0;
    CAudioChannelEntry** inputSlots = nullptr;
    int32_t outputCount = 0;
    int32_t order[kMaxPortChannels] = {};
    CAudioChannelEntry outputs[kMaxPortChannels] = {};
};

class CModNode : public CAudioProcessBase {
public:
    void update() override;
    void process() override;
};

class CModOutput : public CAudioProcessBase {
public:
    void update() override;

    bool is64Bit = false;
    bool isInterleaved = false;
    int32_t outputChannelCount = 0;
    // The graph's latency in samples as of the last layout change.
    int32_t publishedLatency = 0;
};

class CModDualMonoDef : public CModuleDef<CModDualMono> {};
class CModNodeDef : public CModuleDef<CModNode> {};
class CModOutputDef : public CModuleDef<CModOutput> {};

}  // namespace qel
