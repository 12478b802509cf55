// The time converter: plain values are text values times `scale` (seconds shown as milliseconds for the
// product's "time" converter), with a quadratic, linear ("is-exact") or logarithmic ("is-log") mapping.
#include <cmath>

#include "Audio/CAudioParamInfo.h"
#include "Audio/Converters/CAudioParamConverters.h"
#include "Core/CNumberText.h"

namespace qel {

CErrorTrace* CAudioParamConverterTime::init() {
    if (CErrorTrace* error = CAudioParamConverter::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    isLog = getAttrBool("is-log");
    scale = getAttrDouble("scale");
    isExact = getAttrBool("is-exact");
    isPrecise = getAttrBool("is-precise") ? 1 : 0;
    if (!(scale > 0.0)) {
        CString text;
        formatFixedPoint(text, static_cast<long long>(roundHalfAway(scale * 10000.0)), 4);
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioParamConverterTime_init_InvalidScale Invalid scale %1 "
                                       "specified."),
                               text);
    }
    return nullptr;
}

double CAudioParamConverterTime::textToPlain(const CString& text, bool* parsed) const {
    return parseNumber(text, parsed) * scale;
}

CString CAudioParamConverterTime::valueToText(const CAudioParamInfo&, int, const CAudioParamData*, int mode,
                                              double value) const {
    const double d = value / scale;
    const double a = roundHalfAway(std::fabs(d));
    if (mode == kTextModeCompact) {
        if (roundHalfAway(std::fabs(d) * 10.0) == 0.0) return formatWhole(d);
        if (a <= 9.0) return formatDecimals(d, 1);
        if (a <= 999.0) return formatWhole(d);
        // Thousands of display units, marked with a star.
        CString text = a < 10000.0 ? formatDecimals(d / 1000.0, 1) : formatWhole(d / 1000.0);
        text.appendChar('*');
        return text;
    }
    if (isExact || a <= 9.0) return formatDecimals(d, 2 + isPrecise);
    if (a <= 99.0) return formatDecimals(d, 1 + isPrecise);
    return formatDecimals(d, isPrecise);
}

double CAudioParamConverterTime::normalizedToValue(const CAudioParamInfo& info, int i, double x) const {
    const double m = info.getMin(i);
    const double M = info.getMax(i);
    if (isLog) return std::exp(std::log(m) + x * std::log(M / m));
    if (isExact) return m + (M - m) * x;
    return m + (M - m) * x * x;
}

double CAudioParamConverterTime::valueToNormalized(const CAudioParamInfo& info, int i, double v) const {
    const double m = info.getMin(i);
    const double M = info.getMax(i);
    if (isLog) return std::log(v / m) / std::log(M / m);
    const double r = (v - m) / (M - m);
    return isExact ? r : std::sqrt(std::fabs(r));
}

double CAudioParamConverterTime::normalizedToDisplay(const CAudioParamInfo& info, int i, double x) const {
    return normalizedToValue(info, i, x) / scale;
}

double CAudioParamConverterTime::displayToNormalized(const CAudioParamInfo& info, int i, double d) const {
    return valueToNormalized(info, i, clampToRange(info, i, d * scale));
}

}  // namespace qel
