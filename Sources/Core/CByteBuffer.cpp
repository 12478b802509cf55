// Owned byte block (see CByteBuffer.h).
#include "Core/CByteBuffer.h"

#include <cstring>

#include "Core/CPoolAllocator.h"

namespace qel {

const CByteBuffer gEmptyByteBuffer = CByteBuffer();

CByteBuffer::CByteBuffer(const CByteBuffer& other) {
  setSize(other.size_);
  if (other.size_ > 0) std::memcpy(data_, other.data_, static_cast<size_t>(other.size_));
}

CByteBuffer::CByteBuffer(CByteBuffer&& other) noexcept { takeOver(other); }

CByteBuffer& CByteBuffer::operator=(const CByteBuffer& other) {
  if (&other != this) {
    setSize(other.size_);
    if (other.size_ > 0) std::memcpy(data_, other.data_, static_cast<size_t>(other.size_));
  }
  return *this;
}

CByteBuffer& CByteBuffer::operator=(CByteBuffer&& other) noexcept {
  if (&other != this) {
    release();
    takeOver(other);
  }
  return *this;
}

CByteBuffer::~CByteBuffer() { release(); }

void CByteBuffer::setSize(int32_t n) {
  if (n < 0) n = 0;
  release();
  data_ = n <= kInlineBytes ? inline_ : static_cast<uint8_t*>(poolAllocate(static_cast<size_t>(n)));
  size_ = n;
}

void CByteBuffer::release() {
  if (data_ != nullptr && data_ != inline_) poolFree(data_);
  data_ = nullptr;
  size_ = 0;
}

void CByteBuffer::takeOver(CByteBuffer& other) {
  size_ = other.size_;
  if (other.data_ == other.inline_) {
    std::memcpy(inline_, other.inline_, static_cast<size_t>(other.size_));
    data_ = inline_;
  } else {
    data_ = other.data_;
  }
  other.data_ = nullptr;
  other.size_ = 0;
}

}  // namespace qel
