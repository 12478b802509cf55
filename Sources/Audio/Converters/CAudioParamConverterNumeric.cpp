// The shared number-text pattern and the plain numeric converters: bandwidth, percent, real number.
#include <cmath>

#include "Audio/CAudioParamInfo.h"
#include "Audio/Converters/CAudioParamConverters.h"

namespace qel {

// --- Shared pattern ---

double CAudioParamConverterNumeric::textToPlain(const CString& text, bool* parsed) const {
    return parseNumber(text, parsed);
}

double CAudioParamConverterNumeric::parse(const CAudioParamInfo& info, int i, const CString& text, bool* ok,
                                          bool bounded) const {
    bool parsed = false;
    const double plain = textToPlain(text, &parsed);
    return finishTextValue(info, i, text, ok, bounded, usesSwitchNames(), unboundedFallback(), plain, parsed);
}

double CAudioParamConverterNumeric::textToValue(const CAudioParamInfo& info, int i, const CString& text,
                                                bool* ok) const {
    return parse(info, i, text, ok, true);
}

double CAudioParamConverterNumeric::textToValueUnbounded(const CAudioParamInfo& info, int i, const CString& text,
                                                         bool* ok) const {
    return parse(info, i, text, ok, false);
}

// --- Bandwidth (octaves, quadratic mapping) ---

CString CAudioParamConverterBW::valueToText(const CAudioParamInfo&, int, const CAudioParamData*, int mode,
                                            double value) const {
    return formatDecimals(value, mode == kTextModePrecise ? 3 : 2);
}

double CAudioParamConverterBW::normalizedToValue(const CAudioParamInfo& info, int i, double x) const {
    const double m = info.getMin(i);
    return m + (info.getMax(i) - m) * x * x;
}

double CAudioParamConverterBW::valueToNormalized(const CAudioParamInfo& info, int i, double v) const {
    const double m = info.getMin(i);
    return std::sqrt(std::fabs((v - m) / (info.getMax(i) - m)));
}

// --- Percent (plain 1.0 = 100 %) ---

double CAudioParamConverterPercent::textToPlain(const CString& text, bool* parsed) const {
    return parseNumber(text, parsed) * 0.01;
}

CString CAudioParamConverterPercent::valueToText(const CAudioParamInfo& info, int, const CAudioParamData*,
                                                 int mode, double value) const {
    CString name;
    if (info.findSwitchName(value, name)) return name;
    const double p = value * 100.0;
    return mode == kTextModeCompact ? formatWhole(p) : formatDecimals(p, 1);
}

double CAudioParamConverterPercent::normalizedToDisplay(const CAudioParamInfo& info, int i, double x) const {
    return normalizedToValue(info, i, x) * 100.0;
}

double CAudioParamConverterPercent::displayToNormalized(const CAudioParamInfo& info, int i, double d) const {
    return valueToNormalized(info, i, clampToRange(info, i, d * 0.01));
}

// --- Real number ---

CErrorTrace* CAudioParamConverterReal::init() {
    if (CErrorTrace* error = CAudioParamConverter::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    decimals = getAttrInt("decimals");
    if (decimals < 0 || decimals > 10)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioParamConverterReal_init_InvalidDecimals Invalid decimals %1 "
                                       "specified."),
                               getAttrString("decimals"));
    return nullptr;
}

CString CAudioParamConverterReal::valueToText(const CAudioParamInfo&, int, const CAudioParamData*, int mode,
                                              double value) const {
    if (mode == kTextModeCompact)
        return roundHalfAway(std::fabs(value) * 10.0) < 100.0 ? formatDecimals(value, 1) : formatWhole(value);
    return formatDecimals(value, decimals);
}

}  // namespace qel
