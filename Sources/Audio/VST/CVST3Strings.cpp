#include "Audio/VST/CVST3Strings.h"

#include <cstring>
#include <string>

namespace qel {

void copyToString16(Steinberg::char16* field, int32_t fieldUnits, const CString& text) {
    if (fieldUnits <= 0) return;
    int32_t i = 0;
    for (; i < text.length && i < fieldUnits - 1; ++i)
        field[i] = static_cast<Steinberg::char16>(text.unitAt(i) & 0xFFu);
    field[i] = 0;
}

void copyToString8(char* field, int32_t fieldBytes, const CString& text) {
    if (fieldBytes <= 0) return;
    std::memset(field, 0, static_cast<size_t>(fieldBytes));
    for (int32_t i = 0; i < text.length && i < fieldBytes - 1; ++i) field[i] = static_cast<char>(text.unitAt(i) & 0xFFu);
}

CString fromString16(const Steinberg::char16* text, int32_t maxUnits) {
    CString out;
    if (text == nullptr) return out;
    bool wide = false;
    int32_t n = 0;
    while (n < maxUnits && text[n] != 0) {
        wide = wide || text[n] > 0xFF;
        ++n;
    }
    if (!wide) {
        for (int32_t i = 0; i < n; ++i) out.appendChar(static_cast<char>(text[i]));
        return out;
    }
    std::u32string units;
    for (int32_t i = 0; i < n; ++i) units.push_back(text[i]);
    out.assignWide(units.c_str());
    return out;
}

}  // namespace qel
