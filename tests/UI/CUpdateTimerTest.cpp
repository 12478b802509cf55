// UI timers: periods from "fps" and "interval", groups shared per period, the order of a tick pass and its
// survival of listeners that destroy timers or fail, and interval timers quantised to render events on a
// virtual clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Core/CEventHub.h"
#include "Core/CObjectTemplate.h"
#include "Core/CTimerQueued.h"
#include "Platform/CMonotonicClock.h"
#include "UI/CUpdateTimer.h"
#include "../Core/CEventTestSupport.h"
#include "ViewTestSupport.h"

using namespace qel;
using namespace qel::testing;

namespace {

std::vector<std::string> gTicks;
uint64_t gNow = 5'000'000'000;
uint64_t virtualNanos() { return gNow; }

// Listens to one timer's "tick": records its name, and may destroy another object or fail.
class CTickRecorder : public CObject {
public:
    static CObject* create() { return createObject<CTickRecorder>(); }
    static void registerEvents(CClassMeta* meta)
    {
        CObject::registerEvents(meta);
        meta->addEventHandler(CString("on-tick"), &onTickThunk);
    }
    QEL_EVENT_HANDLER(CTickRecorder, onTick)
    std::string label;
    CObject* victim = nullptr;
    bool fail = false;
};

CErrorTrace* CTickRecorder::onTick()
{
    gTicks.push_back(label);
    if (victim) {
        victim->destroy();
        victim = nullptr;
    }
    return fail ? addErrorContext(nullptr, "test", 1, CString(), "listener failed") : nullptr;
}

class CUpdateTimerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool registered = [] {
            static const CClassTableEntry table[] = {
                {"ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::registerEvents},
                {"ui:update-timer-group", &CUpdateTimerGroup::create, &CUpdateTimerGroup::registerEvents},
                {"ui:interval-timer", &CIntervalTimer::create, &CIntervalTimer::registerEvents},
                {"core:timer", &CTimerQueued::create, &CTimerQueued::registerEvents},
                {"test:tick-recorder", &CTickRecorder::create, &CTickRecorder::registerEvents},
                {"", nullptr, nullptr},
            };
            registerViewClasses();
            CErrorTrace* error = qel::testing::registerClassTableOnce(table);
            EXPECT_EQ(error, nullptr) << takeText(error);
            return true;
        }();
        (void)registered;
        root = createPlainObject();
        root->setupRoot(new CEventHub());  // the root owns the hub, so listeners are served
        registerTestEventClasses();
        ui = add(root, "ui", "test:bridge");  // a bridge on this thread: listeners below are called at once
        add(ui, "window-shared-data", "ui:window-shared-data");
        CObject* t = add(root, "core:timer", "template");
        auto* data = new CObjectTemplateData();
        data->rootTag = "core:timer";
        t->setTemplateData(data);
        root->registerTemplate(t);
        shared = dynamic_cast<CWindowSharedData*>(ui->findObject(CString("ui.window-shared-data")));
        ASSERT_NE(shared, nullptr);
        gTicks.clear();
    }
    void TearDown() override
    {
        root->destroy();
        CPostedCallQueue::ofCurrentThread()->drain();
    }

    CUpdateTimer* timer(const char* name, const char* order, const char* fps)
    {
        CObject* child = nullptr;
        EXPECT_EQ(ui->addChild(child, CString("ui:update-timer"), CString(name), false), nullptr);
        EXPECT_EQ(child->setAttrString(CString("order-asc"), CString(order), false), nullptr);
        EXPECT_EQ(child->init(), nullptr);
        EXPECT_EQ(CViewTree::set(child, "fps", fps), "");
        return dynamic_cast<CUpdateTimer*>(child);
    }
    CTickRecorder* recorder(CObject* timerObject, const char* label)
    {
        auto* r = dynamic_cast<CTickRecorder*>(add(ui, (std::string("rec-") + label).c_str(), "test:tick-recorder"));
        r->label = label;
        r->listenObject(timerObject->getFullName(), CString("tick"), CString("on-tick"));
        return r;
    }
    [[nodiscard]] CErrorTrace* tickGroup(int32_t ms) { return shared->findUpdateTimerGroup(ms)->runEvent(CString("system-timer-tick")); }

    CObject* root = nullptr;
    CObject* ui = nullptr;
    CWindowSharedData* shared = nullptr;
};

}  // namespace

TEST(CUpdateTimerPeriods, FromFpsAndSeconds)
{
    struct Case {
        double fps;
        int32_t ms;
    } fps[] = {{40, 25}, {30, 33}, {3000, 1}, {0, 1000000}, {NAN, 1000000}};
    for (const Case& c : fps)
        EXPECT_EQ(CUpdateTimer::millisecondsForFps(c.fps), c.ms) << c.fps;
    EXPECT_EQ(CUpdateTimer::millisecondsForSeconds(0.0015), 2);
    EXPECT_EQ(CUpdateTimer::millisecondsForSeconds(0.0004), 0);  // setInterval makes it 1
}

TEST_F(CUpdateTimerTest, TimersShareOneGroupPerPeriod)
{
    CUpdateTimer* a = timer("a", "0", "40");
    CUpdateTimer* b = timer("b", "0", "40");
    EXPECT_EQ(a->interval, 25);
    EXPECT_EQ(shared->updateTimerGroups.size(), 1u);
    CUpdateTimerGroup* group = shared->findUpdateTimerGroup(25);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(group->getMemberCount(), 2);
    ASSERT_NE(group->systemTimer, nullptr);
    EXPECT_DOUBLE_EQ(dynamic_cast<CTimerQueued*>(group->systemTimer)->getPeriod(), 0.025);
    EXPECT_EQ(CViewTree::set(b, "fps", "30"), "");
    EXPECT_EQ(shared->updateTimerGroups.size(), 2u);
    EXPECT_EQ(CViewTree::set(b, "interval", ""), "");  // empty interval: 1 ms
    EXPECT_EQ(b->interval, 1);
    EXPECT_EQ(shared->updateTimerGroups.count(33), 0u);
    EXPECT_EQ(CViewTree::set(b, "fps", "40"), "");
    EXPECT_EQ(shared->updateTimerGroups.size(), 1u);
    EXPECT_EQ(shared->findUpdateTimerGroup(25), group);  // the same period again touches nothing
    a->destroy();
    b->destroy();
    EXPECT_TRUE(shared->updateTimerGroups.empty());
}

TEST_F(CUpdateTimerTest, PassOrderAndListenersThatDestroyOrFail)
{
    CUpdateTimer* first = timer("first", "0", "40");
    CUpdateTimer* render = timer("render", "1000", "40");
    CUpdateTimer* second = timer("second", "0", "40");
    recorder(first, "first");
    recorder(render, "render");
    CTickRecorder* rec2 = recorder(second, "second");
    ASSERT_EQ(tickGroup(25), nullptr);
    EXPECT_EQ(gTicks, (std::vector<std::string>{"first", "second", "render"}));

    // A failing listener stops the pass; the next pass ticks everybody again.
    gTicks.clear();
    rec2->fail = true;
    CErrorTrace* e = tickGroup(25);
    EXPECT_NE(e, nullptr);
    freeErrorTrace(e);
    EXPECT_EQ(gTicks, (std::vector<std::string>{"first", "second"}));
    rec2->fail = false;

    // The first timer's listener destroys the second timer before its turn; the third still ticks.
    gTicks.clear();
    CTickRecorder* killer = recorder(first, "killer");
    killer->victim = second;
    ASSERT_EQ(tickGroup(25), nullptr);
    // Two listeners of one timer run in the order of their addresses, which the heap decides.
    ASSERT_EQ(gTicks.size(), 3u);
    std::sort(gTicks.begin(), gTicks.begin() + 2);
    EXPECT_EQ(gTicks, (std::vector<std::string>{"first", "killer", "render"}));
}

TEST_F(CUpdateTimerTest, IntervalTimerTicksOnRenderEvents)
{
    CIntervalTimer::clockNanos = &virtualNanos;
    CTestView* view = nullptr;
    CErrorTrace* made = CViewTree::makeView(ui, "main", {{"is-root-view", "true"}}, view);
    ASSERT_EQ(made, nullptr) << takeText(made);
    CObject* renderer = add(view, "window-renderer");
    CObject* child = nullptr;
    ASSERT_EQ(view->addChild(child, CString("ui:interval-timer"), CString("cursor-timer"), false), nullptr);
    ASSERT_EQ(child->setAttrString(CString("interval"), CString("0.3"), true), nullptr);
    ASSERT_EQ(child->init(), nullptr);
    ASSERT_EQ(child->initChilds(), nullptr);
    recorder(child, "interval");
    std::vector<int> at;
    for (int frame = 1; frame <= 100; ++frame) {
        gNow += 25'000'000;
        size_t before = gTicks.size();
        CErrorTrace* fired = renderer->fireEvent(CString("render"), false);
        ASSERT_EQ(fired, nullptr) << takeText(fired);
        if (gTicks.size() > before)
            at.push_back(frame);
    }
    ASSERT_GE(at.size(), 7u);
    EXPECT_EQ(at[0], 12);
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_TRUE(at[i] - at[i - 1] == 12 || at[i] - at[i - 1] == 13) << at[i] - at[i - 1];
    CIntervalTimer::clockNanos = &platform::monotonicNanos;
}
