// The mouse-move notifier on a three-view fixture (a parent holding the notifier, a target beside the
// parent): parent first, then the target under the configured name, one parameter object for both, the
// swallowing notifier, a target without the handler, and a notifier naming itself.
#include <gtest/gtest.h>

#include "Core/ClassTableTestSupport.h"
#include "UI/Controls/CMouseMoveNotifier.h"
#include "UI/Controls/ControlsTestSupport.h"

namespace qel::testing {
namespace {

// Journals "<name>:<event> x=<x>" for the events it handles; its "mouse-move" writes x = 7 into the
// parameters, so that a later receiver shows whether it got the same object.
class CNotifierProbe : public CView {
public:
    // Chains to CView's registration first so the base mouse handlers stay callable, then adds
    // "readout-enter" without parameters and "got-move" with them; the cases name these as
    // mouse-enter-event and mouse-move-event of the notifier.
    static void registerEvents(CClassMeta* meta) {
        CView::registerEvents(meta);
        meta->addEventHandler(CString("readout-enter"), &onReadoutEnterThunk);
        meta->addEventParamHandler(CString("got-move"), &onGotMoveThunk);
    }
    QEL_EVENT_HANDLER(CNotifierProbe, onReadoutEnter)
    QEL_EVENT_PARAM_HANDLER(CNotifierProbe, onGotMove)
    [[nodiscard]] CErrorTrace* onMouseEnter() override { return note("mouse-enter", nullptr); }
    [[nodiscard]] CErrorTrace* onMousePress(CEventParams* p) override { return note("mouse-press", p); }
    // Journals before writing x = 7, so the line shows the x that arrived. The target's later
    // "got-move x=7" in the "one parameter object" case therefore proves it got the object the
    // parent changed, not a copy holding 3.
    [[nodiscard]] CErrorTrace* onMouseMove(CEventParams* p) override {
        CErrorTrace* error = note("mouse-move", p);
        p->getOrAdd(CString("x"))->value.setInt(7);
        return error;
    }
    // Builds "<full name>:<event>", adds " x=<value>" only when parameters exist, and always
    // returns null, so a probe never fails the event it handles.
    CErrorTrace* note(const char* event, CEventParams* p) {
        std::string line = fullName(this) + ":" + event;
        if (p != nullptr) line += " x=" + std::to_string(p->getInt("x"));
        journal().add(line);
        return nullptr;
    }
};

CErrorTrace* CNotifierProbe::onReadoutEnter() { return note("readout-enter", nullptr); }
CErrorTrace* CNotifierProbe::onGotMove(CEventParams* p) { return note("got-move", p); }

// Registers the controls classes, then the probe table; the static initialiser runs the table
// registration only once per process, reports its error through EXPECT and still marks it done.
void registerNotifierTestClasses() {
    registerControlsTestClasses();
    static const bool registered = [] {
        static const CClassTableEntry table[] = {
            {"test:notifier-probe", &createObject<CNotifierProbe>, &CNotifierProbe::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = ::qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << takeText(error);
        return true;
    }();
    (void)registered;
}

}  // namespace

// Each case builds a fresh tree: probe "parent" holding a full-size notifier, and probe "target"
// beside it, which "^^target" reaches from the notifier. Each step runs one event and checks the
// error text and the journal lines it produced.
TEST(CMouseMoveNotifier, ForwardsToParentThenTarget) {
    registerNotifierTestClasses();
    struct Step {
        const char* event;
        int32_t x;  // -1: the event carries no parameters
        std::vector<std::string> journal;
        const char* failure;  // part of the message, or null
    };
    struct Case {
        const char* name;
        const char* attrs;
        std::vector<Step> steps;
    } const cases[] = {
        {"swallows everything", R"(is-send-to-parent="false" target-view="" mouse-enter-event="readout-enter")",
         {{"mouse-enter", -1, {}, nullptr}, {"mouse-press", 3, {}, nullptr}, {"mouse-wheel", 3, {}, nullptr}}},
        {"enter only", R"(is-send-to-parent="true" target-view="^^target" mouse-enter-event="readout-enter")",
         {{"mouse-enter", -1, {"ui.main.parent:mouse-enter", "ui.main.target:readout-enter"}, nullptr},
          {"mouse-press", 3, {"ui.main.parent:mouse-press x=3"}, nullptr},
          {"mouse-exit", -1, {}, nullptr}}},
        {"one parameter object", R"(is-send-to-parent="true" target-view="^^target" mouse-move-event="got-move")",
         {{"mouse-move", 3, {"ui.main.parent:mouse-move x=3", "ui.main.target:got-move x=7"}, nullptr}}},
        {"target without the handler", R"(is-send-to-parent="true" target-view="^^target" mouse-press-event="nope")",
         {{"mouse-press", 4, {"ui.main.parent:mouse-press x=4"}, "Unknown event"}}},
        {"target only", R"(target-view="^^target" mouse-press-event="mouse-press")",
         {{"mouse-press", 5, {"ui.main.target:mouse-press x=5"}, nullptr}}},
        // Naming itself would run the same handler for ever: ignored.
        {"itself", R"(target-view="." mouse-enter-event="mouse-enter")", {{"mouse-enter", -1, {}, nullptr}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CUiTree tree(controlsRootXml(100, 100, std::string(R"(<test:notifier-probe name="parent" width="50" height="50">)") +
                                                   R"(<ui:mouse-move-notifier name="n" placement="overlay" width="100%" height="100%" )" + c.attrs +
                                                   R"(/></test:notifier-probe><test:notifier-probe name="target"/>)"),
                     "notifier");
        ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
        auto* n = dynamic_cast<CMouseMoveNotifier*>(tree.view("ui.main.parent.n"));
        ASSERT_NE(n, nullptr);
        // The steps expect only their own journal entries, so this call takes away whatever
        // building the tree journalled.
        CUiTree::events();
        for (const Step& s : c.steps) {
            CEventParams params;
            if (s.x >= 0) params.getOrAdd(CString("x"))->value.setInt(s.x);
            // A step with x = -1 uses the overload without parameters, which is why the enter and
            // exit lines carry no " x=".
            CErrorTrace* error = s.x >= 0 ? n->runEvent(CString(s.event), params) : n->runEvent(CString(s.event));
            const std::string message = takeText(error);
            // A failure is matched on part of its message; a step without one needs an empty
            // message.
            if (s.failure != nullptr) EXPECT_NE(message.find(s.failure), std::string::npos) << message;
            else EXPECT_EQ(message, "") << s.event;
            EXPECT_EQ(CUiTree::events(), s.journal) << s.event;
        }
    }
}

// A default-built notifier has every event name empty and no parent flag, so it has nothing to
// forward.
TEST(CMouseMoveNotifier, FreshNotifierRunsNothing) {
    CMouseMoveNotifier n;
    for (const CString& name : n.eventNames) EXPECT_TRUE(name.isEmpty());
    EXPECT_EQ(n.sendToParent, nullptr);
}

}  // namespace qel::testing
