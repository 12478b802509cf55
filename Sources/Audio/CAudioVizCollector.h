// CAudioVizCollector ("audio:viz-collector", "plugin.viz-collector"): the audio side's switchboard for
// live pictures of one plug-in instance. It keeps the named visualisation streams (one per producing
// module, named by the module's process, e.g. "plugin.modMain.modMeterOut"), counts who listens to each,
// switches each producer on and off through the parameter named after the stream followed by "-enable",
// queues the records producers submit for this instance's editors, posts them into export slots for the
// editors of other instances (CAudioVizSlotManager), writes the "viz-data" and "export-slot-names" bodies
// and publishes this instance's slot titles.
//
// How a producer (a meter module) publishes:
//   set-up (host main thread):  entry = collector->getVizEntry(fullNameOfItsProcess);   // kept for good
//   per analysis frame (audio thread):
//       auto* record = new CAudioVizDataMeter();   // level, peak; channel, group, stackIndex, time
//       entry->owner->submitVizData(entry, record); // the collector owns the record from here
// The producer runs only while its "-enable" parameter is 1 (the process graph bypasses it at 0), and the
// analysis frame rate comes from the audio environment's vizFrameRateBlock (editors' measured rate).
//
// Who calls what, on which thread:
//   - host main thread: init, discardQueuedData (deactivation), unlistenAll and destruction;
//   - audio thread: runBlockStep once per host block (first chunk) and submitVizData; these only try the
//     environment's spin lock, take the collector's spin locks and export slots' data mutexes, never lock
//     or change a parameter (the "-enable" switches they decide are applied by the next message-thread
//     operation of the collector, applyPendingSwitches) and allocate nothing in steady state beyond the
//     records the producers make;
//   - editor (UI) thread, inside the interface base's handlers: getVizEntry, listenStream,
//     unlistenStream, listenExportSlot, unlistenExportSlot, writeVizData, writeExportSlotNames;
//   - parameter listeners: on the thread that changed the export-slot, name or option parameters; they
//     note the selected slots and mark the titles stale, and the next editor request publishes them.
// Lock order: collector mutex, then the slot manager's mutex or a slot's mutex. The spin locks (streams,
// queues, slot listens, environment) are held only for a lookup, a swap or an append.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Audio/CAudioVizData.h"
#include "Audio/CAudioVizSlotManager.h"
#include "Core/CArray.h"
#include "Core/CNameMap.h"
#include "Core/CObject.h"
#include "Core/CUpdateNotifier.h"
#include "Platform/CUnfairLock.h"

namespace qel {

class CAudioEnv;
class CAudioParam;
class CAudioParamCollector;
class CAudioParamInfo;
class CAudioVizCollector;

inline constexpr int32_t kVizGroupCount = 8;
// Records a stream keeps for this instance's editors between two requests; the oldest go first.
inline constexpr int32_t kVizMaxQueuedRecords = 1024;

struct CAudioVizStreamEntry {
    CAudioVizCollector* owner = nullptr;
    int32_t listenCount = 0;
    int32_t exportListenCount = 0;
    int32_t groupExportCounts[kVizGroupCount] = {};
    const CString* name = nullptr;
    // The producer's switch, resolved when the entry is made. The audio thread decides the switch (wanted,
    // 1 on, 0 off, -1 none yet); a message thread sets the parameter (applied).
    CAudioParam* enableParam = nullptr;
    std::atomic<int32_t> wantedEnable{-1};
    int32_t appliedEnable = -1;
    // Records waiting for this instance's editors: a ring of kVizMaxQueuedRecords (queues lock).
    CAudioVizData** queue = nullptr;
    int32_t queueHead = 0;
    int32_t queueCount = 0;
};

// A listen change waiting for the audio thread.
struct CAudioVizListenDelta {
    CAudioVizStreamEntry* entry;
    int32_t delta;
};
struct CAudioVizListenList : CCheckedObject {
    CArrayStorage<CAudioVizListenDelta> items;
    int32_t count = 0;
};

// Per stream name, the export slots and counts (listens of this instance's editors, or pending deltas).
struct CAudioVizSlotCount {
    int32_t slot;
    int32_t count;
};
struct CAudioVizSlotCountList {
    CArrayStorage<CAudioVizSlotCount> items;
    int32_t count = 0;
};

class CAudioVizCollector : public CObject, public CUpdateNotifier, public CAudioVizTitleSource {
public:
    class CExportSlotParamListener : public COwnedUpdateListener<CAudioVizCollector> {
    public:
        ~CExportSlotParamListener() override { listenTo(nullptr, nullptr); }
        void handleUpdate(const CUpdateItem* item) override;
    };
    class CNameParamListener : public COwnedUpdateListener<CAudioVizCollector> {
    public:
        ~CNameParamListener() override { listenTo(nullptr, nullptr); }
        void handleUpdate(const CUpdateItem* item) override;
    };

    CAudioVizCollector();
    ~CAudioVizCollector() override;

    [[nodiscard]] CErrorTrace* init() override;
    void unlistenAll() override;

    // --- Streams and listening ---
    CAudioVizStreamEntry* getVizEntry(const CString& name);
    // The entry of a name that exists already (a spin-locked lookup; the audio thread's form), or null.
    CAudioVizStreamEntry* findEntry(const CString& name);
    void listenStream(CAudioVizStreamEntry* entry);
    void unlistenStream(CAudioVizStreamEntry* entry);
    // Export slots outside 0..47 are refused.
    void listenExportSlot(int32_t slot, const CString& name);
    void unlistenExportSlot(int32_t slot, const CString& name);

    // --- Audio thread ---
    // The per-block step: takes the pending listens, the re-evaluate flag and the stream time under the
    // environment's lock (tried only: when it is busy the step waits for the next block) and applies them.
    void runBlockStep();
    void updateSubscriptions(CAudioVizListenList* pending, bool force);
    void submitVizData(CAudioVizStreamEntry* entry, CAudioVizData* record);

    // --- Editor thread (CAudioVizCollectorExport.cpp) ---
    [[nodiscard]] CErrorTrace* writeVizData(COutputStream& out, double frameRate);
    [[nodiscard]] CErrorTrace* writeExportSlotNames(COutputStream& out);
    void updateSlotTitles();
    // updateSlotTitles when a listened parameter changed since the last time (message threads).
    void publishStaleTitles() override;
    // Sets the "-enable" parameters to what the audio thread decided (message threads; the audio thread
    // never changes parameters). Run by every operation of this collector on a message thread.
    void applyPendingSwitches();

    // --- Host thread ---
    void discardQueuedData();

    // --- The record ---
    CAudioVizSlotManager* slotManager = nullptr;
    std::recursive_mutex collectorMutex;
    int32_t titleCountSeen = -1;
    int32_t waitingCountSeen = -1;
    const CAudioParamInfo* enableInfo = nullptr;
    int32_t slotIndex[kVizGroupCount];
    CAudioVizSlot* acquiredSlot[kVizGroupCount] = {};
    int32_t acquiredCount = 0;
    bool reevaluate = true;
    int32_t instanceId = 0;
    bool waiting = false;
    std::atomic<bool> titlesStale{false};
    std::atomic<bool> switchesPending{false};
    // The export slot each group's parameter selects (value - 1), read on message threads for the audio
    // thread's re-evaluation.
    std::atomic<int32_t> desiredSlot[kVizGroupCount] = {};
    // The stream time of the current block, taken by runBlockStep (audio thread only).
    double blockTime = 0.0;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* paramCollector = nullptr;
    CAudioVizListenList* pendingListens = nullptr;
    platform::CUnfairLock streamsLock;
    CNameMap<CAudioVizStreamEntry*> streams;
    platform::CUnfairLock queuesLock;
    platform::CUnfairLock slotListenLock;
    CNameMap<CAudioVizSlotCountList>* pendingSlotListens = nullptr;
    CNameMap<CAudioVizSlotCountList> exportListens;
    CExportSlotParamListener* exportSlotListener = nullptr;
    CNameParamListener* nameListeners[5] = {};
    // Export-slot, group-names, instance-name, host-track-name, option-1, option-2.
    CAudioParam* params[6] = {};

private:
    // Queues a listen (+1) or unlisten (-1) of a stream for the next block step.
    void addListenDelta(CAudioVizStreamEntry* entry, int32_t delta);
    void applyListenDelta(CAudioVizStreamEntry* entry, int32_t delta, int32_t group);
    // Reads the export-slot parameter into desiredSlot (message threads).
    void noteDesiredSlots();
    void reevaluateSlots();
    // Reads the 8 elements of a parameter as nearest integers (0 for missing ones).
    static void readGroupValues(CAudioParam* param, int32_t (&out)[kVizGroupCount]);
    // Takes every queued record of a stream (queues lock); returns the count written to out.
    int32_t takeQueue(CAudioVizStreamEntry* entry, CAudioVizData** out);
    void dropQueue(CAudioVizStreamEntry* entry);
    void adjustPendingSlotListen(int32_t slot, const CString& name, int32_t delta);
};

}  // namespace qel
