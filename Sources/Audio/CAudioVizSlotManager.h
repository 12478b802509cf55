// Export slots: the process-wide exchange through which an editor of one plug-in instance watches the
// visualisation streams of another instance in the same host process. CAudioVizSlotManager holds 48 slots
// (index 0..47; editors show index + 1). An instance exporting a channel group owns one slot (its
// collector acquires it on the audio thread), posts its records for the stream names that are watched
// there, and learns through the slot's pending listens which names editors anywhere in the process watch;
// readers collect the records they have not read yet, sharing them by reference count; the owner expires
// records 0.75 s of its stream time after posting. Each slot keeps the titles that instances publish for
// it; the first one still published is the slot's shown title.
//
// The manager is made by the first collector that exports and lives until the module is unloaded
// (releaseVizSlotManager, run by the module's exit handlers).
//
// Threads and locks: the manager mutex guards titles and the change counter. A slot's data mutex guards its
// owner, its item map and the reference counts of its records (owner's audio thread, readers' editor
// threads, host threads); its pending mutex guards the pending listens (any editor thread; the owner swaps
// them out). The listener map belongs to the owner's audio thread. A data mutex is never held while the
// manager mutex is taken; a collector's mutex may be held while either is taken. All locks are held only
// for map and list steps; records are deleted after the lock is released.
// Costs: posting and reading allocate pooled items and map nodes only; records are shared, not copied.
#pragma once
#include <atomic>
#include <cstdint>
#include <mutex>

#include "Audio/CAudioVizData.h"
#include "Core/CArray.h"
#include "Core/CErrorTrace.h"
#include "Core/CNameMap.h"
#include "Core/CString.h"
#include "Core/CTreeMap.h"

namespace qel {

class COutputStream;

inline constexpr int32_t kVizSlotCount = 48;
// Seconds of the owner's stream time after which a posted record expires.
inline constexpr double kVizSlotExpiry = 0.75;

struct CAudioVizSlotTitle : CCheckedObject {
    int32_t instanceId = 0;
    CString title;
};

struct CAudioVizSlotItem : CCheckedObject {
    double time = 0.0;
    CAudioVizData* record = nullptr;
    CIntArray consumers;
    int32_t consumerCount = 0;
    int32_t expected = 0;
    CAudioVizSlotItem* next = nullptr;
    CAudioVizSlotItem* previous = nullptr;
};

struct CAudioVizSlotItemList {
    CAudioVizSlotItem* first = nullptr;
    CAudioVizSlotItem* last = nullptr;
};

using CAudioVizSlotItemMap = CNameMap<CAudioVizSlotItemList>;

class CAudioVizSlot {
public:
    CAudioVizSlot() = default;
    ~CAudioVizSlot();
    CAudioVizSlot(const CAudioVizSlot&) = delete;
    CAudioVizSlot& operator=(const CAudioVizSlot&) = delete;

    std::recursive_mutex dataMutex;
    std::recursive_mutex pendingMutex;
    CNameMap<int32_t>* pendingListens = nullptr;
    CNameMap<int32_t>* listeners = nullptr;
    int32_t owner = -1;
    CPtrArray<CAudioVizSlotTitle> titles;
    int32_t titleCount = 0;
    CAudioVizSlotItemMap* items = nullptr;
    int32_t index = 0;
};

// One record a reader collected, holding one reference.
struct CAudioVizCollected {
    CAudioVizSlot* slot;
    CAudioVizData* record;
};

// An instance that publishes titles: asked to publish what changed since it last did, by any reader.
class CAudioVizTitleSource {
public:
    virtual ~CAudioVizTitleSource() = default;
    virtual void publishStaleTitles() = 0;
};

class CAudioVizSlotManager {
public:
    CAudioVizSlotManager();
    ~CAudioVizSlotManager() = default;
    CAudioVizSlotManager(const CAudioVizSlotManager&) = delete;
    CAudioVizSlotManager& operator=(const CAudioVizSlotManager&) = delete;

    // The process's manager (made on first use) and a new instance id for the caller.
    static CAudioVizSlotManager* join(int32_t& instanceId);
    // The process's manager, or null before any collector joined.
    static CAudioVizSlotManager* current();

    static bool isValidIndex(int32_t index) { return index >= 0 && index < kVizSlotCount; }
    CAudioVizSlot* getSlot(int32_t index) { return isValidIndex(index) ? &slots[index] : nullptr; }

    // Indices outside 0..47 are refused: null, or no effect.
    CAudioVizSlot* acquireSlot(int32_t index, int32_t instanceId);
    void releaseSlot(int32_t index, int32_t instanceId);
    void listenSlot(int32_t index, const CString& name);
    void unlistenSlot(int32_t index, const CString& name);

    // The owner's side (audio thread).
    static void postItem(CAudioVizSlot* slot, const CString& name, CAudioVizData* record, int32_t expected,
                         double time);
    static void expireItems(CAudioVizSlot* slot, double now);
    // Drops every item of a taken map (records released) and frees the map.
    static void discardItems(CAudioVizSlot* slot, CAudioVizSlotItemMap* taken);
    // Removes one name's items from the slot (records released).
    static void removeName(CAudioVizSlot* slot, const CString& name);

    // The reader's side: appends the records of that name the reader has not read, newest first, each with
    // one more reference, to out.
    static void collectItems(CAudioVizSlot* slot, const CString& name, int32_t readerId,
                             CArrayStorage<CAudioVizCollected>& out, int32_t& count);
    // Gives one reference back; the last holder deletes the record (after the lock).
    static void releaseRecord(CAudioVizSlot* slot, CAudioVizData* record);

    // Replaces one instance's titles on every slot by the map (slot index -> title).
    void setSlotTitles(const CIntMap<CString>& titles, int32_t instanceId);
    // The "export-slot-names" body: count, then per slot with titles its index and shown title.
    [[nodiscard]] CErrorTrace* writeSlotNames(COutputStream& out);
    // Joined instances publish their changed titles when any editor reads titles or data, so an instance
    // without an editor of its own keeps its titles current too. Sources leave before they die.
    void addTitleSource(CAudioVizTitleSource* source);
    void removeTitleSource(CAudioVizTitleSource* source);
    void refreshTitles();
    int32_t getChangeCounter();

    std::recursive_mutex mutex;
    // Written under the mutex; the owners' audio threads read it without.
    std::atomic<int32_t> changeCounter{0};
    CAudioVizSlot slots[kVizSlotCount];
    int32_t instanceCounter = 0;
    CAddrSet<CAudioVizTitleSource> titleSources;

private:
    // Unlinks and frees items, releasing their records.
    static void freeItemChain(CAudioVizSlot* slot, CAudioVizSlotItem* chain);
    // Removes the first title of an instance; true when the shown title changed.
    static bool removeTitle(CAudioVizSlot& slot, int32_t instanceId);
};

// Destroys the process's manager (module unload).
void releaseVizSlotManager();

}  // namespace qel
