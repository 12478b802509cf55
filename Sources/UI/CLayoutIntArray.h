// CLayoutIntArray<N>: a growable array of 32-bit integers with its count and N items inside the record, for
// the two arrays every layout node carries (program words, 12 inline; dependents, 3 inline). Beyond N the
// items move to one pooled block that grows by the framework's rule. Smaller than the 64-byte inline
// storage of the general arrays, which matters at 25 to 31 nodes per view.
#pragma once
#include <cstdint>
#include <cstring>

#include "Core/CArray.h"
#include "Core/CPoolAllocator.h"

namespace qel {

template <int32_t N>
class CLayoutIntArray {
public:
    CLayoutIntArray() = default;
    ~CLayoutIntArray() { release(); }
    CLayoutIntArray(const CLayoutIntArray&) = delete;
    CLayoutIntArray& operator=(const CLayoutIntArray&) = delete;

    int32_t* data() { return outside != nullptr ? outside : inlineItems; }
    const int32_t* data() const { return outside != nullptr ? outside : inlineItems; }
    int32_t& operator[](int32_t i) { return data()[i]; }
    int32_t operator[](int32_t i) const { return data()[i]; }

    void reserve(int32_t n) {
        const int32_t capacity = outside != nullptr ? outsideCapacity : N;
        if (n <= capacity) return;
        const int32_t grown = grownArrayCapacity(capacity, n);
        auto* block = static_cast<int32_t*>(poolAllocate(sizeof(int32_t) * static_cast<size_t>(grown)));
        if (count > 0) std::memcpy(block, data(), sizeof(int32_t) * static_cast<size_t>(count));
        if (outside != nullptr) poolFree(outside);
        outside = block;
        outsideCapacity = grown;
    }
    void add(int32_t v) {
        reserve(count + 1);
        data()[count++] = v;
    }
    // Forgets the items and gives an outside block back.
    void release() {
        if (outside != nullptr) poolFree(outside);
        outside = nullptr;
        outsideCapacity = 0;
        count = 0;
    }

    int32_t count = 0;

private:
    int32_t outsideCapacity = 0;
    int32_t* outside = nullptr;
    int32_t inlineItems[N];
};

}  // namespace qel
