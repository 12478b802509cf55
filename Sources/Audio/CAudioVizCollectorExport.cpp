// CAudioVizCollector: the editor-facing output: the "viz-data" and "export-slot-names" bodies and this
// instance's export-slot titles.
#include <cmath>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioVizCollector.h"
#include "Core/CPoolAllocator.h"
#include "Core/CStream.h"

namespace qel {

namespace {

#define QEL_VIZ_TRY(expression)                                                                \
    do {                                                                                       \
        if (CErrorTrace* viz_error_ = (expression))                                            \
            return passErrorContext(viz_error_, QEL_SOURCE_PATH, __LINE__, gEmptyString);      \
    } while (false)

[[nodiscard]] CErrorTrace* writeInt(COutputStream& out, int32_t value) { return out.write(&value, 4); }

[[nodiscard]] CErrorTrace* writeStreamQueue(COutputStream& out, const CString& name, CAudioVizData* const* records, int32_t n) {
    QEL_VIZ_TRY(writeInt(out, n));
    QEL_VIZ_TRY(out.writeString(name));
    for (int32_t i = 0; i < n; ++i) QEL_VIZ_TRY(CAudioVizData::writeFramed(out, *records[i]));
    return nullptr;
}

[[nodiscard]] CErrorTrace* writeExportedItem(COutputStream& out, const CString& name, CAudioVizData& record) {
    QEL_VIZ_TRY(writeInt(out, 1));
    QEL_VIZ_TRY(out.writeString(name));
    QEL_VIZ_TRY(CAudioVizData::writeFramed(out, record));
    return nullptr;
}

// The queued records of every stream, taken out of the collector for one answer.
struct CTakenQueues {
    CPtrArray<CAudioVizStreamEntry> entries;
    CIntArray counts;
    CPtrArray<CAudioVizData> records;
    int32_t entryCount = 0;
    int32_t recordCount = 0;

    ~CTakenQueues() {
        for (int32_t i = 0; i < recordCount; ++i) delete records[i];
    }
};

}  // namespace

CErrorTrace* CAudioVizCollector::writeVizData(COutputStream& out, double frameRate) {
    applyPendingSwitches();
    double chunkEnd = 0.0;
    {
        platform::CUnfairLockGuard guard(env->lock);
        chunkEnd = env->chunkEndTime;
        env->vizFrameRate = frameRate;
    }
    CTakenQueues taken;
    {
        CPtrArray<CAudioVizStreamEntry> all;
        int32_t allCount = 0;
        {
            platform::CUnfairLockGuard guard(streamsLock);
            for (auto& node : streams) all.add(allCount, node.value);
        }
        auto* scratch = static_cast<CAudioVizData**>(poolAllocate(sizeof(CAudioVizData*) * kVizMaxQueuedRecords));
        for (int32_t i = 0; i < allCount; ++i) {
            const int32_t n = takeQueue(all[i], scratch);
            if (n == 0) continue;
            taken.entries.add(taken.entryCount, all[i]);
            int32_t countSlot = taken.entryCount - 1;
            taken.counts.growToHold(taken.entryCount);
            taken.counts[countSlot] = n;
            for (int32_t k = 0; k < n; ++k) taken.records.add(taken.recordCount, scratch[k]);
        }
        poolFree(scratch);
    }
    QEL_VIZ_TRY(out.write(&chunkEnd, 8));
    for (int32_t i = 0, first = 0; i < taken.entryCount; first += taken.counts[i], ++i)
        QEL_VIZ_TRY(writeStreamQueue(out, *taken.entries[i]->name, taken.records.items() + first, taken.counts[i]));

    bool titlesChanged = false;
    if (slotManager != nullptr) {
        slotManager->refreshTitles();
        std::lock_guard<std::recursive_mutex> guard(collectorMutex);
        const int32_t counter = slotManager->getChangeCounter();
        titlesChanged = counter != titleCountSeen;
        titleCountSeen = counter;
        CNameMap<CAudioVizSlotCountList>* pending = nullptr;
        {
            platform::CUnfairLockGuard listenGuard(slotListenLock);
            std::swap(pending, pendingSlotListens);
        }
        if (pending != nullptr) {
            for (auto& node : *pending) {
                auto* listNode = exportListens.getOrAdd(node.key);
                CAudioVizSlotCountList& list = listNode->value;
                for (int32_t k = 0; k < node.value.count; ++k) {
                    const CAudioVizSlotCount delta = node.value.items[k];
                    if (delta.count == 0) continue;
                    int32_t i = 0;
                    while (i < list.count && list.items[i].slot != delta.slot) ++i;
                    if (i < list.count) {
                        list.items[i].count += delta.count;
                        if (list.items[i].count <= 0) {
                            for (int32_t j = i + 1; j < list.count; ++j) list.items[j - 1] = list.items[j];
                            --list.count;
                        }
                    } else if (delta.count >= 1) {
                        list.items.add(list.count, delta);
                    }
                }
                if (list.count == 0) exportListens.remove(listNode);
            }
            delete pending;
        }
        CArrayStorage<CAudioVizCollected> collected;
        for (auto& node : exportListens) {
            int32_t count = 0;
            for (int32_t k = 0; k < node.value.count; ++k)
                if (CAudioVizSlot* slot = slotManager->getSlot(node.value.items[k].slot))
                    CAudioVizSlotManager::collectItems(slot, node.key, instanceId, collected, count);
            bool writing = true;
            for (int32_t i = 0; i < count; ++i) {
                if (writing) {
                    if (CErrorTrace* error = writeExportedItem(out, node.key, *collected[i].record)) {
                        freeErrorTrace(error);
                        writing = false;
                    }
                }
                CAudioVizSlotManager::releaseRecord(collected[i].slot, collected[i].record);
            }
        }
    }
    QEL_VIZ_TRY(writeInt(out, 0));
    if (titlesChanged) notify(nullptr);
    return nullptr;
}

CErrorTrace* CAudioVizCollector::writeExportSlotNames(COutputStream& out) {
    applyPendingSwitches();
    if (slotManager != nullptr) slotManager->refreshTitles();
    if (slotManager == nullptr) QEL_VIZ_TRY(writeInt(out, 0));
    else QEL_VIZ_TRY(slotManager->writeSlotNames(out));
    return nullptr;
}

void CAudioVizCollector::updateSlotTitles() {
    if (slotManager == nullptr) return;
    int32_t slots[kVizGroupCount];
    int32_t options1[kVizGroupCount];
    int32_t options2[kVizGroupCount];
    readGroupValues(params[0], slots);
    readGroupValues(params[4], options1);
    readGroupValues(params[5], options2);
    CString display;
    if (params[2] != nullptr) {
        CAudioParamLock lock(params[2], nullptr);
        params[2]->getString(display, 0, 0);
    }
    if (display.isEmpty() && params[3] != nullptr) {
        CAudioParamLock lock(params[3], nullptr);
        params[3]->getString(display, 0, 0);
        // Backquotes separate the parts of a title.
        display.replaceAll("`", "'");
    }
    CIntMap<CString> titles;
    for (int32_t g = 0; g < kVizGroupCount; ++g) {
        const int32_t slot = slots[g] - 1;
        if (!CAudioVizSlotManager::isValidIndex(slot)) continue;
        CString groupName;
        if (params[1] != nullptr) {
            CAudioParamLock lock(params[1], nullptr);
            params[1]->getString(groupName, 0, g);
        }
        CString title(slot + 1);
        title.append(CString(": "));
        title.append(display);
        title.append(CString(" ("));
        title.append(groupName);
        title.append(CString(")`opt1="));
        title.append(CString(options1[g]));
        title.append(CString("`opt2="));
        title.append(CString(options2[g]));
        titles.getOrAdd(slot)->value = title;
    }
    slotManager->setSlotTitles(titles, instanceId);
}

}  // namespace qel
