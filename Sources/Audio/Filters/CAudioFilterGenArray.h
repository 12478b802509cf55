// Filter generators and their arrays. A CAudioFilterGen is a tree object a product derives to describe a
// filter's response: it turns the filter's named parameter values into the sections of its transfer
// function (CFilterSection.h). A CAudioFilterGenArray collects generators under small integer indices, so
// that a response display can ask for the generator of an index taken from a parameter value. Its children,
// CAudioFilterGenArrayItem, each name one generator ("fltgen") and give its index ("index"); the array does
// not own the generators, which live elsewhere in the tree.
//
// Threads: arrays are built with the tree and read-only afterwards, from any thread; a generator's generate
// and its state pool belong to one thread (the UI thread for a display). Costs: a lookup is one array index.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Audio/Filters/CFilterSection.h"
#include "Core/CObject.h"

namespace qel {

// Base of the objects that describe a filter's response.
class CAudioFilterGen : public CObject {
public:
    ~CAudioFilterGen() override = default;
    // Appends the sections of the filter that `input` describes at `sampleRate` Hz. `mode` is 0 for a
    // display. Returns the number of sections added.
    virtual int32_t generate(CFilterSectionList& out, const CFilterGenInput& input, int32_t mode,
                             double sampleRate) = 0;

    // Where the generator takes the state blocks its sections share. Every section is freed before the
    // generator is destroyed (a display frees them right after evaluating them).
    CFilterStatePool statePool;
};

class CAudioFilterGenArrayItem : public CObject {
public:
    ~CAudioFilterGenArrayItem() override = default;
    // Requires a CAudioFilterGenArray parent and the generator named by "fltgen"; reads "index".
    [[nodiscard]] CErrorTrace* init() override;

    CAudioFilterGen* filterGen = nullptr;
    int32_t index = 0;
};

class CAudioFilterGenArray : public CObject {
public:
    ~CAudioFilterGenArray() override = default;
    // Files every item child with an index of 0 or more; a later item with the same index wins.
    [[nodiscard]] CErrorTrace* initChilds() override;
    // The generator of an index; null for a negative index, one beyond the list, or one no item claimed.
    CAudioFilterGen* getFilterGen(int32_t i) const;

    CPtrArray<CAudioFilterGenArrayItem> items;
    int32_t itemCount = 0;
};

}  // namespace qel
