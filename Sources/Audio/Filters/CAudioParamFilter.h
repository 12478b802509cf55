// Parameter filters: run-time objects that derive destination parameters from source parameters inside every
// change of a source. A definition in the scheme (CAudioParamFilterDef, a tree object with "src" and "dst"
// name lists) creates the run-time filter; the process definition initialises it with the full parameter
// names and attaches it, after which each source change runs the filter under the parameter locks and the
// filter applies its results to the destinations through CAudioParam::setValues, so derived values reach
// processes, editors and the host like any other change.
//
// Threads: a run happens on the thread that changed the source, with the source's lock held; the filter
// locks its other sources and then its destinations. Every parameter of a filter is locked by the
// collector's filter mutex instead of its own (CAudioParam::joinFilterLock), so two threads changing
// different sources of one filter take their turns instead of each holding one source and waiting for the
// other.
// Costs: one run reads one value per source and applies one change per destination.
#pragma once
#include <cstdint>

#include "Audio/CAudioParam.h"
#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CStringArray.h"

namespace qel {

class CAudioParamCollector;
class CAudioParamFilter;
class CAudioParamInfo;

// Most sources and most destinations of one filter.
inline constexpr int32_t kMaxFilterParams = 9;

class CAudioParamFilterDef : public CObject {
public:
    ~CAudioParamFilterDef() override = default;
    // "src" and "dst": comma-separated names, empty parts skipped; neither may be empty.
    [[nodiscard]] CErrorTrace* init() override;
    // A new filter, owned by the caller.
    virtual CAudioParamFilter* createFilter() = 0;

    CStringArray srcNames;
    CStringArray dstNames;
};

// One source or destination while a filter runs.
class CAudioParamFilterSlot {
public:
    CAudioParamFilterSlot() = default;
    ~CAudioParamFilterSlot() { release(); }
    CAudioParamFilterSlot(const CAudioParamFilterSlot&) = delete;
    CAudioParamFilterSlot& operator=(const CAudioParamFilterSlot&) = delete;

    // Locks the parameter (nested in `held` when it holds the same parameter) and fills the slot.
    void take(CAudioParam* p, CAudioParamLock* held);
    void release();
    // First value of group g; else the first default; 1.0 when the store is not valid.
    double readGroupValue(int32_t g) const;

    CAudioParam* param = nullptr;
    const CAudioParamInfo* info = nullptr;
    const CAudioParamStorage* storage = nullptr;
    CAudioParamLock* lock = nullptr;

private:
    alignas(CAudioParamLock) unsigned char lockSpace[sizeof(CAudioParamLock)];
};

class CAudioParamFilter : public CCheckedObject {
public:
    ~CAudioParamFilter() override;

    [[nodiscard]] CErrorTrace* init(CAudioParamFilterDef* def, CAudioParamCollector* owner, const CStringArray& srcNames,
                      const CStringArray& dstNames);
    // Registers with every source and derives the destinations once.
    void attach();
    // Unregisters from every source; subclasses call it first in their destructors.
    void detach();
    void run(CAudioParamLock* heldLock, const CAudioParamChange& change, CAudioParamChangeContext& context);

    virtual int32_t requiredSrcCount() const = 0;
    virtual int32_t requiredDstCount() const = 0;
    // The generic element mapping through computeElement.
    virtual void processChange(CAudioParamFilterSlot* src, CAudioParamFilterSlot* dst,
                               const CAudioParamChange& change, CAudioParamChangeContext& context);
    // Computes the leading destinations' values of one element; returns how many it computed.
    virtual int32_t computeElement(CAudioParamFilterSlot* src, int32_t group, int32_t element, double* out);

    bool attached = false;
    CAudioParamFilterDef* definition = nullptr;
    CAudioParamCollector* collector = nullptr;
    CPtrArray<CAudioParam> sources;
    int32_t sourceCount = 0;
    CPtrArray<CAudioParam> destinations;
    int32_t destinationCount = 0;

protected:
    // A change with the destination's layout (from its info, else its store) and no data set.
    static CAudioParamChange destinationChange(const CAudioParamFilterSlot& slot, const CAudioParamChange& incoming,
                                               int32_t count, double* values);
};

}  // namespace qel
