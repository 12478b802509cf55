/*
 * Checks that objects derived from CCheckedObject run every destructor when deleted through the
 * root, sit in pool blocks at 16-byte aligned addresses, and support array new/delete and
 * placement new; it also checks that CQelMemAllocator is a polymorphic CCheckedObject.
 */
#include "Core/CCheckedObject.h"
#include "Core/CQelMemAllocator.h"
#include <gtest/gtest.h>
#include <cstring>

using namespace qel;

namespace {

// Base destructors add 1 and Derived adds 10, so 11 means both ran once; five Base objects give 5.
int destroyed = 0;

struct Base : CCheckedObject {
    ~Base() override { destroyed += 1; }
};

struct Derived : Base {
    char payload[300] = {};
    ~Derived() override { destroyed += 10; }
};

struct Buffer : CQelMemAllocator {
    int value = 7;
};

}  // namespace

TEST(CCheckedObject, DeleteThroughTheRootRunsEveryDestructor)
{
    destroyed = 0;
    CCheckedObject* object = new Derived;
    delete object;
    EXPECT_EQ(destroyed, 11);
}

TEST(CCheckedObject, ObjectsLiveInPoolBlocks)
{
    auto* object = new Derived;
    std::memset(object->payload, 0x77, sizeof object->payload);
#if !QEL_POOL_BYPASS
    // The block is the pooled one for the object's size.
    EXPECT_EQ(reinterpret_cast<uint8_t*>(object)[-1], poolClassOf(sizeof(Derived)));
#endif
    // The object address must be 16-byte aligned, so its low four bits are zero.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(object) & 15, 0u);
    delete object;
}

TEST(CCheckedObject, ArraysAndPlacementWork)
{
    destroyed = 0;
    Base* many = new Base[5];
    delete[] many;
    EXPECT_EQ(destroyed, 5);

    // Placement into stack storage aligned to 16; the object ends with an explicit destructor
    // call, never delete.
    alignas(16) unsigned char storage[sizeof(Buffer)];
    Buffer* placed = new (storage) Buffer;
    EXPECT_EQ(placed->value, 7);
    placed->~Buffer();
}

TEST(CQelMemAllocator, IsAPolymorphicCheckedObject)
{
    static_assert(std::is_polymorphic_v<CQelMemAllocator>);
    static_assert(std::is_base_of_v<CCheckedObject, CQelMemAllocator>);
    CCheckedObject* object = new Buffer;
    delete object;
}
