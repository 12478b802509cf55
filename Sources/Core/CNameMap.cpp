// Comparison of string keys with C strings (see CNameMap.h).
#include "Core/CNameMap.h"

#include <cstring>

namespace qel {

int compareKeyWithCString(const CString& stored, const char* sought) {
  if (!stored.isWide) return std::strcmp(stored.narrowText(), sought);
  // Wide key: unit by unit, the C string's bytes taken as 0 to 255; the side that ends first is smaller.
  const char32_t* units = stored.wideText();
  for (int32_t i = 0;; ++i) {
    const bool storedEnded = i >= stored.length;
    const int32_t b = static_cast<unsigned char>(sought[i]);
    if (storedEnded || b == 0) return storedEnded ? (b == 0 ? 0 : -1) : 1;
    const int32_t u = static_cast<int32_t>(units[i]);
    if (u != b) return u < b ? -1 : 1;
  }
}

}  // namespace qel
