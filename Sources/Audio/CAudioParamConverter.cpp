#include "Audio/CAudioParamConverter.h"

#include <cfloat>
#include <cmath>

#include "Audio/CAudioParamInfo.h"
#include "Core/CNumberText.h"

namespace qel {

// --- Shared rules ---

double CAudioParamConverter::roundHalfAway(double v) {
    return v >= 0.0 ? std::floor(v + 0.5) : -std::floor(0.5 - v);
}

double CAudioParamConverter::clampToRange(const CAudioParamInfo& info, int i, double v) {
    const double a = info.getMin(i);
    const double b = info.getMax(i);
    const double lo = a < b ? a : b;
    const double hi = a < b ? b : a;
    if (v < lo) return lo;
    if (v > hi) return hi;
    return v;
}

double CAudioParamConverter::parseNumber(const CString& text, bool* ok) {
    bool parsed = false;
    const double value = text.isWide ? parseDoubleWide(text.wideText(), &parsed) : parseDouble(text.narrowText(), &parsed);
    if (ok != nullptr) *ok = parsed;
    return value;
}

CString CAudioParamConverter::formatWhole(double v) {
    const double r = roundHalfAway(v);
    if (!(r > -9.2e18 && r < 9.2e18)) return CString(std::isnan(v) ? "nan" : (v < 0 ? "-inf" : "inf"));
    return CString(static_cast<long long>(r), 0, 10);
}

CString CAudioParamConverter::formatDecimals(double v, int d) {
    if (d <= 0) return formatWhole(v);
    const double r = roundHalfAway(v * std::pow(10.0, d));
    if (!(r > -9.2e18 && r < 9.2e18)) return formatWhole(v);
    CString out;
    formatFixedPoint(out, static_cast<long long>(r), d);
    return out;
}

double CAudioParamConverter::finishTextValue(const CAudioParamInfo& info, int i, const CString& text, bool* ok,
                                             bool bounded, bool useSwitch, double fallback, double plain,
                                             bool parsed) {
    double switchValue = 0.0;
    if (useSwitch && info.findSwitchValue(text, switchValue)) {
        if (ok != nullptr) *ok = true;
        return clampToRange(info, i, switchValue);
    }
    if (ok != nullptr) *ok = parsed;
    const double value = parsed ? plain : (bounded ? info.getMin(i) : fallback);
    return bounded ? clampToRange(info, i, value) : value;
}

double CAudioParamConverter::readNumberAttr(const char* name, double fallback) {
    bool ok = false;
    const double value = parseNumber(getAttrString(name), &ok);
    return ok ? value : fallback;
}

// --- Base mappings ---

CErrorTrace* CAudioParamConverter::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    label = getAttrString("label");
    isDiscrete = getAttrBool("is-discrete");
    return nullptr;
}

double CAudioParamConverter::normalizedToValue(const CAudioParamInfo& info, int i, double x) const {
    const double m = info.getMin(i);
    return m + x * (info.getMax(i) - m);
}

double CAudioParamConverter::valueToNormalized(const CAudioParamInfo& info, int i, double v) const {
    const double m = info.getMin(i);
    return (v - m) / (info.getMax(i) - m);
}

double CAudioParamConverter::normalizedToDisplay(const CAudioParamInfo& info, int i, double x) const {
    return normalizedToValue(info, i, x);
}

double CAudioParamConverter::displayToNormalized(const CAudioParamInfo& info, int i, double d) const {
    return valueToNormalized(info, i, clampToRange(info, i, d));
}

// --- Logarithmic ---

CErrorTrace* CAudioParamConverterLog::init() {
    if (CErrorTrace* error = CAudioParamConverter::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    scalePower = readNumberAttr("scale-power", 1.0);
    if (scalePower <= 0.0)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioParamConverterLog_init_InvalidScalePower Invalid "
                                       "'scale-power' attribute value %1 specified."),
                               getAttrString("scale-power"));
    scaleThreshold = readNumberAttr("scale-threshold", -1.0);
    if (scaleThreshold > 1.0)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioParamConverterLog_init_InvalidScaleThreshold Invalid "
                                       "'scale-threshold' attribute value %1 specified."),
                               getAttrString("scale-threshold"));
    return nullptr;
}

bool CAudioParamConverterLog::powerIsOne() const {
    return std::fabs(scalePower - 1.0) <= (std::fabs(scalePower) + 1.0) * DBL_EPSILON;
}

double CAudioParamConverterLog::normalizedToValue(const CAudioParamInfo& info, int i, double x) const {
    const double m = info.getMin(i);
    const double M = info.getMax(i);
    const double t = scaleThreshold;
    if (t > 0.0 && x >= t) {
        // Upper segment: from 1.0 up to the maximum, never bent.
        const double y = (x - t) / (1.0 - t);
        return std::exp(std::log(1.0) + y * std::log(M / 1.0));
    }
    double y = t > 0.0 ? x / t : x;
    if (!powerIsOne()) y = std::pow(y, 1.0 / scalePower);
    if (t > 0.0) return std::exp(std::log(m) + y * std::log(1.0 / m));
    return std::exp(std::log(m) + y * std::log(M / m));
}

double CAudioParamConverterLog::valueToNormalized(const CAudioParamInfo& info, int i, double v) const {
    const double m = info.getMin(i);
    const double M = info.getMax(i);
    const double t = scaleThreshold;
    if (t > 0.0 && v >= 1.0) return t + (1.0 - t) * std::log(v) / std::log(M);
    double y = t > 0.0 ? std::log(v / m) / std::log(1.0 / m) : std::log(v / m) / std::log(M / m);
    if (!powerIsOne()) y = std::pow(y, scalePower);
    return t > 0.0 ? t * y : y;
}

// --- Whole numbers ---

double CAudioParamConverterRound::normalizedToValue(const CAudioParamInfo& info, int i, double x) const {
    const double m = info.getMin(i);
    return roundHalfAway(m + x * (info.getMax(i) - m));
}

double CAudioParamConverterRound::valueToNormalized(const CAudioParamInfo& info, int i, double v) const {
    const double m = info.getMin(i);
    return (v - m) / (info.getMax(i) - m);
}

}  // namespace qel
