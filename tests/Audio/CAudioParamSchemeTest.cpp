// The product's shared scheme, compiled by the scheme compiler and built as the shared tree: its converters
// and parameter definitions must all initialise, with the ranges and defaults the product declares.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>

#include "Audio/CAudioParamDef.h"
#include "Audio/Converters/CAudioParamConverters.h"
#include "AudioParamTestSupport.h"

namespace qel {
namespace {

using testing::dumpStore;
using testing::str;

// Every test in the suite shares one static root, which is loaded once before the first test and
// released after the last. Tests read it but never change it, so they may run in any order.
class ProductScheme : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        root = testing::loadProductSharedTree("SharedData.params.compiled");
        ASSERT_NE(root, nullptr);
    }
    static void TearDownTestSuite() {
        testing::releaseProductSharedTree(root);
    }

    // Looks a definition up by its full path. If the object is missing or is not a CAudioParamDef,
    // it records a non-fatal failure naming the path and returns a shared default-constructed
    // info. That lets a table loop keep going and report its other comparisons for that path
    // instead of stopping.
    static const CAudioParamInfo& info(const char* path) {
        auto* def = dynamic_cast<CAudioParamDef*>(root->findObject(CString(path)));
        EXPECT_NE(def, nullptr) << path;
        static CAudioParamInfo empty;
        return def != nullptr ? def->info : empty;
    }

    static CObject* root;
};

CObject* ProductScheme::root = nullptr;

// Converters are looked up by their own paths. Each one must have the type the product declares
// before its settings are read.
TEST_F(ProductScheme, ConvertersCarryTheirSettings) {
    auto* gain = dynamic_cast<CAudioParamConverterGain*>(root->findObject(CString("audio.paramcvt.gain")));
    ASSERT_NE(gain, nullptr);
    EXPECT_EQ(str(gain->label), "dB");
    EXPECT_EQ(gain->decimals, 1);
    auto* time = dynamic_cast<CAudioParamConverterTime*>(root->findObject(CString("audio.paramcvt.time-sec")));
    ASSERT_NE(time, nullptr);
    EXPECT_EQ(time->scale, 1.0);
    EXPECT_EQ(str(time->label), "s");
    auto* enable = dynamic_cast<CAudioParamConverterEnum*>(root->findObject(CString("audio.paramcvt.enum-enable")));
    ASSERT_NE(enable, nullptr);
    // The enable converter must behave as a boolean with exactly two state names.
    EXPECT_TRUE(enable->isBoolean);
    EXPECT_EQ(enable->stateNames.count(), 2);
}

// min and max are in the stored units, not display units. defaults is the group section exactly as
// dumpStore prints it.
struct DefCase {
    const char* path;
    double min, max;
    const char* defaults;
};

TEST_F(ProductScheme, ParameterRangesAndDefaults) {
    // Gain bounds are stored as linear factors, exp(dB / K). So ±12 dB becomes exp(-12/K) and
    // exp(12/K), whose product is 1, and the default g0=[1] is unity gain.
    const double K = kDecibelsPerNeper;
    const DefCase cases[] = {
        {"audio.modMain.modWendarium.time", 0.001, 0.25,
         "g0=[0.25, 0.079000000000000001, 0.041000000000000002, 0.031, 0.010999999999999999, 0.0030000000000000001]"},
        {"audio.modMain.modWendarium.type", 0, 5, "g0=[1]"},
        {"audio.modMain.modWendarium.seed", 0, 9999, "g0=[5000]"},
        {"audio.modMain.modWendarium.stereo", 0, 1.2, "g0=[1]"},
        {"audio.modMain.modWendarium.param-group-mb.band-count", 1, 64, "g0=[16]"},
        {"audio.modMain.modWendarium.param-group-mb.min-freq", 20, 21000, "g0=[40]"},
        {"audio.modMain.modWendarium.param-group-mb.max-freq", 20, 21000, "g0=[18000]"},
        {"audio.modMain.modWendarium.param-group-mb.bw", 0.01, 7, "g0=[1]"},
        {"audio.modMain.modWendarium.param-group-mb.post-gain", std::exp(-18 / K), std::exp(18 / K), "g0=[1]"},
        {"audio.modMain.modWendarium.modMidSide.mix", 0, 1, "g0=[0.5]"},
        {"audio.modMain.modOutGain.gain", std::exp(-12 / K), std::exp(12 / K), "g0=[1]"},
        {"audio.modMain.meter-releasetime", 0, 5, "g0=[0.75]"},
        {"audio.modMain.meter-rmstime", 0.001, 1, "g0=[0.002]"},
    };
    for (const DefCase& c : cases) {
        const CAudioParamInfo& i = info(c.path);
        // The tolerance is relative, 1e-15 times the expected value. For an expected bound of 0 it
        // is zero, so those bounds must match exactly.
        EXPECT_NEAR(i.getMin(0), c.min, 1e-15 * std::fabs(c.min)) << c.path;
        EXPECT_NEAR(i.getMax(0), c.max, 1e-15 * std::fabs(c.max)) << c.path;
        const std::string dump = dumpStore(i.defaults);
        // Cuts the dump from " g0=" up to " def=", keeping the leading space. For example,
        // "valid=1 ... g0=[1] def=[...]" yields " g0=[1]", which is why the expected text gets a
        // space prepended.
        const std::string groups = dump.substr(dump.find(" g0="), dump.find(" def=") - dump.find(" g0="));
        EXPECT_EQ(groups, std::string(" ") + c.defaults) << c.path;
    }
}

TEST_F(ProductScheme, NamesFlagsAndSwitches) {
    const CAudioParamInfo& type = info("audio.modMain.modWendarium.type");
    EXPECT_EQ(str(type.visualName), "Spatial type");
    EXPECT_EQ(str(type.name), "audio.modMain.modWendarium.type");
    EXPECT_TRUE(type.isStorable);
    EXPECT_TRUE(type.isGlobal);
    // The six short state names must exist before the test indexes into them. The test expects
    // value 4 to format as "VFar".
    ASSERT_EQ(type.stateShortNames.count(), 6);
    EXPECT_EQ(str(type.getConverter(0)->valueToText(type, 0, nullptr, 2, 4)), "VFar");

    const CAudioParamInfo& bandwidth = info("audio.modMain.modWendarium.param-group-mb.bandwidth");
    EXPECT_EQ(str(bandwidth.getConverter(0)->valueToText(bandwidth, 0, nullptr, 0, 3)), "Minimal");

    const CAudioParamInfo& pan = info("audio.modMain.modWendarium.modMidSide.mid-pan");
    // A mid-pan of 0.003, just off zero, must still format as centre, "C".
    EXPECT_EQ(str(pan.getConverter(0)->valueToText(pan, 0, nullptr, 0, 0.003)), "C");
    EXPECT_EQ(pan.getMin(0), -1.0);

    // The visualisation switch is global, single-group and single-element, but not storable.
    const CAudioParamInfo& viz = info("audio.param-enable-viz");
    EXPECT_TRUE(viz.isGlobal);
    EXPECT_TRUE(viz.isSingleGroup);
    EXPECT_TRUE(viz.isSingleElement);
    EXPECT_FALSE(viz.isStorable);

    const CAudioParamInfo& gain = info("audio.modMain.modOutGain.gain");
    // The maximum gain factor, exp(12/K), must format back to "12.0". That shows the dB
    // conversion, and the one decimal set on the gain converter, round-trip.
    EXPECT_EQ(str(gain.getConverter(0)->valueToText(gain, 0, nullptr, 2, gain.getMax(0))), "12.0");
}

}  // namespace
}  // namespace qel
