// The concrete value converters that the scheme creates by tag under "shared::audio.paramcvt": bandwidth
// ("audio:cvt-bw"), enumeration ("audio:cvt-enum"), frequency ("audio:cvt-freq"), gain ("audio:cvt-gain"),
// percent ("audio:cvt-percent"), real number ("audio:cvt-real"), text ("audio:cvt-text") and time
// ("audio:cvt-time"). Ranges come from the parameter info, written in text units in the scheme, so the
// plain range of a gain parameter declared "-18" to "18" is 10^(-18/20) to 10^(18/20).
//
// Threads and costs as CAudioParamConverter: settings fixed after the shared tree is built, mappings free of
// allocation and locks, text operations allocate pooled strings.
#pragma once
#include "Audio/CAudioParamConverter.h"
#include "Core/CStringArray.h"

namespace qel {

// 20 / ln 10: decibels per natural-log unit of amplitude.
inline constexpr double kDecibelsPerNeper = 8.685889638065037;

// The members that read a number from the text share one pattern: an optional switch name (frequency and
// percent), the number converted from text units, the range clamp (bounded form only).
class CAudioParamConverterNumeric : public CAudioParamConverter {
public:
    double textToValue(const CAudioParamInfo& info, int i, const CString& text, bool* ok) const override;
    double textToValueUnbounded(const CAudioParamInfo& info, int i, const CString& text, bool* ok) const override;

protected:
    // The number of a text in the converter's text units turned into a plain value; *parsed says whether it
    // read.
    virtual double textToPlain(const CString& text, bool* parsed) const;
    virtual double unboundedFallback() const { return 0.0; }
    virtual bool usesSwitchNames() const { return false; }

private:
    double parse(const CAudioParamInfo& info, int i, const CString& text, bool* ok, bool bounded) const;
};

class CAudioParamConverterBW final : public CAudioParamConverterNumeric {
public:
    CString valueToText(const CAudioParamInfo& info, int i, const CAudioParamData* data, int mode,
                        double value) const override;
    double normalizedToValue(const CAudioParamInfo& info, int i, double x) const override;
    double valueToNormalized(const CAudioParamInfo& info, int i, double v) const override;

protected:
    double unboundedFallback() const override { return 0.001; }
};

class CAudioParamConverterEnum final : public CAudioParamConverterRound {
public:
    double textToValue(const CAudioParamInfo& info, int i, const CString& text, bool* ok) const override;
    double textToValueUnbounded(const CAudioParamInfo& info, int i, const CString& text, bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int i, const CAudioParamData* data, int mode,
                        double value) const override;
    QEL_ATTR_HANDLER(CAudioParamConverterEnum, attrIsBoolean)
    QEL_ATTR_HANDLER(CAudioParamConverterEnum, attrStateNames)
    static void registerEvents(CClassMeta* meta);

    // A state name (full names, then short names cut to seven characters; the converter's own lists before
    // the info's) gives base + its index; with isBoolean, "false"/"0" and "true"/"1" give 0 and 1.
    bool findStateName(const CString& text, const CAudioParamInfo& info, int base, int& out) const;

    bool isBoolean = false;
    CStringArray stateNames;
    CStringArray stateShortNames;

private:
    double readText(const CAudioParamInfo& info, int i, const CString& text, bool* ok, bool bounded) const;
};

class CAudioParamConverterFreq final : public CAudioParamConverterLog {
public:
    double textToValue(const CAudioParamInfo& info, int i, const CString& text, bool* ok) const override;
    double textToValueUnbounded(const CAudioParamInfo& info, int i, const CString& text, bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int i, const CAudioParamData* data, int mode,
                        double value) const override;
    // Hertz as text: "k" and kilohertz from about a thousand hertz on, digits by text mode.
    static CString formatFrequency(int mode, double f);
    // "2k" and "2K" read as 2000.
    static double parseFrequency(const CString& text, bool* parsed);
};

class CAudioParamConverterGain final : public CAudioParamConverterLog {
public:
    [[nodiscard]] CErrorTrace* init() override;
    double textToValue(const CAudioParamInfo& info, int i, const CString& text, bool* ok) const override;
    double textToValueUnbounded(const CAudioParamInfo& info, int i, const CString& text, bool* ok) const override;
    CString valueToText(const CAudioParamInfo& info, int i, const CAudioParamData* data, int mode,
                        double value) const override;
    double normalizedToDisplay(const CAudioParamInfo& info, int i, double x) const override;
    double displayToNormalized(const CAudioParamInfo& info, int i, double d) const override;

    int32_t decimals = 0;
};

class CAudioParamConverterPercent final : public CAudioParamConverterNumeric {
public:
    CString valueToText(const CAudioParamInfo& info, int i, const CAudioParamData* data, int mode,
                        double value) const override;
    double normalizedToDisplay(const CAudioParamInfo& info, int i, double x) const override;
    double displayToNormalized(const CAudioParamInfo& info, int i, double d) const override;

protected:
    double textToPlain(const CString& text, bool* parsed) const override;
    bool usesSwitchNames() const override { return true; }
};

class CAudioParamConverterReal final : public CAudioParamConverterNumeric {
public:
    [[nodiscard]] CErrorTrace* init() override;
    CString valueToText(const CAudioParamInfo& info, int i, const CAudioParamData* data, int mode,
                        double value) const override;

    int32_t decimals = 0;
};

class CAudioParamConverterText final : public CAudioParamConverter {
public:
    double textToValue(const CAudioParamInfo& info, int i, const CString& text, bool* ok) const override;
    double textToValueUnbounded(const CAudioParamInfo& info, int i, const CString& text, bool* ok) const override;
    // The string item of the value's id in the parameter's data set, or the empty text.
    CString valueToText(const CAudioParamInfo& info, int i, const CAudioParamData* data, int mode,
                        double value) const override;
};

class CAudioParamConverterTime final : public CAudioParamConverterNumeric {
public:
    [[nodiscard]] CErrorTrace* init() override;
    CString valueToText(const CAudioParamInfo& info, int i, const CAudioParamData* data, int mode,
                        double value) const override;
    double normalizedToValue(const CAudioParamInfo& info, int i, double x) const override;
    double valueToNormalized(const CAudioParamInfo& info, int i, double v) const override;
    double normalizedToDisplay(const CAudioParamInfo& info, int i, double x) const override;
    double displayToNormalized(const CAudioParamInfo& info, int i, double d) const override;

    bool isLog = false;
    double scale = 0.0;
    bool isExact = false;
    int32_t isPrecise = 0;

protected:
    double textToPlain(const CString& text, bool* parsed) const override;
};

}  // namespace qel
