#include "Audio/CAudioParamCollector.h"

#include <cstring>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamRegistryBase.h"
#include "Core/CClassRegistry.h"

namespace qel {

CAudioParamCollector::~CAudioParamCollector() {
    for (int32_t i = sharedParamCount - 1; i >= 0; --i) delete sharedParams[i];
    sharedParamCount = 0;
    remaps.clear();
    delete hostNotifications;
    hostNotifications = nullptr;
    for (int32_t i = 0; i < watchBlockCount; ++i) poolFree(watchBlocks[i]);
    watchBlockCount = 0;
    registryCount = 0;
    registryMap.clear();
    pendingChanges.clear();
    spentChanges.clear();
    audioSpent.clear();
    freeOwnedTreeNodes(params);
}

CErrorTrace* CAudioParamCollector::init() {
    if (CErrorTrace* error = CObject::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = findObjectByAttr(env, CString("env"), true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    started = false;
    holdCount = 0;
    changeDepth = 0;
    return nullptr;
}

// --- Parameters ----------------------------------------------------------------------------------------------

CAudioParam* CAudioParamCollector::getParam(const CString& name) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    auto* node = params.getOrAdd(name);
    if (node->value == nullptr) node->value = new CAudioParam();
    CAudioParam* param = node->value;
    if (param->collector == nullptr) {
        param->name = &node->key;
        param->collector = this;
        if (started) offerParam(node->key, param);
    }
    return param;
}

void CAudioParamCollector::adoptParam(CAudioParam* param, const CString* name) {
    if (param->collector != nullptr) return;
    param->name = name;
    param->collector = this;
    if (started) offerParam(*name, param);
}

CAudioParam* CAudioParamCollector::getRemappedParam(const CString& name) {
    CString current = name;
    // addRemap refuses cycles; the bound only guards against a table filled some other way.
    for (int32_t steps = 0; steps <= remaps.count(); ++steps) {
        auto* node = remaps.find(current);
        if (node == nullptr) break;
        current = node->value;
    }
    return getParam(current);
}

bool CAudioParamCollector::isRemapped(const CString& name) {
    auto* node = remaps.find(name);
    return node != nullptr && (node->value.length != name.length || node->value.compare(name) != 0);
}

bool CAudioParamCollector::addRemap(const CString& oldName, const CString& newName) {
    CString current = newName;
    for (int32_t steps = 0; steps <= remaps.count(); ++steps) {
        if (current.length == oldName.length && current.compare(oldName) == 0) return false;
        auto* node = remaps.find(current);
        if (node == nullptr) break;
        current = node->value;
    }
    remaps.getOrAdd(oldName)->value = newName;
    return true;
}

void CAudioParamCollector::addSharedParam(const CString& fullName, CAppData* store, const CString& dataName) {
    auto* shared = new CSharedParam();
    sharedParams.add(sharedParamCount, shared);
    shared->init(this, fullName, store, dataName);
}

// --- Registries ----------------------------------------------------------------------------------------------

CAudioParamRegistryBase* CAudioParamCollector::findRegistry(const CString& fullName) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    for (int32_t i = 0; i < registryCount; ++i) {
        const CString& name = registries[i]->getFullName();
        if (name.length == fullName.length && name.compare(fullName) == 0) return registries[i];
    }
    return nullptr;
}

void CAudioParamCollector::addRegistry(CAudioParamRegistryBase* registry) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    CRegistryList& list = registryMap.getOrAdd(-registry->hierarchy.length)->value;
    list.items.add(list.count, registry);
    rebuildRegistryList();
}

void CAudioParamCollector::removeRegistry(CAudioParamRegistryBase* registry) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    auto* node = registryMap.find(-registry->hierarchy.length);
    if (node == nullptr) return;
    CRegistryList& list = node->value;
    for (int32_t i = 0; i < list.count; ++i) {
        if (list.items[i] != registry) continue;
        for (int32_t j = i + 1; j < list.count; ++j) list.items[j - 1] = list.items[j];
        --list.count;
        break;
    }
    rebuildRegistryList();
}

void CAudioParamCollector::rebuildRegistryList() {
    registryCount = 0;
    for (auto& node : registryMap)
        for (int32_t i = 0; i < node.value.count; ++i) registries.add(registryCount, node.value.items[i]);
}

void CAudioParamCollector::offerParam(const CString& name, CAudioParam* param) {
    for (int32_t i = 0; i < registryCount; ++i)
        if (registries[i]->isEnumerated && registries[i]->bindParam(name, param)) return;
    for (int32_t i = 0; i < registryCount; ++i)
        if (!registries[i]->isEnumerated) registries[i]->bindParam(name, param);
}

void CAudioParamCollector::bindAllParams() {
    // The registries start outside `mutex`: a starting registry takes its own mutex, under which applying a
    // preset asks this collector for parameters, so holding `mutex` here would order the two both ways.
    CPtrArray<CAudioParamRegistryBase> starting;
    int32_t count = 0;
    {
        std::lock_guard<std::recursive_mutex> guard(mutex);
        if (started) return;
        started = true;
        for (auto& node : params) offerParam(node.key, node.value);
        for (int32_t i = 0; i < registryCount; ++i) starting.add(count, registries[i]);
    }
    for (int32_t i = 0; i < count; ++i) starting[i]->start();
}

// --- Changes for the audio thread ----------------------------------------------------------------------------

void CAudioParamCollector::prepareEntry(CAudioParamChangeEntry* entry) {
    if (!entry->needsStore || entry->prepared != nullptr) return;
    CAudioParam* param = entry->param;
    CAudioParamLock lock(param, nullptr);
    auto* store = new CAudioParamStorage();
    store->copyFrom(param->values);
    entry->prepared = store;
}

void CAudioParamCollector::linkPendingLocked(CAudioParamChangeList& entries, CAudioParamChangeList& drop) {
    CAudioParamChangeEntry* e = entries.firstEntry;
    entries.firstEntry = entries.lastEntry = nullptr;
    while (e != nullptr) {
        CAudioParamChangeEntry* following = e->next;
        if (e->prepared != nullptr) {
            // A whole store holds everything the parameter's waiting entries would do.
            pendingChanges.moveEntriesOf(e->param, drop);
            pendingChanges.push(e);
        } else if (pendingChanges.foldEntry(e)) {
            drop.push(e);
        } else {
            pendingChanges.push(e);
        }
        e = following;
    }
}

void CAudioParamCollector::queueChange(CAudioParam* param, const CAudioParamChange& change,
                                       const CAudioParamChangeContext& context, bool reshapes) {
    // The entry, and its store when the change reshapes the values, are made before the spin lock, so the
    // lock covers only linking and folding. The caller holds the parameter's lock.
    CAudioParamChangeList fresh;
    CAudioParamChangeEntry* entry = fresh.add(param, change);
    entry->echoApplied = context.echoApplied;
    entry->echoSerial = context.echoSerial;
    if (reshapes) {
        entry->needsStore = true;
        entry->prepared = new CAudioParamStorage();
        entry->prepared->copyFrom(param->values);
    }
    CAudioParamChangeList drop;
    platform::CUnfairLock& lock = envLock();
    lock.lock();
    linkPendingLocked(fresh, drop);
    drop.append(spentChanges);
    const bool now = context.immediate && !envActive();
    lock.unlock();
    drop.clear();
    if (now) flushPendingNow();
}

void CAudioParamCollector::queueChange(CAudioParam* param, const CAudioParamChange& change, bool immediate) {
    // Without knowing the store before the change, the safe assumption is that it reshaped it.
    CAudioParamChangeContext context;
    context.immediate = immediate;
    queueChange(param, change, context, true);
}

void CAudioParamCollector::mergeChanges(CAudioParamChangeList*& list) {
    if (list == nullptr) return;
    for (CAudioParamChangeEntry* e = list->firstEntry; e != nullptr; e = e->next) prepareEntry(e);
    CAudioParamChangeList drop;
    platform::CUnfairLock& lock = envLock();
    lock.lock();
    const bool wasEmpty = pendingChanges.isEmpty();
    linkPendingLocked(*list, drop);
    drop.append(spentChanges);
    lock.unlock();
    drop.clear();
    if (wasEmpty) {
        delete list;
        list = nullptr;
    }
}

CAudioParamChangeList* CAudioParamCollector::takePendingChanges() {
    platform::CUnfairLock& lock = envLock();
    lock.lock();
    CAudioParamChangeList* list = nullptr;
    if (!pendingChanges.isEmpty()) {
        list = new CAudioParamChangeList();
        list->append(pendingChanges);
    }
    lock.unlock();
    return list;
}

void CAudioParamCollector::deliverChanges(CAudioParamChangeList& list) {
    platform::CUnfairLockGuard guard(watchPoolLock);
    for (CAudioParamChangeEntry* e = list.firstEntry; e != nullptr; e = e->next) applyEntry(e, false);
}

void CAudioParamCollector::deliverChange(CAudioParam* param, const CAudioParamChange& change) {
    param->audioValues.applyChange(change);
    platform::CUnfairLockGuard guard(watchPoolLock);
    raiseWatches(param, change);
}

void CAudioParamCollector::raiseWatches(CAudioParam* param, const CAudioParamChange& c) {
    const bool all = c.group == kParamLayoutGroup;
    const uint32_t mask = all ? 0xFFFFFFFFu : 1u << (c.group & 31);
    for (CAudioParamWatch* w = param->firstWatch; w != nullptr; w = w->next) {
        bool raise = all;
        if (!raise) {
            const bool groupOk = c.group == w->group || w->group == -1 || (c.isSingleGroup && c.group == 0);
            const bool elementOk = w->element == -1 || (c.isSingleElement && c.first == 0) ||
                                   (w->element >= c.first && (c.isReplacing || w->element < c.first + c.count));
            raise = groupOk && elementOk;
        }
        if (!raise) continue;
        *w->changed = true;
        *w->groupMask = mask;
    }
}

void CAudioParamCollector::applyEntry(CAudioParamChangeEntry* e, bool inPlaceOnly) {
    CAudioParam* param = e->param;
    // A whole store always goes in: it may hold other changes that it superseded, and an automation point it
    // overtook comes back with its own echo.
    if (e->prepared != nullptr) {
        param->audioValues.swap(*e->prepared);
        param->audioWaitsForStore = false;
        CAudioParamChange all = e->change;
        all.group = kParamLayoutGroup;
        raiseWatches(param, all);
        return;
    }
    // An echo that a later point of the same exported parameter has overtaken would put an old value back.
    if (e->echoApplied != nullptr && *e->echoApplied != e->echoSerial) return;
    // An echo brings back what its point put into the audio copy already. Raising the watches for it would
    // start a crossfade of nothing in a smoothly updated process, which a real change then has to wait for.
    if (e->echoApplied != nullptr && !param->audioWaitsForStore && param->audioValues.holds(e->change)) return;
    if (!inPlaceOnly) {
        param->audioValues.applyChange(e->change);
        raiseWatches(param, e->change);
        return;
    }
    // Until a whole store arrives, smaller changes could land on a layout they were not made for.
    if (param->audioWaitsForStore) return;
    switch (param->audioValues.applyInPlace(e->change)) {
    case CAudioParamStorage::CInPlace::kApplied:
        raiseWatches(param, e->change);
        break;
    case CAudioParamStorage::CInPlace::kIgnored:
        break;
    case CAudioParamStorage::CInPlace::kReshapes:
        param->audioWaitsForStore = true;
        param->audioStoreWanted.store(true, std::memory_order_relaxed);
        resyncWanted.store(true, std::memory_order_release);
        break;
    }
}

void CAudioParamCollector::flushPendingNow() {
    CAudioParamChangeList done;
    platform::CUnfairLock& lock = envLock();
    lock.lock();
    {
        platform::CUnfairLockGuard guard(watchPoolLock);
        for (CAudioParamChangeEntry* e = pendingChanges.firstEntry; e != nullptr; e = e->next) applyEntry(e, false);
    }
    done.append(pendingChanges);
    lock.unlock();
}

void CAudioParamCollector::freeSpentChanges() {
    CAudioParamChangeList drop;
    platform::CUnfairLock& lock = envLock();
    lock.lock();
    drop.append(spentChanges);
    lock.unlock();
}

// --- The audio thread's block --------------------------------------------------------------------------------

void CAudioParamCollector::beginBlock() {
    // The watch lock first, then the list: holding both, the audio copies take the whole list in order; with
    // either busy, the changes wait one block and nobody waits at all.
    if (!watchPoolLock.tryLock()) return;
    platform::CUnfairLock& lock = envLock();
    if (lock.tryLock()) {
        spentChanges.append(audioSpent);
        audioSpent.append(pendingChanges);
        lock.unlock();
        for (CAudioParamChangeEntry* e = audioSpent.firstEntry; e != nullptr; e = e->next) applyEntry(e, true);
    }
    applyPointsLocked(0);
    watchPoolLock.unlock();
}

int32_t CAudioParamCollector::applyAutomation(int32_t sampleOffset) {
    if (firstAutomated == nullptr) return kNoAutomation;
    if (!watchPoolLock.tryLock()) return kNoAutomation;
    const int32_t next = applyPointsLocked(sampleOffset);
    watchPoolLock.unlock();
    return next;
}

void CAudioParamCollector::endBlock() {
    applyAutomation(kNoAutomation);
    // Points left over (the watch lock was busy) are the next block's first.
    for (CAudioExtParam* p = firstAutomated; p != nullptr; p = p->nextAutomated) p->automation.compact();
}

bool CAudioParamCollector::applyAudioValues(CAudioParam* const* params, const double* values, int32_t count) {
    if (!watchPoolLock.tryLock()) return false;
    for (int32_t i = 0; i < count; ++i) {
        if (params[i] != nullptr) writeAudioElement(params[i], 0, 0, values[i], params[i]);
    }
    watchPoolLock.unlock();
    return true;
}

double* CAudioParamCollector::audioElementOf(CAudioParam* param, int32_t group, int32_t element) {
    if (param == nullptr || param->audioWaitsForStore) return nullptr;
    CAudioParamStorage& audio = param->audioValues;
    if (!audio.isValid() || audio.dataType != kParamDataFloat || element < 0 || element >= audio.getElementCount(group))
        return nullptr;
    return audio.getGroupValues(group) + size_t(element) * size_t(audio.elementSize);
}

void CAudioParamCollector::writeAudioElement(CAudioParam* param, int32_t group, int32_t element, double value,
                                             void* originator) {
    double* target = audioElementOf(param, group, element);
    if (target == nullptr) return;
    *target = value;
    CAudioParamChange change = makeParamChange(param->audioValues, group, element, 1, false, originator, target, nullptr);
    raiseWatches(param, change);
}

void CAudioParamCollector::dropWaitingAutomation() {
    while (CAudioExtParam* p = firstAutomated) {
        p->automation.clear();
        p->isAutomated = false;
        firstAutomated = p->nextAutomated;
        p->nextAutomated = nullptr;
    }
}

void CAudioParamCollector::markAutomated(CAudioExtParam* param) {
    if (param->isAutomated) return;
    param->isAutomated = true;
    param->nextAutomated = firstAutomated;
    firstAutomated = param;
}

int32_t CAudioParamCollector::applyPointsLocked(int32_t sampleOffset) {
    int32_t next = kNoAutomation;
    CAudioExtParam** link = &firstAutomated;
    while (CAudioExtParam* p = *link) {
        // A point that leaves the audio value as it is applies at once: no block is cut for it, so a host
        // that resends a value, or ramps a stepped parameter within one step, costs no extra slices.
        while (!p->automation.isEmpty() &&
               (p->automation.nextOffset() <= sampleOffset || !pointChangesValue(p, p->automation.nextValue())))
            applyPoint(p, p->automation.take());
        if (p->automation.isEmpty()) {
            p->automation.compact();
            p->isAutomated = false;
            *link = p->nextAutomated;
            p->nextAutomated = nullptr;
            continue;
        }
        if (p->automation.nextOffset() < next) next = p->automation.nextOffset();
        link = &p->nextAutomated;
    }
    return next;
}

bool CAudioParamCollector::pointChangesValue(const CAudioExtParam* ext, double normalized) const {
    const CAudioParamInfo* info = ext->audioInfo.load(std::memory_order_acquire);
    const CAudioParamConverter* converter = info != nullptr ? info->getConverter(0) : nullptr;
    const double* now = audioElementOf(ext->param, ext->group, ext->elementIndex);
    if (converter == nullptr || now == nullptr) return true;
    normalized = normalized < 0.0 ? 0.0 : normalized > 1.0 ? 1.0 : normalized;
    return converter->normalizedToValue(*info, 0, normalized) != *now;
}

void CAudioParamCollector::applyPoint(CAudioExtParam* ext, double normalized) {
    normalized = normalized < 0.0 ? 0.0 : normalized > 1.0 ? 1.0 : normalized;
    const CAudioParamInfo* info = ext->audioInfo.load(std::memory_order_acquire);
    const CAudioParamConverter* converter = info != nullptr ? info->getConverter(0) : nullptr;
    // A point that repeats the audio value changes nothing: no watch is raised for it (a smoothly updated
    // process would crossfade to the same sound, and hold the next real change back meanwhile).
    if (converter != nullptr && pointChangesValue(ext, normalized))
        writeAudioElement(ext->param, ext->group, ext->elementIndex, converter->normalizedToValue(*info, 0, normalized),
                          ext);
    const uint32_t serial = ++ext->audioSerial;
    if (!echoOverflowed.load(std::memory_order_relaxed) && echoRing.push(CAudioEcho{ext, normalized, serial}))
        return;
    // The ring is full (the message thread is stalled): the newest point of each parameter waits in its slot.
    ext->overflowValue.store(normalized, std::memory_order_relaxed);
    ext->overflowSerial.store(serial, std::memory_order_release);
    echoOverflowed.store(true, std::memory_order_release);
}

// --- The message side of the handover ------------------------------------------------------------------------

void CAudioParamCollector::addExtParam(CAudioExtParam* param) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    extParams.add(extParamCount, param);
}

void CAudioParamCollector::removeExtParam(CAudioExtParam* param) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    for (int32_t i = 0; i < extParamCount; ++i) {
        if (extParams[i] != param) continue;
        for (int32_t j = i + 1; j < extParamCount; ++j) extParams[j - 1] = extParams[j];
        --extParamCount;
        return;
    }
}

int32_t CAudioParamCollector::runHandover() {
    int32_t ran = 0;
    CAudioEcho echo;
    while (echoRing.pop(echo)) {
        echo.param->applyEcho(echo.normalized, echo.serial);
        ++ran;
    }
    if (echoOverflowed.exchange(false, std::memory_order_acq_rel)) {
        // Older points than these were in the ring; applyEcho drops any point older than one it ran.
        std::lock_guard<std::recursive_mutex> guard(mutex);
        for (int32_t i = 0; i < extParamCount; ++i) {
            CAudioExtParam* p = extParams[i];
            const uint32_t serial = p->overflowSerial.load(std::memory_order_acquire);
            p->applyEcho(p->overflowValue.load(std::memory_order_relaxed), serial);
            ++ran;
        }
    }
    if (resyncWanted.exchange(false, std::memory_order_acq_rel)) {
        std::lock_guard<std::recursive_mutex> guard(mutex);
        for (auto& node : params) {
            CAudioParam* param = node.value;
            if (!param->audioStoreWanted.exchange(false, std::memory_order_acq_rel)) continue;
            CAudioParamLock lock(param, nullptr);
            CAudioParamChange whole = makeParamChange(param->values, kParamLayoutGroup, 0, 0, true, param, nullptr,
                                                      nullptr);
            queueChange(param, whole, CAudioParamChangeContext{}, true);
        }
    }
    freeSpentChanges();
    return ran;
}

// --- Change depth, hold and host notifications ---------------------------------------------------------------

void CAudioParamCollector::beginChange() {
    notifyLock.lock();
    ++changeDepth;
    notifyLock.unlock();
}

void CAudioParamCollector::holdNotifications() {
    notifyLock.lock();
    ++holdCount;
    notifyLock.unlock();
}

void CAudioParamCollector::endChange(bool releaseHold) {
    const int32_t r = releaseHold ? 1 : 0;
    for (;;) {
        notifyLock.lock();
        const int32_t hold = holdCount - r;
        const int32_t depth = changeDepth - 1 + r;
        if (hold <= 0 && depth <= 0 && hostNotifications != nullptr) {
            // Delivered with the ending level still counted, so listeners that change parameters again
            // do not deliver from inside; their notifications come in the next pass.
            CHostNotificationList* list = hostNotifications;
            hostNotifications = nullptr;
            notifyLock.unlock();
            for (int32_t i = 0; i < list->count; ++i)
                list->items[i].listener->notifyHostParamChange(list->items[i].index, list->items[i].value);
            delete list;
            continue;
        }
        holdCount = hold;
        changeDepth = depth;
        notifyLock.unlock();
        return;
    }
}

void CAudioParamCollector::queueHostNotification(CAudioExtParamHostBridge* listener, int32_t index, double value) {
    CHostNotificationList* fresh = nullptr;
    for (;;) {
        notifyLock.lock();
        if (hostNotifications != nullptr || fresh != nullptr) break;
        notifyLock.unlock();
        fresh = new CHostNotificationList();
    }
    if (hostNotifications == nullptr) {
        hostNotifications = fresh;
        fresh = nullptr;
    }
    hostNotifications->items.add(hostNotifications->count, CHostNotification{listener, index, value});
    notifyLock.unlock();
    delete fresh;
}

// --- Watch pool ----------------------------------------------------------------------------------------------

namespace {

CAudioParamWatch* newWatchBlock() {
    auto* block = static_cast<CAudioParamWatch*>(
        poolAllocate(sizeof(CAudioParamWatch) * CAudioParamCollector::kWatchBlockSize));
    std::memset(static_cast<void*>(block), 0, sizeof(CAudioParamWatch) * CAudioParamCollector::kWatchBlockSize);
    return block;
}

}  // namespace

void CAudioParamCollector::addWatchBlockLocked(CAudioParamWatch* block) {
    watchBlocks.add(watchBlockCount, block);
    for (int32_t i = 0; i < kWatchBlockSize; ++i) pushWatchLocked(&block[i]);
    watchTotal = kWatchBlockSize * watchBlockCount;
}

void CAudioParamCollector::reserveWatch() {
    watchPoolLock.lock();
    const bool empty = freeWatches == nullptr;
    watchPoolLock.unlock();
    if (!empty) return;
    // The block is made outside the lock, which the audio thread takes while it raises watches.
    CAudioParamWatch* block = newWatchBlock();
    platform::CUnfairLockGuard guard(watchPoolLock);
    addWatchBlockLocked(block);
}

CAudioParamWatch* CAudioParamCollector::popWatchLocked() {
    if (freeWatches == nullptr) {
        const int32_t needed = (watchTotal + 1 + kWatchBlockSize - 1) / kWatchBlockSize;
        while (watchBlockCount < needed) addWatchBlockLocked(newWatchBlock());
    }
    CAudioParamWatch* watch = freeWatches;
    freeWatches = watch->next;
    watch->next = nullptr;
    return watch;
}

void CAudioParamCollector::pushWatchLocked(CAudioParamWatch* watch) {
    watch->next = freeWatches;
    freeWatches = watch;
}

CAudioParamWatch* CAudioParamCollector::allocWatch() {
    reserveWatch();
    platform::CUnfairLockGuard guard(watchPoolLock);
    return popWatchLocked();
}

void CAudioParamCollector::releaseWatch(CAudioParamWatch* watch) {
    platform::CUnfairLockGuard guard(watchPoolLock);
    pushWatchLocked(watch);
}

}  // namespace qel
