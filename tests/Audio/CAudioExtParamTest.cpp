// Host-exported parameters over the product's definitions: values and texts in both directions, host
// values that never echo back, and changes made elsewhere that reach the host bridge exactly once.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioParamDef.h"
#include "RegistryTestSupport.h"

namespace qel {
namespace {

using namespace qel::testing;
using V = std::vector<double>;

class CAudioExtParamTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerResourceTable(gFactoryResourceTable); }
    static void TearDownTestSuite() { releaseResourceMap(); }

    void SetUp() override {
        ASSERT_EQ(buildChild(inst.root, "audio:ext-param-list", "ext-param-list", {}, &listObject), nullptr);
        list = dynamic_cast<CAudioExtParamList*>(listObject);
        const struct {
            const char* name;
            const char* param;
        } rows[] = {
            {"Bypass", "plugin.modMain.bypass-enable"},
            {"Type", "plugin.modMain.modWendarium.type"},
            {"MDryMix", "plugin.modMain.modWendarium.mdrymix"},
            {"OGain", "plugin.modMain.modOutGain.gain"},
            {"Stereo", "plugin.modMain.modWendarium.stereo"},
        };
        for (const auto& row : rows) {
            CErrorTrace* error = add(row.name, row.param, "0", "0");
            ASSERT_EQ(error, nullptr) << takeMessage(error);
        }
        // What the wrapper does once the instance is built.
        for (int32_t i = 0; i < list->getCount(); ++i) {
            list->getParam(i)->hostIndex = i;
            list->getParam(i)->hostListener = &host;
        }
    }

    [[nodiscard]] CErrorTrace* add(const char* extName, const char* param, const char* group, const char* element,
                     CAudioExtParam** out = nullptr) {
        CObject* object = nullptr;
        CErrorTrace* error = buildChild(listObject, "audio:ext-param", extName,
                                        {{"ext-name", extName}, {"param-collector", "^^param-collector"},
                                         {"param-name", param}, {"group", group}, {"element-index", element}},
                                        &object);
        if (out != nullptr) *out = dynamic_cast<CAudioExtParam*>(object);
        return error;
    }

    CAudioExtParam* ext(int32_t i) { return list->getParam(i); }

    CTempAppData appData;
    CRegistryInstance inst;
    CObject* listObject = nullptr;
    CAudioExtParamList* list = nullptr;
    CRecordingHostBridge host;
};

TEST_F(CAudioExtParamTest, ListKeepsHostOrder) {
    ASSERT_EQ(list->getCount(), 5);
    const char* names[] = {"Bypass", "Type", "MDryMix", "OGain", "Stereo"};
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(str(ext(i)->extName), names[i]);
    CAudioExtParam* type = ext(1);
    list->removeChild(type);
    EXPECT_EQ(list->getCount(), 4);
    EXPECT_EQ(str(ext(1)->extName), "MDryMix");
    type->destroy();
}

TEST_F(CAudioExtParamTest, ValuesAndTextsInBothDirections) {
    struct Case {
        int32_t index;
        double defaultNormalized;
        const char* label;
        double normalized;
        const char* textOfIt;
        const char* typed;
        double typedNormalized;
    } cases[] = {
        {0, 0.0, "", 1.0, "On", "Off", 0.0},
        {1, 0.2, "", 0.6, "Far", "Very Close", 0.2},
        {2, 0.0, "%", 0.25, "25.0", "50", 0.5},
        {3, 0.5, "dB", 0.75, "6.0", "-12", 0.0},
        {4, 100.0 / 120.0, "%", 0.5, "60.0", "120", 1.0},
    };
    for (const Case& c : cases) {
        CAudioExtParam* p = ext(c.index);
        EXPECT_NEAR(p->getDefaultNormalized(), c.defaultNormalized, 1e-12) << c.index;
        EXPECT_EQ(str(p->getUnitLabel()), c.label) << c.index;
        EXPECT_EQ(str(p->normalizedToText(c.normalized)), c.textOfIt) << c.index;
        EXPECT_NEAR(p->textToNormalized(CString(c.typed)), c.typedNormalized, 1e-12) << c.index;
        // A text that does not read gives the element's default.
        EXPECT_NEAR(p->textToNormalized(CString("no number")), c.defaultNormalized, 1e-12) << c.index;
        p->setNormalized(c.normalized);
        EXPECT_EQ(str(p->getLastValueText()), c.textOfIt) << c.index;
    }
    EXPECT_EQ(inst.values("modWendarium.type"), V{3});
    EXPECT_EQ(inst.values("modWendarium.stereo"), V{0.6});
    EXPECT_NEAR(inst.values("modOutGain.gain")[0], std::exp(6.0 / kDecibelsPerNeper), 1e-12);
}

TEST_F(CAudioExtParamTest, HostValuesAreClampedAndNeverEchoed) {
    inst.deliver();
    CAudioExtParam* stereo = ext(4);
    stereo->setNormalized(1.7);
    EXPECT_EQ(stereo->lastNormalized, 1.0);
    EXPECT_EQ(inst.values("modWendarium.stereo"), V{1.2});
    stereo->setNormalized(-0.2);
    EXPECT_EQ(stereo->lastNormalized, 0.0);
    EXPECT_EQ(inst.values("modWendarium.stereo"), V{0.0});
    EXPECT_TRUE(host.calls.empty()) << "a value from the host does not go back to it";
    EXPECT_EQ(inst.deliver(), 1) << "the host's values reach the audio thread as pending changes (folded)";
}

TEST_F(CAudioExtParamTest, ChangesMadeElsewhereReachTheHostOnce) {
    inst.set("modWendarium.stereo", {0.9});
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_EQ(host.calls[0].first, 4);
    EXPECT_NEAR(host.calls[0].second, 0.75, 1e-12);
    EXPECT_NEAR(ext(4)->lastNormalized, 0.75, 1e-12);

    // Another group, or another element, of the same parameter: nothing for the host.
    host.calls.clear();
    inst.set("modWendarium.stereo", {0.1}, 1);
    CAudioParamChangeContext context;
    setGroup(inst.param("modWendarium.stereo"), 0, {0.4}, context, 1, false);
    EXPECT_TRUE(host.calls.empty());

    // A whole preset: one notification per exported element that the preset touched, delivered when the
    // application has ended.
    inst.master->activateFactoryPreset(13);
    // Items apply in byte order of their names ("modOutGain" before "modWendarium"); the bypass switch,
    // which the preset lacks, is reset afterwards.
    std::vector<int32_t> indexes;
    for (const auto& call : host.calls) indexes.push_back(call.first);
    EXPECT_EQ(indexes, (std::vector<int32_t>{3, 2, 4, 1, 0}));
    ASSERT_EQ(host.calls.size(), 5u);
    EXPECT_NEAR(host.calls[3].second, 1.0, 1e-12) << "Farthest";

    // A layout change always reaches the host.
    host.calls.clear();
    CAudioParam* p = inst.param("modWendarium.stereo");
    double value = 0.3;
    CAudioParamChange layout = makeParamChange(p->values, kParamLayoutGroup, 0, 1, true, nullptr, &value, nullptr);
    p->setValues(layout, nullptr, context);
    ASSERT_EQ(host.calls.size(), 1u);
    EXPECT_NEAR(host.calls[0].second, 0.25, 1e-12);

    host.calls.clear();
    ext(4)->refreshHostValue();
    EXPECT_EQ(host.calls.size(), 1u);
}

TEST_F(CAudioExtParamTest, ElementBeyondTheGroupFillsTheGapWithDefaults) {
    CAudioExtParam* time = nullptr;
    ASSERT_EQ(add("Time3", "plugin.modMain.modWendarium.time", "0", "3", &time), nullptr);
    inst.set("modWendarium.time", {0.15});
    CChangeRecorder recorder(inst.collector, inst.param("modWendarium.time"));
    time->setNormalized(1.0);
    ASSERT_EQ(recorder.heard.size(), 1u);
    EXPECT_EQ(recorder.heard[0].first, 1);
    EXPECT_EQ(recorder.heard[0].count, 3);
    EXPECT_EQ(recorder.heard[0].originator, static_cast<void*>(time));
    EXPECT_EQ(inst.values("modWendarium.time"), (V{0.15, 0.01, 0.2, 0.25}));
}

TEST_F(CAudioExtParamTest, WideElementsKeepTheirOtherComponents) {
    // Two values per element: the host sets the first component, and the gap before the exported element
    // takes whole default elements.
    static CAudioParamDef* pairDef = [] {
        CObject* holder = nullptr;
        EXPECT_EQ(CSharedConverters::get().root->addChild(holder, CString("core:object"), CString("ext-defs"), false),
                  nullptr);
        CObject* object = nullptr;
        EXPECT_EQ(takeMessage(buildChild(holder, "audio:param", "pair",
                                         {{"element-size", "2"}, {"is-storable", "true"},
                                          {"converter", "shared::audio.paramcvt.real"},
                                          {"converter2", "shared::audio.paramcvt.real"},
                                          {"min-values", "0 0"}, {"max-values", "10 10"}, {"def-values", "1 2"}},
                                         &object)),
                  "");
        return dynamic_cast<CAudioParamDef*>(object);
    }();
    ASSERT_NE(pairDef, nullptr);
    CAudioParam* pair = inst.param("pair");
    {
        CAudioParamLock lock(pair, nullptr);
        CAudioParamChangeContext context;
        pair->setInfo(&pairDef->info, &lock, context);
    }
    ASSERT_EQ(inst.values("pair"), (V{1, 2}));
    CAudioExtParam* third = nullptr;
    CAudioExtParam* first = nullptr;
    ASSERT_EQ(add("Pair2", "plugin.modMain.pair", "0", "2", &third), nullptr);
    ASSERT_EQ(add("Pair0", "plugin.modMain.pair", "0", "0", &first), nullptr);
    third->setNormalized(0.5);
    EXPECT_EQ(inst.values("pair"), (V{1, 2, 1, 2, 5, 2}));
    first->setNormalized(1.0);
    EXPECT_EQ(inst.values("pair"), (V{10, 2, 1, 2, 5, 2}));
}

TEST_F(CAudioExtParamTest, ExtNameLength) {
    EXPECT_EQ(takeMessage(add("Seven77", "plugin.modMain.modWendarium.seed", "0", "0")), "");
    EXPECT_EQ(takeMessage(add("Eight888", "plugin.modMain.modWendarium.seed", "0", "0")),
              "Externalized parameter name 'Eight888' is too long");
    CObject* object = nullptr;
    EXPECT_EQ(takeMessage(buildChild(listObject, "audio:ext-param", "empty",
                                     {{"param-collector", "^^param-collector"},
                                      {"param-name", "plugin.modMain.modWendarium.seed"}},
                                     &object)),
              "Externalized parameter name '' is too long");
    EXPECT_NE(takeMessage(buildChild(listObject, "audio:ext-param", "nocollector",
                                     {{"ext-name", "X"}, {"param-name", "plugin.modMain.modWendarium.seed"}})),
              "");
}

TEST_F(CAudioExtParamTest, ParameterWithoutDefinitionKeepsOnlyTheHostValue) {
    CAudioExtParam* bare = nullptr;
    ASSERT_EQ(add("Bare", "plugin.modMain.not-defined", "0", "0", &bare), nullptr);
    bare->setNormalized(0.3);
    EXPECT_EQ(bare->lastNormalized, 0.3);
    EXPECT_EQ(bare->getDefaultNormalized(), 0.5);
    EXPECT_EQ(bare->textToNormalized(CString("1")), 0.5);
    EXPECT_EQ(str(bare->normalizedToText(0.3)), "");
    EXPECT_EQ(str(bare->getUnitLabel()), "");
    EXPECT_FALSE(inst.param("not-defined")->values.isValid());
}

}  // namespace
}  // namespace qel
