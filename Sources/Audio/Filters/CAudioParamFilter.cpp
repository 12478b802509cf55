#include "Audio/Filters/CAudioParamFilter.h"

#include <new>

#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"

namespace qel {

// --- Definition ----------------------------------------------------------------------------------------------

CErrorTrace* CAudioParamFilterDef::init() {
    if (CErrorTrace* error = CObject::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    srcNames.clear();
    dstNames.clear();
    getAttrString("src").split(srcNames, ',', true, true);
    if (srcNames.count() == 0)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioParamFilterDef_init_NoSrcParams No source parameters defined."));
    getAttrString("dst").split(dstNames, ',', true, true);
    if (dstNames.count() == 0)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioParamFilterDef_init_NoDstParams No destination parameters "
                                       "defined."));
    return nullptr;
}

// --- Slots ---------------------------------------------------------------------------------------------------

void CAudioParamFilterSlot::take(CAudioParam* p, CAudioParamLock* held) {
    param = p;
    lock = new (lockSpace) CAudioParamLock(p, held != nullptr && held->param == p ? held : nullptr);
    info = p->info;
    storage = &p->values;
}

void CAudioParamFilterSlot::release() {
    if (lock == nullptr) return;
    lock->~CAudioParamLock();
    lock = nullptr;
}

double CAudioParamFilterSlot::readGroupValue(int32_t g) const {
    if (storage == nullptr || !storage->isValid()) return 1.0;
    if (g >= 0 && g < storage->getGroupCount() && storage->getElementCount(g) > 0)
        return storage->getGroupValues(g)[0];
    return storage->getDefaultCount() > 0 ? storage->getDefaultValues()[0] : 1.0;
}

// --- Filter --------------------------------------------------------------------------------------------------

CAudioParamFilter::~CAudioParamFilter() { detach(); }

CErrorTrace* CAudioParamFilter::init(CAudioParamFilterDef* def, CAudioParamCollector* owner,
                                     const CStringArray& srcNames, const CStringArray& dstNames) {
    definition = def;
    collector = owner;
    const CString ns(srcNames.count()), nd(dstNames.count());
    if (srcNames.count() < requiredSrcCount())
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CAudioParamFilter_init_NotEnoughSrcParams Not enough source parameters "
                                       "%1 defined in the param filter (required %2)."),
                               ns, CString(requiredSrcCount()));
    if (srcNames.count() > kMaxFilterParams)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CAudioParamFilter_init_TooManySrcParams Too many source parameters %1 "
                                       "defined in the param filter."),
                               ns);
    if (dstNames.count() < requiredDstCount())
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CAudioParamFilter_init_NotEnoughDstParams Not enough destination "
                                       "parameters %1 defined in the param filter (required %2)."),
                               nd, CString(requiredDstCount()));
    if (dstNames.count() > kMaxFilterParams)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CAudioParamFilter_init_TooManyDstParams Too many destination "
                                       "parameters %1 defined in the param filter."),
                               nd);
    sourceCount = destinationCount = 0;
    for (int32_t i = 0; i < srcNames.count(); ++i) sources.add(sourceCount, collector->getRemappedParam(srcNames[i]));
    for (int32_t i = 0; i < dstNames.count(); ++i)
        destinations.add(destinationCount, collector->getRemappedParam(dstNames[i]));
    return nullptr;
}

void CAudioParamFilter::attach() {
    if (attached || collector == nullptr) return;
    {
        std::lock_guard<std::recursive_mutex> guard(collector->filterMutex);
        for (int32_t i = 0; i < sourceCount; ++i) sources[i]->joinFilterLock();
        for (int32_t i = 0; i < destinationCount; ++i) destinations[i]->joinFilterLock();
    }
    CAudioParamFilterSlot src[kMaxFilterParams], dst[kMaxFilterParams];
    for (int32_t i = 0; i < sourceCount; ++i) src[i].take(sources[i], nullptr);
    for (int32_t i = 0; i < destinationCount; ++i) dst[i].take(destinations[i], nullptr);
    for (int32_t i = 0; i < sourceCount; ++i) sources[i]->addFilter(this, src[i].lock);
    attached = true;
    for (int32_t i = destinationCount - 1; i >= 0; --i) dst[i].release();
    for (int32_t i = sourceCount - 1; i >= 0; --i) src[i].release();
}

void CAudioParamFilter::detach() {
    if (!attached) return;
    CAudioParamFilterSlot src[kMaxFilterParams];
    for (int32_t i = 0; i < sourceCount; ++i) src[i].take(sources[i], nullptr);
    for (int32_t i = 0; i < sourceCount; ++i) sources[i]->removeFilter(this);
    attached = false;
    for (int32_t i = sourceCount - 1; i >= 0; --i) src[i].release();
}

void CAudioParamFilter::run(CAudioParamLock* heldLock, const CAudioParamChange& change,
                            CAudioParamChangeContext& context) {
    CAudioParamFilterSlot src[kMaxFilterParams], dst[kMaxFilterParams];
    bool ready = true;
    for (int32_t i = 0; i < sourceCount && ready; ++i) {
        src[i].take(sources[i], heldLock);
        ready = src[i].storage->isValid();
    }
    for (int32_t i = 0; i < destinationCount && ready; ++i) {
        dst[i].take(destinations[i], heldLock);
        ready = dst[i].storage->isValid();
    }
    if (ready) {
        CAudioParamChangeContext derived{nullptr, context.changes, context.immediate};
        processChange(src, dst, change, derived);
    }
    for (int32_t i = destinationCount - 1; i >= 0; --i) dst[i].release();
    for (int32_t i = sourceCount - 1; i >= 0; --i) src[i].release();
}

CAudioParamChange CAudioParamFilter::destinationChange(const CAudioParamFilterSlot& slot,
                                                       const CAudioParamChange& incoming, int32_t count,
                                                       double* values) {
    CAudioParamChange c = makeParamChange(*slot.storage, incoming.group, incoming.first, count, incoming.isReplacing,
                                          incoming.originator, values, nullptr);
    if (slot.info != nullptr) {
        c.elementSize = slot.info->elementSize;
        c.dataType = slot.info->dataType;
        c.isSingleGroup = slot.info->isSingleGroup;
        c.isSingleElement = slot.info->isSingleElement;
    }
    return c;
}

int32_t CAudioParamFilter::computeElement(CAudioParamFilterSlot*, int32_t, int32_t, double*) { return 0; }

void CAudioParamFilter::processChange(CAudioParamFilterSlot* src, CAudioParamFilterSlot* dst,
                                      const CAudioParamChange& change, CAudioParamChangeContext& context) {
    const int32_t k = change.group == kParamLayoutGroup ? 0 : change.group;
    int32_t b = change.count;
    if (change.isReplacing) {
        for (int32_t i = 0; i < sourceCount; ++i) {
            const int32_t n = src[i].storage->getElementCount(k);
            if (n - change.first > b) b = n - change.first;
        }
    }
    if (b < 0) b = 0;
    // One double per element: the generic mapping serves destinations of element size 1.
    CArrayStorage<double> results[kMaxFilterParams];
    for (int32_t d = 0; d < destinationCount; ++d) results[d].setCapacity(b > 0 ? b : 1);
    double computed[kMaxFilterParams];
    for (int32_t j = 0; j < b; ++j) {
        const int32_t e = change.first + j;
        const int32_t n = computeElement(src, k, e, computed);
        for (int32_t d = 0; d < destinationCount; ++d) {
            if (d < n) {
                results[d][j] = computed[d];
                continue;
            }
            const CAudioParamStorage& s = *dst[d].storage;
            double v = 0.0;
            if (s.isValid()) {
                if (s.getElementCount(k) > e)
                    v = s.getGroupValues(k)[e * s.elementSize];
                else if (const double* def = s.getDefaultElement(e))
                    v = def[0];
            }
            results[d][j] = v;
        }
    }
    for (int32_t d = 0; d < destinationCount; ++d) {
        CAudioParamChange c = destinationChange(dst[d], change, b, results[d].items());
        if (c.elementSize != 1) continue;
        dst[d].param->setValues(c, dst[d].lock, context);
    }
}

}  // namespace qel
