// CAudioParamCollector (tag "audio:param-collector"): the one owner of every audio-side parameter of a
// plug-in instance, by full dotted name. It offers new parameters to the registries, counts the change depth
// and the hold that decide when host notifications are delivered, keeps the pending change list that the
// audio thread takes once per block and applies to the parameters' audio copies (raising the processes'
// watches), pools the watch entries, and mirrors shared parameters into application data. Parameter changes
// are announced through its CUpdateNotifier part, keyed by the parameter; its listeners run on message
// threads only (CUpdateThread::kMessage), never on the audio thread.
//
// Threads. Message threads (the host's UI thread, the editor, workers) change parameters under their locks
// and queue the audio side of each change here; the audio thread (the wrapper's process, one thread at a
// time) runs the block steps and pushes host automation. The two meet only in these places:
//  - the pending list, guarded by the environment's spin lock: message threads lock it; the audio thread
//    only tries it once per block (beginBlock) and, when it is busy, takes the changes next block. Entries
//    are made, folded (one per parameter and group, so the list stays bounded while no blocks come) and
//    freed on message threads; a change that reshapes a store arrives with the whole store prepared, which
//    the audio thread swaps in, so applying never allocates. Delivered entries go back through the spent
//    list and are freed by the next message thread that queues or runs the handover;
//  - the watch pool lock, held by message threads only for watch-list edits and tried by the audio thread,
//    which keeps the block's work for later when it is busy;
//  - the exported parameters' automation points (CAudioExtParam::pushAutomation), applied to the audio
//    copies at their offsets by beginBlock / applyAutomation / endBlock and passed on through a bounded
//    lock-free ring to runHandover, which a message-thread timer calls and which runs the rest of the change
//    pipeline (listeners, filters, registries, host echo, shared-parameter writes) for them.
// The wrapper marks its process thread with platform::CRealTimeScope, so that a setNormalized or a notify
// that still reaches that thread is turned into a point or refused instead of taking locks there.
// getParam, the registry lists and binding run under `mutex`; `notifyLock` is held only for bookkeeping.
// Parameters joined by filters are all locked by `filterMutex`; `mutex` is never taken under a parameter
// lock by this class. Host notifications are called with no lock of this collector held.
#pragma once
#include <cstdint>
#include <mutex>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamHandover.h"
#include "Core/CAppData.h"
#include "Core/CNameMap.h"
#include "Core/CObject.h"
#include "Core/CTreeMap.h"
#include "Core/CUpdateNotifier.h"
#include "Platform/CUnfairLock.h"

namespace qel {

class CAudioExtParam;

class CAudioParamCollector : public CObject, public CUpdateNotifier {
public:
    // A parameter mirrored into an application-data item and back. A change of the parameter is written
    // once the outermost parameter lock has ended (through the collector's deferred notifications, so always
    // on a message thread), never under the lock: the store calls its listeners, which lock their parameters, so writing under a
    // parameter lock would let two writers wait for each other.
    class CSharedParam : public CUpdateListener, public CAudioExtParamHostBridge {
    public:
        class CDataListener : public CAppDataListener<CSharedParam> {
        public:
            void handleUpdate(const CUpdateItem* item) override;
        };

        ~CSharedParam() override;
        void init(CAudioParamCollector* collector, const CString& fullName, CAppData* store,
                  const CString& dataName);
        // The collector announces a change of the parameter: what to write is taken now, under its lock.
        void handleUpdate(const CUpdateItem* item) override;
        // The deferred write, called with no parameter lock held.
        void notifyHostParamChange(int32_t index, double value) override;
        void pullFromAppData();

        CDataListener dataListener;
        CAudioParamCollector* owner = nullptr;
        CAudioParam* param = nullptr;
        CAppData* store = nullptr;
        CString dataName;
        CString lastText;

    private:
        // The write waiting for the end of the change, guarded by pendingLock.
        platform::CUnfairLock pendingLock;
        bool isPending = false;
        bool pendingIsRaw = false;
        CString pendingText;
        CByteBuffer pendingBytes;
    };

    // An entry of the pending host notifications.
    struct CHostNotification {
        CAudioExtParamHostBridge* listener;
        int32_t index;
        double value;
    };
    struct CHostNotificationList : CCheckedObject {
        CArrayStorage<CHostNotification> items;
        int32_t count = 0;
    };
    // The registries of one hierarchy-prefix length, in registration order.
    struct CRegistryList {
        CPtrArray<CAudioParamRegistryBase> items;
        int32_t count = 0;
    };

    CAudioParamCollector() { setListenerThread(CUpdateThread::kMessage); }
    ~CAudioParamCollector() override;

    // Resolves the required attribute "env".
    [[nodiscard]] CErrorTrace* init() override;

    // --- Parameters ---
    // Finds or creates the parameter; never null.
    CAudioParam* getParam(const CString& name);
    void adoptParam(CAudioParam* param, const CString* name);
    CAudioParam* getRemappedParam(const CString& name);
    bool isRemapped(const CString& name);
    // Adds an old -> new name pair (a cycle is refused: false and nothing added).
    bool addRemap(const CString& oldName, const CString& newName);
    void addSharedParam(const CString& fullName, CAppData* store, const CString& dataName);
    // Who hears of a shared parameter's item that could not be written (an open editor, which tells the
    // user), called on the writer's message thread with no parameter lock held; the audio side itself has no
    // window to tell it in, and only logs it. One at a time: the newest set; clear takes it away only when it
    // is still `teller`, and waits for a call to it that is running.
    class CRefusedStoreTeller {
    public:
        virtual ~CRefusedStoreTeller() = default;
        virtual void tellRefusedStore(CAppData* store, const CString& item) = 0;
    };
    void setRefusedStoreTeller(CRefusedStoreTeller* teller);
    void clearRefusedStoreTeller(CRefusedStoreTeller* teller);
    // Counted remaps of processes, under `mutex`: retainRemap sets old -> new (false, and nothing counted,
    // for a pair that would close a cycle) and counts one holder; releaseRemap drops one holder and erases
    // the remap with its last one.
    bool retainRemap(const CString& oldName, const CString& newName);
    void releaseRemap(const CString& oldName);

    // --- Registries ---
    CAudioParamRegistryBase* findRegistry(const CString& fullName);
    void addRegistry(CAudioParamRegistryBase* registry);
    void removeRegistry(CAudioParamRegistryBase* registry);
    void bindAllParams();

    // --- Changes for the audio thread (message threads) ---
    // Queues the audio side of a change made under the parameter's lock. `reshapes` says the change adds,
    // cuts or retypes elements (a copy of the parameter's values then goes along). An immediate change
    // reaches the audio copy at once while the instance is not active (no blocks run), else next block.
    void queueChange(CAudioParam* param, const CAudioParamChange& change, const CAudioParamChangeContext& context,
                     bool reshapes);
    void queueChange(CAudioParam* param, const CAudioParamChange& change, bool immediate);
    // Moves a caller's list into the pending changes, folding; `list` is freed and left null when the
    // pending list was empty, else left empty.
    void mergeChanges(CAudioParamChangeList*& list);
    // The pending list (or null) for a caller that delivers it itself and frees it (tests, teardown).
    CAudioParamChangeList* takePendingChanges();
    // Applies the entries to the audio copies with the watch pool lock taken (not for the audio thread).
    void deliverChanges(CAudioParamChangeList& list);
    // Applies one change to the audio copy and raises the matching watches (not for the audio thread).
    void deliverChange(CAudioParam* param, const CAudioParamChange& change);

    // --- The audio thread's block (the wrapper's process; never waits, allocates or calls out) ---
    // Start of a block, after the host's points are pushed: applies the changes of other threads when the
    // locks are free right now (else next block), then the automation points at offset 0.
    void beginBlock();
    // Applies the automation points up to and including `sampleOffset`; returns the offset of the next
    // waiting point, or kNoAutomation. A process split at that offset sees every point at its sample.
    int32_t applyAutomation(int32_t sampleOffset);
    // End of a block: applies the points left (they go to the next block's start if the watch lock is busy).
    void endBlock();
    // Forgets the points left over from earlier blocks (the watch lock was busy), before a block's own are
    // pushed: a state loaded since then replaced them.
    void dropWaitingAutomation();
    // Called by CAudioExtParam::pushAutomation when its first point of a block arrives.
    void markAutomated(CAudioExtParam* param);
    // Values the host's audio call brings for parameters that are not exported (offline mode, tempo): each
    // written into element 0 of group 0 of its audio copy, watches raised, all at once. The parameters
    // themselves are set on a message thread afterwards, with an echo serial so that they never put an
    // older value back. False (nothing written) when the watch lock is busy; a copy without that element
    // is left to the message side's change, which brings a whole store.
    bool applyAudioValues(CAudioParam* const* params, const double* values, int32_t count);

    // --- The message side of the handover (a timer on the message thread, e.g. 30 times a second) ---
    // Runs the change pipeline for the automation points the audio thread applied, in their order, answers
    // the audio copies that asked for a whole store, and frees delivered entries. Returns the points run.
    int32_t runHandover();
    // Exported parameters register here (message thread) so that runHandover finds their overflow values.
    void addExtParam(CAudioExtParam* param);
    void removeExtParam(CAudioExtParam* param);

    // --- Change depth, hold, host notifications ---
    void holdNotifications();
    void endChange(bool releaseHold);
    void queueHostNotification(CAudioExtParamHostBridge* listener, int32_t index, double value);
    // Counted by every owning parameter lock.
    void beginChange();

    // --- Watches ---
    CAudioParamWatch* allocWatch();
    void releaseWatch(CAudioParamWatch* watch);
    // The same with `watchPoolLock` already held.
    CAudioParamWatch* popWatchLocked();
    void pushWatchLocked(CAudioParamWatch* watch);
    // Makes sure a free entry exists, allocating a block without holding the pool lock.
    void reserveWatch();
    // Raises the parameter's watches that match the change (watch pool lock held).
    static void raiseWatches(CAudioParam* param, const CAudioParamChange& change);

    // --- The record ---
    bool started = false;
    CAudioEnv* env = nullptr;
    // Guarded by the environment's lock (envLock()): changes waiting for the audio thread, and entries it
    // has delivered, waiting to be freed.
    CAudioParamChangeList pendingChanges;
    CAudioParamChangeList spentChanges;
    std::recursive_mutex mutex;
    CNameMap<CAudioParam*> params;
    // Keyed by the negated prefix length, so that ascending order lists the longest prefixes first.
    CIntMap<CRegistryList> registryMap;
    CPtrArray<CAudioParamRegistryBase> registries;
    int32_t registryCount = 0;
    platform::CUnfairLock watchPoolLock;
    int32_t watchTotal = 0;
    int32_t watchBlockCount = 0;
    CPtrArray<CAudioParamWatch> watchBlocks;
    CAudioParamWatch* freeWatches = nullptr;
    CHostNotificationList* hostNotifications = nullptr;
    int32_t holdCount = 0;
    int32_t changeDepth = 0;
    platform::CUnfairLock notifyLock;
    CStringMap remaps;
    CNameMap<int32_t> remapHolders;
    CPtrArray<CSharedParam> sharedParams;
    int32_t sharedParamCount = 0;
    // Recursive: a teller's post that ends in another refused write on the same thread tells it too.
    std::recursive_mutex refusedTellerMutex;
    CRefusedStoreTeller* refusedTeller = nullptr;
    // The one lock of every parameter that takes part in a filter (CAudioParamLock).
    std::recursive_mutex filterMutex;

    static constexpr int32_t kWatchBlockSize = 256;

private:
    void rebuildRegistryList();
    void addWatchBlockLocked(CAudioParamWatch* block);
    void offerParam(const CString& name, CAudioParam* param);
    // Gives an entry that reshapes the store its prepared copy of the parameter's values (message thread,
    // the parameter's lock taken here or held by the caller).
    static void prepareEntry(CAudioParamChangeEntry* entry);
    // Links prepared entries into the pending list (envLock held); superseded or folded ones go to `drop`.
    void linkPendingLocked(CAudioParamChangeList& entries, CAudioParamChangeList& drop);
    // Frees the spent entries (message threads).
    void freeSpentChanges();
    // One entry onto the audio copy, on whichever thread delivers (watch pool lock held). `inPlaceOnly`
    // for the audio thread: a change it cannot apply without allocating asks for a whole store instead.
    void applyEntry(CAudioParamChangeEntry* entry, bool inPlaceOnly);
    // Every pending entry onto the audio copies at once (a message thread while no blocks run).
    void flushPendingNow();
    // One automation point onto the audio copy and into the echo ring (audio thread, watch lock held).
    void applyPoint(CAudioExtParam* param, double normalized);
    // The double of the float audio copy that holds this element, or null when the copy cannot take it in
    // place (not a float copy, too few elements, or a whole store is on its way).
    static double* audioElementOf(CAudioParam* param, int32_t group, int32_t element);
    // Whether a point would change the parameter's audio value (true when that cannot be told).
    bool pointChangesValue(const CAudioExtParam* param, double normalized) const;
    // One element of a float audio copy that already holds it, then its watches (audio thread, watch lock
    // held). A value that would add elements reaches the copy through the message thread's whole store.
    static void writeAudioElement(CAudioParam* param, int32_t group, int32_t element, double value,
                                  void* originator);
    // The points up to `sampleOffset` of every automated parameter (audio thread, watch lock held).
    int32_t applyPointsLocked(int32_t sampleOffset);
    // A parameter's audio copy asked for a whole store (message thread answers in runHandover).
    std::atomic<bool> resyncWanted{false};
    // The echo ring overflowed: the newest points wait in the exported parameters' overflow slots.
    std::atomic<bool> echoOverflowed{false};
    CAudioEchoRing echoRing;
    // Audio-thread state: delivered entries not yet handed back, and the parameters with points this block.
    CAudioParamChangeList audioSpent;
    CAudioExtParam* firstAutomated = nullptr;
    // Message side: the exported parameters (under `mutex`).
    CPtrArray<CAudioExtParam> extParams;
    int32_t extParamCount = 0;
    // The environment's lock, or the collector's own while no environment is bound (tests, teardown).
    platform::CUnfairLock& envLock() { return env != nullptr ? env->lock : ownEnvLock; }
    bool envActive() const { return env != nullptr && env->isActive.load(std::memory_order_acquire); }
    platform::CUnfairLock ownEnvLock;
};

}  // namespace qel
