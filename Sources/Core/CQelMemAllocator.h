// Polymorphic base of the classes that manage large byte buffers of their own (the sequential write buffer,
// zip streams, bitmaps). It adds nothing to CCheckedObject; it marks the family.
#pragma once
#include "Core/CCheckedObject.h"

namespace qel {

class CQelMemAllocator : public CCheckedObject {
public:
    CQelMemAllocator() = default;
    ~CQelMemAllocator() override = default;
};

}  // namespace qel
