// Terminal processes: the leaves of the graph that run processing modules (CAudioModule.h). A terminal keeps
// one module instance per channel of its main input port (or one for all channels when its definition has
// "is-terminal-whole"), binds the parameters that its definition allocates ("audio:param-alloc", slot k =
// index k), tells the instances which of them changed, runs them every block and hands their output buffers
// to the processes it feeds, one reference per consumer.
//
// Under smooth update ("is-smooth-update" of the definition or of a changed allocation) a change does not
// touch the running instance: a second instance is brought up with the new values and the output
// crossfades from the old to the new over "xfade-length" seconds (at least 0.0001) along a raised cosine,
// old weight 0.5 + 0.5 cos(k pi / L), new weight 0.5 - 0.5 cos(k pi / L), k counted across blocks. A change
// during a crossfade waits and starts the next crossfade at the sample where the running one has ended: the
// terminal has the wrapper end a chunk there (CAudioProcessContext::cutChunkAt), so that where the changes
// land does not depend on how the host cuts its blocks. A fade length that rounds to 0 samples switches at
// once.
//
// A module class M gets its process class as CAudioProcessTerminal<M>:
//     class CModGain : public CAudioProcessTerminal<CModGainModule> {};
//
// Threads: init where the process is created; everything else on the audio thread, without locks.
// Costs: instances, slots and oscillators are pooled; spare instances are kept and reused. Where a layout is
// taken, a terminal that can crossfade makes a spare for every slot and room for every slot fading at once,
// and while the wrapper warms the buffer pool every slot crossfades, so that the pool holds the buffers of the
// busiest block: a crossfade allocates nothing, however many overlap.
#pragma once
#include <cstdint>
#include <cstring>

#include "Audio/Processes/CAudioModule.h"
#include "Audio/Processes/CAudioProcessBase.h"
#include "Core/CPoolAllocator.h"

namespace qel {

class CAudioProcessTerminalBase : public CAudioProcessBase {
public:
    struct CParamSlot {
        int32_t index;
        uint32_t changedMask;                 // bit g: group g changed since the last update step
        bool isSmoothUpdate;
        bool useAllGroups;
        const CAudioParamStorage* storage;    // the bound parameter's audio values; never null after init
    };
    struct CFadeOsc {
        double y;          // current value: 0.5 cos(k pi / L)
        double previous;
        double coefficient;
    };
    struct CModuleSlot : CCheckedObject {
        ~CModuleSlot() override;
        CAudioModule* module = nullptr;      // the current instance
        CAudioModule* previous = nullptr;    // the instance fading out
        bool isFading = false;
        bool isFadeDone = false;             // raised by the mix once the crossfade's last sample has played
        bool isChangePending = false;        // parameters changed again during the crossfade
        int32_t delayLeft = 0;               // samples to wait before the crossfade starts
        int32_t fadeLeft = 0;                // crossfade samples still to mix
        CFadeOsc fadeOsc[kMaxModuleChannels] = {};
        int32_t fadeOscCount = 0;
    };

    // Terminals follow the graph's slow changes (CAudioChangeBarrier.h) unless they make them.
    CAudioProcessTerminalBase() { followsChanges = true; }
    ~CAudioProcessTerminalBase() override;

    // Binds the allocated parameters and reads the crossfade time; always succeeds.
    [[nodiscard]] CErrorTrace* init() override;
    void reset() override;
    void update() override;
    void process() override;
    // A new instance of the terminal's module class.
    virtual CAudioModule* createModule() = 0;

    // The store bound to parameter slot `index`; for an index without slot, logs "regModuleParam error %i"
    // and returns a store without values.
    const CAudioParamStorage* regModuleParam(int32_t index);
    // For each given channel cell (compared by its entry's code and attribute) the matching cell of the
    // channelSlots of input port `portKey`, or null. With one channel, an entry of the same attribute is
    // taken when no entry matches both.
    void findPortChannels(CAudioChannelEntry*** result, CAudioChannelEntry** const* channels, int32_t count,
                          int32_t portKey);

    // --- Queries (tests, diagnostics) ---
    int32_t slotCount() const { return moduleSlotCount; }
    CModuleSlot* slotAt(int32_t i) const { return i >= 0 && i < moduleSlotCount ? moduleSlots[i] : nullptr; }
    int32_t spareCount() const { return spareModuleCount; }
    int32_t fadingCount() const { return fadingSlotCount; }

    CAudioChannelEntry* outputChannels[kMaxMapEntries] = {};
    int32_t outputChannelCount = 0;
    bool needsLayoutPublish = false;
    bool needsOutputTable = false;
    bool needsRunListRebuild = false;
    int32_t fadeLength = 0;
    double crossfadeTime = 0.0001;
    int32_t maxParamIndex = -1;

protected:
    // Whether a change can crossfade (the definition or one of its allocations updates smoothly).
    bool canCrossfade() const;
    // Spares, list room and timers for a crossfade of every slot at once (where the layout is taken).
    void reserveForCrossfades();
    void placeModules();
    CAudioModule* acquireModule(CModuleSlot* slot);
    // A new instance, its parameters registered.
    CAudioModule* newModule();
    bool startCrossfade(CModuleSlot* slot);
    void finishCrossfade(CModuleSlot* slot);
    void mixCrossfade(CModuleSlot* slot, int32_t n);
    // Has the wrapper end a chunk where the slot's running crossfade ends (or raises isFadeDone when it has).
    void markFadeEnd(CModuleSlot* slot);
    void publishOutputs();
    void publishLayout();
    void rebuildOutputTable();
    void rebuildRunList();
    // Publishes the layout, rebuilds the output table and the run list, as the update's changes asked.
    void applyRebuilds();
    void fullUpdate(CAudioModule* module);
    void copyPlacement(CAudioModule* to, const CAudioModule* from);
    void moveToSpares(CAudioModule* module);
    void removeSlotAt(int32_t i);

    CPtrArray<CModuleSlot> moduleSlots;
    int32_t moduleSlotCount = 0;
    CPtrArray<CAudioModule> runModules;     // null-terminated
    int32_t runModuleCount = 0;
    CPtrArray<CAudioModule> spareModules;
    int32_t spareModuleCount = 0;
    CPtrArray<CModuleSlot> fadingSlots;
    int32_t fadingSlotCount = 0;
    CArrayStorage<CParamSlot> paramSlots;
    int32_t paramSlotCount = 0;
};

template <class M>
class CAudioProcessTerminal : public CAudioProcessTerminalBase {
public:
    ~CAudioProcessTerminal() override = default;
    // A zero-filled pooled instance of M.
    CAudioModule* createModule() override {
        void* block = poolAllocate(sizeof(M));
        std::memset(block, 0, sizeof(M));
        return new (block) M();
    }
};

}  // namespace qel
