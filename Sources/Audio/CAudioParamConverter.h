// Value converters: tree objects that map one kind of quantity between its four forms: the plain value that
// parameters store and processes use, the normalised value (0..1) of hosts and controls, the display value
// in the editor's units, and the text users read and type. One converter object in the shared tree serves
// every parameter of its kind: the range of each value index lives in the parameter's info, which every
// operation takes together with the value index.
//
// CAudioParamConverter is the abstract base with linear mappings; CAudioParamConverterLog maps
// logarithmically with a power bend and an optional threshold at the plain value 1.0; CAudioParamConverterRound
// maps to whole numbers. The concrete converters live in Converters/.
//
// Threads: settings are fixed once the shared tree is built, so any thread may call any operation at once.
// The four mappings allocate nothing and take no lock (they run on the audio thread for host automation);
// the text operations allocate pooled strings.
#pragma once
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CString.h"

namespace qel {

class CAudioParamInfo;
class CAudioParamData;

// Text modes of valueToText.
inline constexpr int kTextModeFull = 0;
inline constexpr int kTextModeCompact = 1;
inline constexpr int kTextModeShort = 2;
inline constexpr int kTextModePrecise = 3;

class CAudioParamConverter : public CObject {
public:
    ~CAudioParamConverter() override = default;

    // Reads "label" and "is-discrete".
    [[nodiscard]] CErrorTrace* initChilds() override;

    // Text to a plain value clamped to the range of index i; *ok tells whether the text was understood.
    virtual double textToValue(const CAudioParamInfo& info, int i, const CString& text, bool* ok) const = 0;
    // The same without the clamp; a text that does not read gives the converter's fixed fallback.
    virtual double textToValueUnbounded(const CAudioParamInfo& info, int i, const CString& text,
                                        bool* ok) const = 0;
    // Plain value to text in a text mode (negative modes count as 0); `data` is the parameter's data set.
    virtual CString valueToText(const CAudioParamInfo& info, int i, const CAudioParamData* data, int mode,
                                double value) const = 0;
    virtual double normalizedToValue(const CAudioParamInfo& info, int i, double x) const;
    virtual double valueToNormalized(const CAudioParamInfo& info, int i, double v) const;
    virtual double normalizedToDisplay(const CAudioParamInfo& info, int i, double x) const;
    virtual double displayToNormalized(const CAudioParamInfo& info, int i, double d) const;

    // --- Shared rules of every converter ---
    // Half away from zero.
    static double roundHalfAway(double v);
    // Into the interval between min[i] and max[i], whichever order they were declared in; NaN passes.
    static double clampToRange(const CAudioParamInfo& info, int i, double v);
    // The framework's decimal parser over a narrow or wide string.
    static double parseNumber(const CString& text, bool* ok);
    // v with d decimals (R(v * 10^d) as fixed point), or the whole number R(v) when d is 0.
    static CString formatDecimals(double v, int d);
    static CString formatWhole(double v);
    // The common end of reading a number text: the info's first switch value when `useSwitch` and the text
    // is its name; else `plain` when the text `parsed`, else min[i] (bounded) or `fallback` (unbounded);
    // then the range clamp in the bounded form and for a switch value. *ok receives whether it read.
    static double finishTextValue(const CAudioParamInfo& info, int i, const CString& text, bool* ok,
                                  bool bounded, bool useSwitch, double fallback, double plain, bool parsed);
    // Reads a number attribute of this object: parsed from its text, `fallback` when it does not parse.
    double readNumberAttr(const char* name, double fallback);

    CString label;
    bool isDiscrete = false;
};

class CAudioParamConverterLog : public CAudioParamConverter {
public:
    // Reads "scale-power" (> 0, default 1) and "scale-threshold" (<= 1, default -1: none).
    [[nodiscard]] CErrorTrace* init() override;
    double normalizedToValue(const CAudioParamInfo& info, int i, double x) const override;
    double valueToNormalized(const CAudioParamInfo& info, int i, double v) const override;

    double scalePower = 1.0;
    double scaleThreshold = -1.0;

private:
    bool powerIsOne() const;
};

class CAudioParamConverterRound : public CAudioParamConverter {
public:
    double normalizedToValue(const CAudioParamInfo& info, int i, double x) const override;
    double valueToNormalized(const CAudioParamInfo& info, int i, double v) const override;
};

}  // namespace qel
