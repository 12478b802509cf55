// Update notifications: the publish-and-subscribe channel between long-lived data holders (application data
// stores, parameter collector and registries, visualisation collector) and the objects that mirror them.
//
// A CUpdateNotifier keeps, per 64-bit key, the set of CUpdateListeners registered under it; notify(item)
// calls handleUpdate(item) on every listener of the item's key, on the notifying thread, with the notifier's
// recursive mutex held. Notifiers and listeners belong to different owners and die in any order: every live
// notifier's address sits in a process-wide table of 64 buckets (each with its own recursive mutex), and a
// listener touches its recorded notifier only under that address's bucket mutex and only while the table
// still holds the address. A dying notifier leaves the table first and then detaches its listeners.
//
// A derived listener stops listening in its own destructor (listenTo(nullptr, nullptr)) when a notify may
// run on another thread: by the time the base destructor leaves the notifier, the derived handleUpdate is
// already gone.
//
// Lock order: listener mutex, bucket mutex, notifier mutex. All three are recursive, so a handleUpdate may
// call back into its notifier (notify again, ask for a key, register listeners).
//
// A listener and its notifier may also die at the same time on two threads: a listener that finds its
// notifier already out of the table but not yet done with it waits until the notifier has detached it, so
// a dying notifier never reaches a freed listener, and a listener that moves on never loses its new
// notifier to the old one's detach.
//
// notify walks a snapshot of the key's listeners and calls each one only while it is still registered, so a
// listener that stops listening, or is destroyed, from inside a handleUpdate of the same key is passed over
// and never called after it left.
//
// Thread affinity: a notifier says which thread its listeners run on (listenerThread). kNotifying (the
// default) means whichever thread notifies; kMessage means a message thread only, never the audio thread:
// such a notifier refuses a notify from a thread marked real-time (Platform/CRealTimeThread.h), counting it
// (refusedRealTimeNotifications) instead of running listeners there. An editor that needs its own thread
// reaches it from its listener through an event bridge (CEventBridge.h), never by being called elsewhere.
//
// Costs: notify is one lookup by key, one copy of the listener addresses (inline up to 16, pooled beyond)
// and one set lookup per listener; registration and removal allocate or free one pooled node (two when a
// key gets its first listener or loses its last); a liveness check is one hash and one set lookup.
#pragma once
#include <cstdint>
#include <mutex>

#include "Core/CCheckedObject.h"
#include "Core/CTreeMap.h"

namespace qel {

class CUpdateListener;

// The thread a notifier's listeners run on.
enum class CUpdateThread : uint8_t {
    kNotifying,  // whichever thread calls notify
    kMessage,    // message threads only; never the audio thread
};

// Notifies refused because they came from a real-time thread (for tests and diagnostics).
uint64_t refusedRealTimeNotifications();

// The record passed to notify and on to every handleUpdate. The payload's type is agreed between a notifier
// class and its listeners.
struct CUpdateItem {
    void* payload = nullptr;
    int64_t key = 0;
};

// Order of signed 64-bit keys.
struct CInt64KeyOrder {
    static int compare(int64_t stored, int64_t sought) { return stored < sought ? -1 : stored > sought ? 1 : 0; }
};

class CUpdateNotifier : public CCheckedObject {
public:
    CUpdateNotifier();
    ~CUpdateNotifier() override;
    CUpdateNotifier(const CUpdateNotifier&) = delete;
    CUpdateNotifier& operator=(const CUpdateNotifier&) = delete;

    // The key under which a listener that follows `object` is registered: here the object's address.
    virtual int64_t getUpdateKey(const void* object);
    // Calls handleUpdate(item) on every listener of the item's key (key 0 for a null item), in ascending
    // address order.
    void notify(const CUpdateItem* item);
    // The steps of CUpdateListener::listenTo and of the destructors; callers normally use listenTo.
    void addListener(CUpdateListener* listener, int64_t key);
    void removeListener(CUpdateListener* listener, int64_t key);

    CUpdateThread listenerThread() const { return m_listenerThread; }
    void setListenerThread(CUpdateThread thread) { m_listenerThread = thread; }

    // Listeners registered under key (for tests and diagnostics).
    int32_t listenerCount(int64_t key);
    // Keys that have at least one listener.
    int32_t keyCount();

private:
    using CListenerSet = CAddrSet<CUpdateListener>;
    std::recursive_mutex mutex;
    CTreeMap<int64_t, CListenerSet, CInt64KeyOrder> listeners;
    CUpdateThread m_listenerThread = CUpdateThread::kNotifying;
};

class CUpdateListener : public CCheckedObject {
public:
    CUpdateListener() = default;
    ~CUpdateListener() override;
    CUpdateListener(const CUpdateListener&) = delete;
    CUpdateListener& operator=(const CUpdateListener&) = delete;

    // Listens to `notifier` (or to nothing when null) under notifier->getUpdateKey(object), leaving the
    // previous notifier first. A notifier that is no longer live is recorded but never called.
    void listenTo(CUpdateNotifier* notifier, const void* object);
    // Forgets the notifier (what a dying notifier does to each of its listeners).
    void detachNotifier();
    // Called by the notifier on the notifying thread, with the notifier's mutex held.
    virtual void handleUpdate(const CUpdateItem* item) = 0;

    CUpdateNotifier* getNotifier();
    int64_t getKey();

private:
    friend class CUpdateNotifier;
    // Leaves the recorded notifier (mutex held); see the .cpp for the wait on a notifier that is dying.
    void leaveNotifier();
    // A dying notifier's detach: forgets it only when it is still the recorded one.
    void detachFrom(const CUpdateNotifier* dying);

    std::recursive_mutex mutex;
    CUpdateNotifier* notifier = nullptr;
    int64_t key = 0;
    bool registered = false;  // in the set of `notifier` (false for idle and stale listeners)
};

// A listener that reports to an owner; derived listeners implement handleUpdate by acting on it.
template <typename T>
class COwnedUpdateListener : public CUpdateListener {
public:
    explicit COwnedUpdateListener(T* owner = nullptr) : owner(owner) {}
    T* owner;
};

// The form used for listeners of the application data stores, whose keys are item names: listenTo(store,
// &itemName) with a CString item name.
template <typename T>
class CAppDataListener : public COwnedUpdateListener<T> {
public:
    explicit CAppDataListener(T* owner = nullptr) : COwnedUpdateListener<T>(owner) {}
};

// --- The process-wide table of live notifiers ----------------------------------------------------------

inline constexpr int kLiveNotifierBuckets = 64;

// The bucket of a notifier address: a fixed 64-bit mix of the address, reduced to 0..63.
constexpr int liveNotifierBucket(uint64_t address)
{
    using U128 = unsigned __int128;
    const uint64_t x = address ^ 0x01D2EE0AE40A48DCull;
    const U128 p1 = U128(x) * 0x4EF2E8526FEA8BC8ull;
    const uint64_t c = uint64_t(p1 >> 64) + 0x4EF2E8526FEA8BC9ull;
    const uint64_t y = uint64_t(p1) ^ c;
    const U128 p2 = U128(y) * c;
    return int((uint64_t(p2) ^ (c + uint64_t(p2 >> 64))) & 63);
}

// Sets up the table (idempotent). Module start-up calls it before any notifier exists; the first notifier
// would otherwise do it. The table lives until the end of the process, after every module-wide notifier.
void initLiveNotifierTable();
// True while `notifier` is live (for tests and diagnostics; the answer may change right after).
bool isLiveNotifier(const CUpdateNotifier* notifier);

}  // namespace qel
