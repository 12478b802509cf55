// Root polymorphic base of the framework's classes. It holds nothing but the virtual destructor, so that any
// framework object can be destroyed through a base pointer, and it makes `new` and `delete` of every derived
// class go through the pooled allocator (the deleting destructor hands the block back with poolFree).
// Cost: one vtable pointer per object; allocation and release as in the pool.
#pragma once
#include "Core/CPoolAllocator.h"
#include <cstddef>
#include <new>

namespace qel {

class CCheckedObject {
public:
    CCheckedObject() = default;
    virtual ~CCheckedObject() = default;

    // The pool never returns null (it stops the process instead), so these need no failure path.
    static void* operator new(size_t size) { return poolAllocate(size); }
    static void* operator new[](size_t size) { return poolAllocate(size); }
    static void operator delete(void* block) noexcept { poolFree(block); }
    static void operator delete[](void* block) noexcept { poolFree(block); }

    // Construction in storage the caller owns stays available to derived classes.
    static void* operator new(size_t, void* where) noexcept { return where; }
    static void operator delete(void*, void*) noexcept {}

protected:
    CCheckedObject(const CCheckedObject&) = default;
    CCheckedObject& operator=(const CCheckedObject&) = default;
};

}  // namespace qel
