// CByteBuffer: a block of bytes that owns its storage: the payload of messages, preset items and application
// data items. Up to 64 bytes live inside the record; larger blocks come from the pool (from the system past
// 4080 bytes). setSize never keeps the old contents, so a buffer is sized first and then filled. Moving a
// buffer takes over its block (or copies its inline bytes) and leaves the source empty.
//
// No locks: a buffer belongs to one thread or to its owner's lock.
#pragma once
#include <cstdint>

namespace qel {

class CByteBuffer {
 public:
  static constexpr int32_t kInlineBytes = 64;

  // Size 0 and no storage.
  CByteBuffer() = default;
  CByteBuffer(const CByteBuffer& other);
  CByteBuffer(CByteBuffer&& other) noexcept;
  CByteBuffer& operator=(const CByteBuffer& other);
  CByteBuffer& operator=(CByteBuffer&& other) noexcept;
  ~CByteBuffer();

  int32_t size() const { return size_; }
  uint8_t* data() { return data_; }
  const uint8_t* data() const { return data_; }
  bool isInline() const { return data_ == inline_; }

  // Gives the buffer storage for n bytes (a negative n counts as 0); the old contents are not kept.
  void setSize(int32_t n);

 private:
  void release();
  void takeOver(CByteBuffer& other);

  int32_t size_ = 0;
  uint8_t* data_ = nullptr;
  alignas(8) uint8_t inline_[kInlineBytes];
};

// The empty buffer returned read-only by lookups that find nothing; never modified.
extern const CByteBuffer gEmptyByteBuffer;

}  // namespace qel
