// Growable arrays of plain items whose first 64 bytes of items live inside the owning record.
//
// CArrayStorage<T> is only the storage: a capacity, an item pointer and 64 inline bytes. It holds no count;
// the record that embeds it keeps its own (a child list keeps `childCount` beside its CPtrArray, for
// example), and the storage never constructs or destroys items: T must be trivially copyable, because items
// move with memcpy and poolRealloc. Short lists (8 pointers, 16 ints, 64 bytes) therefore cost no
// allocation; longer ones take one pooled block (a large block past 4080 bytes) that is reallocated as the
// list grows by about 1.6 times per step, so the number of reallocations stays logarithmic. Once the items
// have left the inline storage they never return to it.
//
// No locks: an array belongs to one thread or to its owner's lock. Blocks may be freed on any thread.
#pragma once
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace qel {

// Size of the inline item storage of every array record.
inline constexpr int32_t kArrayInlineBytes = 64;

// The growth rule shared by every collection: starting from `capacity`, repeat capacity += capacity*10/16 + 1
// until it is at least `needed`; a capacity already large enough is returned unchanged. From 0, one item at
// a time, this gives 1, 2, 4, 7, 12, 20, 33, 54, 88, 144, ...
int32_t grownArrayCapacity(int32_t capacity, int32_t needed);

// Untyped body of setCapacity, shared by every item type (see CArrayStorage::setCapacity).
void setArrayStorageCapacity(int32_t& capacity, void*& items, void* inlineStorage, int32_t newCapacity,
                             int32_t itemSize);
// Untyped body of the move: `items` comes in as the source's pointer and leaves as the target's.
void takeArrayStorage(int32_t& capacity, void*& items, void* inlineStorage, int32_t sourceCapacity,
                      const void* sourceInline, int32_t itemSize);
// Returns an outside block to the pool; inline or never-sized storage needs nothing.
void freeArrayStorage(void* items, const void* inlineStorage);

template <typename T>
class CArrayStorage {
  static_assert(std::is_trivially_copyable_v<T>, "array items move with memcpy");
  static_assert(sizeof(T) <= static_cast<size_t>(kArrayInlineBytes), "at least one item must fit inline");

 public:
  // Number of items that fit in the inline storage.
  static constexpr int32_t kInlineCount = kArrayInlineBytes / static_cast<int32_t>(sizeof(T));

  CArrayStorage() = default;
  ~CArrayStorage() { freeArrayStorage(items_, inline_); }
  CArrayStorage(const CArrayStorage&) = delete;
  CArrayStorage& operator=(const CArrayStorage&) = delete;
  // Takes over the other's items (its block, or a copy of its inline items); the other is left never sized.
  CArrayStorage(CArrayStorage&& other) noexcept { takeOver(other); }
  CArrayStorage& operator=(CArrayStorage&& other) noexcept {
    if (&other != this) {
      freeArrayStorage(items_, inline_);
      takeOver(other);
    }
    return *this;
  }

  int32_t capacity() const { return capacity_; }
  T* items() { return items_; }
  const T* items() const { return items_; }
  T& operator[](int32_t i) { return items_[i]; }
  const T& operator[](int32_t i) const { return items_[i]; }
  bool isInline() const { return items_ == reinterpret_cast<const T*>(inline_); }
  bool isOutside() const { return items_ != nullptr && !isInline(); }

  // Makes room for exactly n items: the inline storage while n fits and the items never left it, else an
  // outside block taken, or reallocated (also to shrink) with its contents kept up to the smaller size.
  // The owner's count is not touched; items beyond n are the owner's to have released first.
  void setCapacity(int32_t n) {
    void* items = items_;
    setArrayStorageCapacity(capacity_, items, inline_, n, static_cast<int32_t>(sizeof(T)));
    items_ = static_cast<T*>(items);
  }

  // Grows by the growth rule until n items fit; nothing happens when they already do.
  void growToHold(int32_t n) {
    if (n > capacity_) setCapacity(grownArrayCapacity(capacity_, n));
  }

  // Appends one slot to an array holding `count` items: grows when full, raises count, and returns the
  // new slot with its contents left to the caller.
  T& addNew(int32_t& count) {
    growToHold(count + 1);
    return items_[count++];
  }

  // Appends one item (addNew followed by the copy).
  void add(int32_t& count, const T& item) { addNew(count) = item; }

 private:
  void takeOver(CArrayStorage& other) {
    void* items = other.items_;
    takeArrayStorage(capacity_, items, inline_, other.capacity_, other.inline_, static_cast<int32_t>(sizeof(T)));
    items_ = static_cast<T*>(items);
    other.capacity_ = 0;
    other.items_ = nullptr;
  }

  int32_t capacity_ = 0;
  T* items_ = nullptr;
  alignas(alignof(T) > 8 ? alignof(T) : 8) unsigned char inline_[kArrayInlineBytes];
};

// Pointers, eight inline. The pointee type only saves casts at the call sites.
template <typename T = void>
class CPtrArray : public CArrayStorage<T*> {};

// 32-bit integers, sixteen inline.
class CIntArray : public CArrayStorage<int32_t> {};

// Bytes, 64 inline. Used without a count as a byte buffer whose capacity is its size (the UTF-8 form of a
// string, for example).
class CByteArray : public CArrayStorage<uint8_t> {};

// Arrays of 16- and 32-byte records (4 and 2 inline).
template <typename T>
class CArray16 : public CArrayStorage<T> {
  static_assert(sizeof(T) == 16, "CArray16 holds 16-byte records");
};
template <typename T>
class CArray32 : public CArrayStorage<T> {
  static_assert(sizeof(T) == 32, "CArray32 holds 32-byte records");
};

// Doubles with their count, eight inline.
class CDoubleArray {
 public:
  int32_t count() const { return count_; }
  double* items() { return storage_.items(); }
  const double* items() const { return storage_.items(); }
  double& operator[](int32_t i) { return storage_[i]; }
  double operator[](int32_t i) const { return storage_[i]; }
  CArrayStorage<double>& storage() { return storage_; }

  void add(double value) { storage_.add(count_, value); }
  // Forgets the items; capacity and storage are kept.
  void clear() { count_ = 0; }

 private:
  CArrayStorage<double> storage_;
  int32_t count_ = 0;
};

}  // namespace qel
