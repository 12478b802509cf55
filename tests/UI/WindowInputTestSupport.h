// Helpers for the window input tests: a view that journals every input event it receives with its
// parameters, its text-view twin, and an off-screen fixture of two windows ("main" with its renderer at
// content origin (100, 50), "second" at (800, 50)) whose sector maps are filled, so that the pointer
// routing hit-tests real layouts.
#pragma once
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Platform/CPlatformInput.h"
#include "UI/CTextView.h"
#include "UI/CWindowInputClasses.h"
#include "ViewClassTestSupport.h"

namespace qel::testing {

// "name:event" and the parameters that matter to routing, as text.
inline std::string describeInput(CObject* view, const char* event, CEventParams* p) {
    // Each line starts with the view's short name and the event, e.g. "a:mouse-press 150 70
    // xbutton=1" for view a.
    std::string line = str(view->getShortName()) + ":" + event;
    // Events without parameters, such as the plain QEL_JOURNAL_EVENT ones, give just "name:event".
    if (p == nullptr) return line;
    char text[64];
    // x and y are printed in that order as bare numbers with %g, so x 150.5 and y 70 add " 150.5
    // 70"; an absent one is skipped.
    for (const char* name : {"x", "y"})
        if (CAttrValue* v = findAttrValue(*p, name)) {
            std::snprintf(text, sizeof text, " %g", v->getDouble());
            line += text;
        }
    // The other routing parameters are read with getInt and printed with their names, so a wheel
    // delta of 120 adds " delta=120"; absent ones add nothing.
    for (const char* name : {"delta", "xbutton", "keycode", "is-tab", "is-double-click", "count"})
        if (CAttrValue* v = findAttrValue(*p, name)) {
            std::snprintf(text, sizeof text, " %s=%d", name, v->getInt());
            line += text;
        }
    // Dropped files: one path per index.
    for (int i = 0; CAttrValue* v = findAttrValue(*p, std::to_string(i).c_str()); ++i)
        line += " " + std::string(reinterpret_cast<const char*>(v->getString().toUtf8().items()));
    // Dropped-file paths are read from parameters "0", "1", ... until the first missing index, so
    // a gap ends the list.
    return line;
}

// Overrides a parameter handler so that it journals the event and returns no error without calling
// the base handler; the event stops at this view.
#define QEL_JOURNAL_PARAM_EVENT(method, name)                                    \
    [[nodiscard]] CErrorTrace* method(CEventParams* p) override {                \
        journal().add(describeInput(this, name, p));                             \
        return nullptr;                                                          \
    }
// The same for parameterless handlers; their lines carry no parameters.
#define QEL_JOURNAL_EVENT(method, name)                                          \
    [[nodiscard]] CErrorTrace* method() override {                               \
        journal().add(describeInput(this, name, nullptr));                       \
        return nullptr;                                                          \
    }

// One journalling class over any view base: CView for "test:routed-view" and CTextView for
// "test:routed-text", so both answer the same events alike.
template <class Base>
class CJournalingView : public Base {
public:
    static CObject* create() { return createObject<CJournalingView<Base>>(); }
    // Registers CView's events and adds a parameter handler for "auto-click", which the base
    // classes do not register here.
    static void registerEvents(CClassMeta* meta) {
        CView::registerEvents(meta);
        meta->addEventParamHandler(CString("auto-click"), &onAutoClickThunk);
    }
    QEL_EVENT_PARAM_HANDLER(CJournalingView, onAutoClick)
    QEL_JOURNAL_PARAM_EVENT(onMousePress, "mouse-press")
    QEL_JOURNAL_PARAM_EVENT(onMousePressR, "mouse-press-r")
    QEL_JOURNAL_PARAM_EVENT(onMouseRelease, "mouse-release")
    QEL_JOURNAL_PARAM_EVENT(onMouseReleaseR, "mouse-release-r")
    QEL_JOURNAL_PARAM_EVENT(onMouseXbuttonPress, "mouse-xbutton-press")
    QEL_JOURNAL_PARAM_EVENT(onMouseXbuttonRelease, "mouse-xbutton-release")
    QEL_JOURNAL_PARAM_EVENT(onMouseMove, "mouse-move")
    QEL_JOURNAL_PARAM_EVENT(onMouseWheel, "mouse-wheel")
    QEL_JOURNAL_PARAM_EVENT(onKeyPress, "key-press")
    QEL_JOURNAL_PARAM_EVENT(onKeyRelease, "key-release")
    QEL_JOURNAL_PARAM_EVENT(onFocus, "focus")
    QEL_JOURNAL_PARAM_EVENT(onDropFiles, "drop-files")
    QEL_JOURNAL_EVENT(onMouseCancel, "mouse-cancel")
    QEL_JOURNAL_EVENT(onMouseCancelR, "mouse-cancel-r")
    QEL_JOURNAL_EVENT(onMouseEnter, "mouse-enter")
    QEL_JOURNAL_EVENT(onMouseExit, "mouse-exit")
    QEL_JOURNAL_EVENT(onMouseEnterTop, "mouse-enter-top")
    QEL_JOURNAL_EVENT(onMouseExitTop, "mouse-exit-top")
    QEL_JOURNAL_EVENT(onMouseTopExit, "mouse-top-exit")
    QEL_JOURNAL_EVENT(onBlur, "blur")
    QEL_JOURNAL_EVENT(onCloseWindow, "close-window")
    [[nodiscard]] CErrorTrace* onPreCloseWindow(CEventParams* p) override {
        // Unlike the other events, pre-close-window is journalled without its parameters and then
        // passed on to the base, so its own pre-close handling still runs.
        journal().add(describeInput(this, "pre-close-window", nullptr));
        return Base::onPreCloseWindow(p);
    }
};

template <class Base>
CErrorTrace* CJournalingView<Base>::onAutoClick(CEventParams* p) {
    journal().add(describeInput(this, "auto-click", p));
    return nullptr;
}

inline void registerWindowInputClasses() {
    // The local static runs the registration once per process; the view tables go first.
    static const bool registered = [] {
        registerViewClassTables();
        static const CClassTableEntry table[] = {
            {"test:routed-view", &CJournalingView<CView>::create, &CJournalingView<CView>::registerEvents},
            {"test:routed-text", &CJournalingView<CTextView>::create, &CJournalingView<CTextView>::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        // The window input table is registered here too, and a failure counts as a test failure.
        error = qel::testing::registerClassTableOnce(gWindowInputClassTable);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return true;
    }();
    (void)registered;
}

// Two windows: "main" 300 x 200 at (100, 50) with views a, b, p (holding c) and i (intercepting); "second"
// 200 x 100 at (800, 50) with view s.
inline const char* const kTwoWindows =
    R"(<core:object name="second-window"><test:detached-window-renderer name="window-renderer"/></core:object>
    <test:routed-view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="300" height="200">
      <test:routed-view name="a" width="100" height="50" placement="overlay"/>
      <test:routed-view name="b" width="100" height="50" placement="overlay" outer-border="L100"/>
      <test:routed-view name="p" width="100" height="100" placement="overlay" outer-border="T100">
        <test:routed-view name="c" width="20" height="20"/>
      </test:routed-view>
      <test:routed-view name="i" width="50" height="50" placement="overlay" outer-border="L200 T100" is-intercepting="true"/>
      <test:routed-text name="t" width="50" height="50" placement="overlay" outer-border="L250" is-focusable="true"/>
    </test:routed-view>
    <test:routed-view name="second" is-root-view="true" window="ui.second-window.window-renderer" width="200" height="100">
      <test:routed-view name="s" width="100" height="100"/>
    </test:routed-view>)";

struct CInputFixture {
    // The routed classes are registered in the before step, after the window parts load and before
    // the view scheme, which names these tags.
    explicit CInputFixture(const char* body = kTwoWindows, const char* name = "input") : tree(body, name, [](CUiTree&) {
        registerWindowInputClasses();
    }) {
        EXPECT_EQ(tree.error, nullptr) << takeText(tree.error);
        main = tree.renderer;
        // second stays null when the body has no second window, and then it is never attached.
        second = dynamic_cast<CWindowRenderer*>(tree.root->findObject(CString("ui.second-window.window-renderer")));
        attach(main, "ui.main", CPoint{100, 50});
        if (second != nullptr) attach(second, "ui.second", CPoint{800, 50});
        // Clears the lines from loading and attaching, so each test's journal starts empty.
        journal().take();
    }
    // Makes the renderer a usable window: root view, content origin for the screen-to-view
    // mapping, a sector map the size of the root's total record at scale 1 for hit tests, and an
    // entry in the shared window registry.
    void attach(CWindowRenderer* renderer, const char* root, CPoint origin) {
        auto* view = tree.view(root);
        // On a missing root view ASSERT_NE returns from attach, leaving the renderer untouched.
        ASSERT_NE(view, nullptr);
        renderer->rootView = view;
        renderer->actualPos = origin;
        renderer->isWindowCreated = true;
        const CRect r = view->area->totalRect;
        view->sectorMap->resize(view, r.width, r.height, 1.0);
        tree.shared->windowRegistry.push_back(renderer->getFullName());
    }
    // Runs a window event with the given parameters ("x", "y" are screen points); expects success.
    void run(CWindowRenderer* w, const char* event, std::initializer_list<std::pair<const char*, double>> values) {
        CEventParams p;
        // x and y are stored as doubles; every other value is cut to int32, so 120.7 becomes 120.
        for (const auto& [name, value] : values) {
            if (std::string(name) == "x" || std::string(name) == "y")
                p.getOrAdd(CString(name))->value.setDouble(value);
            else
                p.getOrAdd(CString(name))->value.setInt(int32_t(value));
        }
        CErrorTrace* error = w->runEvent(CString(event), p);
        EXPECT_EQ(error, nullptr) << takeText(error);
    }
    // The journal without hover and focus lines, which the routing tables do not look at.
    static std::vector<std::string> routed() {
        std::vector<std::string> out;
        // Filtering is by substring, so mouse-enter, mouse-exit, mouse-enter-top, mouse-exit-top
        // and mouse-top-exit all go, along with any line whose name or event contains "enter" or
        // "exit".
        for (std::string& line : journal().take())
            if (line.find("enter") == std::string::npos && line.find("exit") == std::string::npos &&
                line.find(":focus") == std::string::npos && line.find(":blur") == std::string::npos)
                out.push_back(line);
        return out;
    }

    // Declared first, so the tree is built before main and second are looked up.
    CUiTree tree;
    CWindowRenderer* main = nullptr;
    CWindowRenderer* second = nullptr;
};

}  // namespace qel::testing
