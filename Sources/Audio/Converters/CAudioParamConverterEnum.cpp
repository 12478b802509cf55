// The enumeration converter: whole-number values shown as state names (the converter's own "state-names",
// then the parameter's), parsed from numbers, names or short names.
#include "Audio/CAudioParamInfo.h"
#include "Audio/Converters/CAudioParamConverters.h"

namespace qel {

namespace {

// Index of the first name whose lower-cased form equals `sought`, or -1.
int findLowered(const CStringArray& names, const CString& sought) {
    for (int32_t k = 0; k < names.count(); ++k) {
        const CString lowered = names[k].toLower();
        if (lowered.length == sought.length && lowered.compare(sought) == 0) return k;
    }
    return -1;
}

}  // namespace

void CAudioParamConverterEnum::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addAttrHandler(CString("is-boolean"), &attrIsBooleanThunk);
    meta->addAttrHandler(CString("state-names"), &attrStateNamesThunk);
}

CErrorTrace* CAudioParamConverterEnum::attrIsBoolean(CAttrValue* value) {
    isBoolean = value != nullptr && value->getBool();
    return nullptr;
}

CErrorTrace* CAudioParamConverterEnum::attrStateNames(CAttrValue* value) {
    const CString text = value != nullptr ? value->getString() : CString();
    text.split(stateNames, ';', true, true);
    stateShortNames.clear();
    CStringArray pieces;
    for (int32_t k = 0; k < stateNames.count(); ++k) {
        stateNames[k].split(pieces, '|', true, true);
        if (pieces.count() >= 2) {
            stateNames[k] = pieces[0];
            stateShortNames.add(CString(pieces[1], 0, 7));
        } else {
            stateShortNames.add(CString(pieces.count() == 1 ? pieces[0] : stateNames[k], 0, 7));
            if (pieces.count() == 1) stateNames[k] = pieces[0];
        }
    }
    return nullptr;
}

bool CAudioParamConverterEnum::findStateName(const CString& text, const CAudioParamInfo& info, int base,
                                             int& out) const {
    const CString s = text.trim().toLower();
    if (isBoolean) {
        if (s == "false" || s == "0") {
            out = 0;
            return true;
        }
        if (s == "true" || s == "1") {
            out = 1;
            return true;
        }
    }
    int k = findLowered(stateNames, s);
    if (k < 0) k = findLowered(info.stateNames, s);
    if (k < 0) {
        const CString cut(s, 0, 7);
        k = findLowered(stateShortNames, cut);
        if (k < 0) k = findLowered(info.stateShortNames, cut);
    }
    if (k < 0) return false;
    out = base + k;
    return true;
}

double CAudioParamConverterEnum::readText(const CAudioParamInfo& info, int i, const CString& text, bool* ok,
                                          bool bounded) const {
    const int base = bounded ? static_cast<int>(roundHalfAway(info.getMin(i))) : 0;
    bool read = false;
    int n = text.toInt(base, &read);
    if (!read) {
        n = base;
        read = findStateName(text, info, base, n);
    }
    if (ok != nullptr) *ok = read;
    return bounded ? clampToRange(info, i, double(n)) : double(n);
}

double CAudioParamConverterEnum::textToValue(const CAudioParamInfo& info, int i, const CString& text,
                                             bool* ok) const {
    return readText(info, i, text, ok, true);
}

double CAudioParamConverterEnum::textToValueUnbounded(const CAudioParamInfo& info, int i, const CString& text,
                                                      bool* ok) const {
    return readText(info, i, text, ok, false);
}

CString CAudioParamConverterEnum::valueToText(const CAudioParamInfo& info, int i, const CAudioParamData*,
                                              int mode, double value) const {
    const double n = roundHalfAway(value);
    if (stateNames.count() == 0 && info.stateNames.count() == 0) return formatWhole(n);
    const double k = n - roundHalfAway(info.getMin(i));
    const CStringArray* full = nullptr;
    const CStringArray* shortNames = nullptr;
    if (k >= 0 && k < stateNames.count()) {
        full = &stateNames;
        shortNames = &stateShortNames;
    } else if (k >= 0 && k < info.stateNames.count()) {
        full = &info.stateNames;
        shortNames = &info.stateShortNames;
    }
    if (full == nullptr) return CString(mode == kTextModeCompact ? "Rsv" : "Reserve");
    const auto index = static_cast<int32_t>(k);
    const CString& shortName = index < shortNames->count() ? (*shortNames)[index] : (*full)[index];
    if (mode == kTextModeShort) return shortName;
    if (mode == kTextModeCompact) return CString(shortName, 0, 3);
    return (*full)[index];
}

}  // namespace qel
