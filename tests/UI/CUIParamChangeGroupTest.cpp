#include <gtest/gtest.h>

#include "ParamBindingTestSupport.h"

namespace qel {
namespace {

using testing::CBindingTree;
using testing::CTestOwner;
using Names = std::vector<std::string>;

CUIParamValue one(double v) {
    CUIParamValue value;
    value[0] = v;
    return value;
}

// Bridges "time", "gain" (per group) and "width" (global), each answered; one owner with a parameter per
// bridge and group ("time2" is the time bridge in group 1, "time9" in group 9).
struct CGroupFixture {
    CGroupFixture() {
        add("time", "Time", false);
        add("gain", "Gain", false);
        add("width", "Width", true);
        add("level", "Time", false);  // a second parameter titled like the first
        owner = tree.build<CTestOwner>(tree.ui, "test:owner", "surface", {});
        params["time"] = param("time", "time", "0");
        params["time2"] = param("time2", "time", "1");
        params["time9"] = param("time9", "time", "9");
        params["gain"] = param("gain", "gain", "0");
        params["width"] = param("width", "width", "0");
        params["level"] = param("level", "level", "0");
        tree.client->clearSent();
        group.begin(tree.client);
    }
    void add(const char* name, const char* title, bool global) {
        const std::string path = std::string("plugin.") + name;
        tree.bridge((std::string(name) + "-bridge").c_str(), path.c_str());
        infos.emplace_back(new CAudioParamInfo());
        testing::makeBridgeInfo(*infos.back(), title, "real", 0.0, 10.0, global, {0.0});
        tree.client->answer(path.c_str(), *infos.back(), {1.0});
    }
    CUIParam* param(const char* name, const char* bridge, const char* group) {
        const std::string path = std::string("ui.") + bridge + "-bridge";
        return tree.param(owner, name, {{"bridge", path.c_str()}, {"group-selector", group}});
    }
    void change(const char* name) {
        params[name]->setValue(0, -1, one(5.0));
    }
    CBindingTree tree;
    std::vector<std::unique_ptr<CAudioParamInfo>> infos;
    CTestOwner* owner = nullptr;
    std::map<std::string, CUIParam*> params;
    CUIParamChangeGroup group;
};

TEST(CUIParamChangeGroup, RecordNamesFollowWhatChanged) {
    struct Case {
        std::vector<const char*> added;
        std::vector<const char*> changed;
        const char* text;
        const char* record;
    };
    const Case cases[] = {
        {{"time"}, {"time"}, "", "Time change (1)"},
        {{"time", "time2"}, {"time", "time2"}, "", "Time change (1) (2)"},
        {{"time9", "time2"}, {"time9", "time2"}, "", "Time change (10) (2)"},
        {{"time", "gain"}, {"time", "gain"}, "Points moved", "Points moved (1)"},
        {{"time", "gain"}, {"time"}, "Points moved", "Time change (1)"},
        {{"time", "level"}, {"time", "level"}, "Points moved", "Time change (1)"},
        {{"width"}, {"width"}, "", "Width change"},
        {{"width", "time"}, {"width"}, "", "Width change (1)"},
    };
    for (const Case& c : cases) {
        CGroupFixture f;
        for (const char* name : c.added) f.group.add(f.params[name]);
        for (const char* name : c.changed) f.change(name);
        f.group.commit(CString(c.text));
        EXPECT_EQ(f.tree.client->history, Names{c.record}) << c.record;
        // Every change went under the group's record, and the next one is open.
        for (const std::string& bytes : f.tree.client->sent) {
            if (bytes.compare(4, 12, "change-param") != 0) continue;
            uint32_t undo = 0;
            std::memcpy(&undo, bytes.data() + 4 + 12 + 4, 4);
            EXPECT_EQ(undo, 1u) << c.record;
        }
        EXPECT_EQ(f.tree.client->open.size(), 1u);
        EXPECT_EQ(f.group.getUndoId(), 2);
    }
}

TEST(CUIParamChangeGroup, EmptyGestureRemovesItsRecordAndOpensTheNext) {
    CGroupFixture f;
    f.group.add(f.params["time"]);
    f.group.add(f.params["time"]);
    EXPECT_EQ(f.group.getParamCount(), 1);
    f.group.commit(gEmptyString);
    EXPECT_EQ(f.tree.client->names(), (Names{"create-undo-data", "remove-undo-data", "create-undo-data"}));
    EXPECT_TRUE(f.tree.client->history.empty());
    // After the commit the bridge opens records of its own again.
    EXPECT_EQ(f.params["time"]->getBridge()->getUndoId(), -1);
}

TEST(CUIParamChangeGroup, RestartLeavesExactlyOneMergeableRecordOpen) {
    CGroupFixture f;
    f.group.add(f.params["gain"]);
    f.change("gain");
    f.group.restart();
    EXPECT_EQ(f.tree.client->history, Names{"Gain change (1)"});
    ASSERT_EQ(f.tree.client->open.size(), 1u);
    const std::string& last = f.tree.client->sent.back();
    EXPECT_EQ(last, testing::CPack().str("create-undo-data").u32(2).str("").u32(1).i32(-1).bytes);
}

TEST(CUIParamChangeGroup, CancelRemovesEvenAChangedRecord) {
    CGroupFixture f;
    f.group.add(f.params["gain"]);
    f.change("gain");
    f.group.cancel();
    EXPECT_TRUE(f.tree.client->history.empty());
    EXPECT_EQ(f.tree.client->open.size(), 1u);
    EXPECT_EQ(f.group.getParamCount(), 0);
}

TEST(CUIParamChangeGroup, DragEndsWithTheGroupSubmitting) {
    CGroupFixture f;
    CUIParam* p = f.params["time"];
    f.group.add(p);
    p->beginChange(false, -1, nullptr, true);
    p->setValue(0, -1, one(2.0));
    p->setValue(0, -1, one(3.0));
    p->endChange(true);
    f.group.commit(gEmptyString);
    EXPECT_EQ(f.tree.client->history, Names{"Time change (1)"});
    EXPECT_EQ(f.tree.client->names(),
              (Names{"create-undo-data", "change-param", "change-param", "submit-undo-data", "create-undo-data"}));
}

}  // namespace
}  // namespace qel
