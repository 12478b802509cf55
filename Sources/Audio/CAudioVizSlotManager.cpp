#include "Audio/CAudioVizSlotManager.h"

#include "Core/CStream.h"

namespace qel {

namespace {

std::recursive_mutex& managerCreationMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

CAudioVizSlotManager* gManager = nullptr;

// Gives one reference back under the slot's data mutex; returns the record when the caller must delete it.
CAudioVizData* dropReference(CAudioVizSlot* slot, CAudioVizData* record) {
    std::lock_guard<std::recursive_mutex> guard(slot->dataMutex);
    if (record->refCount >= 2) {
        --record->refCount;
        return nullptr;
    }
    return record;
}

}  // namespace

CAudioVizSlot::~CAudioVizSlot() {
    if (items != nullptr) CAudioVizSlotManager::discardItems(this, items);
    items = nullptr;
    for (int32_t i = 0; i < titleCount; ++i) delete titles[i];
    delete listeners;
    delete pendingListens;
}

CAudioVizSlotManager::CAudioVizSlotManager() {
    for (int32_t i = 0; i < kVizSlotCount; ++i) slots[i].index = i;
}

CAudioVizSlotManager* CAudioVizSlotManager::join(int32_t& instanceId) {
    std::lock_guard<std::recursive_mutex> guard(managerCreationMutex());
    if (gManager == nullptr) gManager = new CAudioVizSlotManager();
    std::lock_guard<std::recursive_mutex> inner(gManager->mutex);
    instanceId = ++gManager->instanceCounter;
    return gManager;
}

CAudioVizSlotManager* CAudioVizSlotManager::current() {
    std::lock_guard<std::recursive_mutex> guard(managerCreationMutex());
    return gManager;
}

void releaseVizSlotManager() {
    std::lock_guard<std::recursive_mutex> guard(managerCreationMutex());
    delete gManager;
    gManager = nullptr;
}

// --- Ownership ---

CAudioVizSlot* CAudioVizSlotManager::acquireSlot(int32_t index, int32_t instanceId) {
    CAudioVizSlot* slot = getSlot(index);
    if (slot == nullptr) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(slot->dataMutex);
    if (slot->owner != -1) return nullptr;
    slot->owner = instanceId;
    return slot;
}

bool CAudioVizSlotManager::removeTitle(CAudioVizSlot& slot, int32_t instanceId) {
    for (int32_t i = 0; i < slot.titleCount; ++i) {
        if (slot.titles[i]->instanceId != instanceId) continue;
        delete slot.titles[i];
        for (int32_t k = i + 1; k < slot.titleCount; ++k) slot.titles[k - 1] = slot.titles[k];
        --slot.titleCount;
        return i == 0 || slot.titleCount == 0;
    }
    return false;
}

void CAudioVizSlotManager::releaseSlot(int32_t index, int32_t instanceId) {
    CAudioVizSlot* slot = getSlot(index);
    if (slot == nullptr) return;
    CAudioVizSlotItemMap* taken = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(slot->dataMutex);
        if (slot->owner != instanceId) return;
        slot->owner = -1;
        taken = slot->items;
        slot->items = nullptr;
    }
    if (taken != nullptr) discardItems(slot, taken);
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (removeTitle(*slot, instanceId)) ++changeCounter;
}

// --- Listening ---

void CAudioVizSlotManager::listenSlot(int32_t index, const CString& name) {
    CAudioVizSlot* slot = getSlot(index);
    if (slot == nullptr) return;
    std::lock_guard<std::recursive_mutex> guard(slot->pendingMutex);
    if (slot->pendingListens == nullptr) slot->pendingListens = new CNameMap<int32_t>();
    auto* node = slot->pendingListens->getOrAdd(name);
    if (++node->value == 0) slot->pendingListens->remove(node);
}

void CAudioVizSlotManager::unlistenSlot(int32_t index, const CString& name) {
    CAudioVizSlot* slot = getSlot(index);
    if (slot == nullptr) return;
    std::lock_guard<std::recursive_mutex> guard(slot->pendingMutex);
    if (slot->pendingListens == nullptr) slot->pendingListens = new CNameMap<int32_t>();
    auto* node = slot->pendingListens->getOrAdd(name);
    if (--node->value == 0) slot->pendingListens->remove(node);
}

// --- Items ---

void CAudioVizSlotManager::postItem(CAudioVizSlot* slot, const CString& name, CAudioVizData* record, int32_t expected,
                                    double time) {
    auto* item = new CAudioVizSlotItem();
    item->time = time;
    item->record = record;
    item->expected = expected;
    std::lock_guard<std::recursive_mutex> guard(slot->dataMutex);
    if (slot->items == nullptr) slot->items = new CAudioVizSlotItemMap();
    CAudioVizSlotItemList& list = slot->items->getOrAdd(name)->value;
    item->previous = list.last;
    if (list.last != nullptr)
        list.last->next = item;
    else
        list.first = item;
    list.last = item;
}

void CAudioVizSlotManager::freeItemChain(CAudioVizSlot* slot, CAudioVizSlotItem* chain) {
    while (chain != nullptr) {
        CAudioVizSlotItem* next = chain->next;
        delete dropReference(slot, chain->record);
        delete chain;
        chain = next;
    }
}

void CAudioVizSlotManager::expireItems(CAudioVizSlot* slot, double now) {
    CAudioVizSlotItem* chain = nullptr;
    CAudioVizSlotItem* chainLast = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(slot->dataMutex);
        if (slot->items == nullptr) return;
        for (auto& node : *slot->items) {
            CAudioVizSlotItemList& list = node.value;
            while (list.first != nullptr && list.first->time < now - kVizSlotExpiry) {
                CAudioVizSlotItem* item = list.first;
                list.first = item->next;
                if (list.first != nullptr)
                    list.first->previous = nullptr;
                else
                    list.last = nullptr;
                item->next = nullptr;
                item->previous = chainLast;
                (chainLast != nullptr ? chainLast->next : chain) = item;
                chainLast = item;
            }
        }
    }
    freeItemChain(slot, chain);
}

void CAudioVizSlotManager::discardItems(CAudioVizSlot* slot, CAudioVizSlotItemMap* taken) {
    if (taken == nullptr) return;
    for (auto& node : *taken) {
        freeItemChain(slot, node.value.first);
        node.value.first = node.value.last = nullptr;
    }
    delete taken;
}

void CAudioVizSlotManager::removeName(CAudioVizSlot* slot, const CString& name) {
    CAudioVizSlotItem* chain = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(slot->dataMutex);
        if (slot->items == nullptr) return;
        auto* node = slot->items->find(name);
        if (node == nullptr) return;
        chain = node->value.first;
        slot->items->remove(node);
    }
    freeItemChain(slot, chain);
}

void CAudioVizSlotManager::collectItems(CAudioVizSlot* slot, const CString& name, int32_t readerId,
                                        CArrayStorage<CAudioVizCollected>& out, int32_t& count) {
    CAudioVizSlotItem* chain = nullptr;
    {
        std::lock_guard<std::recursive_mutex> guard(slot->dataMutex);
        if (slot->items == nullptr) return;
        auto* node = slot->items->find(name);
        if (node == nullptr) return;
        CAudioVizSlotItemList& list = node->value;
        for (CAudioVizSlotItem* item = list.last; item != nullptr;) {
            bool seen = false;
            for (int32_t i = 0; i < item->consumerCount && !seen; ++i) seen = item->consumers[i] == readerId;
            if (seen) break;  // this one and everything older were read before
            CAudioVizSlotItem* older = item->previous;
            out.add(count, CAudioVizCollected{slot, item->record});
            ++item->record->refCount;
            if (item->consumerCount + 1 < item->expected) {
                item->consumers.add(item->consumerCount, readerId);
            } else {
                // The last expected reader: the item leaves the list.
                (item->previous != nullptr ? item->previous->next : list.first) = item->next;
                (item->next != nullptr ? item->next->previous : list.last) = item->previous;
                item->previous = nullptr;
                item->next = chain;
                chain = item;
            }
            item = older;
        }
    }
    freeItemChain(slot, chain);
}

void CAudioVizSlotManager::releaseRecord(CAudioVizSlot* slot, CAudioVizData* record) {
    delete dropReference(slot, record);
}

// --- Titles ---

void CAudioVizSlotManager::setSlotTitles(const CIntMap<CString>& titles, int32_t instanceId) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    bool changed = false;
    for (CAudioVizSlot& slot : slots) {
        if (slot.titleCount == 0 || titles.find(slot.index) != nullptr) continue;
        changed = removeTitle(slot, instanceId) || changed;
    }
    for (auto& node : titles) {
        CAudioVizSlot* slot = getSlot(node.key);
        if (slot == nullptr) continue;
        int32_t at = -1;
        for (int32_t i = 0; i < slot->titleCount && at < 0; ++i)
            if (slot->titles[i]->instanceId == instanceId) at = i;
        if (at >= 0) {
            CString& text = slot->titles[at]->title;
            if (text.length != node.value.length || text.compare(node.value) != 0) {
                text = node.value;
                changed = changed || at == 0;
            }
        } else {
            auto* entry = new CAudioVizSlotTitle();
            entry->instanceId = instanceId;
            entry->title = node.value;
            changed = changed || slot->titleCount == 0;
            slot->titles.add(slot->titleCount, entry);
        }
    }
    if (changed) ++changeCounter;
}

CErrorTrace* CAudioVizSlotManager::writeSlotNames(COutputStream& out) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    int32_t used = 0;
    for (const CAudioVizSlot& slot : slots) used += slot.titleCount > 0 ? 1 : 0;
    if (CErrorTrace* error = out.write(&used, 4)) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, gEmptyString);
    for (CAudioVizSlot& slot : slots) {
        if (slot.titleCount == 0) continue;
        if (CErrorTrace* error = out.write(&slot.index, 4))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, gEmptyString);
        if (CErrorTrace* error = out.writeString(slot.titles[0]->title))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, gEmptyString);
    }
    return nullptr;
}

void CAudioVizSlotManager::addTitleSource(CAudioVizTitleSource* source) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    titleSources.add(source);
}

void CAudioVizSlotManager::removeTitleSource(CAudioVizTitleSource* source) {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    if (auto* node = titleSources.find(source)) titleSources.remove(node);
}

void CAudioVizSlotManager::refreshTitles() {
    std::lock_guard<std::recursive_mutex> guard(mutex);
    for (auto& node : titleSources) node.key->publishStaleTitles();
}

int32_t CAudioVizSlotManager::getChangeCounter() { return changeCounter.load(std::memory_order_acquire); }

}  // namespace qel
