// The audio parameter: the one change path and its gap filling, the convenience setters, the two resets,
// preset items (save, load of all groups or one element, failed loads), binding a definition, marking
// presets as edited, and shared parameters mirrored into application data.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Audio/CAudioParamRegistryBase.h"
#include "Core/CAppData.h"
#include "Core/CSystem.h"
#include "Core/CWriteSeqBuffer.h"
#include "ParamRuntimeTestSupport.h"
#include "Platform/CPlatformPaths.h"

using namespace qel;
using namespace qel::testing;

namespace {

class CParamTest : public ::testing::Test {
protected:
    // Registers a definition with these defaults and range, binds the collector's parameter of
    // that name to it, then delivers so the audio copy starts in step. setInfo receives a raw
    // pointer, so the definition is kept in infos for the whole test.
    CAudioParam* bound(const char* name, std::vector<double> defaults, double lo = -1000, double hi = 1000) {
        infos.push_back(makeInfo(name, defaults, lo, hi));
        CAudioParam* p = instance.collector->getParam(CString(name));
        CAudioParamChangeContext context;
        p->setInfo(infos.back().get(), nullptr, context);
        instance.deliver();
        return p;
    }
    // A parameter item: a definition name, then a store of the given groups in the stored format.
    static CByteBuffer item(const std::vector<std::vector<double>>& groups) {
        CAudioParamStorage s;
        // One value per element with float data. These are the same settings the factory-bank test
        // uses when it reads stored items back.
        s.reset(1, kParamDataFloat, false, false);
        for (size_t g = 0; g < groups.size(); ++g) {
            std::vector<double> v = groups[g];
            // Each group g becomes one replacing change that writes all of its values from element
            // 0.
            CAudioParamChange c = makeParamChange(s, int32_t(g), 0, int32_t(v.size()), true, nullptr, v.data(), nullptr);
            // The group count is raised before each change so that group g exists when it is
            // written. An empty inner vector still creates the group, with no elements, which
            // LoadOneElement relies on.
            s.setGroupCount(int32_t(g) + 1);
            s.applyChange(c);
        }
        CWriteSeqBuffer out;
        // The item starts with a fixed definition name followed by the store. The name is not the
        // bound parameter's, and the loads below succeed all the same.
        EXPECT_EQ(out.writeString(CString("audio.x")), nullptr);
        // -1 saves every group, as in the all-groups save test below.
        EXPECT_EQ(s.save(out, -1), nullptr);
        CByteBuffer bytes;
        out.getData(bytes);
        return bytes;
    }
    // Each test gets a fresh instance and collector. deliver() moves pending changes to the audio
    // copies and returns a count, which is 1 in the layout test.
    CTestInstance instance;
    std::vector<std::unique_ptr<CAudioParamInfo>> infos;
};

}  // namespace

TEST_F(CParamTest, SetValueLeavesExactlyOneElement) {
    CAudioParam* p = bound("a.p", {1, 2, 3, 4, 5});
    CChangeRecorder heard(instance.collector, p);
    // setValue replaces the whole of group 0 with one element, so none of the five defaults remain
    // behind the 9.
    p->setValue(0, 9, nullptr, nullptr);
    EXPECT_EQ(groupValues(p->values, 0), std::vector<double>{9});
    ASSERT_EQ(heard.heard.size(), 1u);
    EXPECT_EQ(heard.heard[0].originator, p);  // no originator given: the parameter itself
}

TEST_F(CParamTest, AChangeBeyondTheEndIsWidenedWithDefaults) {
    CAudioParam* p = bound("a.gap", {7, 8});
    setGroup(p, 1, {}, {}, 0, true);  // group 1 exists and is empty
    CChangeRecorder heard(instance.collector, p);
    // Writing element 4 of an empty group widens it. Elements 0 and 1 take the defaults 7 and 8,
    // elements 2 and 3 repeat the first default 7, and 42 lands at index 4. One change is
    // announced, from 0 with count 5.
    setGroup(p, 1, {42}, {}, 4, false);
    EXPECT_EQ(groupValues(p->values, 1), (std::vector<double>{7, 8, 7, 7, 42}));
    ASSERT_EQ(heard.heard.size(), 1u);
    EXPECT_EQ(heard.heard[0].first, 0);
    EXPECT_EQ(heard.heard[0].count, 5);
    // The audio copy matches the values only after delivery.
    instance.deliver();
    EXPECT_EQ(groupValues(p->audioValues, 1), groupValues(p->values, 1));
}

TEST_F(CParamTest, AChangeOfAnotherLayoutIsAnnouncedButChangesNothing) {
    CAudioParam* p = bound("a.layout", {3});
    CChangeRecorder heard(instance.collector, p);
    double v[2] = {1, 2};
    CAudioParamChange c = makeParamChange(p->values, 0, 0, 1, true, nullptr, v, nullptr);
    // Element size 2 does not match the bound definition, so the values stay {3}. One change is
    // still announced, and one is delivered.
    c.elementSize = 2;
    CAudioParamChangeContext context;
    p->setValues(c, nullptr, context);
    EXPECT_EQ(groupValues(p->values, 0), std::vector<double>{3});
    EXPECT_EQ(heard.heard.size(), 1u);
    EXPECT_EQ(instance.deliver(), 1);
}

TEST_F(CParamTest, ResetValuesOfAllGroups) {
    CAudioParam* p = bound("a.reset", {1, 2});
    setGroup(p, 0, {5});
    setGroup(p, 1, {6, 6});
    setGroup(p, 2, {7});
    CAudioParamChangeContext context;
    // -1, -1 selects every group and element. Group 0 returns to its defaults, while groups 1 and
    // 2 are emptied but kept, so the group count stays 3.
    p->resetValues(-1, -1, nullptr, context, false);
    EXPECT_EQ(groupValues(p->values, 0), (std::vector<double>{1, 2}));
    EXPECT_EQ(p->values.getElementCount(1), 0);
    EXPECT_EQ(p->values.getElementCount(2), 0);
    EXPECT_EQ(p->values.getGroupCount(), 3);
}

TEST_F(CParamTest, ResetValuesOfOneElementFillsTheMissingOnes) {
    CAudioParam* p = bound("a.reset1", {1, 2, 3});
    setGroup(p, 0, {9});
    CAudioParamChangeContext context;
    // Element 2 is reset while group 0 holds only {9}. Element 0 keeps its 9, element 1 is filled
    // from its own default 2, and element 2 takes its default 3.
    p->resetValues(0, 2, nullptr, context, false);
    EXPECT_EQ(groupValues(p->values, 0), (std::vector<double>{9, 2, 3}));
    setGroup(p, 0, {9, 9, 9});
    p->resetValues(0, 2, nullptr, context, true);  // from the first default
    // With the flag set, element 2 takes the first default 1 instead of its own 3, and elements 0
    // and 1 keep their 9s.
    EXPECT_EQ(groupValues(p->values, 0), (std::vector<double>{9, 9, 1}));
}

TEST_F(CParamTest, ResetToDefaultsUsesTheFirstDefaultElement) {
    CAudioParam* p = bound("a.def", {1, 2, 0});
    CAudioParamChangeContext context;
    // Element 3 lies past the three defaults, so it takes the first default, 1. The missing
    // elements 0 to 2 are filled from the defaults 1, 2 and 0.
    p->resetToDefaults(0, 3, false, nullptr, context);
    EXPECT_EQ(groupValues(p->values, 0), (std::vector<double>{1, 2, 0, 1}));
    setGroup(p, 1, {5, 5});
    // All groups with the flag set: group 0 returns to its three defaults, and group 1 is emptied.
    p->resetToDefaults(-1, -1, true, nullptr, context);
    EXPECT_EQ(groupValues(p->values, 0), (std::vector<double>{1, 2, 0}));
    EXPECT_EQ(p->values.getElementCount(1), 0);
}

TEST_F(CParamTest, ResetToDefaultsOfTheDefaultList) {
    CAudioParam* p = bound("a.list", {4, 5});
    CCollectingConsole console;
    CAudioParamChangeContext context;
    // In the layout group the element is an index into the default list. The list holds two
    // entries, so the next free index is 2. Asking for 5 writes one console line and leaves the
    // list with two entries.
    p->resetToDefaults(kParamLayoutGroup, 5, true, nullptr, context);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], "Unexpected Element 5 (expected 2), param 'a.list'. // a.list");
    EXPECT_EQ(p->values.getDefaultCount(), 2);
    // Appending the next element takes the definition's element 2, or its element 0 when it has fewer.
    p->resetToDefaults(kParamLayoutGroup, 2, true, nullptr, context);
    EXPECT_EQ(groupValues(p->values, 0), (std::vector<double>{4, 5, 4}));
    EXPECT_EQ(p->values.getDefaultCount(), 3);
    // Element 0 leaves group 0 holding only the first default.
    p->resetToDefaults(kParamLayoutGroup, 0, true, nullptr, context);
    EXPECT_EQ(groupValues(p->values, 0), std::vector<double>{4});
}

TEST_F(CParamTest, SaveAndLoadAllGroupsRestoresTheGroupCount) {
    CAudioParam* p = bound("a.io", {1});
    setGroup(p, 0, {2, 3});
    setGroup(p, 1, {4});
    CByteBuffer saved;
    // Saved state: two groups, {2,3} and {4}.
    p->save(saved, nullptr, -1);
    // A third group and a changed group 0 are added after saving, so the load must both restore
    // group 0 and remove group 2.
    setGroup(p, 2, {9});
    setGroup(p, 0, {0});
    CChangeRecorder heard(instance.collector, p);
    CAudioParamChangeContext context;
    // Loading all groups trims the group count back to the two that were saved.
    ASSERT_EQ(p->load(saved, nullptr, false, context, -1, -1, true), nullptr);
    EXPECT_EQ(p->values.getGroupCount(), 2);
    EXPECT_EQ(groupValues(p->values, 0), (std::vector<double>{2, 3}));
    EXPECT_EQ(groupValues(p->values, 1), std::vector<double>{4});
    // Three announcements are heard, and the third is for group 2, which the load dropped.
    ASSERT_EQ(heard.heard.size(), 3u);
    EXPECT_EQ(heard.heard[2].group, 2);  // the vanished group, announced without elements
    EXPECT_EQ(heard.heard[2].count, 0);
    EXPECT_TRUE(heard.heard[2].replacing);
}

TEST_F(CParamTest, LoadClampsToTheRange) {
    CAudioParam* p = bound("a.clamp", {1}, 0, 10);
    CAudioParamChangeContext context;
    // Both stored values lie outside 0..10: -5 is raised to 0, and 50 is lowered to 10.
    ASSERT_EQ(p->load(item({{-5, 50}}), nullptr, false, context, -1, -1, true), nullptr);
    EXPECT_EQ(groupValues(p->values, 0), (std::vector<double>{0, 10}));
}

TEST_F(CParamTest, AFailedLoadChangesNothingAndKeepsTheCollectedChanges) {
    CAudioParam* p = bound("a.bad", {1});
    setGroup(p, 0, {2, 3});
    setGroup(p, 1, {4});
    // A complete load of this item would change both groups. Each round uses a prefix cut from it
    // instead.
    CByteBuffer good = item({{5, 6, 7}, {8}});
    // The cuts are 0, 2 and 10 bytes, and everything but the last four bytes. Every one of them
    // must fail to read.
    for (int32_t cut : {0, 2, 10, good.size() - 4}) {
        SCOPED_TRACE(cut);
        CByteBuffer damaged;
        damaged.setSize(cut);
        std::memcpy(damaged.data(), good.data(), size_t(cut));
        CAudioParamChangeList collected;
        // Changes go into collected rather than being announced. The setGroup below adds exactly
        // one entry per round, so a final count of 1 shows that the failed loads added none.
        CAudioParamChangeContext context{nullptr, &collected, false};
        setGroup(p, 1, {4}, context);
        CChangeRecorder heard(instance.collector, p);
        // A load of all groups and a load of group 0 alone must both fail.
        for (int32_t group : {-1, 0}) {
            CErrorTrace* error = p->load(damaged, nullptr, false, context, group, -1, true);
            EXPECT_NE(error, nullptr);
            freeErrorTrace(error);
        }
        // A load into the defaults store must fail as well, leaving the defaults at {1} as checked
        // below.
        CErrorTrace* error = p->load(damaged, nullptr, true, context, -1, -1, true);
        EXPECT_NE(error, nullptr);
        freeErrorTrace(error);
        EXPECT_EQ(groupValues(p->values, 0), (std::vector<double>{2, 3}));
        EXPECT_EQ(groupValues(p->values, 1), std::vector<double>{4});
        EXPECT_EQ(groupValues(p->defaults, 0), std::vector<double>{1});
        EXPECT_TRUE(heard.heard.empty());
        EXPECT_EQ(collected.countEntries(), 1);
    }
}

TEST_F(CParamTest, LoadOneElement) {
    CAudioParam* p = bound("a.one", {1, 2});
    CAudioParamChangeContext context;
    // Only element 1 is written, taking the item's first value 9. Element 0 keeps its default 1.
    ASSERT_EQ(p->load(item({{9, 8}}), nullptr, false, context, 0, 1, false), nullptr);
    EXPECT_EQ(groupValues(p->values, 0), (std::vector<double>{1, 9}));
    // Loading into group 3 with all elements creates the group, holding the item's values.
    ASSERT_EQ(p->load(item({{6}}), nullptr, false, context, 3, -1, true), nullptr);
    EXPECT_EQ(groupValues(p->values, 3), std::vector<double>{6});
    // An item whose group 0 is empty resets the element to the first default instead.
    ASSERT_EQ(p->load(item({{}}), nullptr, false, context, 0, 1, false), nullptr);
    EXPECT_EQ(groupValues(p->values, 0), (std::vector<double>{1, 1}));
    CCollectingConsole console;
    // In the layout group, 7 is beyond the next free index 2. The load writes a console line and
    // changes nothing, yet returns no error.
    ASSERT_EQ(p->load(item({{3}}), nullptr, false, context, kParamLayoutGroup, 7, true), nullptr);
    ASSERT_EQ(console.lines.size(), 1u);
    EXPECT_EQ(console.lines[0], "Unexpected LoadElement 7 (expected 2). // a.one");
    // Element 2 is the next free index, so the item's 3 is appended to group 0.
    ASSERT_EQ(p->load(item({{3}}), nullptr, false, context, kParamLayoutGroup, 2, true), nullptr);
    EXPECT_EQ(groupValues(p->values, 0), (std::vector<double>{1, 2, 3}));
}

TEST_F(CParamTest, LoadIntoTheDefaultsStore) {
    CAudioParam* p = bound("a.todef", {1}, 0, 5);
    CAudioParamChangeContext context;
    CChangeRecorder heard(instance.collector, p);
    // The third argument true loads into the defaults. The stored 9 is clamped to the range top 5,
    // the values stay {1}, and no change is announced.
    ASSERT_EQ(p->load(item({{3, 9}}), nullptr, true, context, -1, -1, true), nullptr);
    EXPECT_EQ(groupValues(p->defaults, 0), (std::vector<double>{3, 5}));
    EXPECT_EQ(groupValues(p->values, 0), std::vector<double>{1});
    EXPECT_TRUE(heard.heard.empty());
    // Resetting group 0 then copies the loaded defaults into the values.
    p->resetValues(0, -1, nullptr, context, false);
    EXPECT_EQ(groupValues(p->values, 0), (std::vector<double>{3, 5}));
}

TEST_F(CParamTest, SetInfoTwiceAnnouncesOnce) {
    auto info = makeInfo("audio.twice", {4}, 0, 10);
    CAudioParam* p = instance.collector->getParam(CString("a.twice"));
    CChangeRecorder heard(instance.collector, p);
    CAudioParamChangeContext context;
    // The first binding announces one change, for the layout group. The definition name differs
    // from the parameter name here, and binding still takes place.
    p->setInfo(info.get(), nullptr, context);
    const size_t first = heard.heard.size();
    EXPECT_EQ(first, 1u);
    EXPECT_EQ(heard.heard[0].group, kParamLayoutGroup);
    // Binding the same definition again announces nothing more, and the defaults still read {4}.
    p->setInfo(info.get(), nullptr, context);
    EXPECT_EQ(heard.heard.size(), first);
    EXPECT_EQ(groupValues(p->defaults, 0), std::vector<double>{4});
}

namespace {

// An empty registry subclass, used only to carry presetNameParam.
class CNameRegistry : public CAudioParamRegistryBase {};

}  // namespace

TEST_F(CParamTest, PresetNamesAreMarkedAsEditedOnce) {
    CAudioParam* edited = bound("a.edit", {0});
    auto nameInfo = makeStringInfo("audio.preset-name", "Factory 1");
    CAudioParam* name = instance.collector->getParam(CString("a.preset-name"));
    CAudioParamChangeContext context;
    name->setInfo(nameInfo.get(), nullptr, context);
    CNameRegistry registry;
    // setPresetNamesUser rewrites this parameter, the registry's preset-name parameter.
    registry.presetNameParam = name;
    edited->addNameRegistry(&registry);
    CChangeRecorder heard(instance.collector, name);
    // The first call turns "Factory 1" into "User". The change is announced with the edited
    // parameter as originator.
    edited->setPresetNamesUser(nullptr, 0, nullptr);
    CString text;
    name->getString(text, 0, 0);
    EXPECT_EQ(str(text), "User");
    // A second call, while the name already reads "User", announces nothing.
    edited->setPresetNamesUser(nullptr, 0, nullptr);
    EXPECT_EQ(heard.heard.size(), 1u);
    EXPECT_EQ(heard.heard[0].originator, edited);
    // The parameter is detached from the registry before the local registry is destroyed.
    edited->removeNameRegistry(&registry);
}

namespace {

// Points the preferences folder at a fresh temporary folder and clears gBundleFolder, so the
// application data store reads and writes only there. TearDown restores both settings and deletes
// the folder.
class CSharedParamTest : public CParamTest {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/qel-shared-param-XXXXXX";
        // mkdtemp replaces the X's in place, so the pattern must be a writable array and not a
        // literal.
        base = mkdtemp(pattern);
        platform::setPreferencesFolderOverride((base + "/").c_str());
        savedBundleFolder = gBundleFolder;
        gBundleFolder = CString();
        store = std::make_unique<CAppData>(CString("Test/"), CString(), CString("AppDataTest_"));
    }
    void TearDown() override {
        // The store is destroyed before the folder override is lifted and the folder is deleted.
        store.reset();
        gBundleFolder = savedBundleFolder;
        platform::setPreferencesFolderOverride(nullptr);
        std::system(("rm -rf '" + base + "'").c_str());
    }
    std::string base;
    CString savedBundleFolder;
    std::unique_ptr<CAppData> store;
};

}  // namespace

TEST_F(CSharedParamTest, MirrorsTheParameterIntoApplicationDataAndBack) {
    CAudioParam* p = bound("a.meter", {0.25}, 0, 10);
    // Links the parameter to the item "meter-time" in the store.
    instance.collector->addSharedParam(CString("a.meter"), store.get(), CString("meter-time"));
    // Nothing stored yet: the parameter keeps its value and nothing is written back.
    EXPECT_EQ(str(CAppData::readString(store.get(), CString("meter-time"), CString("none"))), "none");
    EXPECT_EQ(groupValues(p->values, 0), std::vector<double>{0.25});
    {
        // Written once the change has ended, never under the parameter's lock.
        CAudioParamLock lock(p, nullptr);
        p->setValue(0, 3.5, nullptr, &lock);
        EXPECT_EQ(str(CAppData::readString(store.get(), CString("meter-time"), CString("none"))), "none");
    }
    // The value is written as text with two decimals, so 3.5 becomes "3.50".
    EXPECT_EQ(str(CAppData::readString(store.get(), CString("meter-time"), CString("none"))), "3.50");
    // Another instance writes the item: pulled in with the mirror as originator, so not written back.
    CChangeRecorder heard(instance.collector, p);
    CAppData::writeString(store.get(), CString("meter-time"), CString("7.25"), nullptr);
    // Writing the store updates the parameter at once, with no delivery step in between.
    EXPECT_EQ(groupValues(p->values, 0), std::vector<double>{7.25});
    ASSERT_EQ(heard.heard.size(), 1u);
    EXPECT_EQ(heard.heard[0].originator, instance.collector->sharedParams[0]);
    // A text that does not read leaves the parameter alone.
    CAppData::writeString(store.get(), CString("meter-time"), CString("fast"), nullptr);
    // The stored text stays "fast", and the parameter keeps 7.25.
    EXPECT_EQ(groupValues(p->values, 0), std::vector<double>{7.25});
}

namespace {

class CSelectorRegistry : public CAudioParamRegistryBase {
public:
    // Records the first value of each applied stored preset, or -1 when the change carries no
    // values.
    void applyStoredPreset(const CAudioParamChange& change, CAudioParamChangeContext&) override {
        seen.push_back(change.values != nullptr && change.count > 0 ? change.values[0] : -1);
    }
    std::vector<double> seen;
};

// Lets buildChild create the registry from its type name. The row of nulls ends the table.
const CClassTableEntry kSelectorTable[] = {
    {"test:selector-registry", &createObject<CSelectorRegistry>, &CObject::registerEvents},
    {nullptr, nullptr, nullptr},
};

}  // namespace

TEST_F(CParamTest, ARegistryNamedByTheDefinitionSeesEveryChange) {
    // A function-local static registers the table once per process, so repeating the test in one
    // binary does not register it again.
    static const bool registered = [] { return qel::testing::registerClassTableOnce(kSelectorTable) == nullptr; }();
    ASSERT_TRUE(registered);
    CObject* object = nullptr;
    ASSERT_EQ(buildChild(instance.root, "test:selector-registry", "presets", {}, &object), nullptr);
    auto* registry = dynamic_cast<CSelectorRegistry*>(object);
    auto info = makeInfo("audio.selector", {0}, 0, 10);
    // The definition names its registry. Binding resolves the name to the "presets" child built
    // above, as the next check shows.
    info->registryName = CString("^presets");
    CAudioParam* p = instance.collector->getParam(CString("a.selector"));
    CAudioParamChangeContext context;
    p->setInfo(info.get(), nullptr, context);
    EXPECT_EQ(p->selectorRegistry, registry);
    p->setValue(0, 3, nullptr, nullptr);
    // Binding already applied the value 0 to the registry, and setValue then applied 3.
    EXPECT_EQ(registry->seen, (std::vector<double>{0, 3}));
}

TEST_F(CParamTest, EnsureInfoFindsTheDefinitionThroughPrefixRemaps) {
    // The definition is built under the shared "audio" object, the prefix that the remaps below
    // map to.
    CObject* audio = CSharedConverters::get().root->findChild(CString("audio"));
    ASSERT_NE(audio, nullptr);
    CObject* object = nullptr;
    CErrorTrace* error = buildChild(audio, "audio:param", "ensure-gain",
                                    {{"element-size", "1"},
                                     {"converter", "shared::audio.paramcvt.real"},
                                     {"min-values", "0"},
                                     {"max-values", "10"},
                                     {"def-values", "2.5"},
                                     {"is-storable", "true"}},
                                    &object);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    // Each pair maps a name prefix to "audio". Only "plugin" matches the parameter name
    // "plugin.ensure-gain".
    CNameRemapPair miss{CString("host"), CString("audio")}, hit{CString("plugin"), CString("audio")};
    CNameRemapPair* pairs[] = {&miss, &hit};
    CAudioParam* p = instance.collector->getParam(CString("plugin.ensure-gain"));
    CAudioParamChangeContext context;
    // With only the first pair, "host" does not match, so no definition is found and info stays
    // null.
    EXPECT_FALSE(p->ensureInfo(pairs, 1, nullptr, context));
    EXPECT_EQ(p->info, nullptr);
    // With both pairs, "plugin.ensure-gain" becomes "audio.ensure-gain", which exists, so the
    // values take its default 2.5.
    EXPECT_TRUE(p->ensureInfo(pairs, 2, nullptr, context));
    ASSERT_NE(p->info, nullptr);
    EXPECT_EQ(groupValues(p->values, 0), std::vector<double>{2.5});
    // The child built for this test is destroyed by hand.
    object->destroy();
}

TEST_F(CSharedParamTest, TwoInstancesFollowEachOther) {
    CAudioParam* a = bound("a.palette", {1}, 0, 10);
    CTestInstance second;
    auto info = makeInfo("audio.palette", {1}, 0, 10);
    CAudioParam* b = second.collector->getParam(CString("a.palette"));
    CAudioParamChangeContext context;
    b->setInfo(info.get(), nullptr, context);
    // Both instances mirror their own parameter into the same store item.
    instance.collector->addSharedParam(CString("a.palette"), store.get(), CString("uicolor-palette"));
    second.collector->addSharedParam(CString("a.palette"), store.get(), CString("uicolor-palette"));
    // A change on either side reaches the other through the store, in both directions. The depth
    // checks show that neither collector is left inside a change.
    a->setValue(0, 4, nullptr, nullptr);
    EXPECT_EQ(groupValues(b->values, 0), std::vector<double>{4});
    b->setValue(0, 6, nullptr, nullptr);
    EXPECT_EQ(groupValues(a->values, 0), std::vector<double>{6});
    EXPECT_EQ(instance.collector->changeDepth, 0);
    EXPECT_EQ(second.collector->changeDepth, 0);
}
