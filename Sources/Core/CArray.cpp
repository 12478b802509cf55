// Storage management shared by every array type (see CArray.h).
#include "Core/CArray.h"

#include <cstring>

#include "Core/CPoolAllocator.h"

namespace qel {

int32_t grownArrayCapacity(int32_t capacity, int32_t needed) {
  // 64-bit arithmetic: capacity*10 would overflow 32 bits long before the capacity itself does.
  int64_t c = capacity;
  while (c < needed) c = c + c * 10 / 16 + 1;
  return c > INT32_MAX ? INT32_MAX : static_cast<int32_t>(c);
}

void setArrayStorageCapacity(int32_t& capacity, void*& items, void* inlineStorage, int32_t newCapacity,
                             int32_t itemSize) {
  const int32_t inlineCount = kArrayInlineBytes / itemSize;
  const size_t bytes = static_cast<size_t>(newCapacity < 0 ? 0 : newCapacity) * static_cast<size_t>(itemSize);
  if (items == nullptr) {
    // Never sized: nothing to keep.
    items = newCapacity <= inlineCount ? inlineStorage : poolAllocate(bytes);
  } else if (items == inlineStorage) {
    if (newCapacity > inlineCount) {
      void* block = poolAllocate(bytes);
      std::memcpy(block, inlineStorage, static_cast<size_t>(capacity) * static_cast<size_t>(itemSize));
      items = block;
    }
  } else {
    // An outside block follows the capacity both ways; a zero-byte request still keeps a block, so the
    // storage never goes back to null or inline.
    items = poolRealloc(items, bytes != 0 ? bytes : static_cast<size_t>(itemSize));
  }
  capacity = newCapacity;
}

void takeArrayStorage(int32_t& capacity, void*& items, void* inlineStorage, int32_t sourceCapacity,
                      const void* sourceInline, int32_t itemSize) {
  if (items == sourceInline) {
    std::memcpy(inlineStorage, sourceInline, static_cast<size_t>(sourceCapacity) * static_cast<size_t>(itemSize));
    items = inlineStorage;
  }
  capacity = sourceCapacity;
}

void freeArrayStorage(void* items, const void* inlineStorage) {
  if (items != nullptr && items != inlineStorage) poolFree(items);
}

}  // namespace qel
