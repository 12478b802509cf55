// Text between the framework's strings and the SDK's fixed UTF-16 fields. Names are narrowed to 8 bits
// (the low byte of each unit) and widened unit by unit; every copy ends with a zero inside its field.
#pragma once
#include "Core/CString.h"
#include "pluginterfaces/base/ftypes.h"

namespace qel {

// At most fieldUnits - 1 units of text, then a zero.
void copyToString16(Steinberg::char16* field, int32_t fieldUnits, const CString& text);
// At most fieldBytes - 1 bytes of text, then zeros to the end of the field.
void copyToString8(char* field, int32_t fieldBytes, const CString& text);
// Units of a zero-ended UTF-16 text (at most maxUnits), one code unit per character.
CString fromString16(const Steinberg::char16* text, int32_t maxUnits);

}  // namespace qel
