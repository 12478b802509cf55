#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Audio/CAudioParamData.h"
#include "Audio/Converters/CAudioParamConverters.h"
#include "AudioParamTestSupport.h"

namespace qel {
namespace {

using testing::buildChild;
using testing::buildChildren;
using testing::CSharedConverters;
using testing::setupInfo;
using testing::str;
using testing::takeMessage;

// Converters beyond the product's: the distance names of the spatial type, and log curves with a threshold
// and with powers, kept under their own parent.
CObject* extraConverters() {
    static CObject* parent = [] {
        CSharedConverters& shared = CSharedConverters::get();
        CObject* holder = nullptr;
        EXPECT_EQ(shared.root->addChild(holder, CString("core:object"), CString("extra"), false), nullptr);
        buildChildren(holder, {
            {"audio:cvt-enum", "dist",
             {{"state-names", "Closest|Clsest;Very Close|VClose;Close;Far;Very Far|VFar;Farthest|Farths"}}},
            {"audio:cvt-gain", "thr", {{"scale-threshold", "0.5"}, {"decimals", "1"}}},
            {"audio:cvt-freq", "pow2", {{"scale-power", "2"}}},
            {"audio:cvt-freq", "pow-eps", {{"scale-power", "1.0000000000000002"}}},
            {"audio:cvt-real", "real0", {{"decimals", "0"}}},
        });
        return holder;
    }();
    return parent;
}

CAudioParamConverter* find(const char* name) {
    if (CAudioParamConverter* c = CSharedConverters::get().converter(name)) return c;
    return dynamic_cast<CAudioParamConverter*>(extraConverters()->findChild(CString(name)));
}

// Ranges are given in plain values; "pan" is the percent converter with the switch value 0 named "C".
void makeInfo(CAudioParamInfo& info, const char* converter, double lo, double hi) {
    const bool pan = std::string(converter) == "pan";
    setupInfo(info, find(pan ? "percent" : converter), lo, hi);
    if (pan) {
        info.switchValues.add(0.0);
        info.switchNames.add("C");
    }
}

const double kGainMin = std::exp(-18 / kDecibelsPerNeper);
const double kGainMax = std::exp(18 / kDecibelsPerNeper);

struct ToTextCase {
    const char* converter;
    int mode;
    double value;
    const char* expected;
};

TEST(CAudioParamConverters, ValueToText) {
    const ToTextCase cases[] = {
        {"gain", 0, 1.0, "0.0"},      {"gain", 0, 0.5, "-6.0"},     {"gain", 1, 0.5, "-6.0"},
        {"gain", 1, 0.1, "-20"},      {"gain", 3, 0.5, "-6.02"},    {"gain", 2, 2.0, "6.0"},
        {"freq", 0, 50, "50.0"},      {"freq", 0, 440, "440"},      {"freq", 0, 1250, "1.25k"},
        {"freq", 0, 12500, "12.5k"},  {"freq", 1, 5, "5.0"},        {"freq", 1, 440, "440"},
        {"freq", 1, 1250, "1.3k"},    {"freq", 1, 12500, "13k"},    {"freq", 3, 440, "440.00"},
        {"freq", -1, 1250, "1.25k"},  {"freq", 2, 18000, "18.0k"},
        {"percent", 0, 0.5, "50.0"},  {"percent", 1, 0.5, "50"},    {"percent", 0, 1.2, "120.0"},
        {"pan", 0, 0.003, "C"},       {"pan", 0, 0.006, "0.6"},     {"pan", 0, -0.004, "C"},
        {"time", 0, 0.15, "150"},     {"time", 0, 0.025, "25.0"},   {"time", 0, 0.005, "5.00"},
        {"time", 1, 0.0005, "0.5"},   {"time", 1, 0.15, "150"},     {"time", 1, 1.5, "1.5*"},
        {"time", 1, 12.0, "12*"},     {"time", 1, 0.00001, "0"},    {"time-sec", 0, 0.4, "0.40"},
        {"bw", 0, 2.0, "2.00"},       {"bw", 3, 2.0, "2.000"},
        {"dist", 0, 1, "Very Close"}, {"dist", 2, 1, "VClose"},     {"dist", 1, 1, "VCl"},
        {"dist", 3, 5, "Farthest"},   {"dist", 2, 2, "Close"},      {"dist", 0, 9, "Reserve"},
        {"dist", 1, 9, "Rsv"},        {"dist", 0, -1, "Reserve"},   {"dist", 0, 2.5, "Far"},
        {"enum-enable", 0, 1, "On"},  {"enum-enable", 2, 0, "Off"}, {"enum", 0, 7, "7"},
        {"enum", 0, -2.5, "-3"},
        {"real", 0, 0.125, "0.13"},   {"real", 1, 12.34, "12"},     {"real", 1, 5.25, "5.3"},
        {"real", 0, -0.125, "-0.13"}, {"real0", 0, 2.5, "3"},
    };
    for (const ToTextCase& c : cases) {
        CAudioParamInfo info;
        const bool gain = std::string(c.converter) == "gain";
        makeInfo(info, c.converter, gain ? kGainMin : 0.0, gain ? kGainMax : 5.0);
        EXPECT_EQ(str(info.getConverter(0)->valueToText(info, 0, nullptr, c.mode, c.value)), c.expected)
            << c.converter << " mode " << c.mode << " value " << c.value;
    }
}

struct FromTextCase {
    const char* converter;
    double lo, hi;
    const char* text;
    bool bounded;
    double expected;
    bool ok;
};

TEST(CAudioParamConverters, TextToValue) {
    const double sixDown = std::exp(-6 / kDecibelsPerNeper);  // 0.501187...
    const FromTextCase cases[] = {
        {"gain", kGainMin, kGainMax, "-6", true, sixDown, true},
        {"gain", kGainMin, kGainMax, "30", true, kGainMax, true},
        {"gain", kGainMin, kGainMax, "loud", true, kGainMin, false},
        {"gain", kGainMin, kGainMax, "loud", false, 1.0, false},
        {"freq", 20, 21000, "2k", true, 2000, true},
        {"freq", 20, 21000, "2K", true, 2000, true},
        {"freq", 20, 21000, "xk", true, 20, false},
        {"freq", 20, 21000, "abc", true, 20, false},
        {"freq", 20, 21000, "5", true, 20, true},
        {"freq", 20, 21000, "5", false, 5, true},
        {"freq", 20, 21000, "abc", false, 0, false},
        {"percent", 0, 1, "25", true, 0.25, true},
        {"percent", 0, 1, "x", false, 0, false},
        {"pan", -1, 1, "C", true, 0, true},
        {"pan", -1, 1, "-50", true, -0.5, true},
        {"time", 0.001, 0.25, "150", true, 0.15, true},
        {"time", 0.001, 0.25, "300", true, 0.25, true},
        {"time", 0.001, 0.25, "300", false, 0.3, true},
        {"bw", 0.01, 7, "x", false, 0.001, false},
        {"bw", 0.01, 7, "x", true, 0.01, false},
        {"dist", 0, 5, "far", true, 3, true},
        {"dist", 0, 5, "  FAR \t", true, 3, true},
        {"dist", 0, 5, "2", true, 2, true},
        {"dist", 0, 5, "0x2", true, 2, true},
        {"dist", 0, 5, "VClose", true, 1, true},
        {"dist", 0, 5, "Very Close Indeed", true, 0, false},
        {"dist", 0, 5, "9", true, 5, true},
        {"dist", 2, 7, "Close", true, 4, true},
        {"dist", 2, 7, "Close", false, 2, true},
        {"dist", 2, 7, "nothing", false, 0, false},
        {"enum-enable", 0, 1, "true", true, 1, true},
        {"enum-enable", 0, 1, "FALSE", true, 0, true},
        {"enum-enable", 0, 1, "On", true, 1, true},
        {"enum-enable", 0, 1, "off", true, 0, true},
        {"text", 0, 8388608, "anything", true, 0, true},
        {"real", -10, 10, "1,5", true, 1.5, true},
        {"real", -10, 10, "+1.5", true, 1.5, true},
        {"real", -10, 10, "1.5 ", true, -10, false},
        {"real", -10, 10, "5.", true, -10, false},
        {"real", 10, -10, "20", true, 10, true},
    };
    for (const FromTextCase& c : cases) {
        CAudioParamInfo info;
        makeInfo(info, c.converter, c.lo, c.hi);
        CAudioParamConverter* converter = info.getConverter(0);
        bool ok = !c.ok;
        const double value = c.bounded ? converter->textToValue(info, 0, CString(c.text), &ok)
                                       : converter->textToValueUnbounded(info, 0, CString(c.text), &ok);
        EXPECT_NEAR(value, c.expected, 1e-12 * std::fabs(c.expected)) << c.converter << " '" << c.text << "'";
        EXPECT_EQ(ok, c.ok) << c.converter << " '" << c.text << "'";
    }
}

enum Mapping { kToValue, kToNormalized, kToDisplay, kFromDisplay };

struct MappingCase {
    const char* converter;
    double lo, hi;
    Mapping mapping;
    double input;
    double expected;
    double tolerance;  // relative; 0 means exact
};

TEST(CAudioParamConverters, Mappings) {
    const double geometric = std::sqrt(20.0 * 20000.0);
    const MappingCase cases[] = {
        // Linear, reversed range.
        {"real", 10, 0, kToValue, 0, 10, 0},
        {"real", 10, 0, kToValue, 1, 0, 0},
        {"real", 10, 0, kFromDisplay, 20, 0, 0},
        {"real", 10, 0, kFromDisplay, -5, 1, 0},
        {"real", 0, 10, kFromDisplay, 11, 1, 0},
        // Whole numbers, half away from zero.
        {"enum", 0, 5, kToValue, 0.5, 3, 0},
        {"enum", 0, 5, kToValue, 0.49, 2, 0},
        {"enum", -5, 0, kToValue, 0.5, -3, 0},
        {"enum", 0, 5, kToNormalized, 2, 0.4, 0},
        // Logarithmic.
        {"freq", 20, 20000, kToValue, 0.5, geometric, 1e-14},
        {"freq", 20, 20000, kToValue, 0, 20, 1e-14},
        {"freq", 20, 20000, kToValue, 1, 20000, 1e-14},
        {"freq", 20, 20000, kToNormalized, geometric, 0.5, 1e-14},
        {"pow-eps", 20, 20000, kToValue, 0.5, geometric, 1e-14},
        {"pow2", 20, 20000, kToValue, 0.25, geometric, 1e-14},
        {"pow2", 20, 20000, kToNormalized, geometric, 0.25, 1e-14},
        {"thr", 0.001, 4, kToValue, 0.5, 1.0, 0},
        {"thr", 0.001, 4, kToValue, 0.25, std::sqrt(0.001), 1e-14},
        {"thr", 0.001, 4, kToValue, 0.75, 2.0, 1e-15},
        {"thr", 0.001, 4, kToValue, 1, 4.0, 1e-15},
        {"thr", 0.001, 4, kToValue, 0, 0.001, 1e-14},
        {"thr", 0.001, 4, kToNormalized, 1.0, 0.5, 0},
        {"thr", 0.001, 4, kToNormalized, std::sqrt(0.001), 0.25, 1e-14},
        {"thr", 0.001, 4, kToNormalized, 2.0, 0.75, 1e-15},
        // Own mappings.
        {"bw", 0.01, 7, kToValue, 0.5, 1.7575, 1e-15},
        {"bw", 0.01, 7, kToNormalized, 1.7575, 0.5, 1e-15},
        {"gain", kGainMin, kGainMax, kToDisplay, 1, 18, 1e-13},
        {"gain", kGainMin, kGainMax, kFromDisplay, 40, 1, 1e-15},
        {"gain", kGainMin, kGainMax, kFromDisplay, 0, 0.5, 1e-14},
        {"percent", 0, 1.2, kToDisplay, 0.5, 60, 1e-15},
        {"percent", 0, 1.2, kFromDisplay, 150, 1, 0},
        {"time", 0.001, 0.25, kToValue, 0.5, 0.001 + 0.249 * 0.25, 1e-15},
        {"time", 0.001, 0.25, kToDisplay, 1, 250, 1e-14},
        {"time", 0.001, 0.25, kFromDisplay, 300, 1, 0},
        {"time", 0.001, 0.25, kToNormalized, 0.001 + 0.249 * 0.25, 0.5, 1e-15},
    };
    for (const MappingCase& c : cases) {
        CAudioParamInfo info;
        makeInfo(info, c.converter, c.lo, c.hi);
        CAudioParamConverter* converter = info.getConverter(0);
        double got = 0;
        switch (c.mapping) {
            case kToValue: got = converter->normalizedToValue(info, 0, c.input); break;
            case kToNormalized: got = converter->valueToNormalized(info, 0, c.input); break;
            case kToDisplay: got = converter->normalizedToDisplay(info, 0, c.input); break;
            case kFromDisplay: got = converter->displayToNormalized(info, 0, c.input); break;
        }
        if (c.tolerance == 0)
            EXPECT_EQ(got, c.expected) << c.converter << " mapping " << c.mapping << " of " << c.input;
        else
            EXPECT_NEAR(got, c.expected, c.tolerance * std::fabs(c.expected))
                << c.converter << " mapping " << c.mapping << " of " << c.input;
    }
}

TEST(CAudioParamConverters, TextConverterReadsTheParametersDataSet) {
    CAudioParamInfo info;
    makeInfo(info, "text", 0, 8388608);
    CAudioParamData data;
    data.addString("one");
    data.addString("two");
    data.addString("three");
    EXPECT_EQ(str(info.getConverter(0)->valueToText(info, 0, &data, 0, 3)), "three");
    EXPECT_EQ(str(info.getConverter(0)->valueToText(info, 0, &data, 0, 7)), "");
}

TEST(CAudioParamConverters, EnumUsesTheInfosNamesAfterItsOwn) {
    CAudioParamInfo info;
    makeInfo(info, "enum", 0, 1);
    ASSERT_EQ(info.parseStateNames(CString("R1;R2")), nullptr);
    CAudioParamConverter* converter = info.getConverter(0);
    EXPECT_EQ(str(converter->valueToText(info, 0, nullptr, 0, 1)), "R2");
    bool ok = false;
    EXPECT_EQ(converter->textToValue(info, 0, CString("r2"), &ok), 1);
    EXPECT_TRUE(ok);
}

TEST(CAudioParamConverters, SettingsOfTheProductsConverters) {
    auto* gain = dynamic_cast<CAudioParamConverterGain*>(find("gain"));
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(str(gain->label), "dB");
    EXPECT_EQ(gain->scalePower, 1.0);
    EXPECT_EQ(gain->scaleThreshold, -1.0);
    EXPECT_EQ(gain->decimals, 1);
    auto* enable = dynamic_cast<CAudioParamConverterEnum*>(find("enum-enable"));
    ASSERT_NE(enable, nullptr);
    EXPECT_TRUE(enable->isDiscrete);
    EXPECT_TRUE(enable->isBoolean);
    auto* dist = dynamic_cast<CAudioParamConverterEnum*>(find("dist"));
    ASSERT_NE(dist, nullptr);
    ASSERT_EQ(dist->stateShortNames.count(), 6);
    EXPECT_EQ(str(dist->stateNames[1]), "Very Close");
    EXPECT_EQ(str(dist->stateShortNames[5]), "Farths");
    EXPECT_EQ(str(dist->stateShortNames[2]), "Close");
    auto* time = dynamic_cast<CAudioParamConverterTime*>(find("time"));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->scale, 0.001);
    auto* bare = find("dist");
    EXPECT_EQ(str(bare->label), "");
    EXPECT_FALSE(bare->isDiscrete);
}

struct InitCase {
    const char* tag;
    std::initializer_list<std::pair<const char*, const char*>> attrs;
    const char* message;
};

TEST(CAudioParamConverters, InitRefusesBadSettings) {
    const InitCase cases[] = {
        {"audio:cvt-gain", {{"decimals", "11"}}, "Invalid 'decimals' attribute value 11 specified."},
        {"audio:cvt-gain", {{"decimals", "-1"}}, "Invalid 'decimals' attribute value -1 specified."},
        {"audio:cvt-real", {{"decimals", "11"}}, "Invalid decimals 11 specified."},
        {"audio:cvt-real", {{"decimals", "-1"}}, "Invalid decimals -1 specified."},
        {"audio:cvt-time", {}, "Invalid scale 0.0000 specified."},
        {"audio:cvt-time", {{"scale", "0"}}, "Invalid scale 0.0000 specified."},
        {"audio:cvt-freq", {{"scale-power", "0"}}, "Invalid 'scale-power' attribute value 0 specified."},
        {"audio:cvt-freq", {{"scale-power", "-1"}}, "Invalid 'scale-power' attribute value -1 specified."},
        {"audio:cvt-gain", {{"scale-threshold", "1.5"}}, "Invalid 'scale-threshold' attribute value 1.5 specified."},
        {"audio:cvt-gain", {{"scale-threshold", "1"}}, ""},
        {"audio:cvt-gain", {}, ""},
    };
    CObject* parent = extraConverters();
    int k = 0;
    for (const InitCase& c : cases) {
        const std::string name = "init" + std::to_string(k++);
        EXPECT_EQ(takeMessage(buildChild(parent, c.tag, name.c_str(), c.attrs)), c.message) << c.tag;
    }
}

}  // namespace
}  // namespace qel
