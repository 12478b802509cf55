// CAudioParamInfo: the parsed description of one parameter: layout, flags, names, converters, ranges (plain
// values), state names, switch values and the default values. A parameter definition fills one once; the
// audio side writes it into its reply to an editor that listens to the parameter, and the editor reads it
// back with loadParamInfo.
//
// Threads: an info inside a definition is read-only after the definition's init and is read from any
// thread. An info loaded on the editor side belongs to its holder's thread.
// Costs: parsing and loading allocate strings and arrays; reading ranges is an array lookup.
#pragma once
#include <cstdint>

#include "Audio/CAudioParamStorage.h"
#include "Core/CArray.h"
#include "Core/CErrorTrace.h"
#include "Core/CStringArray.h"

namespace qel {

class CAudioParamConverter;
class CInputStream;
class COutputStream;

// The range given to every string and raw element: 0 to 2^23.
inline constexpr double kParamMaxItemId = 8388608.0;

class CAudioParamInfo : public CCheckedObject {
public:
    CAudioParamInfo() = default;
    ~CAudioParamInfo() override = default;
    CAudioParamInfo(const CAudioParamInfo&) = delete;
    CAudioParamInfo& operator=(const CAudioParamInfo&) = delete;

    // Record: version 1, isGlobal, isStorable, isPersistent, visualName, name, registryName, elementSize,
    // dataType, isSingleGroup, isSingleElement, per element (converter name, min, max), state count and
    // pairs, switch count and pairs, then the defaults in the stored format.
    [[nodiscard]] CErrorTrace* save(COutputStream& out) const;
    // Reads a record. Counts are checked against the bounds and what the stream still holds; the record is
    // read into a fresh info and moved in only when it is whole, so a failure leaves this info unchanged.
    [[nodiscard]] CErrorTrace* load(CInputStream& in);

    // Resolves converterNames from the shared tree ("shared::audio.paramcvt.gain" and the like).
    [[nodiscard]] CErrorTrace* parseConverterNames();
    // Minimum and maximum texts, one space-separated text per element, read by each element's converter.
    [[nodiscard]] CErrorTrace* parseMinMaxValues(const CString& minText, const CString& maxText);
    // A literal list "Long|Short;Long;..." or, after "@", a preset list kept as an application-data item.
    [[nodiscard]] CErrorTrace* parseStateNames(const CString& text);
    // The first switch entry only: its value when the text is its name exactly.
    bool findSwitchValue(const CString& text, double& value) const;
    // The first switch entry only: its name when the value lies within 0.005, or within 0.5 %, of it.
    bool findSwitchName(double value, CString& text) const;

    double getMin(int i) const { return i >= 0 && i < minValues.count() ? minValues[i] : 0.0; }
    double getMax(int i) const { return i >= 0 && i < maxValues.count() ? maxValues[i] : 1.0; }
    CAudioParamConverter* getConverter(int i) const {
        return i >= 0 && i < converterCount ? converters[i] : nullptr;
    }
    // Exchanges every field with another info.
    void swap(CAudioParamInfo& other);

    int32_t elementSize = 1;
    int32_t dataType = kParamDataFloat;
    bool isSingleGroup = false;
    bool isSingleElement = false;
    bool isGlobal = false;
    bool isStorable = false;
    bool isPersistent = false;
    CString visualName;
    CString name;
    CString registryName;
    CStringArray converterNames;
    CPtrArray<CAudioParamConverter> converters;
    int32_t converterCount = 0;
    CDoubleArray maxValues;
    CDoubleArray minValues;
    CStringArray stateNames;
    CStringArray stateShortNames;
    CDoubleArray switchValues;
    CStringArray switchNames;
    CAudioParamStorage defaults;
};

// Loads a record into *holder, creating an empty info when it is null. On failure the info is destroyed and
// the holder left null.
[[nodiscard]] CErrorTrace* loadParamInfo(CAudioParamInfo*& holder, CInputStream& in);

}  // namespace qel
