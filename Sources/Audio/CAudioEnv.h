// What the parameter side needs of the plug-in wrapper: the instance's audio environment (tag
// "audio:audio-env") with the spin lock that hands the pending change list to the audio thread and the flag
// that says whether the instance is activated for processing, the stream clock that visualisation records
// are stamped with, and the bridge through which exported
// parameters reach the host. The wrapper builds on these; tests use them as they are.
//
// Threads: `lock` is taken briefly by the message threads that queue changes; the audio thread only tries it,
// once per block, and takes the changes next block when it is busy. `isActive` is written by the wrapper
// (on the message thread, before the first block and after the last) and read by any thread.
#pragma once
#include <atomic>
#include <cstdint>

#include "Core/CObject.h"
#include "Platform/CUnfairLock.h"

namespace qel {

class CAudioEnv : public CObject {
public:
    ~CAudioEnv() override = default;

    // Guards the collector's pending and spent change lists between the threads that queue and the audio
    // thread.
    platform::CUnfairLock lock;
    // Set while the instance is activated for processing (blocks are being processed).
    std::atomic<bool> isActive{false};

    // Stream clock and visualisation rate. The wrapper advances the time position (seconds) and the end time
    // of the current block's first chunk; editors' visualisation requests store the frame rate they measure,
    // and the wrapper copies it once per block for the meters (0: none yet). Other threads read and write
    // them under `lock`; the audio thread, which alone writes timePosition and vizFrameRateBlock, reads
    // those two without it and only tries the lock for the others.
    double timePosition = 0.0;
    double chunkEndTime = 0.0;
    double vizFrameRate = 0.0;
    double vizFrameRateBlock = 0.0;
    // The wrapper's sample rate, guarded by `lock`.
    double sampleRate = 44100.0;
    // The graph's latency in samples: written by the output process on the audio thread when the layout
    // changes, read by the wrapper there and by the host's latency query on the main thread.
    std::atomic<uint32_t> latencySamples{0};
    // Whether the host processes offline (a render), as the wrapper last heard from the host: processes that
    // would otherwise hand work to a background thread do it in the block instead, so that renders repeat.
    std::atomic<bool> isOffline{false};
    // Whether the host has set processing up (rate, mode) yet: until then, work that depends on the rate
    // (a diffusor's response) waits for the set-up rather than being done twice.
    std::atomic<bool> isProcessingSetUp{false};
    // Set by the wrapper while it runs the graph on silent chunks only to fill the buffer pools' free lists
    // (on the thread that activates, before the first block; everything heard then is reset afterwards):
    // processes whose output nobody keeps may skip their signal work and give silence, and each takes its
    // busiest path whatever its settings (terminals crossfade every slot, pass-throughs take a buffer of
    // their own), so that no later block finds a free list empty.
    bool isWarmingBuffers = false;
};

// The host side of exported parameters: the wrapper stores the value in its host parameter of that index
// and passes the edit on to the host when the host allows it. Called outside every parameter lock.
class CAudioExtParamHostBridge {
public:
    virtual ~CAudioExtParamHostBridge() = default;
    virtual void notifyHostParamChange(int32_t hostIndex, double normalizedValue) = 0;
};

}  // namespace qel
