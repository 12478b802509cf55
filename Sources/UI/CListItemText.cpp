#include "UI/CListItemText.h"

namespace qel {

namespace {
const char* const kSeparatorItem = "[IMG=is.button#HR:Action]";
const char* const kInactivePrefix = "[N/A]";
constexpr int kInactivePrefixLength = 5;

bool hasInactivePrefix(const CString& text) {
    return text.length >= kInactivePrefixLength && CString(text, 0, kInactivePrefixLength) == kInactivePrefix;
}

}  // namespace

bool isActiveListItem(const CString& text) { return !(text == kSeparatorItem) && !hasInactivePrefix(text); }

CString setListItemActive(const CString& text, bool isActive) {
    // Only the prefix comes off: the separator item stays what it is.
    if (isActive) return hasInactivePrefix(text) ? CString(text, kInactivePrefixLength, -1) : text;
    return isActiveListItem(text) ? CString(kInactivePrefix, text) : text;
}

}  // namespace qel
