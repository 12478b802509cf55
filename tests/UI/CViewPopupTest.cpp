// Pop-ups against the window requests the views make: names from the pre-incremented counter, toggling
// closed and open, always-create, forgotten windows, width and position, shared pop-ups, results passed
// along targets (a circle A -> B -> A stops), close confirmation and error pop-ups.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "../Core/TextTestSupport.h"
#include "ViewClassTestSupport.h"

namespace qel::testing {
namespace {

using Lines = std::vector<std::string>;

// Answers "confirm-close-window" by journaling the queue id and window.
class CTestCloser : public CObject {
public:
    // onConfirmThunk, used at registration below, has no other declaration in the class, so this
    // macro line is what supplies it next to the onConfirm declaration.
    QEL_EVENT_PARAM_HANDLER(CTestCloser, onConfirm)
    static void registerEvents(CClassMeta* meta) {
        // The base handlers go in first, so the closer still answers every event a plain object
        // does before it adds its own.
        CObject::registerEvents(meta);
        // Only "confirm-close-window" is added, which is the event a view's "pre-close-window"
        // sends to the object named by "window-closer".
        meta->addEventParamHandler(CString("confirm-close-window"), &onConfirmThunk);
    }
};

CErrorTrace* CTestCloser::onConfirm(CEventParams* p) {
    // Journals "confirm <queue-id> <window>"; in the close test this gives "confirm 12
    // ui.main.btn", so "window" holds the full name of the view that got "pre-close-window".
    journal().add("confirm " + std::to_string(p->getInt("queue-id")) + " " + str(p->getString("window")));
    // Returning no error lets the view's "pre-close-window" finish without one.
    return nullptr;
}

void registerCloser() {
    // The static lambda runs once per process, so every test can call registerCloser and the table
    // is still registered only once.
    static const bool registered = [] {
        registerViewClassTables();
        static const CClassTableEntry table[] = {
            {"test:closer", &createObject<CTestCloser>, &CTestCloser::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = qel::testing::registerClassTableOnce(table);
        // EXPECT rather than ASSERT, because the lambda must return a bool and an ASSERT would
        // need a void function.
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return true;
    }();
    (void)registered;
}

// "btn" names the error pop-up tag used by showError; "a" and "b" send pop-up results to each
// other ("^b", "^a") to make the circle; "c" has no target.
const char* const kPopups =
    R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="600" height="400">
      <ui:view name="btn" width="100" height="20" win-error-message-tag="ui:error-window"/>
      <ui:view name="a" width="10" height="10" popup-result-target="^b"/>
      <ui:view name="b" width="10" height="10" popup-result-target="^a"/>
      <ui:view name="c" width="10" height="10"/>
    </ui:view>)";

// "popup-tag" picks the window tag, "extra" must reach the open request unchanged and "tag" must
// be left out of it; alwaysCreate adds the always-create flag only when true.
CEventParams toggle(const char* tag, bool alwaysCreate = false) {
    CEventParams p;
    p.getOrAdd(CString("popup-tag"))->value.setString(CString(tag));
    if (alwaysCreate) p.getOrAdd(CString("is-popup-toggle-always-create"))->value.setBool(true);
    p.getOrAdd(CString("tag"))->value.setString(CString("dropped"));
    p.getOrAdd(CString("extra"))->value.setInt(5);
    return p;
}

// Announces a window as the view's local pop-up and makes the window object exist.
CWindowRenderer* created(CUiTree& tree, CView* v, const char* name) {
    // The window object must exist under the ui tree first, so that "popup-created" can name it by
    // its full name and the view can later resolve it.
    CObject* window = add(tree.ui, name, "test:detached-window-renderer");
    CEventParams p;
    p.getOrAdd(CString("is-local-popup"))->value.setBool(true);
    p.getOrAdd(CString("window"))->value.setString(window->getFullName());
    CErrorTrace* error = v->runEvent(CString("popup-created"), p);
    EXPECT_EQ(error, nullptr) << takeText(error);
    // The cast gives null if the added class is not a window renderer, and takeRequests then has
    // nothing to read.
    return dynamic_cast<CWindowRenderer*>(window);
}

// The last open request, reduced to the window it opens and the window it closed on the way.
struct Request {
    std::string window;
    std::string closed;
};

Request last(CUiTree& tree) {
    if (tree.shared->openRequests.empty()) return {"<none>", ""};
    const CWindowOpenRequest& r = tree.shared->openRequests.back();
    return {r.windowName, r.closedWindow};
}

TEST(CViewPopup, TogglesOpenCloseAndReopenWithFreshNames) {
    CUiTree tree(kPopups, "popups");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    CView* btn = tree.view("ui.main.btn");
    // The counter is pre-incremented before use, so 6 gives "popup-7", then "popup-8" and
    // "popup-9" in this test.
    tree.shared->popupCounter = 6;
    CEventParams p = toggle("ui:menu");
    CErrorTrace* error = btn->runEvent(CString("popup-toggle"), p);
    ASSERT_EQ(error, nullptr) << takeText(error);
    ASSERT_EQ(tree.shared->openRequests.size(), 1u);
    const CWindowOpenRequest& first = tree.shared->openRequests[0];
    EXPECT_EQ(first.windowName, "popup-7");
    EXPECT_EQ(first.tag, "ui:menu");
    EXPECT_EQ(first.opener, "ui.main.btn");
    EXPECT_EQ(str(first.params.getString("opener")), "ui.main.btn");
    EXPECT_EQ(str(first.params.getString("window-tag")), "ui:menu");
    // Without "is-same-width" the width is the word "compact" rather than a number.
    EXPECT_EQ(str(first.params.getString("popup-width")), "compact");
    EXPECT_EQ(first.params.getInt("extra"), 5);
    // "tag" is dropped, while "extra" (5) passes through.
    EXPECT_EQ(findAttrValue(first.params, "tag"), nullptr);

    // The second toggle closes the local pop-up and opens nothing.
    CWindowRenderer* window = created(tree, btn, "popup-7");
    // created() reported the window as local, so the next toggle with the same tag closes it
    // instead of opening.
    EXPECT_TRUE(btn->hasLocalPopup);
    error = btn->runEvent(CString("popup-toggle"), p);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(takeRequests(window), Lines{"close-window"});
    EXPECT_EQ(tree.shared->openRequests.size(), 1u);
    EXPECT_FALSE(btn->hasLocalPopup);

    // Always-create closes and opens the next name, handing the closed window on.
    window = created(tree, btn, "popup-7b");
    // Always-create closes the local pop-up and still opens a fresh one, recording the closed
    // window's full name.
    CEventParams again = toggle("ui:menu", true);
    error = btn->runEvent(CString("popup-toggle"), again);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(takeRequests(window), Lines{"close-window"});
    EXPECT_EQ(last(tree).window, "popup-8");
    EXPECT_EQ(last(tree).closed, "ui.popup-7b");

    // A local pop-up whose window is gone is forgotten and a new one opens.
    window->destroy();
    // The stored pop-up no longer resolves after destroy(), so it is forgotten: "popup-9" opens
    // and nothing is listed as closed.
    error = btn->runEvent(CString("popup-toggle"), p);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(last(tree).window, "popup-9");
    EXPECT_EQ(last(tree).closed, "");
}

// Traced numbers: x = actual-x 1000 + 40 * 0.5; manual y = 50 + 5 * 2 * 0.5 = 55; below the view y
// = 50 + (280 + 20 + 4 * 2) * 0.5 = 204; width = 400 * 0.5 + 10 = 210.
TEST(CViewPopup, WidthAndPositionFollowScaleAndBackingFactor) {
    struct Case {
        bool sameWidth;
        bool manual;
        double shiftX, shiftY;
        double width;  // expected "popup-width" (0: "compact")
        double x, y;   // expected window position
    } const cases[] = {
        {true, false, 0, 4, 210, 1000 + 40 * 0.5, 50 + 308 * 0.5},  // below the view, ending at y 300
        {false, true, 3, 5, 0, 1000 + 6 * 0.5, 50 + 10 * 0.5},      // manual: the shift is the position
    };
    for (const Case& c : cases) {
        CUiTree tree(kPopups, "popupgeometry");
        ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
        CView* btn = tree.view("ui.main.btn");
        *btn->area->scaleRecord = {2.0, 0.5, 2.0, 0.5};
        btn->area->totalRect = CRect{40, 280, 400, 20};
        // The renderer's actual position is the origin that each expected window-x and window-y is
        // added to.
        ASSERT_EQ(tree.renderer->setAttrDouble(CString("actual-x"), 1000.0, true), nullptr);
        ASSERT_EQ(tree.renderer->setAttrDouble(CString("actual-y"), 50.0, true), nullptr);
        CEventParams p = toggle("ui:picker");
        p.getOrAdd(CString("is-same-width"))->value.setBool(c.sameWidth);
        p.getOrAdd(CString("width-modif"))->value.setDouble(10);
        p.getOrAdd(CString("is-manual-coords"))->value.setBool(c.manual);
        p.getOrAdd(CString("shift-x"))->value.setDouble(c.shiftX);
        p.getOrAdd(CString("shift-y"))->value.setDouble(c.shiftY);
        CErrorTrace* error = btn->runEvent(CString("popup-toggle"), p);
        ASSERT_EQ(error, nullptr) << takeText(error);
        ASSERT_EQ(tree.shared->openRequests.size(), 1u);
        const CEventParams& q = tree.shared->openRequests[0].params;
        // A zero in the case table stands for the "compact" word.
        if (c.width > 0) EXPECT_DOUBLE_EQ(readAttrDouble(findAttrValue(q, "popup-width")), c.width);
        else EXPECT_EQ(str(q.getString("popup-width")), "compact");
        EXPECT_DOUBLE_EQ(readAttrDouble(findAttrValue(q, "window-x")), c.x);
        EXPECT_DOUBLE_EQ(readAttrDouble(findAttrValue(q, "window-y")), c.y);
        // The manual flag is passed on only when it was set; the options in the loop below are
        // used up and never reach the request.
        EXPECT_EQ(findAttrValue(q, "is-manual-coords") != nullptr, c.manual);
        for (const char* dropped : {"is-same-width", "width-modif", "shift-x", "shift-y", "do-showerror"})
            EXPECT_EQ(findAttrValue(q, dropped), nullptr) << dropped;
    }
}

TEST(CViewPopup, SharedPopupsAreRememberedByTheTopRootView) {
    CUiTree tree(kPopups, "popupshared");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    CView* main = tree.view("ui.main");
    CView* btn = tree.view("ui.main.btn");
    // With main as the renderer's root view, a "popup-created" without "is-local-popup" is stored
    // on main under its "window-tag".
    tree.renderer->rootView = main;
    CObject* window = add(tree.ui, "popup-1", "test:detached-window-renderer");
    CEventParams p;
    p.getOrAdd(CString("window-tag"))->value.setString(CString("ui:menu"));
    p.getOrAdd(CString("window"))->value.setString(CString("ui.popup-1"));
    CErrorTrace* error = btn->runEvent(CString("popup-created"), p);
    ASSERT_EQ(error, nullptr) << takeText(error);
    ASSERT_NE(main->popupWindows.find(CString("ui:menu")), nullptr);
    // Any view's toggle with that tag closes it and opens nothing.
    CEventParams t = toggle("ui:menu");
    // "c" never opened this pop-up, yet its toggle with the same tag finds it on the root view and
    // closes it.
    error = tree.view("ui.main.c")->runEvent(CString("popup-toggle"), t);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(takeRequests(dynamic_cast<CWindowRenderer*>(window)), Lines{"close-window"});
    EXPECT_TRUE(tree.shared->openRequests.empty());
}

TEST(CViewPopup, ResultsPassAlongTargetsAndACircleStops) {
    CUiTree tree(kPopups, "popupresult");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    // Clears requests left from building the tree so only the result handling below is counted.
    takeRequests(tree.renderer);
    CCollectingConsole console;
    // A -> B -> A: B's forward comes back to A, which has passed the result on already.
    CEventParams result;
    result.getOrAdd(CString("index"))->value.setInt(2);
    // a forwards to b through "^b" and b forwards back through "^a"; a sees it has passed this
    // result on already, logs the loop and stops.
    CErrorTrace* error = tree.view("ui.main.a")->runEvent(CString("popup-result"), result);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_GE(indexOf(console, "Infinite loop caused by popup-result-target // ui.main.a"), 0);
    // One "popup-close" per view that handled the result: b's first, then a's.
    EXPECT_EQ(takeRequests(tree.renderer), (Lines{"popup-close", "popup-close"}));  // B closes, then A
    // A result whose source is the view itself stops at once.
    console.lines.clear();
    CEventParams own;
    own.getOrAdd(CString("source"))->value.setString(CString("ui.main.c"));
    // A "source" equal to the view's own name is treated as the same loop, logged at once with no
    // close request.
    error = tree.view("ui.main.c")->runEvent(CString("popup-result"), own);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(console.lines, Lines{"Infinite loop caused by popup-result-target // ui.main.c"});
    EXPECT_TRUE(takeRequests(tree.renderer).empty());
    // Without a target the pop-up still closes.
    CEventParams plain;
    // With no "popup-result-target" nothing is forwarded, but the pop-up is still asked to close.
    error = tree.view("ui.main.c")->runEvent(CString("popup-result"), plain);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(takeRequests(tree.renderer), Lines{"popup-close"});
}

TEST(CViewPopup, CloseConfirmationAndErrorPopups) {
    registerCloser();
    CUiTree tree(kPopups, "popupclose");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    add(tree.ui, "closer", "test:closer");
    CView* btn = tree.view("ui.main.btn");
    CEventParams p;
    p.getOrAdd(CString("queue-id"))->value.setInt(12);
    // A closer name that resolves to nothing fails with the lookup error quoted below, naming the
    // view that searched.
    p.getOrAdd(CString("window-closer"))->value.setString(CString("ui.nothing"));
    CErrorTrace* error = btn->runEvent(CString("pre-close-window"), p);
    EXPECT_EQ(takeMessage(error), "Unable to find object 'ui.nothing' ('ui.nothing') at ui.main.btn.");
    p.getOrAdd(CString("window-closer"))->value.setString(CString("ui.closer"));
    error = btn->runEvent(CString("pre-close-window"), p);
    ASSERT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(journal().take(), Lines{"confirm 12 ui.main.btn"});

    // showError opens the error pop-up with the first line of the record, trimmed.
    EXPECT_FALSE(btn->showError(nullptr, CString("Title"), true));
    CErrorTrace* failure = addErrorContext(nullptr, CString("x.cpp"), 1, CString(), CString("  Bad file.\t"));
    // Both the message and the title are trimmed of surrounding whitespace, and the last argument
    // turns up as the request's showError flag.
    EXPECT_TRUE(btn->showError(failure, CString(" Load "), false));
    ASSERT_EQ(tree.shared->openRequests.size(), 1u);
    const CWindowOpenRequest& r = tree.shared->openRequests[0];
    EXPECT_EQ(r.tag, "ui:error-window");
    EXPECT_EQ(str(r.params.getString("title-message")), "Bad file.");
    EXPECT_EQ(str(r.params.getString("title")), "Load");
    // The owner is the root view "ui.main", not the button that raised the error.
    EXPECT_EQ(str(r.params.getString("owner-window")), "ui.main");
    EXPECT_TRUE(readAttrBool(findAttrValue(r.params, "is-copy-to-clipboard-hidden")));
    EXPECT_FALSE(r.showError);
}

}  // namespace
}  // namespace qel::testing
