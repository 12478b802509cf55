#include "Core/CUpdateNotifier.h"

#include <cstdint>

#include <atomic>

#include "Platform/CRealTimeThread.h"
#include "Platform/CUnfairLock.h"

namespace qel {

namespace {

std::atomic<uint64_t> gRefusedRealTime{0};

struct CLiveBucket {
    std::recursive_mutex mutex;
    CAddrSet<const CUpdateNotifier> notifiers;
};

struct CLiveNotifierTable {
    CLiveBucket buckets[kLiveNotifierBuckets];
};

CLiveNotifierTable& liveTable()
{
    static CLiveNotifierTable table;
    return table;
}

CLiveBucket& bucketOf(const CUpdateNotifier* notifier)
{
    return liveTable().buckets[liveNotifierBucket(reinterpret_cast<uintptr_t>(notifier))];
}

// Holds a notifier's bucket mutex for a scope and tells whether the notifier is live meanwhile.
class CLivenessGuard {
public:
    explicit CLivenessGuard(const CUpdateNotifier* notifier) : m_bucket(bucketOf(notifier))
    {
        m_bucket.mutex.lock();
        m_live = m_bucket.notifiers.contains(notifier);
    }
    ~CLivenessGuard() { m_bucket.mutex.unlock(); }
    CLivenessGuard(const CLivenessGuard&) = delete;
    CLivenessGuard& operator=(const CLivenessGuard&) = delete;
    bool isLive() const { return m_live; }

private:
    CLiveBucket& m_bucket;
    bool m_live = false;
};

// The listeners of one key, copied so that the walk survives changes of the set made by the listeners it
// calls. Sixteen addresses live on the stack; more take one pooled block.
class CListenerSnapshot {
public:
    explicit CListenerSnapshot(const CAddrSet<CUpdateListener>& set) : m_count(set.count())
    {
        if (m_count > kInline)
            m_items = static_cast<CUpdateListener**>(poolAllocate(sizeof(CUpdateListener*) * size_t(m_count)));
        int32_t i = 0;
        for (const auto& node : set)
            m_items[i++] = node.key;
    }
    ~CListenerSnapshot()
    {
        if (m_items != m_inline)
            poolFree(m_items);
    }
    CListenerSnapshot(const CListenerSnapshot&) = delete;
    CListenerSnapshot& operator=(const CListenerSnapshot&) = delete;
    int32_t count() const { return m_count; }
    CUpdateListener* operator[](int32_t i) const { return m_items[i]; }

private:
    static constexpr int32_t kInline = 16;
    int32_t m_count;
    CUpdateListener* m_inline[kInline];
    CUpdateListener** m_items = m_inline;
};

}  // namespace

uint64_t refusedRealTimeNotifications()
{
    return gRefusedRealTime.load(std::memory_order_relaxed);
}

void initLiveNotifierTable()
{
    liveTable();
}

bool isLiveNotifier(const CUpdateNotifier* notifier)
{
    return CLivenessGuard(notifier).isLive();
}

// --- Notifier -------------------------------------------------------------------------------------------

CUpdateNotifier::CUpdateNotifier()
{
    CLiveBucket& bucket = bucketOf(this);
    std::lock_guard<std::recursive_mutex> guard(bucket.mutex);
    bucket.notifiers.add(this);
}

CUpdateNotifier::~CUpdateNotifier()
{
    // Leave the table first: from here on no listener touches this notifier.
    {
        CLiveBucket& bucket = bucketOf(this);
        std::lock_guard<std::recursive_mutex> guard(bucket.mutex);
        if (auto* node = bucket.notifiers.find(this))
            bucket.notifiers.remove(node);
    }
    // Out of the table, nobody adds or removes listeners any more; take the map and detach the listeners
    // without holding our own mutex, so that this destructor never holds it while taking a listener's.
    CTreeMap<int64_t, CListenerSet, CInt64KeyOrder> leaving;
    {
        std::lock_guard<std::recursive_mutex> guard(mutex);
        leaving = static_cast<CTreeMap<int64_t, CListenerSet, CInt64KeyOrder>&&>(listeners);
    }
    for (auto& keyNode : leaving) {
        for (auto& listenerNode : keyNode.value)
            listenerNode.key->detachFrom(this);
    }
}

int64_t CUpdateNotifier::getUpdateKey(const void* object)
{
    return int64_t(reinterpret_cast<uintptr_t>(object));
}

void CUpdateNotifier::notify(const CUpdateItem* item)
{
    const int64_t itemKey = item != nullptr ? item->key : 0;
    if (platform::isRealTimeThread() && m_listenerThread == CUpdateThread::kMessage) {
        gRefusedRealTime.fetch_add(1, std::memory_order_relaxed);
        return;
    }
    platform::noteBlockingLock();
    std::lock_guard<std::recursive_mutex> guard(mutex);
    const auto* keyNode = listeners.find(itemKey);
    if (keyNode == nullptr)
        return;
    if (keyNode->value.count() == 1) {
        keyNode->value.root()->key->handleUpdate(item);
        return;
    }
    const CListenerSnapshot snapshot(keyNode->value);
    for (int32_t i = 0; i < snapshot.count(); ++i) {
        // A handleUpdate may have removed later listeners (or the whole key): call only those still there.
        if (i > 0) {
            keyNode = listeners.find(itemKey);
            if (keyNode == nullptr)
                return;
            if (!keyNode->value.contains(snapshot[i]))
                continue;
        }
        snapshot[i]->handleUpdate(item);
    }
}

void CUpdateNotifier::addListener(CUpdateListener* listener, int64_t key)
{
    platform::noteBlockingLock();
    std::lock_guard<std::recursive_mutex> guard(mutex);
    listeners.getOrAdd(key)->value.add(listener);
}

void CUpdateNotifier::removeListener(CUpdateListener* listener, int64_t key)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    auto* keyNode = listeners.find(key);
    if (keyNode == nullptr)
        return;
    if (auto* node = keyNode->value.find(listener))
        keyNode->value.remove(node);
    if (keyNode->value.isEmpty())
        listeners.remove(keyNode);
}

int32_t CUpdateNotifier::listenerCount(int64_t key)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    const auto* keyNode = listeners.find(key);
    return keyNode != nullptr ? keyNode->value.count() : 0;
}

int32_t CUpdateNotifier::keyCount()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return listeners.count();
}

// --- Listener -------------------------------------------------------------------------------------------

CUpdateListener::~CUpdateListener()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    leaveNotifier();
}

void CUpdateListener::leaveNotifier()
{
    if (notifier == nullptr)
        return;
    bool live;
    {
        const CLivenessGuard guard(notifier);
        live = guard.isLive();
        if (live)
            notifier->removeListener(this, key);
    }
    // Not live but still registered: the notifier's destructor runs on another thread and has not detached
    // us yet. It needs this listener's mutex for that, so wait with the mutex released; the wait ends once
    // its walk reaches us, after which it never touches this listener again.
    while (!live && registered) {
        mutex.unlock();
        platform::yieldThread();
        mutex.lock();
    }
    notifier = nullptr;
    registered = false;
}

void CUpdateListener::listenTo(CUpdateNotifier* newNotifier, const void* object)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    leaveNotifier();
    notifier = newNotifier;
    if (newNotifier != nullptr) {
        const CLivenessGuard live(newNotifier);
        if (live.isLive()) {
            key = newNotifier->getUpdateKey(object);
            newNotifier->addListener(this, key);
            registered = true;
        }
    }
}

void CUpdateListener::detachFrom(const CUpdateNotifier* dying)
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (notifier == dying) {
        notifier = nullptr;
        registered = false;
    }
}

void CUpdateListener::detachNotifier()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    notifier = nullptr;
    registered = false;
}

CUpdateNotifier* CUpdateListener::getNotifier()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return notifier;
}

int64_t CUpdateListener::getKey()
{
    std::lock_guard<std::recursive_mutex> guard(mutex);
    return key;
}

}  // namespace qel
