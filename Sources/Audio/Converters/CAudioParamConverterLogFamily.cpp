// The logarithmic converters: frequency (hertz, "k" for kilohertz) and gain (linear factor shown in
// decibels).
#include <cmath>

#include "Audio/CAudioParamInfo.h"
#include "Audio/Converters/CAudioParamConverters.h"

namespace qel {

// --- Frequency ---

double CAudioParamConverterFreq::parseFrequency(const CString& text, bool* parsed) {
    if (text.length > 0) {
        const char32_t last = text.unitAt(text.length - 1);
        if (last == U'k' || last == U'K') return parseNumber(CString(text, 0, text.length - 1), parsed) * 1000.0;
    }
    return parseNumber(text, parsed);
}

double CAudioParamConverterFreq::textToValue(const CAudioParamInfo& info, int i, const CString& text,
                                             bool* ok) const {
    bool parsed = false;
    const double plain = parseFrequency(text, &parsed);
    return finishTextValue(info, i, text, ok, true, true, 0.0, plain, parsed);
}

double CAudioParamConverterFreq::textToValueUnbounded(const CAudioParamInfo& info, int i, const CString& text,
                                                      bool* ok) const {
    bool parsed = false;
    const double plain = parseFrequency(text, &parsed);
    return finishTextValue(info, i, text, ok, false, true, 0.0, plain, parsed);
}

CString CAudioParamConverterFreq::formatFrequency(int mode, double f) {
    CString text;
    bool kilo = false;
    if (mode == kTextModePrecise) {
        text = formatDecimals(f, 2);
    } else if (mode == kTextModeCompact) {
        const double t = roundHalfAway(10.0 * f);
        if (t <= 99.0) {
            text = formatDecimals(f, 1);
        } else if (t <= 9999.0) {
            text = formatWhole(f);
        } else {
            text = t <= 99999.0 ? formatDecimals(f / 1000.0, 1) : formatWhole(f / 1000.0);
            kilo = true;
        }
    } else if (roundHalfAway(10.0 * f) <= 999.0) {
        text = formatDecimals(f, 1);
    } else if (roundHalfAway(f) <= 999.0) {
        text = formatWhole(f);
    } else {
        text = roundHalfAway(f / 10.0) <= 999.0 ? formatDecimals(f / 1000.0, 2) : formatDecimals(f / 1000.0, 1);
        kilo = true;
    }
    if (kilo) text.appendChar('k');
    return text;
}

CString CAudioParamConverterFreq::valueToText(const CAudioParamInfo& info, int, const CAudioParamData*, int mode,
                                              double value) const {
    CString name;
    if (info.findSwitchName(value, name)) return name;
    return formatFrequency(mode, value);
}

// --- Gain ---

CErrorTrace* CAudioParamConverterGain::init() {
    if (CErrorTrace* error = CAudioParamConverterLog::init())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    decimals = getAttrInt("decimals");
    if (decimals < 0 || decimals > 10)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CAudioParamConverterGain_init_InvalidDecimals Invalid 'decimals' "
                                       "attribute value %1 specified."),
                               getAttrString("decimals"));
    return nullptr;
}

double CAudioParamConverterGain::textToValue(const CAudioParamInfo& info, int i, const CString& text,
                                             bool* ok) const {
    bool parsed = false;
    const double dB = parseNumber(text, &parsed);
    return finishTextValue(info, i, text, ok, true, false, 1.0, std::exp(dB / kDecibelsPerNeper), parsed);
}

double CAudioParamConverterGain::textToValueUnbounded(const CAudioParamInfo& info, int i, const CString& text,
                                                      bool* ok) const {
    bool parsed = false;
    const double dB = parseNumber(text, &parsed);
    return finishTextValue(info, i, text, ok, false, false, 1.0, std::exp(dB / kDecibelsPerNeper), parsed);
}

CString CAudioParamConverterGain::valueToText(const CAudioParamInfo&, int, const CAudioParamData*, int mode,
                                              double value) const {
    // Silence has no decibel value; it reads as minus infinity.
    if (!(value > 0.0)) return CString(value == 0.0 || value < 0.0 ? "-inf" : "nan");
    const double dB = std::log(value) * kDecibelsPerNeper;
    if (mode == kTextModeCompact) {
        const double magnitude = std::fabs(dB);
        return roundHalfAway(magnitude * 100.0) > 0.0 && roundHalfAway(magnitude * 10.0) < 100.0
                   ? formatDecimals(dB, 1)
                   : formatWhole(dB);
    }
    if (mode == kTextModePrecise) return formatDecimals(dB, 2);
    return formatDecimals(dB, decimals);
}

double CAudioParamConverterGain::normalizedToDisplay(const CAudioParamInfo& info, int i, double x) const {
    return std::log(normalizedToValue(info, i, x)) * kDecibelsPerNeper;
}

double CAudioParamConverterGain::displayToNormalized(const CAudioParamInfo& info, int i, double d) const {
    return valueToNormalized(info, i, clampToRange(info, i, std::exp(d / kDecibelsPerNeper)));
}

}  // namespace qel
