// Filter generator arrays: a tree object that collects filter generators (CAudioFilterGen, the objects a
// product derives to describe a filter's response) under small integer indices, so that a response display
// can ask for the generator of an index taken from a parameter value. Its children, CAudioFilterGenArrayItem,
// each name one generator ("fltgen") and give its index ("index").
//
// Threads: built with the tree; read-only afterwards, from any thread. Costs: a lookup is one array index.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CObject.h"

namespace qel {

// Base of the objects that describe a filter's response; the response display defines what it asks of them.
class CAudioFilterGen : public CObject {
public:
    ~CAudioFilterGen() override = default;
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
