#include "Audio/CAudioParam.h"

#include <cstring>

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamRegistryBase.h"
#include "Audio/CAudioParamUndo.h"
#include "Audio/Filters/CAudioParamFilter.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {

// --- Changes built from a layout ---------------------------------------------------------------------------

CAudioParamChange makeParamChange(const CAudioParamStorage& layout, int32_t group, int32_t first, int32_t count,
                                  bool replacing, void* originator, double* values, CAudioParamData* data) {
    CAudioParamChange c;
    c.group = group;
    c.first = first;
    c.count = count;
    c.isReplacing = replacing;
    c.originator = originator;
    c.elementSize = layout.elementSize;
    c.dataType = layout.dataType;
    c.isSingleGroup = layout.isSingleGroup;
    c.isSingleElement = layout.isSingleElement;
    c.values = count > 0 ? values : nullptr;
    c.data = data;
    return c;
}

namespace {

void setLayoutFromInfo(CAudioParamChange& c, const CAudioParamInfo& info) {
    c.elementSize = info.elementSize;
    c.dataType = info.dataType;
    c.isSingleGroup = info.isSingleGroup;
    c.isSingleElement = info.isSingleElement;
}

bool sameLayout(const CAudioParamInfo& a, const CAudioParamInfo& b) {
    return a.elementSize == b.elementSize && a.dataType == b.dataType && a.isSingleGroup == b.isSingleGroup &&
           a.isSingleElement == b.isSingleElement;
}


// Copies one element (elementSize doubles) or zeros when there is none.
void copyElement(double* to, const double* from, int32_t elementSize) {
    if (from != nullptr)
        std::memcpy(to, from, sizeof(double) * size_t(elementSize));
    else
        for (int32_t i = 0; i < elementSize; ++i) to[i] = 0.0;
}

// The log line of a layout-list mismatch, with the parameter's name as its context.
void logLayoutMismatch(const char* what, int32_t element, int32_t expected, const CString& name, bool withName) {
    CString line(what);
    line.append(CString(static_cast<int>(element)));
    line.append(CString(" (expected "));
    line.append(CString(static_cast<int>(expected)));
    if (withName) {
        line.append(CString("), param '"));
        line.append(name);
        line.append(CString("'."));
    } else {
        line.append(CString(")."));
    }
    if (!name.isEmpty()) {
        line.append(CString(" // "));
        line.append(name);
    }
    const CString narrow = line.narrowed();
    writeLogLine(narrow.narrowText(), true);
}

// The layout that a store loaded for `target` starts from: the target's own when it has one, else the
// definition's, with the target's default elements kept.
void prepareLoadTarget(CAudioParamStorage& temp, const CAudioParamStorage& target, const CAudioParamInfo* info) {
    if (!target.isValid() && info != nullptr)
        temp.reset(info->elementSize, info->dataType, info->isSingleGroup, info->isSingleElement);
    else
        temp.reset(target.elementSize, target.dataType, target.isSingleGroup, target.isSingleElement);
    if (target.getDefaultCount() > 0 && temp.elementSize == target.elementSize && temp.dataType == target.dataType)
        temp.setDefaults(target.getDefaultValues(), target.getDefaultCount(), &target.data);
}

}  // namespace

// --- Locking -------------------------------------------------------------------------------------------------

CAudioParamLock::CAudioParamLock(CAudioParam* p, CAudioParamLock* outerLock) : param(p), outer(nullptr) {
    if (outerLock != nullptr) {
        outer = outerLock->outer != nullptr ? outerLock->outer : outerLock;
        return;
    }
    platform::noteBlockingLock();
    if (p->collector != nullptr) p->collector->beginChange();
    // The mutex is chosen again after it is taken: a filter attached meanwhile moves the parameter to the
    // collector's filter mutex, and a lock that got the old mutex must not count as holding the parameter.
    for (;;) {
        std::recursive_mutex* m = p->lockMutex();
        m->lock();
        if (m == p->lockMutex()) {
            held = m;
            break;
        }
        m->unlock();
    }
}

CAudioParamLock::~CAudioParamLock() {
    if (outer != nullptr) return;
    held->unlock();
    if (param->collector != nullptr) param->collector->endChange(false);
}

std::recursive_mutex* CAudioParam::lockMutex() {
    return isFiltered.load(std::memory_order_acquire) && collector != nullptr ? &collector->filterMutex : &mutex;
}

void CAudioParam::joinFilterLock() {
    if (isFiltered.load(std::memory_order_acquire) || collector == nullptr) return;
    // Taking the own mutex waits for whoever holds the parameter the old way; after the switch every
    // new lock, and every lock still waiting for the old mutex, goes to the filter mutex.
    std::lock_guard<std::recursive_mutex> guard(mutex);
    isFiltered.store(true, std::memory_order_release);
}

// --- Applying a change ---------------------------------------------------------------------------------------

const CString& CAudioParam::getName() const { return name != nullptr ? *name : gEmptyString; }

void CAudioParam::setValues(const CAudioParamChange& change, CAudioParamLock* outerLock,
                            CAudioParamChangeContext& context) {
    // A damaged record (negative or oversized counts, values missing) is dropped before anyone sees it.
    if (!change.isWellFormed()) return;
    CAudioParamLock lock(this, outerLock);
    if (change.group != kParamLayoutGroup) {
        const int32_t have = values.getElementCount(change.group);
        if (change.first > have) {
            setValuesWithGap(change, have, lock, context);
            return;
        }
    }
    const bool reshapes = values.reshapes(change) || !values.isValid();
    applyWithUndo(change, context);
    announce(change, lock, context, true, reshapes);
}

void CAudioParam::applyWithUndo(const CAudioParamChange& change, CAudioParamChangeContext& context) {
    const bool record = context.undo != nullptr && info != nullptr && (info->isStorable || info->isPersistent);
    // A layout change is recorded as the group 0 it leaves behind; undo never replays a layout.
    const int32_t group = change.group == kParamLayoutGroup ? 0 : change.group;
    if (record) context.undo->storeUndoValues(getName(), group, values, false);
    values.applyChange(change);
    if (record) context.undo->storeRedoValues(getName(), group, values, false);
}

void CAudioParam::announce(const CAudioParamChange& change, CAudioParamLock& lock,
                           CAudioParamChangeContext& context, bool callSelector, bool reshapes) {
    if (context.changes != nullptr) {
        // The whole store is copied when the list reaches the collector, which may be later.
        CAudioParamChangeEntry* entry = context.changes->add(this, change);
        entry->needsStore = reshapes;
        entry->echoApplied = context.echoApplied;
        entry->echoSerial = context.echoSerial;
    } else if (collector != nullptr) {
        collector->queueChange(this, change, context, reshapes);
    }
    if (callSelector && selectorRegistry != nullptr) selectorRegistry->applyStoredPreset(change, context);
    if (collector != nullptr) {
        CAudioParamUpdate update{change.originator, this, &change, &lock, &context};
        CUpdateItem item{&update, collector->getUpdateKey(this)};
        collector->notify(&item);
    }
    for (int32_t i = 0; i < filterCount; ++i) filters[i]->run(&lock, change, context);
}

void CAudioParam::setValuesWithGap(const CAudioParamChange& change, int32_t have, CAudioParamLock& lock,
                                   CAudioParamChangeContext& context) {
    const int32_t es = change.elementSize > 0 ? change.elementSize : 1;
    const int32_t fill = change.first - have;
    const int32_t count = change.count + fill;
    if (int64_t(count) * es > kMaxParamDoubles) return;
    CArrayStorage<double> buffer;
    buffer.setCapacity(count * es);
    const bool defaultsFit = values.isValid() && values.elementSize == es && values.dataType == change.dataType;
    CAudioParamData privateData;
    const bool items = isItemDataType(change.dataType);
    if (items && change.data != nullptr) privateData.copyFrom(*change.data);
    for (int32_t i = 0; i < fill; ++i) {
        const double* def = defaultsFit ? values.getDefaultElement(have + i) : nullptr;
        copyElement(buffer.items() + i * es, def, es);
        if (items && def != nullptr)
            buffer[i * es] = privateData.copyItem(paramValueToId(def[0]), values.data);
    }
    if (change.count > 0 && change.values != nullptr)
        std::memcpy(buffer.items() + fill * es, change.values, sizeof(double) * size_t(change.count * es));
    else
        for (int32_t i = fill * es; i < count * es; ++i) buffer[i] = 0.0;
    CAudioParamChange combined = change;
    combined.first = have;
    combined.count = count;
    combined.values = buffer.items();
    combined.data = items ? &privateData : change.data;
    setValues(combined, &lock, context);
}

// --- Convenience setters -------------------------------------------------------------------------------------

void CAudioParam::setValue(int32_t group, double value, void* originator, CAudioParamLock* outerLock,
                           const CAudioParamChangeContext* given) {
    CAudioParamLock lock(this, outerLock);
    if (!values.isValid() || values.dataType != kParamDataFloat) return;
    const int32_t es = values.elementSize;
    // Components beyond the first keep what the group's first element (or the default) holds.
    CArrayStorage<double> element;
    element.setCapacity(es);
    const double* current = values.getElementCount(group) > 0 ? values.getGroupValues(group)
                                                              : values.getDefaultElement(0);
    copyElement(element.items(), current, es);
    element[0] = value;
    CAudioParamChange change = makeParamChange(values, group, 0, 1, true, originator ? originator : this,
                                               element.items(), &values.data);
    CAudioParamChangeContext context;
    if (given != nullptr) context = *given;
    setValues(change, &lock, context);
}

void CAudioParam::setString(int32_t group, int32_t element, const CString& text, void* originator,
                            CAudioParamLock* outerLock, CAudioParamChangeContext& context) {
    CAudioParamLock lock(this, outerLock);
    if (info == nullptr || info->dataType != kParamDataString) return;
    CAudioParamData privateData;
    double id = privateData.addString(text);
    CAudioParamChange change = makeParamChange(values, group, element, 1, false, originator ? originator : this,
                                               &id, &privateData);
    setLayoutFromInfo(change, *info);
    setValues(change, &lock, context);
}

void CAudioParam::setRaw(int32_t group, int32_t element, CByteBuffer& bytes, void* originator,
                         CAudioParamLock* outerLock, CAudioParamChangeContext& context) {
    CAudioParamLock lock(this, outerLock);
    if (info == nullptr || info->dataType != kParamDataRaw) return;
    CAudioParamData privateData;
    double id = privateData.addRaw(bytes);
    CAudioParamChange change = makeParamChange(values, group, element, 1, false, originator ? originator : this,
                                               &id, &privateData);
    setLayoutFromInfo(change, *info);
    setValues(change, &lock, context);
}

void CAudioParam::getString(CString& out, int32_t group, int32_t element) {
    out = gEmptyString;
    if (info == nullptr || info->dataType != kParamDataString || !values.isValid()) return;
    if (group < 0 || element < 0) return;
    double v = 0.0;
    if (values.getElementCount(group) > element)
        v = values.getGroupValues(group)[element * values.elementSize];
    else if (element < values.getDefaultCount() / values.elementSize)
        v = values.getDefaultValues()[element * values.elementSize];
    out = values.data.getString(paramValueToId(v));
}

// --- Resets --------------------------------------------------------------------------------------------------

void CAudioParam::resetValues(int32_t group, int32_t element, CAudioParamLock* outerLock,
                              CAudioParamChangeContext& context, bool fromFirst) {
    CAudioParamLock lock(this, outerLock);
    if (info == nullptr || group >= values.getGroupCount()) return;
    auto resetGroup = [&](int32_t g) {
        const int32_t n = defaults.isValid() ? defaults.getElementCount(g) : 0;
        double* v = n > 0 ? defaults.getGroupValues(g) : nullptr;
        CAudioParamChange change = makeParamChange(defaults, g, 0, n, true, this, v, &defaults.data);
        setValues(change, &lock, context);
    };
    if (group < 0) {
        const int32_t a = values.getGroupCount(), b = defaults.getGroupCount();
        const int32_t n = a > b ? a : b;
        for (int32_t i = 0; i < n; ++i) resetGroup(i);
        return;
    }
    if (element == -1) {
        resetGroup(group);
        return;
    }
    if (element < 0) return;
    const int32_t es = values.elementSize;
    CArrayStorage<double> buffer;
    buffer.setCapacity(es);
    for (int32_t i = values.getElementCount(group); i < element; ++i) {
        copyElement(buffer.items(), values.getDefaultElement(i), es);
        CAudioParamChange change =
            makeParamChange(values, group, i, 1, false, this, buffer.items(), &values.data);
        setValues(change, &lock, context);
    }
    const int32_t dg = fromFirst ? 0 : group, de = fromFirst ? 0 : element;
    if (defaults.isValid() && defaults.getElementCount(dg) > de) {
        const int32_t des = defaults.elementSize;
        buffer.setCapacity(des);
        copyElement(buffer.items(), defaults.getGroupValues(dg) + de * des, des);
        CAudioParamChange change =
            makeParamChange(defaults, group, element, 1, false, this, buffer.items(), &defaults.data);
        setValues(change, &lock, context);
    } else {
        copyElement(buffer.items(), values.getDefaultElement(fromFirst ? 0 : element), es);
        CAudioParamChange change =
            makeParamChange(values, group, element, 1, false, this, buffer.items(), &values.data);
        setValues(change, &lock, context);
    }
}

void CAudioParam::resetToDefaults(int32_t group, int32_t element, bool replacing, CAudioParamLock* outerLock,
                                  CAudioParamChangeContext& context) {
    CAudioParamLock lock(this, outerLock);
    if (info == nullptr) return;
    const int32_t es = values.elementSize > 0 ? values.elementSize : 1;
    const int32_t defaultElements = values.getDefaultCount() / es;
    // The default block is copied first: applying a change may replace it.
    CArrayStorage<double> defaultsCopy;
    defaultsCopy.setCapacity(values.getDefaultCount() + es);
    if (values.getDefaultCount() > 0)
        std::memcpy(defaultsCopy.items(), values.getDefaultValues(), sizeof(double) * size_t(values.getDefaultCount()));
    CAudioParamData defaultsData;
    defaultsData.copyFrom(values.data);
    auto allDefaults = [&](int32_t g, int32_t target) {
        CAudioParamChange change = makeParamChange(values, target, 0, g == 0 ? defaultElements : 0, true, this,
                                                   defaultsCopy.items(), &defaultsData);
        setValues(change, &lock, context);
    };
    const CAudioParamStorage& infoDefaults = info->defaults;
    if (group < 0) {
        const int32_t n = values.getGroupCount() > 1 ? values.getGroupCount() : 1;
        for (int32_t i = 0; i < n; ++i) allDefaults(i, i);
        return;
    }
    if (element == -1) {
        if (group == 0) {
            allDefaults(0, 0);
        } else if (group == kParamLayoutGroup) {
            const int32_t n = infoDefaults.getElementCount(0);
            CAudioParamChange change = makeParamChange(values, kParamLayoutGroup, 0, n, true, this,
                                                       const_cast<double*>(infoDefaults.getGroupValues(0)),
                                                       const_cast<CAudioParamData*>(&infoDefaults.data));
            setValues(change, &lock, context);
        } else {
            allDefaults(1, group);
        }
        return;
    }
    if (element < 0) return;
    CArrayStorage<double> buffer;
    buffer.setCapacity(es);
    if (group != kParamLayoutGroup) {
        copyElement(buffer.items(), defaultElements > 0 ? defaultsCopy.items() : nullptr, es);
        CAudioParamChange change =
            makeParamChange(values, group, element, 1, replacing, this, buffer.items(), &defaultsData);
        setValues(change, &lock, context);
        return;
    }
    // The info's default group-0 element e, or its element 0 when group 0 is shorter.
    const int32_t infoCount = infoDefaults.getElementCount(0);
    const int32_t pick = element < infoCount ? element : 0;
    const double* infoElement =
        infoCount > 0 && infoDefaults.elementSize == es ? infoDefaults.getGroupValues(0) + pick * es : nullptr;
    if (element == 0) {
        copyElement(buffer.items(), infoElement, es);
        CAudioParamChange change = makeParamChange(values, kParamLayoutGroup, 0, 1, true, this, buffer.items(),
                                                   const_cast<CAudioParamData*>(&infoDefaults.data));
        setValues(change, &lock, context);
        return;
    }
    if (element != defaultElements) {
        logLayoutMismatch("Unexpected Element ", element, defaultElements, getName(), true);
        return;
    }
    copyElement(defaultsCopy.items() + defaultElements * es, infoElement, es);
    if (isItemDataType(values.dataType) && infoElement != nullptr)
        defaultsCopy[defaultElements * es] = defaultsData.copyItem(paramValueToId(infoElement[0]), infoDefaults.data);
    CAudioParamChange change = makeParamChange(values, kParamLayoutGroup, 0, defaultElements + 1, true, this,
                                               defaultsCopy.items(), &defaultsData);
    setValues(change, &lock, context);
}

// --- Preset items --------------------------------------------------------------------------------------------

void CAudioParam::save(CByteBuffer& out, CAudioParamLock* outerLock, int32_t row) {
    CAudioParamLock lock(this, outerLock);
    CWriteSeqBuffer buffer;
    CErrorTrace* error = buffer.writeString(info != nullptr ? info->name : gEmptyString);
    if (error == nullptr) error = values.save(buffer, row);
    if (error != nullptr) {
        logErrorTrace(error);
        freeErrorTrace(error);
    }
    buffer.getData(out);
}

CErrorTrace* CAudioParam::load(const CByteBuffer& item, CAudioParamLock* outerLock, bool toDefaults,
                               CAudioParamChangeContext& context, int32_t group, int32_t element, bool replacing) {
    CAudioParamLock lock(this, outerLock);
    CMemoryReader reader(item.data(), item.size());
    CString definitionName;
    if (CErrorTrace* error = reader.readString(definitionName))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getName());

    // Every load goes into a temporary store first, so a damaged item changes nothing; inside a whole item a
    // NaN keeps the value it would replace, and an infinity is clamped as any value out of range is.
    CAudioParamStorage loaded;
    if (toDefaults) {
        prepareLoadTarget(loaded, defaults, info);
        if (CErrorTrace* error = loaded.load(reader))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getName());
        loaded.keepNumbersFrom(defaults, -1, 0);
        if (info != nullptr) loaded.clampToRange(*info);
        defaults.swap(loaded);
        return nullptr;
    }
    if (group == -1) {
        prepareLoadTarget(loaded, values, info);
        if (CErrorTrace* error = loaded.load(reader))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getName());
        loaded.keepNumbersFrom(values, -1, 0);
        if (info != nullptr) loaded.clampToRange(*info);
        const bool record = context.undo != nullptr && info != nullptr && (info->isStorable || info->isPersistent);
        const int32_t oldCount = values.getGroupCount();
        if (record)
            for (int32_t i = 0; i < oldCount; ++i) context.undo->storeUndoValues(getName(), i, values, false);
        values.swap(loaded);
        const int32_t newCount = values.getGroupCount();
        if (record) {
            for (int32_t i = oldCount; i < newCount; ++i) context.undo->storeUndoValues(getName(), i, values, true);
            for (int32_t i = 0; i < newCount; ++i) context.undo->storeRedoValues(getName(), i, values, false);
            for (int32_t i = newCount; i < oldCount; ++i) context.undo->storeRedoValues(getName(), i, values, true);
        }
        for (int32_t i = 0; i < newCount; ++i) {
            // A private copy: listeners and filters may change this parameter again while it is announced.
            CAudioParamChange change = makeParamChange(values, i, 0, values.getElementCount(i), true, this,
                                                       values.getGroupValues(i), &values.data);
            CAudioParamChangeEntry copy(this, change);
            announce(copy.change, lock, context, true, true);
        }
        for (int32_t i = newCount; i < oldCount; ++i) {
            CAudioParamChange change = makeParamChange(values, i, 0, 0, true, this, nullptr, &values.data);
            announce(change, lock, context, false, true);
        }
        return nullptr;
    }
    if (info != nullptr)
        loaded.reset(info->elementSize, info->dataType, info->isSingleGroup, info->isSingleElement);
    else
        loaded.reset(values.elementSize, values.dataType, values.isSingleGroup, values.isSingleElement);
    if (CErrorTrace* error = loaded.load(reader))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getName());
    loaded.keepNumbersFrom(values, group, element < 0 ? 0 : element);
    if (info != nullptr) loaded.clampToRange(*info);
    if (loaded.getElementCount(0) < 1) {
        resetToDefaults(group, element, replacing, &lock, context);
        return nullptr;
    }
    applyLoadedElement(loaded, group, element, replacing, lock, context);
    return nullptr;
}

void CAudioParam::applyLoadedElement(const CAudioParamStorage& loaded, int32_t group, int32_t element,
                                     bool replacing, CAudioParamLock& lock, CAudioParamChangeContext& context) {
    CAudioParamData& loadedData = const_cast<CAudioParamData&>(loaded.data);
    double* loadedValues = const_cast<double*>(loaded.getGroupValues(0));
    if (element == -1) {
        CAudioParamChange change = makeParamChange(loaded, group, 0, loaded.getElementCount(0), true, this,
                                                   loadedValues, &loadedData);
        setValues(change, &lock, context);
        return;
    }
    if (group != kParamLayoutGroup) {
        CAudioParamChange change =
            makeParamChange(loaded, group, element, 1, replacing, this, loadedValues, &loadedData);
        setValues(change, &lock, context);
        return;
    }
    if (element == 0) {
        CAudioParamChange change =
            makeParamChange(loaded, kParamLayoutGroup, 0, 1, true, this, loadedValues, &loadedData);
        setValues(change, &lock, context);
        return;
    }
    const int32_t es = loaded.elementSize > 0 ? loaded.elementSize : 1;
    const int32_t current = values.elementSize == es ? values.getDefaultCount() / es : 0;
    if (element != current) {
        logLayoutMismatch("Unexpected LoadElement ", element, current, getName(), false);
        return;
    }
    CArrayStorage<double> list;
    list.setCapacity((current + 1) * es);
    if (current > 0) std::memcpy(list.items(), values.getDefaultValues(), sizeof(double) * size_t(current * es));
    copyElement(list.items() + current * es, loadedValues, es);
    CAudioParamData listData;
    listData.copyFrom(values.data);
    if (isItemDataType(loaded.dataType)) list[current * es] = listData.copyItem(paramValueToId(loadedValues[0]), loaded.data);
    CAudioParamChange change =
        makeParamChange(loaded, kParamLayoutGroup, 0, current + 1, true, this, list.items(), &listData);
    setValues(change, &lock, context);
}

// --- Definition ----------------------------------------------------------------------------------------------

void CAudioParam::setInfo(const CAudioParamInfo* newInfo, CAudioParamLock* outerLock,
                          CAudioParamChangeContext& context) {
    CAudioParamLock lock(this, outerLock);
    if (newInfo == nullptr) return;
    if (info != nullptr && info->name.length == newInfo->name.length && info->name.compare(newInfo->name) == 0 &&
        sameLayout(*info, *newInfo))
        return;
    info = newInfo;
    selectorRegistry = nullptr;
    if (!newInfo->registryName.isEmpty() && newInfo->elementSize == 1 && newInfo->dataType == kParamDataFloat &&
        collector != nullptr)
        selectorRegistry = dynamic_cast<CAudioParamRegistryBase*>(collector->findObject(newInfo->registryName));

    CAudioParamChangeContext rebuild{nullptr, context.changes, context.immediate};
    const CAudioParamStorage& source = newInfo->defaults;
    CAudioParamData& sourceData = const_cast<CAudioParamData&>(source.data);
    // Without any default group the stores still take the definition's layout (with no elements).
    const int32_t groups = source.getGroupCount() > 0 ? source.getGroupCount() : 1;
    for (int32_t i = 0; i < groups; ++i) {
        CAudioParamChange change =
            makeParamChange(values, i == 0 ? kParamLayoutGroup : i, 0, source.getElementCount(i), true, this,
                            const_cast<double*>(source.getGroupValues(i)), &sourceData);
        setLayoutFromInfo(change, *newInfo);
        setValues(change, &lock, rebuild);
        defaults.applyChange(change);
    }
}

bool CAudioParam::ensureInfo(CNameRemapPair* const* remaps, int32_t remapCount, CAudioParamLock* outerLock,
                             CAudioParamChangeContext& context) {
    CAudioParamLock lock(this, outerLock);
    if (info != nullptr) return true;
    CObject* shared = getSharedObject();
    if (shared == nullptr) return false;
    const CString& full = getName();
    for (int32_t i = 0; i < remapCount; ++i) {
        const CNameRemapPair& pair = *remaps[i];
        if (!full.startsWith(pair.from)) continue;
        const CString path = pair.to + CString(full, pair.from.length, -1);
        if (auto* def = dynamic_cast<CAudioParamDef*>(shared->findObject(path))) {
            setInfo(&def->info, &lock, context);
            return true;
        }
    }
    return false;
}

// --- Filters and registries ----------------------------------------------------------------------------------

void CAudioParam::addFilter(CAudioParamFilter* filter, CAudioParamLock* heldLock) {
    filters.add(filterCount, filter);
    if (info == nullptr) return;
    CAudioParamChangeContext context{nullptr, nullptr, true};
    const int32_t es = values.elementSize > 0 ? values.elementSize : 1;
    CAudioParamChange layout =
        makeParamChange(values, kParamLayoutGroup, 0, values.getDefaultCount() / es, true, this,
                        const_cast<double*>(values.getDefaultValues()), &values.data);
    setLayoutFromInfo(layout, *info);
    filter->run(heldLock, layout, context);
    for (int32_t g = 0; g < values.getGroupCount(); ++g) {
        CAudioParamChange change = makeParamChange(values, g, 0, values.getElementCount(g), true, this,
                                                   values.getGroupValues(g), &values.data);
        filter->run(heldLock, change, context);
    }
}

void CAudioParam::removeFilter(CAudioParamFilter* filter) {
    for (int32_t i = 0; i < filterCount; ++i) {
        if (filters[i] != filter) continue;
        for (int32_t j = i + 1; j < filterCount; ++j) filters[j - 1] = filters[j];
        --filterCount;
        return;
    }
}

void CAudioParam::setPresetNamesUser(CAudioParamLock* heldLock, int32_t group, CAudioParamUndoData* undo) {
    CAudioParamLock lock(this, heldLock);
    std::lock_guard<std::recursive_mutex> guard(nameRegistriesMutex);
    static const CString kUser("User");
    for (int32_t i = 0; i < nameRegistryCount; ++i) {
        CAudioParamRegistryBase* registry = nameRegistries[i];
        CAudioParam* nameParam = registry->presetNameParam;
        if (nameParam == nullptr || info == nullptr) continue;
        if (!info->isStorable && !(registry->isGlobalParamStorable && info->isGlobal)) continue;
        CAudioParamLock nameLock(nameParam, nameParam == this ? &lock : nullptr);
        if (nameParam->info == nullptr || nameParam->info->dataType != kParamDataString) continue;
        CString text;
        nameParam->getString(text, group, 0);
        if (text.length == kUser.length && text.compare(kUser) == 0) continue;
        CAudioParamChangeContext context{undo, nullptr, false};
        nameParam->setString(group, 0, kUser, this, &nameLock, context);
    }
}

void CAudioParam::addNameRegistry(CAudioParamRegistryBase* registry) {
    std::lock_guard<std::recursive_mutex> guard(nameRegistriesMutex);
    nameRegistries.add(nameRegistryCount, registry);
}

void CAudioParam::removeNameRegistry(CAudioParamRegistryBase* registry) {
    std::lock_guard<std::recursive_mutex> guard(nameRegistriesMutex);
    for (int32_t i = 0; i < nameRegistryCount; ++i) {
        if (nameRegistries[i] != registry) continue;
        for (int32_t j = i + 1; j < nameRegistryCount; ++j) nameRegistries[j - 1] = nameRegistries[j];
        --nameRegistryCount;
        return;
    }
}

// --- Watches -------------------------------------------------------------------------------------------------

CAudioParamWatch* CAudioParam::addWatch(const CAudioParamStorage** audioOut, bool* changed, uint32_t* groupMask,
                                        int32_t group, int32_t element) {
    collector->reserveWatch();
    platform::CUnfairLockGuard guard(collector->watchPoolLock);
    CAudioParamWatch* watch = collector->popWatchLocked();
    *watch = CAudioParamWatch{this, changed, groupMask, group, element, lastWatch, nullptr, nullptr};
    if (lastWatch != nullptr)
        lastWatch->next = watch;
    else
        firstWatch = watch;
    lastWatch = watch;
    uint32_t mask = 0;
    if (audioValues.isValid()) {
        const int32_t n = audioValues.getGroupCount();
        if (group == -1)
            mask = n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1u;
        else if (group >= 0 && group < n)
            mask = 1u << (group & 31);
    }
    *groupMask = mask;
    *audioOut = &audioValues;
    return watch;
}

void CAudioParam::removeWatch(CAudioParamWatch* watch) {
    platform::CUnfairLockGuard guard(collector->watchPoolLock);
    if (watch->previous != nullptr)
        watch->previous->next = watch->next;
    else
        firstWatch = watch->next;
    if (watch->next != nullptr)
        watch->next->previous = watch->previous;
    else
        lastWatch = watch->previous;
    collector->pushWatchLocked(watch);
}

}  // namespace qel
