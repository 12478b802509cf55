// The value engine over a bridge-backed parameter and the recording client: drag arithmetic (shift and
// scale, fine, discrete snapping, range limit), wheel steps, all-groups drags, resets, timed delivery on a
// virtual clock, and the undo records each gesture leaves.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Core/CObjectTemplate.h"
#include "Core/CTimerQueued.h"
#include "Platform/CPollMainLoop.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/CWindowInputClasses.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CControlsClasses.h"
#include "UI/Controls/CUIParamController.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/Controls/StandInTestSupport.h"
#include "UI/ParamBindingTestSupport.h"

namespace qel::testing {
namespace {

using EngineLines = std::vector<std::string>;

using CEnginePaletteProbe = CStandInPalette;

// A control surface that selects only the elements listed.
class CEngineSurface : public CObject, public CElementSelection {
public:
    bool isElementSelected(CUIParam*, int32_t element) override {
        return std::find(selected.begin(), selected.end(), element) != selected.end();
    }
    std::vector<int32_t> selected;
};

using CEngineKnob = CRecordingOwner<CView>;

void registerEngineClasses() {
    static const bool done = [] {
        registerBindingClasses();
        static const CClassTableEntry table[] = {
            {"test:engine-palette", &createObject<CEnginePaletteProbe>, &CDynamicPalette::registerEvents},
            {"test:engine-knob", &CEngineKnob::create, &CView::registerEvents},
            {"test:engine-surface", &createObject<CEngineSurface>, &CObject::registerEvents},
            {"ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::registerEvents},
            {"ui:update-timer-group", &CUpdateTimerGroup::create, &CUpdateTimerGroup::registerEvents},
            {"core:timer", &CTimerQueued::create, &CTimerQueued::registerEvents},
            {"", nullptr, nullptr},
        };
        registerNewClassRows(table);
        registerNewClassRows(gWindowInputClassTable);
        registerControlsClassTable();
        return true;
    }();
    (void)done;
}

struct CEngineParam {
    const char* converter = "real";
    double lo = 0.0;
    double hi = 1.0;
    std::vector<double> values{0.5};  // plain values of group 0
};

// A knob (root view, pixel density 2) holding the UI parameter "value" over the bridge "gain-bridge" and its
// engine; drag precision 0.01, wheel precision 0.05, shift-key precision 0.5. The pointer is moved in
// window points; with the window at the origin a point is two device pixels.
struct CEngineFixture {
    explicit CEngineFixture(const CEngineParam& p = {}, CBindingTree::Rows engineAttrs = {}) {
        registerEngineClasses();
        platform::setMainLoopTimerService(&loop);
        CObject* t = nullptr;
        EXPECT_EQ(tree.root->addChild(t, CString("core:timer"), CString("core:timer"), false), nullptr);
        auto* data = new CObjectTemplateData();
        data->rootTag = "core:timer";
        t->setTemplateData(data);
        tree.root->registerTemplate(t);
        tree.build<CObject>(tree.ui, "test:engine-palette", "palette", {});
        settings = tree.build<CGlobalSettings>(tree.ui, "ui:global-settings", "global-settings", {});
        settings->dragPrecision = 0.01;
        settings->mouseWheelPrecision = 0.05;
        settings->shiftKeyPrecision = 0.5;
        bridge = tree.bridge("gain-bridge", "plugin.gain");
        makeBridgeInfo(info, "Gain", p.converter, p.lo, p.hi, false, {p.lo});
        tree.client->answer("plugin.gain", info, p.values);
        knob = tree.build<CEngineKnob>(tree.ui, "test:engine-knob", "knob", {{"is-root-view", "true"}});
        knob->area->scaleRecord->backing = 2.0;
        knob->area->scaleRecord->invBacking = 0.5;
        param = tree.param(knob, "value", {{"bridge", "ui.gain-bridge"}, {"group-selector", "0"}});
        std::vector<std::pair<const char*, const char*>> attrs = {{"ui-param", "ui.knob.value"},
                                                                  {"interface-client", "ui.client"},
                                                                  {"is-vertical", "true"},
                                                                  {"sensitivity", "1.0"},
                                                                  {"timer-tag", "ui:update-timer"}};
        for (const auto& a : engineAttrs) attrs.push_back(a);
        CObject* made = nullptr;
        EXPECT_EQ(knob->addChild(made, CString("ui:ui-param-controller"), CString("ui-param-controller"), false),
                  nullptr);
        for (const auto& [key, text] : attrs)
            EXPECT_EQ(made->setAttrString(CString(key), CString(text), false), nullptr);
        for (CErrorTrace* error :
             {made->init(), made->buildChilds(), made->initChilds(), made->runPendingAttrHandlers()})
            EXPECT_EQ(error, nullptr) << takeMessage(error);
        engine = dynamic_cast<CUIParamController*>(made);
    }
    ~CEngineFixture() { platform::setMainLoopTimerService(nullptr); }
    CEngineFixture(const CEngineFixture&) = delete;
    CEngineFixture& operator=(const CEngineFixture&) = delete;

    void pointTo(double x, double y) {
        CInputState* input = knob->getInputState();
        input->refX = x;
        input->refY = y;
    }
    // Moves the pointer by (0, dy) points and runs one move of the drag.
    void moveBy(double dy, bool fine = false, bool rangeLimit = false) {
        pointTo(knob->getInputState()->refX, knob->getInputState()->refY + dy);
        engine->onMove(fine, false, rangeLimit);
    }
    double value(int32_t element, int32_t group = 0) { return bridge->getNormalizedValues(group, element)[0]; }
    // Advances the virtual clock, runs the due system timers and the calls they posted.
    void advance(double seconds) {
        clock.advanceSeconds(seconds);
        loop.runDue();
        CPostedCallQueue::ofCurrentThread()->drain();
    }

    platform::CVirtualClock clock;
    platform::CPollMainLoop loop{&clock};
    CBindingTree tree;
    CAudioParamInfo info;
    CGlobalSettings* settings = nullptr;
    CParamBridge* bridge = nullptr;
    CEngineKnob* knob = nullptr;
    CUIParam* param = nullptr;
    CUIParamController* engine = nullptr;
};

// One drag in shift mode from the pointer at (0, 100): moves in points (negative = up), then release.
TEST(CUIParamController, ShiftDragsMoveSnapAndLimit) {
    struct Case {
        const char* what;
        CEngineParam param;
        std::vector<double> moves;
        bool fine;
        bool rangeLimit;
        double expected;  // normalised value of element 0 after the drag
    };
    const Case cases[] = {
        // 0.01 x 1/2 x 20 px = 0.1.
        {"up 10 points", {}, {-10}, false, false, 0.6},
        {"fine", {}, {-10}, true, false, 0.55},
        {"down, in two moves", {}, {4, 6}, false, false, 0.4},
        // Plain 1 of 0..4 is 0.25; +0.33 reaches 0.58, plain 2.32, snapped to plain 2.
        {"discrete snaps", {"enum", 0, 4, {1}}, {-33}, false, false, 0.5},
        // The first move past the top (1.02) limits the drag axis there: the pointer's further way up is
        // not accumulated, so 5 points back down lower the value at once.
        {"range limit", {"real", 0, 1, {0.9}}, {-10, -2, -18, 5}, false, true, 0.97},
        {"no range limit", {"real", 0, 1, {0.9}}, {-10, -2, -18, 5}, false, false, 1.0},
    };
    for (const Case& c : cases) {
        CEngineFixture f(c.param);
        f.pointTo(0, 100);
        f.tree.client->clearSent();
        f.engine->onPress(CUIParamController::kShift, 0, 1, nullptr, false, false);
        for (double dy : c.moves) f.moveBy(dy, c.fine, c.rangeLimit);
        f.engine->onRelease();
        EXPECT_NEAR(f.value(0), c.expected, 1e-12) << c.what;
        EXPECT_EQ(f.tree.client->history, EngineLines{"Gain change (1)"}) << c.what;
    }
}

// The undo records a gesture opened: (text, mergeable, merge key) of each "create-undo-data" after the
// first (which the change group opened when the engine was built).
struct CEngineRecord {
    std::string text;
    bool isMergeable;
    int32_t mergeKey;
    bool operator==(const CEngineRecord& o) const {
        return text == o.text && isMergeable == o.isMergeable && mergeKey == o.mergeKey;
    }
};
std::vector<CEngineRecord> engineRecords(const CFakeClient& client) {
    std::vector<CEngineRecord> out;
    for (const std::string& m : client.sent) {
        const std::string head = CPack().str("create-undo-data").bytes;
        if (m.compare(0, head.size(), head) != 0) continue;
        size_t at = head.size() + 4;
        uint32_t n = 0, flag = 0;
        int32_t key = 0;
        std::memcpy(&n, m.data() + at, 4);
        const std::string text = m.substr(at + 4, n);
        at += 4 + n;
        std::memcpy(&flag, m.data() + at, 4);
        std::memcpy(&key, m.data() + at + 4, 4);
        out.push_back({text, flag != 0, key});
    }
    return out;
}
void PrintTo(const CEngineRecord& r, std::ostream* os) { *os << r.text << "/" << r.isMergeable << "/" << r.mergeKey; }

TEST(CUIParamController, WheelStepsAreOneMergeableRecordEach) {
    struct Case {
        const char* what;
        CEngineParam param;
        int32_t first, count;
        bool fine;
        double amount;
        std::vector<double> expected;  // normalised values of elements 0, 1
        int32_t mergeKey;
    };
    const Case cases[] = {
        {"one step", {"real", 0, 1, {0.5, 0.5}}, 0, 1, false, 1.0, {0.55, 0.5}, 0},
        {"fine, second element", {"real", 0, 1, {0.5, 0.5}}, 1, 1, true, 1.0, {0.5, 0.525}, 1},
        {"both, down to the floor", {"real", 0, 1, {0.02, 0.5}}, 0, 2, false, -1.0, {0.0, 0.45}, -1},
        // A discrete parameter steps one plain unit whatever the amount; 0.01 or less is down.
        {"discrete small amount", {"enum", 0, 4, {2, 2}}, 0, 1, false, 0.005, {0.25, 0.5}, 0},
        {"discrete large amount", {"enum", 0, 4, {2, 2}}, 0, 1, false, 3.0, {0.75, 0.5}, 0},
    };
    for (const Case& c : cases) {
        CEngineFixture f(c.param);
        f.engine->onWheel(c.first, c.count, c.fine, c.amount);
        EXPECT_NEAR(f.value(0), c.expected[0], 1e-12) << c.what;
        EXPECT_NEAR(f.value(1), c.expected[1], 1e-12) << c.what;
        const auto records = engineRecords(*f.tree.client);
        ASSERT_EQ(records.size(), 2u) << c.what;
        EXPECT_EQ(records[1], (CEngineRecord{"Gain change (1)", true, c.mergeKey})) << c.what;
        EXPECT_EQ(f.tree.client->history, EngineLines{"Gain change (1)"}) << c.what;
    }
}

TEST(CUIParamController, WheelStepsAtTheRangeLimitLeaveNoRecord) {
    struct Case {
        const char* what;
        CEngineParam param;
        int32_t first, count;
        double amount;
    };
    const Case cases[] = {
        {"up at the top", {"real", 0, 1, {1.0, 0.5}}, 0, 1, 1.0},
        {"down at the floor", {"real", 0, 1, {0.0, 0.5}}, 0, 1, -1.0},
        {"both at the top", {"real", 0, 1, {1.0, 1.0}}, 0, 2, 1.0},
        {"discrete down at its first value", {"enum", 0, 4, {0, 2}}, 0, 1, -1.0},
    };
    for (const Case& c : cases) {
        CEngineFixture f(c.param);
        const double before0 = f.value(0), before1 = f.value(1);
        const size_t records = engineRecords(*f.tree.client).size();
        f.engine->onWheel(c.first, c.count, false, c.amount);
        EXPECT_EQ(f.value(0), before0) << c.what;
        EXPECT_EQ(f.value(1), before1) << c.what;
        EXPECT_EQ(engineRecords(*f.tree.client).size(), records) << c.what;
        EXPECT_TRUE(f.tree.client->history.empty()) << c.what;
    }
    // One element at the limit and another not: the step is made, one record.
    CEngineFixture f({"real", 0, 1, {1.0, 0.5}});
    f.engine->onWheel(0, 2, false, 1.0);
    EXPECT_NEAR(f.value(1), 0.55, 1e-12);
    EXPECT_EQ(f.tree.client->history, EngineLines{"Gain change (1)"});
}

TEST(CUIParamController, WheelDuringADrag) {
    // After a press, before the first move: the wheel moves the value and the drag goes on from there.
    CEngineFixture f;
    f.pointTo(0, 100);
    f.engine->onPress(CUIParamController::kShift, 0, 1, nullptr, false, false);
    f.engine->onWheel(0, 1, false, 1.0);
    f.moveBy(-10);
    EXPECT_NEAR(f.value(0), 0.65, 1e-12);
    // Once the drag changed values the wheel is ignored.
    f.engine->onWheel(0, 1, false, 1.0);
    EXPECT_NEAR(f.value(0), 0.65, 1e-12);
    f.engine->onRelease();
    EXPECT_EQ(f.tree.client->history, (EngineLines{"Gain change (1)", "Gain change (1)"}));
}

// Scale mode from two elements 0.2 and 0.6 (centre 0.4), the pointer 50 points up (d = -0.5, factor 1.5).
TEST(CUIParamController, ScaleDragsAroundTheCentre) {
    struct Case {
        const char* what;
        std::vector<int32_t> selected;  // elements the control surface selects; empty: no control surface
        std::vector<double> expected;
    };
    const Case cases[] = {
        {"no surface", {}, {0.1, 0.7}},
        {"surface selects element 1", {1}, {0.2, 0.7}},
    };
    for (const Case& c : cases) {
        CEngineParam p{"real", 0, 1, {0.2, 0.6}};
        CEngineFixture f(p, {{"scale-readout", "ui.knob.readout-anchor.readout"}});
        CObject* anchor = f.tree.build<CObject>(f.knob, "core:object", "readout-anchor", {{"is-hidden", "1"}});
        CObject* readout = f.tree.build<CObject>(anchor, "core:object", "readout", {});
        if (!c.selected.empty()) {
            auto* surface = f.tree.build<CEngineSurface>(f.tree.ui, "test:engine-surface", "surface", {});
            surface->selected = c.selected;
            ASSERT_EQ(f.engine->setAttrString(CString("control-surface"), CString("ui.surface"), true), nullptr);
        }
        f.pointTo(0, 100);
        ASSERT_EQ(f.engine->runEvent(CString("start-scale")), nullptr);
        EXPECT_EQ(str(readout->getAttrString("title")), "100%") << c.what;
        EXPECT_EQ(anchor->getAttrInt("is-hidden"), 0) << c.what;
        CEventParams shift;
        f.pointTo(0, 50);
        ASSERT_EQ(f.engine->runEvent(CString("advance-scale"), shift), nullptr);
        EXPECT_NEAR(f.value(0), c.expected[0], 1e-12) << c.what;
        EXPECT_NEAR(f.value(1), c.expected[1], 1e-12) << c.what;
        EXPECT_EQ(str(readout->getAttrString("title")), "150%") << c.what;
        ASSERT_EQ(f.engine->runEvent(CString("finish-scale")), nullptr);
        EXPECT_EQ(anchor->getAttrInt("is-hidden"), 1) << c.what;
        EXPECT_EQ(f.tree.client->history, EngineLines{"Gain change (1)"}) << c.what;
    }
}

TEST(CUIParamController, ScaleEventMirrorsAroundTheCentre) {
    CEngineParam p{"real", 0, 1, {0.2, 0.6}};
    CEngineFixture f(p);
    CEventParams params;
    params.getOrAdd(CString("scale"))->value.setDouble(-1.0);
    ASSERT_EQ(f.engine->runEvent(CString("scale"), params), nullptr);
    EXPECT_NEAR(f.value(0), 0.6, 1e-12);
    EXPECT_NEAR(f.value(1), 0.2, 1e-12);
    EXPECT_EQ(f.tree.client->history, EngineLines{"Gain change (1)"});
}

// With the all-groups flag a drag's delta reaches every listed group in one record. Groups 0..3 start at
// 0.5, 0.3, 0.4 and 0.9; the list names groups 1, 3, 4 and a number below 1 (no group).
TEST(CUIParamController, AllGroupsDragsMoveEveryActiveGroup) {
    struct Case {
        const char* what;
        bool allGroups;
        const char* minMax;
        double dy;
        std::vector<double> expected;  // groups 0..3
    };
    const Case cases[] = {
        {"all groups", true, "false", -10, {0.6, 0.3, 0.5, 1.0}},
        {"flag clear", false, "false", -10, {0.6, 0.3, 0.4, 0.9}},
        // Group 0 goes from 0.5 to 1.3 unclamped: the others move by 0.8 (the bridge clamps them).
        {"past the top", true, "false", -80, {1.0, 0.3, 1.0, 1.0}},
        // Clamped to the range first, the delta is 0.5.
        {"past the top, min-max", true, "true", -80, {1.0, 0.3, 0.9, 1.0}},
    };
    for (const Case& c : cases) {
        CEngineFixture f({}, {{"active-audio-groups", "ui.groups"}, {"is-param-min-max-enabled", c.minMax}});
        auto* list = f.tree.build<CValueList>(f.tree.ui, "ui:value-list-manual", "groups", {});
        CStringArray items;
        for (const char* item : {"Main;1", "Side;3", "Aux;4", "Off;0"}) items.add(CString(item));
        ASSERT_EQ(list->setValues(items), nullptr);
        const double start[] = {0.5, 0.3, 0.4, 0.9};
        for (int32_t g = 1; g < 4; ++g) f.tree.client->update(f.bridge->listenId, g, 0, {start[g]}, true);
        f.engine->isAllGroups = c.allGroups;
        f.pointTo(0, 100);
        f.engine->onPress(CUIParamController::kShift, 0, 1, nullptr, false, false);
        f.moveBy(c.dy);
        f.engine->onRelease();
        for (int32_t g = 0; g < 4; ++g) EXPECT_NEAR(f.value(0, g), c.expected[g], 1e-12) << c.what << " group " << g;
        EXPECT_EQ(f.tree.client->history, EngineLines{"Gain change (1)"}) << c.what;
    }
}

int engineChangeCount(const CFakeClient& client) {
    const auto names = client.names();
    return static_cast<int>(std::count(names.begin(), names.end(), "change-param"));
}

// At 15 ticks per second moves only remember the latest value; a tick delivers it (snapped like any drag
// value) and the release delivers what is still pending before it closes the record.
TEST(CUIParamController, TimedDeliveryOnTheVirtualClock) {
    struct Step {
        const char* what;
        double dy;       // a move by that many points (0: none)
        double seconds;  // then the clock advances
        double expected;
        int changes;  // "change-param" messages so far
    };
    CEngineFixture f({}, {{"update-fps", "15"}});
    ASSERT_NE(f.engine->getUpdateTimer(), nullptr);
    f.pointTo(0, 100);
    f.tree.client->clearSent();
    f.engine->onPress(CUIParamController::kShift, 0, 1, nullptr, false, false);
    const Step steps[] = {
        {"a move waits", -10, 0.0, 0.5, 0},        {"the tick delivers it", 0, 0.07, 0.6, 1},
        {"two moves wait", -5, 0.0, 0.6, 1},       {"", -5, 0.0, 0.6, 1},
        {"one tick, one change", 0, 0.07, 0.7, 2}, {"an idle tick sends nothing", 0, 0.07, 0.7, 2},
        {"a last move", 10, 0.0, 0.7, 2},
    };
    for (const Step& s : steps) {
        if (s.dy != 0) f.moveBy(s.dy);
        if (s.seconds > 0) f.advance(s.seconds);
        EXPECT_NEAR(f.value(0), s.expected, 1e-12) << s.what;
        EXPECT_EQ(engineChangeCount(*f.tree.client), s.changes) << s.what;
    }
    f.engine->onRelease();
    EXPECT_NEAR(f.value(0), 0.6, 1e-12);
    EXPECT_EQ(f.tree.client->history, EngineLines{"Gain change (1)"});
    // "update-fps" 0 removes the timer: moves are delivered at once again.
    ASSERT_EQ(f.engine->setAttrString(CString("update-fps"), CString("0"), true), nullptr);
    EXPECT_EQ(f.engine->getUpdateTimer(), nullptr);
}

// Values an owner sets in absolute mode (a radial knob) are snapped like dragged ones, also when a tick
// delivers them.
TEST(CUIParamController, AbsoluteValuesAreSnapped) {
    for (const char* fps : {"0", "15"}) {
        CEngineFixture f({"enum", 0, 4, {1}}, {{"update-fps", fps}});
        f.engine->onPress(CUIParamController::kAbsolute, 0, 1, nullptr, false, false);
        f.engine->onMove(false, false, false);  // nothing in absolute mode
        EXPECT_NEAR(f.value(0), 0.25, 1e-12) << fps;
        f.engine->setAbsolute(0.58);
        f.advance(0.07);
        EXPECT_NEAR(f.value(0), 0.5, 1e-12) << fps;
        f.engine->onRelease();
        EXPECT_EQ(f.tree.client->history, EngineLines{"Gain change (1)"}) << fps;
    }
}

// A press while a drag still runs (its release was lost) closes that drag's record first.
TEST(CUIParamController, PressDuringADragClosesTheFirst) {
    CEngineFixture f;
    f.pointTo(0, 100);
    f.engine->onPress(CUIParamController::kShift, 0, 1, nullptr, false, false);
    f.moveBy(-10);
    f.engine->onPress(CUIParamController::kShift, 0, 1, nullptr, false, false);
    EXPECT_EQ(f.tree.client->history, EngineLines{"Gain change (1)"});
    f.moveBy(-10);
    f.engine->onRelease();
    EXPECT_NEAR(f.value(0), 0.7, 1e-12);
    EXPECT_EQ(f.tree.client->history, (EngineLines{"Gain change (1)", "Gain change (1)"}));
    EXPECT_EQ(f.param->getChangeDepth(), 0);
    EXPECT_FALSE(f.param->getIsBridgeChangeOpen());
}

// A follower on the master's bridge moves with the master's drag under the master's record.
TEST(CUIParamController, FollowerOnTheMastersBridgeSharesItsRecord) {
    CEngineFixture f({"real", 0, 1, {0.5, 0.2}});
    f.tree.param(f.knob, "value2", {{"bridge", "ui.gain-bridge"}, {"group-selector", "0"}, {"element", "1"}});
    auto* follower = f.tree.build<CUIParamController>(f.knob, "ui:ui-param-controller", "follower",
                                                      {{"ui-param", "ui.knob.value2"},
                                                       {"interface-client", "ui.client"},
                                                       {"is-vertical", "true"},
                                                       {"sensitivity", "1.0"}});
    ASSERT_NE(follower, nullptr);
    f.pointTo(0, 100);
    f.engine->onPress(CUIParamController::kShift, 0, 1, nullptr, false, false);
    follower->onPress(CUIParamController::kShift, 0, 1, f.engine, false, false);
    f.pointTo(0, 90);
    f.engine->onMove(false, false, false);
    follower->onMove(false, false, false);
    follower->onRelease();
    f.engine->onRelease();
    EXPECT_NEAR(f.value(0), 0.6, 1e-12);
    EXPECT_NEAR(f.value(1), 0.3, 1e-12);
    EXPECT_EQ(f.tree.client->history, EngineLines{"Gain change (1)"});
}

// Resets go through the parameter's own reset record; the default range comes from the count parameter.
TEST(CUIParamController, ResetRanges) {
    struct Case {
        int32_t first, count;
        std::vector<int32_t> elements;
    };
    const Case cases[] = {
        {-1, -1, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}},  // count 15.6 rounds to 16
        {3, 1, {3}},
        {2, 0, {}},
    };
    for (const Case& c : cases) {
        CEngineFixture f({}, {{"ui-param-count", "ui.knob.count"}, {"use-first-element-reset", "true"}});
        f.tree.param(f.knob, "count",
                     {{"is-simple-attr", "true"}, {"simple-max-value", "64"}, {"shared-attribute-value", "15.6"}});
        f.tree.client->clearSent();
        f.engine->reset(c.first, c.count);
        std::vector<int32_t> elements;
        for (const std::string& m : f.tree.client->sent) {
            const std::string head = CPack().str("reset-param").bytes;
            if (m.compare(0, head.size(), head) != 0) continue;
            int32_t element = 0;
            std::memcpy(&element, m.data() + head.size() + 8, 4);
            elements.push_back(element);
            EXPECT_EQ(m[m.size() - 4], 1) << "first-element flag";
        }
        EXPECT_EQ(elements, c.elements) << c.first;
    }
}

}  // namespace
}  // namespace qel::testing
