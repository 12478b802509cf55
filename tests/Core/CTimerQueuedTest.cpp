#include "Core/CTimerQueued.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "Core/CAttrValue.h"
#include "Core/CErrorTrace.h"
#include "Platform/CPollMainLoop.h"
#include "CObjectTestSupport.h"

using namespace qel;

namespace {

// A timer that counts its ticks (and can fail them) instead of raising the event.
struct CCountingTimer : CTimerQueued {
    [[nodiscard]] CErrorTrace* raiseTick() override
    {
        ++ticks;
        return failTicks ? addErrorContext(nullptr, "test", 1, CString(), "tick failed") : nullptr;
    }
    int ticks = 0;
    bool failTicks = false;
};

// A timer service that refuses every timer.
struct CRefusingService : platform::CMainLoopTimerService {
    bool installTimer(double, double, platform::CMainLoopTimerCallback, void*, platform::CMainLoopTimerId&) override
    {
        return false;
    }
    void removeTimer(platform::CMainLoopTimerId) override {}
};

struct CLines : CConsole {
    void clearLines() override { lines.clear(); }
    void addLine(const char* text) override { lines.push_back(text); }
    std::vector<std::string> lines;
};

CAttrValue text(const char* value)
{
    CAttrValue v;
    v.setFromString(value);
    return v;
}

class CTimerQueuedTest : public ::testing::Test {
protected:
    void SetUp() override { platform::setMainLoopTimerService(&loop); }
    void TearDown() override { platform::setMainLoopTimerService(nullptr); }
    // Moves the virtual clock and runs the due timers; returns how many fired.
    int advance(double seconds)
    {
        clock.advanceSeconds(seconds);
        return loop.runDue();
    }
    platform::CVirtualClock clock;
    platform::CPollMainLoop loop{&clock};
};

}  // namespace

TEST(CQueuedTimerPeriod, PeriodRules)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        double value, period;
    };
    for (const Case& c : {Case{40, 0.025}, Case{5000, 0.001}, Case{0.0001, 1000}, Case{0, 1000}, Case{-3, 1000},
                          Case{0.001, 1000}, Case{1, 1}, Case{nan, 1000}, Case{inf, 0.001}, Case{-inf, 1000}})
        EXPECT_DOUBLE_EQ(CQueuedTimerPeriod::periodForFps(c.value), c.period) << c.value;
    for (const Case& c : {Case{0, 0.001}, Case{-5, 0.001}, Case{3600, 3600}, Case{0.5, 0.5}, Case{nan, 0.001},
                          Case{inf, platform::kMaxTimerSeconds}, Case{1e9, platform::kMaxTimerSeconds}})
        EXPECT_DOUBLE_EQ(CQueuedTimerPeriod::periodForInterval(c.value), c.period) << c.value;
    EXPECT_TRUE(CQueuedTimerPeriod::isSamePeriod(0.025, 1.0 / 40.0));
    EXPECT_TRUE(CQueuedTimerPeriod::isSamePeriod(0.0, 0.0));
    EXPECT_FALSE(CQueuedTimerPeriod::isSamePeriod(0.025, 0.025 * (1 + 1e-12)));
}

TEST_F(CTimerQueuedTest, FpsInstallsATimerThatTicksOncePerPeriod)
{
    CCountingTimer timer;
    EXPECT_FALSE(timer.isInstalled());
    EXPECT_EQ(timer.getPeriod(), 0.0);
    CAttrValue fps = text("40");
    ASSERT_EQ(timer.attrFps(&fps), nullptr);
    EXPECT_DOUBLE_EQ(timer.getPeriod(), 0.025);
    EXPECT_TRUE(timer.isInstalled());
    EXPECT_EQ(advance(0.024), 0);
    EXPECT_EQ(advance(0.001), 1);
    EXPECT_EQ(advance(0.025), 1);
    EXPECT_EQ(timer.ticks, 2);
}

TEST_F(CTimerQueuedTest, NonNumericIntervalGivesTheShortestPeriod)
{
    CCountingTimer timer;
    for (const char* value : {"0", "abc"}) {
        CAttrValue interval = text(value);
        ASSERT_EQ(timer.attrInterval(&interval), nullptr);
        EXPECT_DOUBLE_EQ(timer.getPeriod(), 0.001) << value;
    }
    CAttrValue hour = text("3600");
    ASSERT_EQ(timer.attrInterval(&hour), nullptr);
    EXPECT_DOUBLE_EQ(timer.getPeriod(), 3600);
}

TEST_F(CTimerQueuedTest, SameFpsLeavesTheInstalledTimerAlone)
{
    CCountingTimer timer;
    CAttrValue fps = text("40");
    ASSERT_EQ(timer.attrFps(&fps), nullptr);
    EXPECT_EQ(advance(0.02), 0);
    CAttrValue again = text("40.0");
    ASSERT_EQ(timer.attrFps(&again), nullptr);
    // Not reinstalled: the firing stays due 0.025 s after the first setting.
    EXPECT_EQ(advance(0.005), 1);
}

TEST_F(CTimerQueuedTest, TheLastPeriodHandlerDecidesAndEachChangeReinstalls)
{
    CCountingTimer timer;
    CAttrValue fps = text("10");
    ASSERT_EQ(timer.attrFps(&fps), nullptr);
    EXPECT_EQ(advance(0.05), 0);
    CAttrValue interval = text("0.5");
    ASSERT_EQ(timer.attrInterval(&interval), nullptr);
    EXPECT_DOUBLE_EQ(timer.getPeriod(), 0.5);
    EXPECT_EQ(loop.timerCount(), 1);
    EXPECT_EQ(advance(0.45), 0);  // the old 0.1 s rhythm is gone
    EXPECT_EQ(advance(0.05), 1);  // first firing one new period after the change
}

TEST_F(CTimerQueuedTest, HighPrecisionChangesNothing)
{
    CCountingTimer timer;
    CAttrValue yes = text("true");
    EXPECT_EQ(timer.attrIsHighPrecision(&yes), nullptr);
    EXPECT_FALSE(timer.isInstalled());
    EXPECT_EQ(timer.getPeriod(), 0.0);
}

TEST_F(CTimerQueuedTest, TeardownRemovesThePlatformTimer)
{
    auto* timer = new CCountingTimer;
    CAttrValue fps = text("100");
    ASSERT_EQ(timer->attrFps(&fps), nullptr);
    timer->unlistenAll();
    EXPECT_FALSE(timer->isInstalled());
    EXPECT_EQ(loop.timerCount(), 0);
    ASSERT_EQ(timer->initTimer(), nullptr);  // the period is kept: initTimer installs again
    EXPECT_EQ(loop.timerCount(), 1);
    delete timer;  // freed without unlistenAll: still never fires again
    EXPECT_EQ(loop.timerCount(), 0);
    EXPECT_EQ(advance(1.0), 0);
}

TEST_F(CTimerQueuedTest, RefusedTimerKeepsThePeriodAndReportsTheError)
{
    CRefusingService refusing;
    platform::setMainLoopTimerService(&refusing);
    CCountingTimer timer;
    CAttrValue fps = text("40");
    CErrorTrace* error = timer.attrFps(&fps);
    ASSERT_NE(error, nullptr);
    EXPECT_STREQ(error->lines[0].narrowText(), "Timer creation error -1.");
    // The refusal's own place, then the attribute handler's; each names its real line.
    ASSERT_EQ(error->lines.count(), 3);
    const std::string refusal = error->lines[1].narrowText(), handler = error->lines[2].narrowText();
    EXPECT_EQ(refusal.rfind("Core/CTimerQueued.cpp( ", 0), 0u) << refusal;
    EXPECT_EQ(handler.rfind("Core/CTimerQueued.cpp( ", 0), 0u) << handler;
    EXPECT_NE(refusal, handler);
    freeErrorTrace(error);
    EXPECT_DOUBLE_EQ(timer.getPeriod(), 0.025);
    EXPECT_FALSE(timer.isInstalled());
}

TEST_F(CTimerQueuedTest, TickErrorsAreLoggedAndDropped)
{
    CLines console;
    setLogConsole(&console);
    CCountingTimer timer;
    timer.failTicks = true;
    CAttrValue fps = text("1");
    ASSERT_EQ(timer.attrFps(&fps), nullptr);
    EXPECT_EQ(advance(1.0), 1);
    setLogConsole(nullptr);
    ASSERT_FALSE(console.lines.empty());
    EXPECT_EQ(console.lines[0], "tick failed");
}

TEST(CTimerQueuedMeta, RegistersItsThreeAttributeHandlers)
{
    CClassMeta* meta = newClassMeta();
    CTimerQueued::registerEvents(meta);
    for (const char* name : {"fps", "interval", "is-high-precision"})
        EXPECT_NE(findAttrHandler(&meta->attrHandlers, CString(name)), nullptr) << name;
    EXPECT_NE(findEventHandler(&meta->eventHandlers, CString("release-child-bridged")), nullptr);
}

TEST_F(CTimerQueuedTest, TimerCreatedByTagFollowsItsAttributesAndDiesWithItsTree)
{
    static const bool registered = [] {
        CClassMeta* meta = newClassMeta();
        CTimerQueued::registerEvents(meta);
        CErrorTrace* error = CObject::registerCreator("core:timer", &CTimerQueued::create, meta);
        freeErrorTrace(error);
        return true;
    }();
    ASSERT_TRUE(registered);
    CLines console;
    setLogConsole(&console);
    qel::testing::CTestRoot tree;
    CObject* child = nullptr;
    CErrorTrace* error = tree.root->addChild(child, "core:timer", "refresh", false);
    ASSERT_EQ(error, nullptr) << qel::testing::takeMessage(error);
    auto* timer = static_cast<CTimerQueued*>(child);
    ASSERT_EQ(child->setAttrString("fps", "40", true), nullptr);
    EXPECT_DOUBLE_EQ(timer->getPeriod(), 0.025);
    EXPECT_EQ(loop.timerCount(), 1);
    ASSERT_EQ(child->setAttrString("is-high-precision", "true", true), nullptr);
    EXPECT_DOUBLE_EQ(timer->getPeriod(), 0.025);
    EXPECT_EQ(advance(0.025), 1);  // a tree without a hub delivers the tick to nobody, without error
    child->destroy();
    EXPECT_EQ(loop.timerCount(), 0);
    EXPECT_EQ(advance(1.0), 0);
    setLogConsole(nullptr);
    EXPECT_TRUE(console.lines.empty());
}
