// Clipboard text for value read-outs, the control surface and the error message window.
//
// getClipboardText takes the first text found: items in order, each item's flavours in the item's own
// order, the first flavour that is UTF-16, UTF-8 or plain text ("public.utf16-plain-text",
// "public.utf8-plain-text", "public.plain-text"). UTF-16 units become one character each (surrogate pairs
// are not joined), UTF-8 is decoded, plain text is copied byte by byte. setClipboardText replaces the
// clipboard with one item holding the string as UTF-8 plain text. Both fail silently (the string stays
// empty, the clipboard unchanged).
//
// Threads: UI threads. Cost: a copy of the clipboard's items per read.
#pragma once
#include "Core/CString.h"
#include "Platform/CClipboard.h"

namespace qel {

inline constexpr const char* kClipboardUtf16Type = platform::kClipboardUtf16Type;
inline constexpr const char* kClipboardUtf8Type = platform::kClipboardUtf8Type;
inline constexpr const char* kClipboardPlainType = platform::kClipboardPlainType;

void getClipboardText(CString& text);
void setClipboardText(const CString& text);

}  // namespace qel
