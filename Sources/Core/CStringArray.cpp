// Owned-string list (see CStringArray.h).
#include "Core/CStringArray.h"

#include <cstring>
#include <new>

#include "Core/CPoolAllocator.h"

namespace qel {
namespace {

template <typename... Args>
CString* newString(Args&&... args) {
  return new (poolAllocate(sizeof(CString))) CString(static_cast<Args&&>(args)...);
}

void deleteString(CString* s) {
  s->~CString();
  poolFree(s);
}

}  // namespace

CStringArray::CStringArray(const CStringArray& other) {
  storage_.setCapacity(other.count_);
  for (int32_t i = 0; i < other.count_; ++i) append(newString(other[i]));
}

CStringArray::CStringArray(CStringArray&& other) noexcept : storage_(static_cast<CPtrArray<CString>&&>(other.storage_)), count_(other.count_) {
  other.count_ = 0;
}

CStringArray::~CStringArray() { clear(); }

CString& CStringArray::append(CString* item) {
  storage_.add(count_, item);
  return *item;
}

CString& CStringArray::add(const CString& text) { return append(newString(text)); }

CString& CStringArray::add(const char* text) { return append(newString(text)); }

CString& CStringArray::addNew() { return append(newString()); }

void CStringArray::setCount(int32_t n) {
  if (n > count_) {
    storage_.growToHold(n);
    while (count_ < n) storage_[count_++] = newString();
  } else {
    while (count_ > n) deleteString(storage_[--count_]);
  }
}

void CStringArray::removeAt(int32_t index) {
  deleteString(storage_[index]);
  CString** items = storage_.items();
  std::memmove(items + index, items + index + 1, static_cast<size_t>(count_ - index - 1) * sizeof(CString*));
  --count_;
}

void CStringArray::clear() {
  while (count_ > 0) deleteString(storage_[--count_]);
}

void CStringArray::assign(const CStringArray& other) {
  if (&other == this) return;
  clear();
  storage_.growToHold(other.count_);
  for (int32_t i = 0; i < other.count_; ++i) append(newString(other[i]));
}

}  // namespace qel
