// Filter sections: the form in which filter generators (CAudioFilterGen) hand a filter's transfer function
// to whoever evaluates it, so that a display can draw the same response the audio side applies.
//
// A generator gets a filter's values by name (CFilterGenInput: the name map, the value array and, for a
// spline filter, the raw element data) and appends sections to a CFilterSectionList. A section holds its
// numerator b0, b1, ... and its denominator a1, a2, ... (the leading 1 is implied), and shares a
// reference-counted state block with the sections of the same filter. State blocks come from a
// CFilterStatePool and go back to it when the last reference is dropped, so regenerating the sections of a
// curve allocates nothing once the pool is warm.
//
// Threads: a list, its sections and a pool belong to one thread at a time (the UI thread for a display).
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CNameMap.h"

namespace qel {

class CFilterStatePool;

// Per-filter memory shared by the sections of one generated filter. `values` is the generator's to use.
class CFilterState : public CCheckedObject {
public:
    // Adds a reference.
    void retain() { ++refCount; }
    // Drops a reference; the last one hands the block back to its pool (or deletes a block without one).
    void release();

    CDoubleArray values;
    int32_t refCount = 0;
    CFilterStatePool* pool = nullptr;
};

// A free list of state blocks. Blocks taken from it must be released before the pool is destroyed.
class CFilterStatePool {
public:
    CFilterStatePool() = default;
    ~CFilterStatePool();
    CFilterStatePool(const CFilterStatePool&) = delete;
    CFilterStatePool& operator=(const CFilterStatePool&) = delete;

    // A block with one reference and no values, from the free list when it has one.
    CFilterState* take();
    // Called by the block's last release.
    void giveBack(CFilterState* state);

    // Blocks handed out and not yet returned.
    int32_t getLiveCount() const { return liveCount; }
    int32_t getFreeCount() const { return freeCount; }

private:
    CPtrArray<CFilterState> freeBlocks;
    int32_t freeCount = 0;
    int32_t liveCount = 0;
};

// One section of a transfer function: numerator b0.. and denominator a1.. (a0 = 1).
class CFilterSection : public CCheckedObject {
public:
    CFilterSection() = default;
    // Drops the state reference.
    ~CFilterSection() override;
    CFilterSection(const CFilterSection&) = delete;
    CFilterSection& operator=(const CFilterSection&) = delete;

    // Shares `shared` (adds a reference); null leaves the section without state.
    void setState(CFilterState* shared);

    CDoubleArray numerator;
    CDoubleArray denominator;
    CFilterState* state = nullptr;
};

// The sections one generate call produced, owned.
class CFilterSectionList {
public:
    CFilterSectionList() = default;
    ~CFilterSectionList() { freeAll(); }
    CFilterSectionList(const CFilterSectionList&) = delete;
    CFilterSectionList& operator=(const CFilterSectionList&) = delete;

    // Takes ownership.
    void add(CFilterSection* section) { sections.add(count, section); }
    // Frees every section (each drops its state reference first); the list is empty afterwards.
    void freeAll();

    int32_t getCount() const { return count; }
    CFilterSection* get(int32_t i) const { return sections[i]; }

private:
    CPtrArray<CFilterSection> sections;
    int32_t count = 0;
};

// What a generator reads: the values by name, and for a spline filter its elements.
struct CFilterGenInput {
    const CNameMap<int32_t>& names;
    const CDoubleArray& values;
    // element-count x element-size doubles of a spline parameter, or null.
    const double* elementData = nullptr;

    // The value of a name: false when the name is unknown or its index is not part of this call's values.
    bool find(const char* name, double& out) const;
};

}  // namespace qel
