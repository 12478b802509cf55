// CStringArray: a growable list of owned strings. Each item is a CString in its own pooled block and the
// array holds the pointers (eight inline, then the growth rule of CArray.h), so adding never moves the strings
// themselves and references to items stay valid until that item is removed. The array frees its strings,
// last first, when it is cleared, shrunk or destroyed.
//
// No locks: an array belongs to one thread or to its owner's lock.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CString.h"

namespace qel {

class CStringArray {
 public:
  CStringArray() = default;
  // Capacity exactly the other's count (inline up to eight), then a copy of each string.
  CStringArray(const CStringArray& other);
  CStringArray(CStringArray&& other) noexcept;
  ~CStringArray();
  CStringArray& operator=(const CStringArray& other) {
    assign(other);
    return *this;
  }

  int32_t count() const { return count_; }
  int32_t capacity() const { return storage_.capacity(); }
  CString& operator[](int32_t i) { return *storage_[i]; }
  const CString& operator[](int32_t i) const { return *storage_[i]; }
  const CPtrArray<CString>& storage() const { return storage_; }

  // Appends a copy (grows when full) and returns the new string.
  CString& add(const CString& text);
  CString& add(const char* text);
  // Appends a new empty string and returns it.
  CString& addNew();
  // Grows to hold n, filling new slots with empty strings, or frees the strings beyond n, last first.
  void setCount(int32_t n);
  // Frees the string at index and moves the later ones down.
  void removeAt(int32_t index);
  // Frees every string, last first; capacity and storage are kept.
  void clear();
  // Replaces the contents with copies of the other's strings; assigning the array to itself changes nothing.
  void assign(const CStringArray& other);

 private:
  CString& append(CString* item);

  CPtrArray<CString> storage_;
  int32_t count_ = 0;
};

}  // namespace qel
