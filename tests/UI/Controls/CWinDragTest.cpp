// The draggable window: the window follows the pointer's travel from the press, the release constrains it,
// a disabled drag runs only the press and release commands, a release without press still constrains, a
// missing window moves nothing; the error window copies its text (also an empty one) to the clipboard.
#include <gtest/gtest.h>

#include "Core/ClassTableTestSupport.h"
#include "Core/CClipboardText.h"
#include "UI/Controls/CWinDrag.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/ViewClassTestSupport.h"

namespace qel::testing {
namespace {

// Stands for the native window: journals its position whenever it is asked to constrain itself, and the
// handler of "y" (run at once) with the "x" it saw, so a deferred "x" still shows its new value.
class CDragWindowStub : public CObject {
public:
    // Declares onConstrain, defined below, whose thunk registerEvents binds to the
    // "constrain-window" event.
    QEL_EVENT_HANDLER(CDragWindowStub, onConstrain)
    static void registerEvents(CClassMeta* meta) {
        // The base events are registered first, so the stub keeps what CObject answers to and only
        // adds its own handler.
        CObject::registerEvents(meta);
        // The expected journals show this event arriving after the release command's ping, so
        // constraining happens as part of the release.
        meta->addEventHandler(CString("constrain-window"), &onConstrainThunk);
    }
};

// Coordinates are truncated to int: a window at x 130.0, y 60.0 journals "constrain 130 60", and
// one never moved journals "constrain -1 -1".
CErrorTrace* CDragWindowStub::onConstrain() {
    journal().add("constrain " + std::to_string(int(getAttrDouble("x"))) + " " + std::to_string(int(getAttrDouble("y"))));
    // Returning null reports success, so the release event that raised this still returns no
    // error.
    return nullptr;
}

void registerWinDragTestClasses() {
    registerViewClassTables();
    registerControlsClassTable();
    // The static local runs the registration on the first call only, so every test can call this
    // function.
    static const bool registered = [] {
        static const CClassTableEntry table[] = {
            {"test:drag-window", &createObject<CDragWindowStub>, &CDragWindowStub::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        // The table ends at its all-null row.
        CErrorTrace* error = ::qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return true;
    }();
    (void)registered;
}

// The stub window starts at actual (100, 50). Each of the drag view's three commands pings
// "ui.watch", so the journal shows which mouse events ran their commands. `window` names the
// object that is moved.
std::string winDragBody(bool draggable, const char* window) {
    return std::string(R"(<test:drag-window name="win" actual-x="100" actual-y="50"/>
      <ui:window-drag name="main" is-root-view="true" width="200" height="100" is-window-draggable=")") +
           (draggable ? "true" : "false") + R"(" window=")" + window + R"(">
        <ui:view-command name="p" on-event="mouse-press" run-event="on-ping" run-event-target="ui.watch"/>
        <ui:view-command name="m" on-event="mouse-move" run-event="on-ping" run-event-target="ui.watch"/>
        <ui:view-command name="r" on-event="mouse-release" run-event="on-ping" run-event-target="ui.watch"/>
      </ui:window-drag>)";
}

// Sends empty params; the drag view reads the pointer from the tree's shared input state, which
// the test sets before each call.
CErrorTrace* dragEvent(CObject* view, const char* event) {
    CEventParams params;
    return view->runEvent(CString(event), params);
}

}  // namespace

// The position follows the travel since the last press. In the first case, pressing at (400, 300)
// and moving to (430, 310) is a travel of (30, 10), giving (100 + 30, 50 + 10) = (130, 60); the
// move to (700, 0) in between leaves no trace. In the second-press case the travel counts from
// (20, 20), so (25, 15) gives (105, 45).
TEST(CWinDrag, WindowFollowsThePointerAndIsConstrainedAtTheRelease) {
    registerWinDragTestClasses();
    struct Step {
        const char* event;
        double px, py;  // pointer before the event
    };
    struct Case {
        const char* what;
        bool draggable;
        const char* window;
        std::vector<Step> steps;
        std::vector<std::string> journal;
        double x, y;  // window position after the steps (-1: never set)
    } const cases[] = {
        {"drag (30, 10) through an intermediate move", true, "ui.win",
         {{"mouse-press", 400, 300}, {"mouse-move", 700, 0}, {"mouse-move", 430, 310}, {"mouse-release", 430, 310}},
         {"ui.watch:on-ping", "ui.watch:on-ping", "ui.watch:on-ping", "ui.watch:on-ping", "constrain 130 60"}, 130, 60},
        {"moves before a press neither move nor run commands", true, "ui.win",
         {{"mouse-move", 10, 10}},
         {}, -1, -1},
        {"a release without press still constrains", true, "ui.win",
         {{"mouse-release", 10, 10}},
         {"ui.watch:on-ping", "constrain -1 -1"}, -1, -1},
        {"a move after the release does nothing", true, "ui.win",
         {{"mouse-press", 0, 0}, {"mouse-release", 5, 5}, {"mouse-move", 50, 50}},
         {"ui.watch:on-ping", "ui.watch:on-ping", "constrain -1 -1"}, -1, -1},
        {"a second press restarts from the new pointer", true, "ui.win",
         {{"mouse-press", 0, 0}, {"mouse-press", 20, 20}, {"mouse-move", 25, 15}},
         {"ui.watch:on-ping", "ui.watch:on-ping", "ui.watch:on-ping"}, 105, 45},
        {"not draggable: only press and release commands", false, "ui.win",
         {{"mouse-press", 0, 0}, {"mouse-move", 30, 10}, {"mouse-release", 30, 10}},
         {"ui.watch:on-ping", "ui.watch:on-ping"}, -1, -1},
        {"missing window: nothing moves", true, "ui.nowhere",
         {{"mouse-press", 0, 0}, {"mouse-move", 30, 10}, {"mouse-release", 30, 10}},
         {"ui.watch:on-ping", "ui.watch:on-ping"}, -1, -1},
    };
    // Each case builds a fresh tree, so no pressed state carries from one case into the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CUiTree tree(winDragBody(c.draggable, c.window), "windrag");
        ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
        CObject* win = tree.root->findObject(CString("ui.win"));
        // Both coordinates start at -1, so an unmoved window is told apart from one moved to its
        // actual position.
        ASSERT_EQ(win->setAttrDouble(CString("x"), -1, true), nullptr);
        ASSERT_EQ(win->setAttrDouble(CString("y"), -1, true), nullptr);
        auto* drag = dynamic_cast<CWinDrag*>(tree.root->findObject(CString("ui.main")));
        ASSERT_NE(drag, nullptr);
        // Drops whatever the tree's construction journaled, so only the steps' entries are
        // compared.
        journal().take();
        for (const Step& s : c.steps) {
            // The pointer is set before each event because the drag view takes its position from
            // here, not from the event params.
            tree.shared->inputState.x = s.px;
            tree.shared->inputState.y = s.py;
            CErrorTrace* error = dragEvent(drag, s.event);
            ASSERT_EQ(error, nullptr) << takeText(error);
        }
        // The whole journal is compared, order included, so a constrain logged before the release
        // ping would fail.
        EXPECT_EQ(journal().take(), c.journal);
        EXPECT_EQ(win->getAttrDouble("x"), c.x);
        EXPECT_EQ(win->getAttrDouble("y"), c.y);
    }
}

// The window names "ui.nowhere", so there is no drag target and only the copy handler is
// exercised.
TEST(CWinDrag, ErrorWindowCopiesItsMessage) {
    registerWinDragTestClasses();
    for (const char* message : {"Unable to read the file.", ""}) {
        CUiTree tree(std::string(R"(<ui:win-error-message name="err" is-root-view="true" width="100" height="40"
                     is-window-draggable="true" window="ui.nowhere" title-message=")") + message + R"("/>)",
                     "winerror");
        ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
        // The clipboard is seeded with other text, so the empty message must overwrite it rather
        // than leave it in place.
        setClipboardText(CString("before"));
        CErrorTrace* error = dragEvent(tree.root->findObject(CString("ui.err")), "copy-to-clipboard");
        ASSERT_EQ(error, nullptr) << takeText(error);
        CString text;
        getClipboardText(text);
        EXPECT_EQ(str(text), message);
    }
}

}  // namespace qel::testing
