// The progress window: its percentage texts, the opening attributes at the opener window's position, bar
// updates with and without pumping, pause and cancel while an update waits, the last window closing during
// an update, an update from inside a pumped event, and the window torn down while an update pumps.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "../ClassTableTestSupport.h"
#include "Platform/CPlatformInput.h"
#include "UI/Controls/CProgressBar.h"

namespace qel::testing {
namespace {

// Serves no window-system events; runs the test's script at each call instead.
class CScriptedPump : public platform::CPlatformEventPump {
public:
    int32_t dispatchPending(bool wait, int32_t maxCount, int32_t) override {
        // Each call is recorded as "wait N" or "nowait N" so a test can compare the whole
        // sequence. The script then gets the 1-based number of this call, taken from calls.size()
        // after the push. The pump returns 0 at every call.
        calls.push_back(std::string(wait ? "wait " : "nowait ") + std::to_string(maxCount));
        if (script) script(int(calls.size()));
        return 0;
    }
    std::vector<std::string> calls;
    std::function<void(int)> script;
};

// The two path attributes name the child views current and overall; the rig's width() reads their
// width attribute back to see what the bar set.
const char* const kProgressTemplate = R"(
  <template name="ui:progress-bar">
    <test:progress-bar path-current-bar-fill=".current" path-overall-bar-fill=".overall">
      <ui:view name="current"/><ui:view name="overall"/>
    </test:progress-bar>
  </template>)";

class CProgressRig {
public:
    // Pass "" to build the main view with an empty window attribute, as the test of an opener
    // without a window does. The default is the renderer's path, and every other test relies on
    // it.
    explicit CProgressRig(const char* window = "ui.main-window.window-renderer") {
        registerViewTreeClasses();
        // The all-null row ends the table.
        static const CClassTableEntry table[] = {
            {"test:progress-bar", &CProgressBar::create, &CProgressBar::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        registerMissingClasses(table);
        root = createPlainObject();
        root->setupRoot(new CEventHub());
        const std::string xml = std::string("<?xml version=\"1.0\"?>\n<scheme>\n<test:bridge name=\"ui\">\n") + kWindowParts +
                                kProgressTemplate + R"(<ui:view name="main" is-root-view="true" window=")" + window +
                                R"(" width="200" height="100"><ui:view name="opener"/></ui:view>)" +
                                "\n</test:bridge>\n</scheme>\n";
        // Holds the load's error text, empty on success; tests assert it is empty before using the
        // pointers found below.
        error = takeText(root->loadXMLData(CString(compileSchemeText(xml, "progress").c_str()), true));
        opener = dynamic_cast<CView*>(root->findObject(CString("ui.main.opener")));
        renderer = dynamic_cast<CWindowRenderer*>(root->findObject(CString("ui.main-window.window-renderer")));
        shared = dynamic_cast<CWindowSharedData*>(root->findObject(CString("ui.window-shared-data")));
        // Listing this renderer as the only registered window is why setting its closeRequested,
        // in the close cases, acts as the last window closing.
        shared->windowRegistry.push_back(CString("ui.main-window.window-renderer"));
        platform::setEventPump(&pump);
    }
    // The pump is unset first and the tree destroyed next. Calls posted to this thread are then
    // drained so none is left for the next rig.
    ~CProgressRig() {
        platform::setEventPump(nullptr);
        root->destroy();
        CPostedCallQueue::ofCurrentThread()->drain();
    }
    CProgressBar* openBar() {
        CProgressBar* bar = nullptr;
        // The two flags match what the opening test reads back: pause button shown (1), overall
        // progress not shown (0).
        CErrorTrace* e = CProgressBar::open(opener, bar, CString("Analysing"), true, false);
        EXPECT_EQ(e, nullptr) << takeText(e);
        return bar;
    }
    // The bar is made as the opener's child "progress-bar". This returns the width text the bar
    // wrote into one fill view, such as "25.0000%".
    std::string width(const char* fill) {
        return str(root->findObject(CString((std::string("ui.main.opener.progress-bar.") + fill).c_str()))->getAttrString("width"));
    }

    CObject* root = nullptr;
    std::string error;
    CView* opener = nullptr;
    CWindowRenderer* renderer = nullptr;
    CWindowSharedData* shared = nullptr;
    CScriptedPump pump;
};

// Rounded to four decimals: 0.123456789 gives 12.3456789, which rounds to 12.3457%, and
// 0.999999996 rounds up to 100.0000%. Values below 0 or above 1 are not clamped (-25%, 150%),
// while NaN and infinity both give 0.0000%.
TEST(CProgressBar, PercentageTexts) {
    const std::pair<double, const char*> cases[] = {
        {1.0, "100.0000%"},      {0.999999996, "100.0000%"}, {0.000005, "0.0005%"},
        {-0.25, "-25.0000%"},    {1.5, "150.0000%"},         {0.5, "50.0000%"},
        {0.0, "0.0000%"},        {0.123456789, "12.3457%"},  {std::nan(""), "0.0000%"},
        {std::numeric_limits<double>::infinity(), "0.0000%"},
    };
    for (const auto& [f, text] : cases) EXPECT_EQ(str(CProgressBar::percentText(f)), text) << f;
    // Far beyond any percentage: held, not undefined.
    EXPECT_EQ(str(CProgressBar::percentText(1e300)).back(), '%');
}

TEST(CProgressBar, OpensAtTheOpenerWindowAndUpdatesItsBars) {
    CProgressRig rig;
    ASSERT_EQ(rig.error, "");
    // The renderer's actual position must reappear as the bar's window-x and window-y, so the bar
    // opens at the opener window's place.
    ASSERT_EQ(rig.renderer->setAttrDouble(CString("actual-x"), 120.5, true), nullptr);
    ASSERT_EQ(rig.renderer->setAttrDouble(CString("actual-y"), 64.0, true), nullptr);
    CProgressBar* bar = rig.openBar();
    ASSERT_NE(bar, nullptr);
    EXPECT_EQ(str(bar->getAttrString("title")), "Analysing");
    EXPECT_EQ(str(bar->getAttrString("opener")), "ui.main.opener");
    EXPECT_EQ(bar->getAttrDouble("window-x"), 120.5);
    EXPECT_EQ(bar->getAttrDouble("window-y"), 64.0);
    EXPECT_EQ(bar->getAttrInt("do-show-pause-button"), 1);
    EXPECT_EQ(bar->getAttrInt("do-show-overall-progress"), 0);

    // An overall update alone does not pump, while a current update pumps exactly once without
    // waiting, for up to 10 events.
    ASSERT_EQ(bar->setOverallProgress(0.25), nullptr);
    EXPECT_EQ(rig.width("overall"), "25.0000%");
    EXPECT_TRUE(rig.pump.calls.empty());
    ASSERT_EQ(bar->setCurrentProgress(0.5), nullptr);
    EXPECT_EQ(rig.width("current"), "50.0000%");
    EXPECT_EQ(rig.pump.calls, (std::vector<std::string>{"nowait 10"}));
    ASSERT_EQ(bar->setCurrentCaption(CString("file.wav")), nullptr);
    EXPECT_EQ(str(bar->getAttrString("current-caption")), "file.wav");
    EXPECT_FALSE(bar->isCancelled());
}

// Each case pauses the bar first, so the update keeps pumping with "wait 10" until something ends
// the pause. Cancel at call 2 gives wait, wait, then one final nowait. Resume at call 1 gives
// wait, then nowait. A close at call 3 ends after three waits with no nowait and counts as a
// cancel. In every case the bar ends unpaused.
TEST(CProgressBar, PauseCancelAndClosingWhileAnUpdateWaits) {
    struct Case {
        const char* what;
        int actAt;             // pump call at which the script acts
        const char* action;    // "cancel", "resume", "close"
        bool cancelled;
        std::vector<std::string> calls;
    };
    const Case cases[] = {
        {"cancel while paused", 2, "cancel", true, {"wait 10", "wait 10", "nowait 10"}},
        {"resume while paused", 1, "resume", false, {"wait 10", "nowait 10"}},
        {"last window closed while paused", 3, "close", true, {"wait 10", "wait 10", "wait 10"}},
    };
    for (const Case& c : cases) {
        CProgressRig rig;
        CProgressBar* bar = rig.openBar();
        ASSERT_EQ(bar->runEvent(CString("progress-toggle-pause")), nullptr);
        // A fresh rig per case keeps the call log and the pump count starting at one.
        rig.pump.script = [&](int call) {
            if (call != c.actAt) return;
            const std::string action = c.action;
            if (action == "cancel") EXPECT_EQ(bar->runEvent(CString("progress-cancel")), nullptr);
            if (action == "resume") EXPECT_EQ(bar->runEvent(CString("progress-toggle-pause")), nullptr);
            if (action == "close") rig.renderer->closeRequested = true;
        };
        ASSERT_EQ(bar->setCurrentProgress(0.1), nullptr) << c.what;
        EXPECT_EQ(bar->isCancelled(), c.cancelled) << c.what;
        EXPECT_FALSE(bar->paused) << c.what;
        EXPECT_EQ(rig.pump.calls, c.calls) << c.what;
    }
    // Not paused, the last window closing during the update's pump cancels too.
    CProgressRig rig;
    CProgressBar* bar = rig.openBar();
    // The unpaused update pumps once without waiting; the close is requested during that single
    // call.
    rig.pump.script = [&](int) { rig.renderer->closeRequested = true; };
    ASSERT_EQ(bar->setCurrentProgress(0.2), nullptr);
    EXPECT_TRUE(bar->isCancelled());
}

TEST(CProgressBar, UpdateInsideAPumpedEventAndTeardownDuringThePump) {
    {
        // With isDispatchingEvents set, the update is treated as coming from inside a pumped
        // event. It sets the width but neither pumps nor clears the pause.
        CProgressRig rig;
        CProgressBar* bar = rig.openBar();
        ASSERT_EQ(bar->runEvent(CString("progress-toggle-pause")), nullptr);
        rig.shared->isDispatchingEvents = true;
        ASSERT_EQ(bar->setCurrentProgress(0.3), nullptr);  // returns at once instead of waiting for ever
        rig.shared->isDispatchingEvents = false;
        EXPECT_EQ(rig.width("current"), "30.0000%");
        EXPECT_TRUE(rig.pump.calls.empty());
        EXPECT_TRUE(bar->paused);
    }
    {
        CProgressRig rig;
        CProgressBar* bar = rig.openBar();
        bool released = false;
        // The flag lives on the test's stack, so the release can be checked after the bar's memory
        // is gone; nothing touches bar after the update returns.
        bar->releasedFlag = &released;
        ASSERT_EQ(bar->runEvent(CString("progress-toggle-pause")), nullptr);
        // The bar is destroyed during its own waiting update; the update must still return without
        // error.
        rig.pump.script = [&](int) { bar->destroy(); };
        ASSERT_EQ(bar->setCurrentProgress(0.4), nullptr);
        EXPECT_TRUE(released);
        EXPECT_EQ(rig.root->findObject(CString("ui.main.opener.progress-bar")), nullptr);
    }
}

TEST(CProgressBar, OpenerWithoutWindowCreatesNothing) {
    // An empty window attribute makes open fail with the loader's message. The out pointer stays
    // null and no progress-bar child is left under the opener.
    CProgressRig rig("");
    ASSERT_EQ(rig.error, "");
    CProgressBar* bar = nullptr;
    const std::string error = takeText(CProgressBar::open(rig.opener, bar, CString("x"), false, false));
    EXPECT_NE(error.find("Object name attribute 'window' cannot be empty"), std::string::npos) << error;
    EXPECT_EQ(bar, nullptr);
    EXPECT_EQ(rig.root->findObject(CString("ui.main.opener.progress-bar")), nullptr);
}

}  // namespace
}  // namespace qel::testing
