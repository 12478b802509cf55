#include "Audio/CAudioParamInfo.h"

#include <algorithm>
#include <utility>

#include "Audio/CAudioParamConverter.h"
#include "Audio/CAudioParamIO.h"
#include "Audio/CAudioPreset.h"
#include "Core/CObject.h"
#include "Core/CStream.h"

namespace qel {

namespace {

bool isStringOrRaw(int32_t dataType) { return dataType == kParamDataString || dataType == kParamDataRaw; }

[[nodiscard]] CErrorTrace* failHere(int line, const char* message, const CString& a1 = gEmptyString,
                      const CString& a2 = gEmptyString) {
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), line, gEmptyString, CString(message), a1, a2);
}

// Long and short name of one state: the first part trimmed, and the first seven characters of the second
// part trimmed (of the long name when there is no second part).
void addStateName(CStringArray& longNames, CStringArray& shortNames, const CStringArray& parts) {
    CString longName = parts.count() > 0 ? parts[0].trim() : CString();
    CString shortSource = parts.count() > 1 ? parts[1].trim() : longName;
    longNames.add(longName);
    shortNames.add(CString(shortSource, 0, 7));
}

}  // namespace

// --- Record ---

CErrorTrace* CAudioParamInfo::save(COutputStream& out) const {
    QEL_TRY(writeInt32(out, 1));
    QEL_TRY(writeInt32(out, isGlobal ? 1 : 0));
    QEL_TRY(writeInt32(out, isStorable ? 1 : 0));
    QEL_TRY(writeInt32(out, isPersistent ? 1 : 0));
    QEL_TRY(out.writeString(visualName));
    QEL_TRY(out.writeString(name));
    QEL_TRY(out.writeString(registryName));
    QEL_TRY(writeInt32(out, elementSize));
    QEL_TRY(writeInt32(out, dataType));
    QEL_TRY(writeInt32(out, isSingleGroup ? 1 : 0));
    QEL_TRY(writeInt32(out, isSingleElement ? 1 : 0));
    for (int32_t i = 0; i < elementSize; ++i) {
        QEL_TRY(out.writeString(i < converterNames.count() ? converterNames[i] : gEmptyString));
        QEL_TRY(writeDouble(out, getMin(i)));
        QEL_TRY(writeDouble(out, getMax(i)));
    }
    QEL_TRY(writeInt32(out, stateNames.count()));
    for (int32_t k = 0; k < stateNames.count(); ++k) {
        QEL_TRY(out.writeString(stateNames[k]));
        QEL_TRY(out.writeString(k < stateShortNames.count() ? stateShortNames[k] : gEmptyString));
    }
    QEL_TRY(writeInt32(out, switchValues.count()));
    for (int32_t k = 0; k < switchValues.count(); ++k) {
        QEL_TRY(writeDouble(out, switchValues[k]));
        QEL_TRY(out.writeString(k < switchNames.count() ? switchNames[k] : gEmptyString));
    }
    QEL_TRY(defaults.save(out, -1));
    return nullptr;
}

CErrorTrace* CAudioParamInfo::load(CInputStream& in) {
    CAudioParamInfo fresh;
    int32_t value = 0;
    QEL_TRY(readInt32(in, value));
    if (value != 1)
        return failHere(__LINE__, "@qelstr_CAudioParamInfo_load_VersionError Unsupported data set version %1.",
                        CString(value));
    QEL_TRY(readInt32(in, value));
    fresh.isGlobal = value != 0;
    QEL_TRY(readInt32(in, value));
    fresh.isStorable = value != 0;
    QEL_TRY(readInt32(in, value));
    fresh.isPersistent = value != 0;
    QEL_TRY(in.readString(fresh.visualName));
    QEL_TRY(in.readString(fresh.name));
    QEL_TRY(in.readString(fresh.registryName));
    QEL_TRY(readInt32(in, fresh.elementSize));
    QEL_TRY(readInt32(in, fresh.dataType));
    QEL_TRY(readInt32(in, value));
    fresh.isSingleGroup = value != 0;
    QEL_TRY(readInt32(in, value));
    fresh.isSingleElement = value != 0;
    // Each element takes at least 20 bytes (an empty name and two doubles).
    int64_t left = in.getRemaining();
    if (fresh.elementSize < 1 || fresh.elementSize > kMaxParamElementSize || fresh.dataType < 0 ||
        fresh.dataType > kParamDataRaw || (isStringOrRaw(fresh.dataType) && fresh.elementSize != 1) ||
        (left >= 0 && int64_t(fresh.elementSize) * 20 > left))
        return failHere(__LINE__,
                        "@qelstr_CAudioParamInfo_load_FormatError Invalid parameter layout (esize=%1, dtype=%2).",
                        CString(fresh.elementSize), CString(fresh.dataType));
    for (int32_t i = 0; i < fresh.elementSize; ++i) {
        double minValue = 0.0;
        double maxValue = 0.0;
        QEL_TRY(in.readString(fresh.converterNames.addNew()));
        QEL_TRY(readDouble(in, minValue));
        QEL_TRY(readDouble(in, maxValue));
        fresh.minValues.add(minValue);
        fresh.maxValues.add(maxValue);
    }
    QEL_TRY(fresh.parseConverterNames());

    int32_t count = 0;
    QEL_TRY(readInt32(in, count));
    left = in.getRemaining();
    if (count < 0 || count > 65536 || (left >= 0 && int64_t(count) * 8 > left))
        return failHere(__LINE__, "@qelstr_CAudioParamInfo_load_CountError Invalid name count %1.", CString(count));
    for (int32_t k = 0; k < count; ++k) {
        QEL_TRY(in.readString(fresh.stateNames.addNew()));
        QEL_TRY(in.readString(fresh.stateShortNames.addNew()));
    }
    QEL_TRY(readInt32(in, count));
    left = in.getRemaining();
    if (count < 0 || count > 65536 || (left >= 0 && int64_t(count) * 12 > left))
        return failHere(__LINE__, "@qelstr_CAudioParamInfo_load_CountError Invalid name count %1.", CString(count));
    for (int32_t k = 0; k < count; ++k) {
        double switchValue = 0.0;
        QEL_TRY(readDouble(in, switchValue));
        fresh.switchValues.add(switchValue);
        QEL_TRY(in.readString(fresh.switchNames.addNew()));
    }
    fresh.defaults.reset(fresh.elementSize, fresh.dataType, fresh.isSingleGroup, fresh.isSingleElement);
    QEL_TRY(fresh.defaults.load(in));
    fresh.defaults.setDefaultsFromGroup0();
    swap(fresh);
    return nullptr;
}

void CAudioParamInfo::swap(CAudioParamInfo& other) {
    std::swap(elementSize, other.elementSize);
    std::swap(dataType, other.dataType);
    std::swap(isSingleGroup, other.isSingleGroup);
    std::swap(isSingleElement, other.isSingleElement);
    std::swap(isGlobal, other.isGlobal);
    std::swap(isStorable, other.isStorable);
    std::swap(isPersistent, other.isPersistent);
    std::swap(visualName, other.visualName);
    std::swap(name, other.name);
    std::swap(registryName, other.registryName);
    std::swap(converterNames, other.converterNames);
    std::swap(converters, other.converters);
    std::swap(converterCount, other.converterCount);
    std::swap(maxValues, other.maxValues);
    std::swap(minValues, other.minValues);
    std::swap(stateNames, other.stateNames);
    std::swap(stateShortNames, other.stateShortNames);
    std::swap(switchValues, other.switchValues);
    std::swap(switchNames, other.switchNames);
    defaults.swap(other.defaults);
}

[[nodiscard]] CErrorTrace* loadParamInfo(CAudioParamInfo*& holder, CInputStream& in) {
    if (holder == nullptr) holder = new CAudioParamInfo();
    if (CErrorTrace* error = holder->load(in)) {
        delete holder;
        holder = nullptr;
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, gEmptyString);
    }
    return nullptr;
}

// --- Parsers ---

CErrorTrace* CAudioParamInfo::parseConverterNames() {
    CObject* shared = getSharedObject();
    for (int32_t i = 0; i < converterNames.count(); ++i) {
        const CString& path = converterNames[i];
        CObject* found = shared != nullptr && !path.isEmpty() ? shared->findObject(path) : nullptr;
        auto* converter = dynamic_cast<CAudioParamConverter*>(found);
        if (converter == nullptr)
            return failHere(__LINE__,
                            "@qelstr_CAudioParamInfo_parseConverterNames_ConverterNotFound Audio parameter "
                            "converter '%1' not found.",
                            path);
        converters.add(converterCount, converter);
    }
    if (converterCount < elementSize)
        return failHere(__LINE__,
                        "@qelstr_CAudioParamInfo_parseConverterNames_NotEnoughConverters Not enough converters "
                        "defined %1 (should be %2).",
                        CString(converterCount), CString(elementSize));
    return nullptr;
}

CErrorTrace* CAudioParamInfo::parseMinMaxValues(const CString& minText, const CString& maxText) {
    minValues.clear();
    maxValues.clear();
    if (isStringOrRaw(dataType)) {
        for (int32_t i = 0; i < elementSize; ++i) {
            minValues.add(0.0);
            maxValues.add(kParamMaxItemId);
        }
        return nullptr;
    }
    CStringArray parts;
    minText.split(parts, ' ', true, true);
    if (parts.count() < elementSize)
        return failHere(__LINE__,
                        "@qelstr_CAudioParamInfo_parseMinMaxValues_NotEnoughMin Not enough minimum values defined "
                        "%1 (should be %2).",
                        CString(parts.count()), CString(elementSize));
    for (int32_t i = 0; i < elementSize; ++i) {
        CAudioParamConverter* converter = getConverter(i);
        minValues.add(converter ? converter->textToValueUnbounded(*this, i, parts[i], nullptr)
                                : CAudioParamConverter::parseNumber(parts[i], nullptr));
    }
    maxText.split(parts, ' ', true, true);
    if (parts.count() < elementSize)
        return failHere(__LINE__,
                        "@qelstr_CAudioParamInfo_parseMinMaxValues_NotEnoughMax Not enough maximum values defined "
                        "%1 (should be %2).",
                        CString(parts.count()), CString(elementSize));
    for (int32_t i = 0; i < elementSize; ++i) {
        CAudioParamConverter* converter = getConverter(i);
        maxValues.add(converter ? converter->textToValueUnbounded(*this, i, parts[i], nullptr)
                                : CAudioParamConverter::parseNumber(parts[i], nullptr));
        if (maxValues[i] - minValues[i] == 0.0)
            return failHere(__LINE__,
                            "@qelstr_CAudioParamInfo_parseMinMaxValues_Zero Zero default min-max values difference "
                            "detected in element %1.",
                            CString(i));
    }
    return nullptr;
}

CErrorTrace* CAudioParamInfo::parseStateNames(const CString& text) {
    if (text.isEmpty()) return nullptr;
    if (text.unitAt(0) == U'@') {
        // A preset list kept as an application-data item ("@name" in the product's store, "@/name" in the
        // maker-wide one): the names of its first bank's presets.
        return passErrorContext(readPresetListStateNames(text, stateNames, stateShortNames), QEL_SOURCE_PATH,
                                __LINE__, gEmptyString);
    }
    CStringArray names;
    text.split(names, ';', true, true);
    CStringArray parts;
    for (int32_t k = 0; k < names.count(); ++k) {
        names[k].split(parts, '|', true, true);
        addStateName(stateNames, stateShortNames, parts);
    }
    return nullptr;
}

bool CAudioParamInfo::findSwitchValue(const CString& text, double& value) const {
    if (switchValues.count() == 0 || switchNames.count() == 0) return false;
    const CString& first = switchNames[0];
    if (first.length != text.length || first.compare(text) != 0) return false;
    value = switchValues[0];
    return true;
}

bool CAudioParamInfo::findSwitchName(double value, CString& text) const {
    if (switchValues.count() == 0) return false;
    const double f = switchValues[0];
    const double d = value > f ? value - f : f - value;
    if (!(f * 0.005 > d || d < 0.005)) return false;
    text = switchNames.count() > 0 ? switchNames[0] : gEmptyString;
    return true;
}

// --- Store operations that read an info ---

void CAudioParamStorage::clampToRange(const CAudioParamInfo& info) {
    for (int32_t g = 0; g < groupCount; ++g) {
        double* values = groupValues[g];
        const int32_t n = groupCounts[g] * elementSize;
        for (int32_t k = 0; k < n; ++k)
            values[k] = CAudioParamConverter::clampToRange(info, k % elementSize, values[k]);
    }
}

CErrorTrace* CAudioParamStorage::storeDefValue(const CString& token, int32_t group, int32_t element,
                                               int32_t component, const CAudioParamInfo& info) {
    if (component < 0 || component >= elementSize || group > groupCount || group >= kMaxParamGroups ||
        (group < groupCount && element > groupCounts[group]) || (group == groupCount && element != 0))
        return failHere(__LINE__, "@qelstr_CAudioParamStorage_parseDefValues_Error Default values parsing error.");
    double value = 0.0;
    if (dataType == kParamDataString) {
        value = data.addString(token);
    } else if (dataType == kParamDataRaw) {
        value = data.addEmptyRaw();
    } else {
        CAudioParamConverter* converter = info.getConverter(component);
        bool ok = false;
        if (converter != nullptr) value = converter->textToValue(info, component, token, &ok);
        if (!ok)
            return failHere(__LINE__,
                            "@qelstr_CAudioParamStorage_parseDefValues_Error Default values parsing error.");
    }
    if (group == groupCount) setGroupCount(group + 1);
    if (element == groupCounts[group]) resizeGroup(group, element + 1);
    groupValues[group][element * elementSize + component] = value;
    return nullptr;
}

CErrorTrace* CAudioParamStorage::parseDefValues(const CString& text, const CAudioParamInfo& info) {
    reset(info.elementSize, info.dataType, info.isSingleGroup, info.isSingleElement);
    int32_t g = 0;
    int32_t e = 0;
    int32_t c = 0;
    int32_t start = 0;
    for (int32_t pos = 0; pos <= text.length; ++pos) {
        const char32_t ch = pos < text.length ? text.unitAt(pos) : U';';
        const bool blank = ch == U' ' && elementSize > 1;
        if (ch != U';' && ch != U',' && !blank) continue;
        if (CErrorTrace* error = storeDefValue(CString(text, start, pos - start), g, e, c, info))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, gEmptyString);
        if (!blank && c + 1 != elementSize)
            return failHere(__LINE__,
                            "@qelstr_CAudioParamStorage_parseDefValues_NoElements Not enough default elements at "
                            "pos %1.",
                            CString(pos));
        if (pos == text.length) break;
        if (ch == U';') {
            ++g;
            e = 0;
            c = 0;
        } else if (ch == U',') {
            ++e;
            c = 0;
        } else {
            ++c;
        }
        start = pos + 1;
    }
    setDefaultsFromGroup0();
    return nullptr;
}

void CAudioParamStorage::initFromInfo(const CAudioParamInfo& info, int32_t group, int32_t lastElement) {
    const CAudioParamStorage& source = info.defaults;
    reset(info.elementSize, info.dataType, info.isSingleGroup, info.isSingleElement);
    setDefaults(source.getGroupValues(0), source.getElementCount(0) * elementSize, &source.data);
    const int32_t firstGroup = group < 0 ? 0 : group;
    const int32_t lastGroup = group < 0 ? source.getGroupCount() - 1 : group;
    for (int32_t g = lastGroup; g >= firstGroup; --g) {
        CAudioParamChange change;
        change.group = g;
        change.first = 0;
        change.count = source.getElementCount(g);
        if (lastElement >= 0) change.count = std::min(change.count, lastElement + 1);
        change.isReplacing = true;
        change.elementSize = elementSize;
        change.dataType = dataType;
        change.isSingleGroup = isSingleGroup;
        change.isSingleElement = isSingleElement;
        change.values = const_cast<double*>(source.getGroupValues(g));
        change.data = const_cast<CAudioParamData*>(&source.data);
        applyChange(change);
    }
}

}  // namespace qel
