// CAudioVizCollector: set-up, streams, listening, the audio thread's per-block step and record routing.
#include "Audio/CAudioVizCollector.h"

#include <cmath>
#include <cstring>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Core/CPoolAllocator.h"

namespace qel {

#define QEL_VIZ_PASS(error) passErrorContext((error), QEL_SOURCE_PATH, __LINE__, getFullName())

CAudioVizCollector::CAudioVizCollector() {
    for (int32_t& index : slotIndex) index = -1;
    for (auto& wanted : desiredSlot) wanted.store(-1, std::memory_order_relaxed);
}

CAudioVizCollector::~CAudioVizCollector() {
    if (slotManager != nullptr) slotManager->removeTitleSource(this);
    delete exportSlotListener;
    for (CNameParamListener* listener : nameListeners) delete listener;
    delete pendingSlotListens;
    delete pendingListens;
    for (auto& node : streams) {
        dropQueue(node.value);
        poolFree(node.value->queue);
        delete node.value;
    }
    streams.clear();
}

CErrorTrace* CAudioVizCollector::init() {
    if (CErrorTrace* error = CObject::init()) return QEL_VIZ_PASS(error);
    CAudioParamDef* enableDef = nullptr;
    if (CErrorTrace* error = findObjectChecked(enableDef, CString("shared::audio.param-enable-viz")))
        return QEL_VIZ_PASS(error);
    enableInfo = &enableDef->info;
    CAudioEnv* foundEnv = nullptr;
    if (CErrorTrace* error = findObjectByAttr(foundEnv, CString("env"), true)) return QEL_VIZ_PASS(error);
    CAudioParamCollector* foundCollector = nullptr;
    if (CErrorTrace* error = findObjectByAttr(foundCollector, CString("param-collector"), true))
        return QEL_VIZ_PASS(error);
    env = foundEnv;
    paramCollector = foundCollector;
    const CString slotParam = getAttrString("export-slot-param");
    if (slotParam.isEmpty()) return nullptr;
    slotManager = CAudioVizSlotManager::join(instanceId);
    titleCountSeen = -1;
    waitingCountSeen = -1;
    params[0] = paramCollector->getParam(slotParam);
    exportSlotListener = new CExportSlotParamListener();
    exportSlotListener->owner = this;
    exportSlotListener->listenTo(paramCollector, params[0]);
    const CString names[5] = {CString("plugin.modMain.io-params.group-names"), CString("plugin.modMain.instance-name"),
                              CString("plugin.modMain.host-track-name"), getAttrString("export-opt-param1"),
                              getAttrString("export-opt-param2")};
    for (int32_t i = 0; i < 5; ++i) {
        if (names[i].isEmpty()) continue;
        params[i + 1] = paramCollector->getParam(names[i]);
        nameListeners[i] = new CNameParamListener();
        nameListeners[i]->owner = this;
        nameListeners[i]->listenTo(paramCollector, params[i + 1]);
    }
    noteDesiredSlots();
    updateSlotTitles();
    slotManager->addTitleSource(this);
    return nullptr;
}

void CAudioVizCollector::noteDesiredSlots() {
    int32_t values[kVizGroupCount];
    readGroupValues(params[0], values);
    for (int32_t g = 0; g < kVizGroupCount; ++g) {
        const int32_t slot = values[g] - 1;  // slot numbers beyond 48 select none
        desiredSlot[g].store(CAudioVizSlotManager::isValidIndex(slot) ? slot : -1, std::memory_order_release);
    }
}

void CAudioVizCollector::unlistenAll() {
    applyPendingSwitches();
    if (exportSlotListener != nullptr) exportSlotListener->listenTo(nullptr, nullptr);
    for (CNameParamListener* listener : nameListeners)
        if (listener != nullptr) listener->listenTo(nullptr, nullptr);
    if (slotManager != nullptr) slotManager->removeTitleSource(this);
    if (slotManager != nullptr && acquiredCount > 0) {
        for (int32_t g = 0; g < kVizGroupCount; ++g) {
            if (acquiredSlot[g] == nullptr) continue;
            slotManager->releaseSlot(slotIndex[g], instanceId);
            acquiredSlot[g] = nullptr;
        }
        acquiredCount = 0;
    }
    CObject::unlistenAll();
}

// The listeners run inside the parameter collector's notification, under its mutex: reading the other
// parameters there would take their locks in the opposite order to a thread that changes one of them. They
// only mark the titles stale; the next block step or editor request publishes them.
void CAudioVizCollector::CExportSlotParamListener::handleUpdate(const CUpdateItem*) {
    owner->noteDesiredSlots();  // the notified parameter itself, whose lock this thread holds already
    if (owner->env != nullptr) {
        platform::CUnfairLockGuard guard(owner->env->lock);
        owner->reevaluate = true;
    }
    owner->titlesStale.store(true, std::memory_order_release);
}

void CAudioVizCollector::CNameParamListener::handleUpdate(const CUpdateItem*) {
    owner->titlesStale.store(true, std::memory_order_release);
}

void CAudioVizCollector::publishStaleTitles() {
    if (titlesStale.exchange(false, std::memory_order_acq_rel)) updateSlotTitles();
}

void CAudioVizCollector::applyPendingSwitches() {
    if (!switchesPending.exchange(false, std::memory_order_acq_rel)) return;
    std::lock_guard<std::recursive_mutex> guard(collectorMutex);
    CPtrArray<CAudioVizStreamEntry> entries;
    int32_t count = 0;
    {
        platform::CUnfairLockGuard streamsGuard(streamsLock);
        for (auto& node : streams) entries.add(count, node.value);
    }
    for (int32_t i = 0; i < count; ++i) {
        CAudioVizStreamEntry* entry = entries[i];
        const int32_t wanted = entry->wantedEnable.load(std::memory_order_acquire);
        if (wanted < 0 || wanted == entry->appliedEnable || entry->enableParam == nullptr) continue;
        entry->appliedEnable = wanted;
        CAudioParamLock lock(entry->enableParam, nullptr);
        double value = wanted;
        CAudioParamChange change = makeParamChange(entry->enableParam->values, 0, 0, 1, false, this, &value, nullptr);
        CAudioParamChangeContext context;
        entry->enableParam->setValues(change, &lock, context);
    }
}

// --- Streams ---

CAudioVizStreamEntry* CAudioVizCollector::findEntry(const CString& name) {
    platform::CUnfairLockGuard guard(streamsLock);
    auto* node = streams.find(name);
    return node != nullptr ? node->value : nullptr;
}

CAudioVizStreamEntry* CAudioVizCollector::getVizEntry(const CString& name) {
    if (CAudioVizStreamEntry* known = findEntry(name)) return known;
    auto* made = new CAudioVizStreamEntry();
    made->owner = this;
    made->queue = static_cast<CAudioVizData**>(poolAllocate(sizeof(CAudioVizData*) * kVizMaxQueuedRecords));
    if (paramCollector != nullptr) {
        made->enableParam = paramCollector->getParam(CString(name, "-enable"));
        CAudioParamLock lock(made->enableParam, nullptr);
        if (made->enableParam->info == nullptr && enableInfo != nullptr) {
            CAudioParamChangeContext context;
            made->enableParam->setInfo(enableInfo, &lock, context);
        }
    }
    CAudioVizStreamEntry* existing = nullptr;
    {
        platform::CUnfairLockGuard guard(streamsLock);
        auto* node = streams.getOrAdd(name);
        if (node->value == nullptr) {
            node->value = made;
            made->name = &node->key;
            return made;
        }
        existing = node->value;
    }
    poolFree(made->queue);
    delete made;
    return existing;
}

void CAudioVizCollector::listenStream(CAudioVizStreamEntry* entry) { addListenDelta(entry, 1); }

void CAudioVizCollector::unlistenStream(CAudioVizStreamEntry* entry) { addListenDelta(entry, -1); }

void CAudioVizCollector::addListenDelta(CAudioVizStreamEntry* entry, int32_t delta) {
    applyPendingSwitches();
    CAudioVizListenList* fresh = new CAudioVizListenList();
    {
        platform::CUnfairLockGuard guard(env->lock);
        if (pendingListens == nullptr) std::swap(pendingListens, fresh);
        CAudioVizListenList& list = *pendingListens;
        int32_t i = 0;
        while (i < list.count && list.items[i].entry != entry) ++i;
        if (i < list.count)
            list.items[i].delta += delta;
        else
            list.items.add(list.count, CAudioVizListenDelta{entry, delta});
    }
    delete fresh;
}

void CAudioVizCollector::adjustPendingSlotListen(int32_t slot, const CString& name, int32_t delta) {
    auto* fresh = new CNameMap<CAudioVizSlotCountList>();
    {
        platform::CUnfairLockGuard guard(slotListenLock);
        if (pendingSlotListens == nullptr) std::swap(pendingSlotListens, fresh);
        CAudioVizSlotCountList& list = pendingSlotListens->getOrAdd(name)->value;
        int32_t i = 0;
        while (i < list.count && list.items[i].slot != slot) ++i;
        if (i < list.count)
            list.items[i].count += delta;
        else
            list.items.add(list.count, CAudioVizSlotCount{slot, delta});
    }
    delete fresh;
}

void CAudioVizCollector::listenExportSlot(int32_t slot, const CString& name) {
    if (!CAudioVizSlotManager::isValidIndex(slot)) return;
    if (slotManager != nullptr) slotManager->listenSlot(slot, name);
    adjustPendingSlotListen(slot, name, 1);
}

void CAudioVizCollector::unlistenExportSlot(int32_t slot, const CString& name) {
    if (!CAudioVizSlotManager::isValidIndex(slot)) return;
    if (slotManager != nullptr) slotManager->unlistenSlot(slot, name);
    adjustPendingSlotListen(slot, name, -1);
}

// --- Audio thread ---

void CAudioVizCollector::runBlockStep() {
    if (!env->lock.tryLock()) return;  // busy: the listens wait for the next block
    CAudioVizListenList* taken = pendingListens;
    pendingListens = nullptr;
    bool force = false;
    if (slotManager != nullptr) {
        force = reevaluate;
        reevaluate = false;
    }
    blockTime = env->timePosition;
    env->lock.unlock();
    updateSubscriptions(taken, force);
    delete taken;
}

void CAudioVizCollector::updateSubscriptions(CAudioVizListenList* pending, bool force) {
    if (slotManager != nullptr) {
        if (waiting) {
            const int32_t counter = slotManager->getChangeCounter();
            if (counter != waitingCountSeen) force = true;
            waitingCountSeen = counter;
        }
        if (force) reevaluateSlots();
        const double now = blockTime;
        for (int32_t g = 0; acquiredCount > 0 && g < kVizGroupCount; ++g) {
            CAudioVizSlot* slot = acquiredSlot[g];
            if (slot == nullptr) continue;
            CAudioVizSlotManager::expireItems(slot, now);
            CNameMap<int32_t>* taken = nullptr;
            {
                std::lock_guard<std::recursive_mutex> guard(slot->pendingMutex);
                std::swap(taken, slot->pendingListens);
            }
            if (taken == nullptr) continue;
            if (slot->listeners == nullptr) slot->listeners = new CNameMap<int32_t>();
            for (auto& node : *taken) {
                auto* count = slot->listeners->getOrAdd(node.key);
                count->value += node.value;
                if (count->value == 0) slot->listeners->remove(count);
                // Only streams this instance produces can be watched here; their entries exist from set-up.
                CAudioVizStreamEntry* entry = findEntry(node.key);
                if (entry == nullptr) continue;
                applyListenDelta(entry, node.value, g);
                if (entry->exportListenCount == 0) CAudioVizSlotManager::removeName(slot, node.key);
            }
            delete taken;
        }
    }
    if (pending == nullptr) return;
    for (int32_t i = 0; i < pending->count; ++i) applyListenDelta(pending->items[i].entry, pending->items[i].delta, -1);
}

void CAudioVizCollector::applyListenDelta(CAudioVizStreamEntry* entry, int32_t delta, int32_t group) {
    const int32_t old = entry->listenCount;
    int32_t switchTo = -1;
    if (delta > 0 && old == 0)
        switchTo = 1;
    else if (delta != 0 && old + delta == 0)
        switchTo = 0;
    entry->listenCount += delta;
    if (group >= 0 && group < kVizGroupCount) {
        entry->exportListenCount += delta;
        entry->groupExportCounts[group] += delta;
    }
    if (entry->listenCount < 0) entry->listenCount = 0;
    if (switchTo < 0) return;
    if (switchTo == 0) dropQueue(entry);
    entry->wantedEnable.store(switchTo, std::memory_order_release);
    switchesPending.store(true, std::memory_order_release);
}

void CAudioVizCollector::readGroupValues(CAudioParam* param, int32_t (&out)[kVizGroupCount]) {
    for (int32_t& value : out) value = 0;
    if (param == nullptr) return;
    CAudioParamLock lock(param, nullptr);
    if (param->info == nullptr) return;
    const CAudioParamStorage& store = param->values;
    const int32_t have = store.getElementCount(0);
    const double* values = store.getGroupValues(0);
    for (int32_t g = 0; g < kVizGroupCount; ++g) {
        const double* element = g < have && values != nullptr ? values + g * store.elementSize : store.getDefaultElement(g);
        if (element != nullptr && std::isfinite(*element)) out[g] = int32_t(std::lround(*element));
    }
}

void CAudioVizCollector::reevaluateSlots() {
    waiting = false;
    for (int32_t g = 0; g < kVizGroupCount; ++g) {
        const int32_t want = desiredSlot[g].load(std::memory_order_acquire);
        if (want == slotIndex[g] && (acquiredSlot[g] != nullptr || slotIndex[g] == -1)) continue;
        if (CAudioVizSlot* held = acquiredSlot[g]) {
            --acquiredCount;
            if (held->listeners != nullptr) {
                for (auto& node : *held->listeners)
                    if (CAudioVizStreamEntry* entry = findEntry(node.key)) applyListenDelta(entry, -node.value, g);
            }
            slotManager->releaseSlot(slotIndex[g], instanceId);
            acquiredSlot[g] = nullptr;
        }
        slotIndex[g] = want;
        if (want == -1) continue;
        CAudioVizSlot* slot = slotManager->acquireSlot(want, instanceId);
        if (slot == nullptr) {
            waiting = true;
            continue;
        }
        acquiredSlot[g] = slot;
        ++acquiredCount;
        if (slot->listeners == nullptr) continue;
        // Listeners that registered at the slot before this instance owned it become this instance's.
        for (auto& node : *slot->listeners)
            if (CAudioVizStreamEntry* entry = findEntry(node.key)) applyListenDelta(entry, node.value, g);
    }
}

void CAudioVizCollector::submitVizData(CAudioVizStreamEntry* entry, CAudioVizData* record) {
    const int32_t g = record->group;
    const bool local = entry->listenCount != entry->exportListenCount;
    if (g >= 0 && g < kVizGroupCount && entry->groupExportCounts[g] >= 1 && acquiredSlot[g] != nullptr) {
        CAudioVizData* posted = local ? record->clone() : record;
        posted->slot = slotIndex[g];
        posted->time = 0.0;
        CAudioVizSlotManager::postItem(acquiredSlot[g], *entry->name, posted, entry->groupExportCounts[g], blockTime);
        if (!local) return;
    }
    if (!local) {
        delete record;
        return;
    }
    CAudioVizData* removed = nullptr;
    {
        platform::CUnfairLockGuard guard(queuesLock);
        if (entry->queueCount == kVizMaxQueuedRecords) {
            removed = entry->queue[entry->queueHead];
            entry->queueHead = (entry->queueHead + 1) % kVizMaxQueuedRecords;
            --entry->queueCount;
        }
        record->slot = -1;
        entry->queue[(entry->queueHead + entry->queueCount) % kVizMaxQueuedRecords] = record;
        ++entry->queueCount;
    }
    delete removed;
}

int32_t CAudioVizCollector::takeQueue(CAudioVizStreamEntry* entry, CAudioVizData** out) {
    platform::CUnfairLockGuard guard(queuesLock);
    const int32_t n = entry->queueCount;
    for (int32_t i = 0; i < n; ++i) out[i] = entry->queue[(entry->queueHead + i) % kVizMaxQueuedRecords];
    entry->queueHead = 0;
    entry->queueCount = 0;
    return n;
}

void CAudioVizCollector::dropQueue(CAudioVizStreamEntry* entry) {
    // Taken in pieces small enough for the stack, so the audio thread needs no scratch block.
    CAudioVizData* taken[64];
    for (;;) {
        int32_t n = 0;
        {
            platform::CUnfairLockGuard guard(queuesLock);
            n = entry->queueCount < 64 ? entry->queueCount : 64;
            for (int32_t i = 0; i < n; ++i) taken[i] = entry->queue[(entry->queueHead + i) % kVizMaxQueuedRecords];
            entry->queueHead = (entry->queueHead + n) % kVizMaxQueuedRecords;
            entry->queueCount -= n;
        }
        if (n == 0) return;
        for (int32_t i = 0; i < n; ++i) delete taken[i];
    }
}

void CAudioVizCollector::discardQueuedData() {
    applyPendingSwitches();
    CPtrArray<CAudioVizStreamEntry> entries;
    int32_t count = 0;
    {
        platform::CUnfairLockGuard guard(streamsLock);
        for (auto& node : streams) entries.add(count, node.value);
    }
    for (int32_t i = 0; i < count; ++i) dropQueue(entries[i]);
    for (CAudioVizSlot* slot : acquiredSlot) {
        if (slot == nullptr) continue;
        CAudioVizSlotItemMap* taken = nullptr;
        {
            std::lock_guard<std::recursive_mutex> guard(slot->dataMutex);
            std::swap(taken, slot->items);
        }
        CAudioVizSlotManager::discardItems(slot, taken);
    }
}

}  // namespace qel
