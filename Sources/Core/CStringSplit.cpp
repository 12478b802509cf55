// CString::split, which needs the string array.
#include "Core/CString.h"
#include "Core/CStringArray.h"

namespace qel {

void CString::split(CStringArray& out, int separator, bool skipEmpty, bool clearFirst) const {
  if (clearFirst) out.clear();
  int32_t begin = 0;
  for (;;) {
    // A narrow text holds no unit above 255, so such a separator is never found in it.
    int32_t p = begin;
    while (p < length && static_cast<int32_t>(unitAt(p)) != separator) ++p;
    if (p == length) {
      if (begin < length) {
        out.add(CString(*this, begin, length - begin));
      } else if (begin > 0 && !skipEmpty) {
        out.add(gEmptyString);  // a trailing separator leaves an empty last part
      }
      return;
    }
    if (p > begin) {
      out.add(CString(*this, begin, p - begin));
    } else if (!skipEmpty) {
      out.add(gEmptyString);
    }
    begin = p + 1;
  }
}

}  // namespace qel
