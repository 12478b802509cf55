// Parameter filters: definitions and their name lists, the filter's limits, the bypass-group-solo filter,
// attaching and detaching, and two threads changing different sources of one filter at once.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "Audio/Filters/CAudioParamFilterBypassGroupSolo.h"
#include "Audio/Filters/CAudioParamFilterMB.h"
#include "ParamRuntimeTestSupport.h"

using namespace qel;
using namespace qel::testing;

namespace {

// Fixture over one test instance. `infos` keeps every info that `bound` creates alive for the
// fixture's lifetime, because `setInfo` receives only its raw pointer.
class CFilterTest : public ::testing::Test {
protected:
    // Creates the info from the given defaults and range, looks the parameter up in the collector
    // by name and binds the info to it with an empty change context. Each call appends one entry
    // to `infos`.
    CAudioParam* bound(const char* name, std::vector<double> defaults, double lo, double hi,
                       const char* converter = "real") {
        infos.push_back(makeInfo(name, defaults, lo, hi, true, converter));
        CAudioParam* p = instance.collector->getParam(CString(name));
        CAudioParamChangeContext context;
        p->setInfo(infos.back().get(), nullptr, context);
        return p;
    }
    // Builds a child under the instance root from `tag`, `name` and `attrs`. The build's error
    // text ("" on success, as the tests expect) goes to `*error` when one is given. The result is
    // null when nothing was built or the object is of another type.
    template <class Def>
    Def* definition(const char* tag, const char* name, std::initializer_list<std::pair<const char*, const char*>> attrs,
                    std::string* error = nullptr) {
        CObject* object = nullptr;
        const std::string message = takeMessage(buildChild(instance.root, tag, name, attrs, &object));
        if (error != nullptr) *error = message;
        return dynamic_cast<Def*>(object);
    }
    static CStringArray names(std::initializer_list<const char*> list) {
        CStringArray out;
        for (const char* n : list) out.add(n);
        return out;
    }
    CTestInstance instance;
    std::vector<std::unique_ptr<CAudioParamInfo>> infos;
};

}  // namespace

// Empty items in a name list are dropped: "a,,b" yields two names, so index 1 is "b". A list made
// only of commas counts as no names at all.
TEST_F(CFilterTest, DefinitionNameLists) {
    std::string error;
    auto* def = definition<CAudioParamFilterDef>("audio:param-filter-mb", "f1", {{"src", "a,,b"}, {"dst", "c"}}, &error);
    ASSERT_NE(def, nullptr);
    EXPECT_EQ(error, "");
    EXPECT_EQ(def->srcNames.count(), 2);
    EXPECT_EQ(str(def->srcNames[1]), "b");
    // Only the error text matters here, so the returned pointers of f2 and f3 are discarded.
    definition<CAudioParamFilterDef>("audio:param-filter-mb", "f2", {{"src", ",,"}, {"dst", "c"}}, &error);
    EXPECT_EQ(error, "No source parameters defined.");
    definition<CAudioParamFilterDef>("audio:param-filter-bypass-group-solo", "f3", {{"src", "a"}}, &error);
    EXPECT_EQ(error, "No destination parameters defined.");
}

// One filter object is initialised several times: four calls are refused, then the last succeeds.
TEST_F(CFilterTest, AtMostNineSourcesAndDestinations) {
    auto* def = definition<CAudioParamFilterMBDef>("audio:param-filter-mb", "f", {{"src", "a"}, {"dst", "b"}});
    ASSERT_NE(def, nullptr);
    // `nine` holds x.0..x.8 and `ten` holds x.0..x.9. Ten names is one past the limit.
    CStringArray nine, ten;
    for (int i = 0; i < 10; ++i) {
        const CString n = CString("x.") + CString(i);
        if (i < 9) nine.add(n);
        ten.add(n);
    }
    std::unique_ptr<CAudioParamFilter> f(def->createFilter());
    EXPECT_EQ(takeMessage(f->init(def, instance.collector, ten, names({"d"}))),
              "Too many source parameters 10 defined in the param filter.");
    EXPECT_EQ(takeMessage(f->init(def, instance.collector, names({"s"}), ten)),
              "Too many destination parameters 10 defined in the param filter.");
    EXPECT_EQ(takeMessage(f->init(def, instance.collector, CStringArray(), names({"d"}))),
              "Not enough source parameters 0 defined in the param filter (required 1).");
    EXPECT_EQ(takeMessage(f->init(def, instance.collector, names({"s"}), CStringArray())),
              "Not enough destination parameters 0 defined in the param filter (required 1).");
    // A successful init returns no error trace and resolves each name through the collector in
    // list order, so sources[3] is the parameter x.3.
    EXPECT_EQ(f->init(def, instance.collector, nine, nine), nullptr);
    EXPECT_EQ(f->sourceCount, 9);
    EXPECT_EQ(f->sources[3], instance.collector->getParam(CString("x.3")));
}

// Groups 0..7 of the solo parameter all start at 0. The bypass default of 0.5 shows that `attach`
// derives a value straight away. Traced: no group soloed gives bypass 1; group 5 at 0.5 counts as
// soloed and gives 0; group 2 at 1 keeps bypass at 0 even when group 5 drops to 0.49; emptying
// group 2 leaves nothing soloed, so bypass returns to 1.
TEST_F(CFilterTest, BypassFollowsTheGroupSolos) {
    CAudioParam* solo = bound("io.solo", {0}, 0, 1);
    for (int g = 1; g < 8; ++g) setGroup(solo, g, {0});
    CAudioParam* bypass = bound("p.group-solo-bypass", {0.5}, 0, 1);
    auto* def = definition<CAudioParamFilterDef>("audio:param-filter-bypass-group-solo", "f",
                                                 {{"src", "io.solo"}, {"dst", "p.group-solo-bypass"}});
    ASSERT_NE(def, nullptr);
    std::unique_ptr<CAudioParamFilter> f(def->createFilter());
    ASSERT_EQ(f->init(def, instance.collector, def->srcNames, def->dstNames), nullptr);
    f->attach();
    EXPECT_EQ(groupValues(bypass->values, 0), std::vector<double>{1});  // derived at once
    setGroup(solo, 5, {0.5});
    EXPECT_EQ(groupValues(bypass->values, 0), std::vector<double>{0});
    setGroup(solo, 2, {1});
    setGroup(solo, 5, {0.49});
    EXPECT_EQ(groupValues(bypass->values, 0), std::vector<double>{0});
    setGroup(solo, 2, {});  // a group without elements is not soloed
    EXPECT_EQ(groupValues(bypass->values, 0), std::vector<double>{1});
    // Destroying the filter leaves the destination as it was derived last.
    setGroup(solo, 0, {1});
    f.reset();
    EXPECT_EQ(solo->getFilterCount(), 0);
    setGroup(solo, 0, {0});
    EXPECT_EQ(groupValues(bypass->values, 0), std::vector<double>{0});
}

// `attach` queues changes, so `deliver` drains them before the caller's list is checked.
TEST_F(CFilterTest, DerivedChangesJoinTheCallersListButNeverItsUndoEntry) {
    CAudioParam* solo = bound("io.solo2", {0}, 0, 1);
    CAudioParam* bypass = bound("p.bypass2", {1}, 0, 1);
    auto* def = definition<CAudioParamFilterDef>("audio:param-filter-bypass-group-solo", "f",
                                                 {{"src", "io.solo2"}, {"dst", "p.bypass2"}});
    std::unique_ptr<CAudioParamFilter> f(def->createFilter());
    ASSERT_EQ(f->init(def, instance.collector, def->srcNames, def->dstNames), nullptr);
    f->attach();
    instance.deliver();
    CAudioParamChangeList list;
    CAudioParamChangeContext context{nullptr, &list, false};
    setGroup(solo, 0, {1}, context);
    // The caller's list ends up with two entries: the source change and, after it, the change
    // derived for the bypass parameter.
    EXPECT_EQ(list.countEntries(), 2);
    EXPECT_EQ(list.lastEntry->param, bypass);
    // The derived change went only to the caller's list, so the collector has nothing pending.
    EXPECT_EQ(instance.collector->takePendingChanges(), nullptr);
}

// Two threads change different sources of one filter while an audio thread drains the pending list. The
// run must end (no lock-order deadlock) and the destinations must match the last source values.
TEST_F(CFilterTest, TwoThreadsChangingDifferentSourcesOfOneFilter) {
    // Three sources (band count, min and max frequency) drive two destinations (band frequencies
    // and bandwidth).
    CAudioParam* count = bound("mb.band-count", {16}, 1, 64);
    CAudioParam* lo = bound("mb.min-freq", {40}, 20, 21000, "freq");
    CAudioParam* hi = bound("mb.max-freq", {18000}, 20, 21000, "freq");
    CAudioParam* freqs = bound("mb.freqs", {1000}, 1, 30000, "freq");
    bound("mb.bw", {1}, 0.01, 7, "bw");
    auto* def = definition<CAudioParamFilterMBDef>(
        "audio:param-filter-mb", "mb", {{"src", "mb.band-count,mb.min-freq,mb.max-freq"}, {"dst", "mb.freqs,mb.bw"}});
    std::unique_ptr<CAudioParamFilter> f(def->createFilter());
    ASSERT_EQ(f->init(def, instance.collector, def->srcNames, def->dstNames), nullptr);
    f->attach();
    instance.env->isActive = true;
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        while (!stop.load()) instance.deliver();
    });
    // Each writer thread changes a different source 2000 times, while the audio thread keeps
    // draining the pending list.
    std::thread t1([&] {
        for (int i = 0; i < 2000; ++i) count->setValue(0, 2 + i % 40, nullptr, nullptr);
    });
    std::thread t2([&] {
        for (int i = 0; i < 2000; ++i) lo->setValue(0, 30 + i % 100, nullptr, nullptr);
    });
    std::thread t3([&] {
        for (int i = 0; i < 2000; ++i) hi->setValue(0, 5000 + i, nullptr, nullptr);
    });
    t1.join();
    t2.join();
    t3.join();
    stop = true;
    audio.join();
    // After the audio thread stops, one last `deliver` brings the final derived values into
    // `audioValues` before the comparison.
    instance.deliver();
    const auto bands = groupValues(freqs->values, 0);
    // The last writes are i = 1999: 41 bands, first band 30 + 99 = 129, last band 5000 + 1999 =
    // 6999.
    ASSERT_EQ(bands.size(), 41u);  // 2 + 1999 % 40
    EXPECT_DOUBLE_EQ(bands.front(), 30 + 1999 % 100);
    EXPECT_NEAR(bands.back(), 5000 + 1999, 1e-6);
    EXPECT_EQ(groupValues(freqs->audioValues, 0), bands);
    // A change depth of 0 shows that every change the threads opened was closed again.
    EXPECT_EQ(instance.collector->changeDepth, 0);
}
