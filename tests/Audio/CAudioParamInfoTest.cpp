/*
 * Tests audio parameter definitions built from attributes and the parameter info they fill: name
 * lists, flags, switches and the errors of bad attributes. It also covers parsing default values
 * into storage, ranges and clamping, and copying defaults into storage. The last part covers
 * saving and loading the binary info record, including damaged and truncated records. `buildDef`
 * builds definitions under one shared parent, and `numericInfo` sets up converters and ranges on a
 * bare info without a definition. `describe` flattens an info into one string, so that a round
 * trip or a refused load can be checked with a single comparison.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamInfo.h"
#include "AudioParamTestSupport.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {
namespace {

using testing::buildChild;
using testing::CSharedConverters;
using testing::dumpStore;
using testing::saveBytes;
using testing::str;
using testing::takeMessage;

// Builds a definition under its own parent; the error of its initialisation, or "" on success.
std::string buildDef(const char* name, std::initializer_list<std::pair<const char*, const char*>> attrs,
                     CAudioParamDef** out = nullptr) {
    // Created once, on the first call, under the shared converters' root, and reused by every
    // later test.
    static CObject* parent = [] {
        CObject* holder = nullptr;
        EXPECT_EQ(CSharedConverters::get().root->addChild(holder, CString("core:object"), CString("defs"), false),
                  nullptr);
        return holder;
    }();
    // A test that runs again (--gtest_repeat) builds its definitions anew under the same names.
    if (CObject* earlier = parent->findChild(CString(name))) earlier->destroy();
    // The result is "" on success or the initialisation error text. `*out` is null when no
    // definition was built.
    CObject* object = nullptr;
    const std::string message = takeMessage(buildChild(parent, "audio:param", name, attrs, &object));
    if (out != nullptr) *out = dynamic_cast<CAudioParamDef*>(object);
    return message;
}

// Joins with commas and keeps empty names as empty fields, so switch names "Off" and "" give
// "Off,".
std::string join(const CStringArray& names) {
    std::string out;
    for (int32_t k = 0; k < names.count(); ++k) {
        if (k > 0) out += ',';
        out += str(names[k]);
    }
    return out;
}

// Each state is written as "Long|Short" and states are separated by ';'. A state without '|' uses
// its long name as the short one, e.g. Close, Far and R1.
TEST(CAudioParamDef, StateNamesLongAndShort) {
    CAudioParamDef* def = nullptr;
    ASSERT_EQ(buildDef("type",
                       {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.enum"}, {"min-values", "0"},
                        {"max-values", "5"},
                        {"state-names", "Closest|Clsest;Very Close|VClose;Close;Far;Very Far|VFar;Farthest|Farths"},
                        {"def-values", "1"}},
                       &def),
              "");
    EXPECT_EQ(join(def->info.stateNames), "Closest,Very Close,Close,Far,Very Far,Farthest");
    EXPECT_EQ(join(def->info.stateShortNames), "Clsest,VClose,Close,Far,VFar,Farths");
    // The definition's name gets its parent's name as a prefix: "type" under "defs" becomes
    // "defs.type".
    EXPECT_EQ(str(def->info.name), "defs.type");

    ASSERT_EQ(buildDef("rnd", {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.enum"},
                               {"min-values", "0"}, {"max-values", "1"}, {"state-names", "R1;R2"}, {"def-values", "0"}},
                       &def),
              "");
    EXPECT_EQ(join(def->info.stateShortNames), "R1,R2");
    ASSERT_EQ(buildDef("long", {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.enum"},
                                {"min-values", "0"}, {"max-values", "1"}, {"state-names", " Very Close ;x"},
                                {"def-values", "0"}},
                       &def),
              "");
    // Names are trimmed, and a derived short name is cut to seven characters: " Very Close " gives
    // "Very Close" and "Very Cl".
    EXPECT_EQ(join(def->info.stateNames), "Very Close,x");
    EXPECT_EQ(join(def->info.stateShortNames), "Very Cl,x");
}

TEST(CAudioParamDef, FlagsSwitchesAndFailures) {
    CAudioParamDef* def = nullptr;
    ASSERT_EQ(buildDef("flags", {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.percent"},
                                 {"min-values", "-100"}, {"max-values", "100"}, {"is-persistent", "true"},
                                 {"is-storable", "true"}, {"is-global", "false"}, {"switch-values", "0,1"},
                                 {"switch-names", "Off"}, {"def-values", "0"}},
                       &def),
              "");
    // The test pins these flags as read back: isStorable false and isGlobal true, whatever the
    // attributes say.
    EXPECT_TRUE(def->info.isPersistent);
    EXPECT_FALSE(def->info.isStorable);
    EXPECT_TRUE(def->info.isGlobal);
    EXPECT_EQ(def->info.switchValues.count(), 2);
    // One switch name for two switch values: the missing name is stored empty.
    EXPECT_EQ(join(def->info.switchNames), "Off,");
    // The percent converter keeps the range in its own scale: min-values -100 reads back as -1.0.
    EXPECT_EQ(def->info.getMin(0), -1.0);

    // A switch value that does not parse still lets the definition build. Both switch lists are
    // left empty rather than half filled.
    ASSERT_EQ(buildDef("badswitch", {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.percent"},
                                     {"min-values", "0"}, {"max-values", "100"}, {"switch-values", "0,x"},
                                     {"switch-names", "C"}, {"def-values", "0"}},
                       &def),
              "");
    EXPECT_EQ(def->info.switchValues.count(), 0);
    EXPECT_EQ(def->info.switchNames.count(), 0);

    // Each row must fail with exactly its message. In the third row, element size 2 with one
    // converter leaves the second converter name empty, hence ''.
    const struct {
        std::initializer_list<std::pair<const char*, const char*>> attrs;
        const char* message;
    } failures[] = {
        {{{"element-size", "0"}}, "Invalid element size 0 specified."},
        {{{"element-size", "2"}, {"data-type", "string"}}, "Invalid element size 2 for non-float data specified."},
        {{{"element-size", "2"}, {"converter", "shared::audio.paramcvt.real"}},
         "Audio parameter converter '' not found."},
        {{{"element-size", "1"}, {"converter", "shared::audio.paramcvt.none"}},
         "Audio parameter converter 'shared::audio.paramcvt.none' not found."},
        {{{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "1.0"},
          {"max-values", "1.0"}},
         "Zero default min-max values difference detected in element 0."},
        {{{"element-size", "2"}, {"converter", "shared::audio.paramcvt.real"},
          {"converter2", "shared::audio.paramcvt.real"}, {"min-values", "0"}, {"max-values", "1 1"}},
         "Not enough minimum values defined 1 (should be 2)."},
        {{{"element-size", "1"}, {"converter", "shared::audio.paramcvt.enum"}, {"min-values", "0"},
          {"max-values", "3"}, {"state-names", "@routing-presets"}},
         "No state names data available in '@routing-presets'."},
        {{{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
          {"max-values", "1"}, {"def-values", "zero"}},
         "Default values parsing error."},
    };
    // Each row gets its own name (fail0, fail1, ...) so that no two definitions collide under the
    // parent.
    int k = 0;
    for (const auto& f : failures) {
        const std::string name = "fail" + std::to_string(k++);
        EXPECT_EQ(buildDef(name.c_str(), f.attrs), f.message);
    }
}

// --- Default values ---

void numericInfo(CAudioParamInfo& info, const char* converter, const char* lo, const char* hi, int esize = 1) {
    // The same converter is used for every element. `CSharedConverters::get()` makes sure the
    // shared converters exist before the names are looked up. A failed ASSERT here returns only
    // from this helper.
    info.elementSize = esize;
    for (int i = 0; i < esize; ++i) info.converterNames.add(CString("shared::audio.paramcvt.", CString(converter)));
    CSharedConverters::get();
    ASSERT_EQ(info.parseConverterNames(), nullptr);
    ASSERT_EQ(info.parseMinMaxValues(CString(lo), CString(hi)), nullptr);
}

// In the texts, ';' starts a new group, ',' separates elements and a space separates the values
// inside an element. `def` holds the first group. With element size 2, "1,2" leaves element 1 one
// value short, and "1 2 3" has one value too many.
TEST(CAudioParamInfo, DefaultValueTexts) {
    const struct {
        const char* converter;
        int esize;
        int dataType;
        const char* min;
        const char* max;
        const char* text;
        const char* expected;  // the store, or the error message
    } cases[] = {
        {"real", 1, 0, "0", "1000", "300,79,41,31,11,3",
         "valid=1 esize=1 dtype=0 sg=0 se=0 g0=[300, 79, 41, 31, 11, 3] def=[300, 79, 41, 31, 11, 3]"},
        {"real", 1, 0, "0", "1000", "1,2;3", "valid=1 esize=1 dtype=0 sg=0 se=0 g0=[1, 2] g1=[3] def=[1, 2]"},
        {"time", 1, 0, "1.0", "250.0", "300", "valid=1 esize=1 dtype=0 sg=0 se=0 g0=[0.25] def=[0.25]"},
        {"real", 2, 0, "0 0", "9 9", "1 2", "valid=1 esize=2 dtype=0 sg=0 se=0 g0=[1 2] def=[1 2]"},
        {"real", 2, 0, "0 0", "9 9", "1,2", "Not enough default elements at pos 1."},
        {"real", 2, 0, "0 0", "9 9", "1 2 3", "Default values parsing error."},
        {"text", 1, 1, "", "", "", "valid=1 esize=1 dtype=1 sg=0 se=0 g0=[''] def=['']"},
        {"text", 1, 2, "", "", "a,b", "valid=1 esize=1 dtype=2 sg=0 se=0 g0=[raw0, raw0] def=[raw0, raw0]"},
    };
    for (const auto& c : cases) {
        CAudioParamInfo info;
        info.dataType = c.dataType;
        numericInfo(info, c.converter, c.min, c.max, c.esize);
        CAudioParamStorage store;
        CErrorTrace* error = store.parseDefValues(CString(c.text), info);
        EXPECT_EQ(error ? takeMessage(error) : dumpStore(store), c.expected) << c.text;
    }

    // For string data each stored value is an id into the storage's string table. Traced: 16 names
    // give the ids 1..16, and id 16 reads back "IN16".
    CAudioParamInfo info;
    info.dataType = kParamDataString;
    numericInfo(info, "text", "", "");
    CAudioParamStorage store;
    ASSERT_EQ(store.parseDefValues(CString("L,R,IN3,IN4,IN5,IN6,IN7,IN8,IN9,IN10,IN11,IN12,IN13,IN14,IN15,IN16"), info),
              nullptr);
    ASSERT_EQ(store.getElementCount(0), 16);
    EXPECT_EQ(store.getGroupValues(0)[0], 1.0);
    EXPECT_EQ(store.getGroupValues(0)[15], 16.0);
    EXPECT_EQ(str(store.data.getString(16)), "IN16");
}

TEST(CAudioParamInfo, RangesSwitchesAndClamping) {
    // Text parameters ignore the given bounds 5..7 and report their own fixed range.
    CAudioParamInfo text;
    text.dataType = kParamDataString;
    numericInfo(text, "text", "5", "7");
    EXPECT_EQ(text.getMin(0), 0.0);
    EXPECT_EQ(text.getMax(0), 8388608.0);

    CAudioParamInfo first;
    // An extra minimum value beyond the element size is accepted; element 0 takes the first.
    numericInfo(first, "real", "0 0", "1");
    EXPECT_EQ(first.getMin(0), 0.0);

    // Matching tolerates a small distance: 0.004 finds "C" at 0, and after moving that switch to
    // 100, 100.4 matches while 100.6 does not. The test expects the second pair, "Five" at 5, to
    // be found by neither lookup.
    CAudioParamInfo pan;
    numericInfo(pan, "percent", "-100", "100");
    pan.switchValues.add(0.0);
    pan.switchValues.add(5.0);
    pan.switchNames.add("C");
    pan.switchNames.add("Five");
    CString name;
    double value = 1;
    EXPECT_TRUE(pan.findSwitchName(0.004, name));
    EXPECT_EQ(str(name), "C");
    EXPECT_FALSE(pan.findSwitchName(5.0, name));
    EXPECT_TRUE(pan.findSwitchValue(CString("C"), value));
    EXPECT_EQ(value, 0.0);
    EXPECT_FALSE(pan.findSwitchValue(CString("Five"), value));
    pan.switchValues[0] = 100.0;
    EXPECT_TRUE(pan.findSwitchName(100.4, name));
    EXPECT_FALSE(pan.findSwitchName(100.6, name));

    // Reversed bounds clamp the same way; NaN stays.
    CAudioParamInfo reversed;
    // Bounds given as 10..-10 clamp like -10..10: -20 becomes -10, 20 becomes 10, 5 stays and NaN
    // stays NaN.
    numericInfo(reversed, "real", "10", "-10");
    CAudioParamStorage store;
    store.reset(1, kParamDataFloat, false, false);
    std::vector<double> values = {-20, 5, 20, std::nan("")};
    CAudioParamChange change;
    change.count = 4;
    change.values = values.data();
    store.applyChange(change);
    store.clampToRange(reversed);
    EXPECT_EQ(dumpStore(store), "valid=1 esize=1 dtype=0 sg=0 se=0 g0=[-10, 5, 10, nan] def=[]");
}

TEST(CAudioParamInfo, InitFromInfoCopiesGroupsCutToTheLastElement) {
    CAudioParamInfo info;
    numericInfo(info, "real", "0", "100");
    // The defaults are three groups, [1,2,3], [4,5] and [6]. The two calls below give the results
    // traced in their expectations: arguments (-1, 1) cut each group to two elements; (1, -1)
    // keeps groups 0 and 1 and leaves group 0 empty.
    ASSERT_EQ(info.defaults.parseDefValues(CString("1,2,3;4,5;6"), info), nullptr);
    CAudioParamStorage store;
    store.initFromInfo(info, -1, 1);
    EXPECT_EQ(dumpStore(store), "valid=1 esize=1 dtype=0 sg=0 se=0 g0=[1, 2] g1=[4, 5] g2=[6] def=[1, 2, 3]");
    store.initFromInfo(info, 1, -1);
    EXPECT_EQ(dumpStore(store), "valid=1 esize=1 dtype=0 sg=0 se=0 g0=[] g1=[4, 5] def=[1, 2, 3]");
}

// --- The record ---

std::string describe(const CAudioParamInfo& info) {
    // Covers every field that a saved record carries, defaults included, so that equal strings
    // mean equal infos for these tests.
    std::string out = str(info.visualName) + "|" + str(info.name) + "|" + str(info.registryName) + "|" +
                      std::to_string(info.isGlobal) + std::to_string(info.isStorable) +
                      std::to_string(info.isPersistent) + "|" + std::to_string(info.elementSize) + "/" +
                      std::to_string(info.dataType) + "|" + join(info.converterNames) + "|";
    for (int i = 0; i < info.elementSize; ++i)
        out += std::to_string(info.getMin(i)) + ".." + std::to_string(info.getMax(i)) + " ";
    out += '|';
    out += join(info.stateNames) + "|" + join(info.stateShortNames) + "|" + std::to_string(info.switchValues.count()) +
           join(info.switchNames) + "|" + dumpStore(info.defaults);
    return out;
}

TEST(CAudioParamInfo, RecordRoundTrips) {
    CAudioParamDef* def = nullptr;
    ASSERT_EQ(buildDef("plain", {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"},
                                 {"min-values", "0"}, {"max-values", "100"}, {"def-values", "50"},
                                 {"visual-name", "Plain"}, {"is-global", "true"}},
                       &def),
              "");
    const CByteBuffer bytes = saveBytes(def->info);
    const std::string name = "defs.plain";
    const std::string converter = "shared::audio.paramcvt.real";
    // In the expected size below, each string counts 4 length bytes plus its characters: "Plain"
    // 4+5, the name 4+10, the empty registry name 4, the converter 4+27. The total is
    // 16+9+14+4+16+47+8+28 = 142.
    const int storage = 16 + 4 + 8;
    EXPECT_EQ(bytes.size(), 16 + (4 + 5) + (4 + int(name.size())) + 4 + 16 + (4 + int(converter.size()) + 16) + 8 +
                                storage);
    CAudioParamInfo* loaded = nullptr;
    CMemoryReader in(bytes.data(), bytes.size());
    // `loadParamInfo` allocates a new info into `loaded`, and the test deletes it. The converter
    // comparison shows that the loaded info resolves to the same converter instance.
    ASSERT_EQ(loadParamInfo(loaded, in), nullptr);
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(describe(*loaded), describe(def->info));
    EXPECT_EQ(loaded->getConverter(0), def->info.getConverter(0));
    delete loaded;

    ASSERT_EQ(buildDef("named", {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.enum"},
                                 {"min-values", "0"}, {"max-values", "3"},
                                 {"state-names", "Wide;Average;Narrow;Minimal"}, {"switch-values", "0"},
                                 {"switch-names", "W"}, {"def-values", "0;1,2"}, {"param-registry", "reg"}},
                       &def),
              "");
    const CByteBuffer named = saveBytes(def->info);
    CAudioParamInfo reused;
    CMemoryReader namedIn(named.data(), named.size());
    // `load` also fills an info that already exists, not only a new one.
    ASSERT_EQ(reused.load(namedIn), nullptr);
    EXPECT_EQ(describe(reused), describe(def->info));
}

TEST(CAudioParamInfo, DamagedRecordsAreRefused) {
    CAudioParamDef* def = nullptr;
    ASSERT_EQ(buildDef("victim", {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.enum"},
                                  {"min-values", "0"}, {"max-values", "3"}, {"state-names", "A;B"},
                                  {"def-values", "1"}},
                       &def),
              "");
    const CByteBuffer good = saveBytes(def->info);
    const std::string expected = describe(def->info);
    // Offsets of the fields after the three strings.
    const int layout = 16 + 4 + 0 + 4 + int(std::strlen("defs.victim")) + 4;
    const int states = layout + 16 + 4 + int(std::strlen("shared::audio.paramcvt.enum")) + 16;
    const struct {
        const char* what;
        int offset;
        int32_t word;
        const char* message;
    } cases[] = {
        {"version 2", 0, 2, "Unsupported data set version 2."},
        {"element size 0", layout, 0, "Invalid parameter layout (esize=0, dtype=0)."},
        {"element size beyond the record", layout, 100000, "Invalid parameter layout (esize=100000, dtype=0)."},
        {"state count beyond the record", states, 70000000, "Invalid name count 70000000."},
        {"negative state count", states, -3, "Invalid name count -3."},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes(good.data(), good.data() + good.size());
        // Each case overwrites one 4-byte word of a copy of a good record.
        std::memcpy(bytes.data() + c.offset, &c.word, 4);
        // The info first loads the good record, so the damaged load must fail and leave it exactly
        // as it was, which `describe` then checks.
        CAudioParamInfo info;
        {
            CMemoryReader in(good.data(), good.size());
            ASSERT_EQ(info.load(in), nullptr);
        }
        CMemoryReader in(bytes.data(), static_cast<int32_t>(bytes.size()));
        EXPECT_EQ(takeMessage(info.load(in)), c.message) << c.what;
        EXPECT_EQ(describe(info), expected) << c.what;

        CAudioParamInfo* holder = nullptr;
        CMemoryReader again(bytes.data(), static_cast<int32_t>(bytes.size()));
        CErrorTrace* error = loadParamInfo(holder, again);
        EXPECT_NE(error, nullptr);
        freeErrorTrace(error);
        // On failure `loadParamInfo` leaves the holder null, so nothing has to be freed.
        EXPECT_EQ(holder, nullptr);
    }
    // A record cut anywhere fails and leaves the info as it was.
    for (int32_t cut = 0; cut < good.size(); cut += 3) {
        CAudioParamInfo info;
        CMemoryReader in(good.data(), cut);
        CErrorTrace* error = info.load(in);
        EXPECT_NE(error, nullptr) << cut;
        freeErrorTrace(error);
        EXPECT_EQ(info.elementSize, 1);
        EXPECT_EQ(info.converterCount, 0);
    }
}

}  // namespace
}  // namespace qel
