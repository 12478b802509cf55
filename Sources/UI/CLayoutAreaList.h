// CLayoutAreaList: a work list of layout areas in request order, each area at most once. The engine keeps
// four of them (rebuild, compact size, redraw, delivery); the layout pass and the renderer detach a list
// from the engine and drain it. Areas leave a list from either end or, when one is destroyed or delivered
// early, from the middle: such a slot is only emptied, so removal never shifts the others and draining
// stays linear however the list is consumed.
//
// One pooled block, eight area pointers inline. UI thread only.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"

namespace qel {

class CViewArea;

class CLayoutAreaList : public CCheckedObject {
public:
    int32_t size() const { return live; }
    bool isEmpty() const { return live == 0; }

    // Appends without looking for the area (the engine keeps the "already queued" marks).
    void add(CViewArea* area) {
        items.add(count, area);
        ++live;
    }
    // Empties the area's slot (its first occurrence); false when it is not on the list.
    bool remove(CViewArea* area);
    bool contains(const CViewArea* area) const;

    // The first or last area still on the list, taken off; null when empty.
    CViewArea* takeFirst();
    CViewArea* takeLast();
    CViewArea* first() const;
    // Forgets every area; the storage is kept for the next use.
    void reset() { count = head = live = 0; }

    // Calls f(area) for every area still on the list, first requested first.
    template <typename F>
    void forEach(F f) const {
        for (int32_t i = head; i < count; ++i)
            if (items[i] != nullptr) f(items[i]);
    }

private:
    CPtrArray<CViewArea> items;
    int32_t count = 0;  // slots used, emptied ones included
    int32_t head = 0;   // slots before it are all empty
    int32_t live = 0;   // areas still on the list
};

}  // namespace qel
