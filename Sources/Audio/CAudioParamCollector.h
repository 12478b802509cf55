// CAudioParamCollector (tag "audio:param-collector"): the one owner of every audio-side parameter of a
// plug-in instance, by full dotted name. It offers new parameters to the registries, counts the change depth
// and the hold that decide when host notifications are delivered, keeps the pending change list that the
// audio thread takes once per block and applies to the parameters' audio copies (raising the processes'
// watches), pools the watch entries, and mirrors shared parameters into application data. Parameter changes
// are announced through its CUpdateNotifier part, keyed by the parameter.
//
// Threads: getParam, the registry lists and binding run under `mutex`. `notifyLock`, `watchPoolLock` and the
// environment's spin lock are held only for bookkeeping, never while anything else is called. The audio
// thread calls takePendingChanges and deliverChanges; they allocate nothing beyond what applying a change
// to a store needs.
// Parameters joined by filters are all locked by `filterMutex`; `mutex` is never taken under a parameter
// lock by this class. Host notifications are called with no lock of this collector held.
#pragma once
#include <cstdint>
#include <mutex>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Core/CAppData.h"
#include "Core/CNameMap.h"
#include "Core/CObject.h"
#include "Core/CTreeMap.h"
#include "Core/CUpdateNotifier.h"
#include "Platform/CUnfairLock.h"

namespace qel {

class CAudioParamCollector : public CObject, public CUpdateNotifier {
public:
    // A parameter mirrored into an application-data item and back. A change of the parameter is written
    // once the outermost parameter lock has ended (through the collector's deferred notifications), never
    // under the lock: the store calls its listeners, which lock their parameters, so writing under a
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

    CAudioParamCollector() = default;
    ~CAudioParamCollector() override;

    // Resolves the required attribute "env".
    CErrorTrace* init() override;

    // --- Parameters ---
    // Finds or creates the parameter; never null.
    CAudioParam* getParam(const CString& name);
    void adoptParam(CAudioParam* param, const CString* name);
    CAudioParam* getRemappedParam(const CString& name);
    bool isRemapped(const CString& name);
    // Adds an old -> new name pair (a cycle is refused: false and nothing added).
    bool addRemap(const CString& oldName, const CString& newName);
    void addSharedParam(const CString& fullName, CAppData* store, const CString& dataName);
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

    // --- Changes for the audio thread ---
    void queueChange(CAudioParam* param, const CAudioParamChange& change, bool immediate);
    // Moves a caller's list into the pending changes; `list` is left null when it was adopted whole.
    void mergeChanges(CAudioParamChangeList*& list);
    // The audio thread's per-block step: the pending list (or null); the caller delivers and frees it.
    CAudioParamChangeList* takePendingChanges();
    void deliverChanges(CAudioParamChangeList& list);
    // Applies one change to the audio copy and raises the matching watches.
    void deliverChange(CAudioParam* param, const CAudioParamChange& change);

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

    // --- The record ---
    bool started = false;
    CAudioEnv* env = nullptr;
    CAudioParamChangeList* pendingChanges = nullptr;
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
    // The one lock of every parameter that takes part in a filter (CAudioParamLock).
    std::recursive_mutex filterMutex;

    static constexpr int32_t kWatchBlockSize = 256;

private:
    void rebuildRegistryList();
    void addWatchBlockLocked(CAudioParamWatch* block);
    void offerParam(const CString& name, CAudioParam* param);
    // Raises the parameter's watches that match the change (watch pool lock held).
    static void raiseWatches(CAudioParam* param, const CAudioParamChange& change);
    // The environment's lock, or the collector's own while no environment is bound (tests, teardown).
    platform::CUnfairLock& envLock() { return env != nullptr ? env->lock : ownEnvLock; }
    bool envActive() const { return env != nullptr && env->isActive.load(std::memory_order_acquire); }
    platform::CUnfairLock ownEnvLock;
};

}  // namespace qel
