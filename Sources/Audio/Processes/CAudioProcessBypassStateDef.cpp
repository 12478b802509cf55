#include "Audio/Processes/CAudioProcessBypassStateDef.h"

#include <cmath>

#include "Core/CNumberText.h"
#include "Core/CStringArray.h"

namespace qel {

namespace {

constexpr double kValueTolerance = 0.1;

bool parseNumber(const CString& text, double& out) {
    bool ok = false;
    out = parseDouble(text.narrowed().narrowText(), &ok);
    return ok;
}

// x / step to the nearest integer, halves away from zero; false when it does not fit an int32.
bool toSteps(double x, double step, int32_t& out) {
    const double q = std::round(x / step);
    if (!(q >= -2147483648.0 && q <= 2147483647.0)) return false;
    out = static_cast<int32_t>(q);
    return true;
}

// A bound: "*" (open) or a number on the step grid.
bool parseBound(const CString& part, double step, int32_t& value, bool& open) {
    const CString text = part.trim();
    open = text == "*";
    if (open) return true;
    double x = 0.0;
    return parseNumber(text, x) && toSteps(x, step, value);
}

}  // namespace

bool CAudioProcessBypassStateDef::CRange::parse(const CString& text) {
    if (text.length < 5) return false;
    const char32_t first = text.unitAt(0);
    const char32_t last = text.unitAt(text.length - 1);
    if ((first != U'[' && first != U'(') || (last != U']' && last != U')')) return false;
    CStringArray parts;
    CString(text, 1, text.length - 2).split(parts, ';', true, true);
    if (parts.count() != 2 && parts.count() != 3) return false;
    double newStep = 0.01;
    // A step of 0 or less would divide every comparison by nothing.
    if (parts.count() == 3 && (!parseNumber(parts[2].trim(), newStep) || !(newStep > 0.0))) return false;
    int32_t newLow = 0, newHigh = 0;
    bool newLowOpen = false, newHighOpen = false;
    if (!parseBound(parts[0], newStep, newLow, newLowOpen)) return false;
    if (!parseBound(parts[1], newStep, newHigh, newHighOpen)) return false;
    if (!newLowOpen && !newHighOpen && newHigh < newLow) return false;
    valid = true;
    low = newLow;
    lowOpen = newLowOpen;
    lowInclusive = first == U'[';
    high = newHigh;
    highOpen = newHighOpen;
    highInclusive = last == U']';
    step = newStep;
    return true;
}

bool CAudioProcessBypassStateDef::CRange::contains(double x) const {
    const double q = std::round(x / step);
    const bool lowOk = lowOpen || (lowInclusive ? q >= low : q > low);
    const bool highOk = highOpen || (highInclusive ? q <= high : q < high);
    return lowOk && highOk;
}

CErrorTrace* CAudioProcessBypassStateDef::init() {
    if (CErrorTrace* error = CObject::init())
        return addErrorContext(error, CString(QEL_SOURCE_PATH), __LINE__, getFullName());
    id = getAttrInt("id");
    paramName = getAttrString("param");
    if (paramName.isEmpty())
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioProcessBypassStateDef_init_InvalidParam Invalid parameter "
                                       "name specified."));
    const CString rangeText = getAttrString("range");
    if (rangeText.isEmpty())
        value = getAttrDouble("value");
    else if (!range.parse(rangeText))
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioProcessBypassStateDef_init_InvalidRange Invalid 'range' "
                                       "attribute value '%1' specified."),
                               rangeText);
    const CString andRangeText = getAttrString("and-range");
    if (andRangeText.isEmpty())
        andValue = getAttrDouble("and-value");
    else if (!andRange.parse(andRangeText))
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioProcessBypassStateDef_init_InvalidAndRange Invalid "
                                       "'and-range' attribute value '%1' specified."),
                               andRangeText);
    andParamName = getAttrString("and-param");
    isInverted = getAttrBool("is-inverted");
    return nullptr;
}

bool CAudioProcessBypassStateDef::isOn(double v, double a) const {
    bool on;
    if (!hasAndParam())
        on = range.valid ? range.contains(v) : std::fabs(v - value) <= kValueTolerance;
    else if (range.valid && andRange.valid)
        on = range.contains(v) && andRange.contains(a);
    else
        on = std::fabs(v - value) <= kValueTolerance && std::fabs(a - andValue) <= kValueTolerance;
    return on != isInverted;
}

}  // namespace qel
