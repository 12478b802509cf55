// The class table of a plain view: exactly the 72 names of the object, the three base layers and the view
// class, each with its kind and whether it takes parameters; handlers reach overrides without any new
// registration, and a re-registered name changes only the class that registers it.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "Core/ClassTableTestSupport.h"
#include "ViewClassTestSupport.h"

namespace qel::testing {
namespace {

enum Kind { attr, plain, params };

struct Name {
    const char* name;
    Kind kind;
};

// Object, placement, state, input, view: 1 + 32, 3, 1 + 19, 5 + 11.
const Name kNames[] = {
    {"release-child-bridged", params},
    {"alignment-h", attr}, {"alignment-v", attr}, {"compact-width", attr}, {"compact-height", attr},
    {"draw-opacity", attr}, {"inline-alignment-h", attr}, {"inline-alignment-v", attr}, {"inner-border", attr},
    {"is-disabled", attr}, {"is-hidden", attr}, {"is-inline-vertical", attr}, {"is-new-inline-row", attr},
    {"is-visible", attr}, {"max-width", attr}, {"max-height", attr}, {"min-ratio-x", attr}, {"min-ratio-y", attr},
    {"min-width", attr}, {"min-height", attr}, {"offset-x", attr}, {"offset-y", attr}, {"opacity", attr},
    {"opaque-border", attr}, {"outer-border", attr}, {"placement", attr}, {"ratio-x", attr}, {"ratio-y", attr},
    {"scroller-width", attr}, {"scroller-height", attr}, {"spread", attr}, {"width", attr}, {"height", attr},
    {"set-state", params}, {"timer", plain}, {"unset-state", params},
    {"is-click-through", attr},
    {"blur", plain}, {"focus", params}, {"key-press", params}, {"key-release", params}, {"mouse-cancel", plain},
    {"mouse-cancel-r", plain}, {"mouse-enter", plain}, {"mouse-enter-top", plain}, {"mouse-exit", plain},
    {"mouse-exit-top", plain}, {"mouse-top-exit", plain}, {"mouse-move", params}, {"mouse-press", params},
    {"mouse-press-r", params}, {"mouse-release", params}, {"mouse-release-r", params}, {"mouse-wheel", params},
    {"mouse-xbutton-press", params}, {"mouse-xbutton-release", params},
    {"color", attr}, {"debug-area", attr}, {"image-set", attr}, {"image-set-range", attr},
    {"is-gradient-animated", attr},
    {"close-window", plain}, {"dynamic-palette-updated", plain}, {"gradient-timer", plain},
    {"minimize-window", plain}, {"popup-closed", plain}, {"request-view-area-updates", plain},
    {"drop-files", params}, {"pre-close-window", params}, {"popup-created", params}, {"popup-result", params},
    {"popup-toggle", params},
};

TEST(CViewClassTable, APlainViewHoldsExactlyTheSeventyTwoNamesWithTheirKinds) {
    ASSERT_EQ(std::size(kNames), 72u);
    CClassMeta* meta = newClassMeta();
    CView::registerEvents(meta);
    EXPECT_EQ(meta->attrHandlers.count() + meta->eventHandlers.count(), 72);
    for (const Name& n : kNames) {
        if (n.kind == attr) {
            EXPECT_NE(findAttrHandler(&meta->attrHandlers, CString(n.name)), nullptr) << n.name;
            continue;
        }
        const CEventHandlerEntry* entry = findEventHandler(&meta->eventHandlers, CString(n.name));
        ASSERT_NE(entry, nullptr) << n.name;
        EXPECT_EQ(entry->takesParams, n.kind == params) << n.name;
        EXPECT_EQ(entry->handler != nullptr, n.kind == plain) << n.name;
        EXPECT_EQ(entry->paramHandler != nullptr, n.kind == params) << n.name;
    }
}

// Overrides the move handler and the width attribute without registering either.
class CMoveView : public CView {
public:
    static CObject* create() { return createObject<CMoveView>(); }
    [[nodiscard]] CErrorTrace* onMouseMove(CEventParams* params) override {
        seenX = readAttrInt(findAttrValue(*params, "x"));
        return nullptr;
    }
    int32_t seenX = -1;
};

[[nodiscard]] CErrorTrace* widthReplacement(CObject*, CAttrValue*) { return nullptr; }

void registerWidthReplaced(CClassMeta* meta) {
    CView::registerEvents(meta);
    meta->addAttrHandler(CString("width"), &widthReplacement);
}

TEST(CViewClassTable, HandlersReachOverridesAndReRegistrationStaysWithItsClass) {
    static const bool registered = [] {
        registerViewClassTables();
        static const CClassTableEntry table[] = {
            {"test:move-view", &CMoveView::create, &CView::registerEvents},
            {"test:width-view", &CView::create, &registerWidthReplaced},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return true;
    }();
    (void)registered;
    CUiTree tree(R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="100" height="50">
      <test:move-view name="mover" width="20" height="10"/>
      <test:width-view name="fixed" width="30" height="10"/>
      <ui:view name="plain" width="40" height="10"/>
    </ui:view>)",
                 "classtable");
    ASSERT_EQ(tree.error, nullptr) << takeText(tree.error);
    auto* mover = dynamic_cast<CMoveView*>(tree.view("ui.main.mover"));
    ASSERT_NE(mover, nullptr);
    CEventParams p;
    p.getOrAdd(CString("x"))->value.setInt(17);
    CErrorTrace* error = mover->runEvent(CString("mouse-move"), p);
    EXPECT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(mover->seenX, 17);
    // The replaced "width" handler never reached the layout area; the plain view's did.
    EXPECT_EQ(tree.view("ui.main.fixed")->area->totalRect.width, 0.0);
    EXPECT_EQ(tree.view("ui.main.plain")->area->totalRect.width, 40.0);
    // Events that do nothing in a plain view succeed.
    CView* plain = tree.view("ui.main.plain");
    for (const char* name : {"mouse-wheel", "key-press", "focus", "drop-files"}) {
        CEventParams none;
        error = plain->runEvent(CString(name), none);
        EXPECT_EQ(error, nullptr) << name << takeText(error);
    }
    for (const char* name : {"blur", "mouse-enter-top", "popup-closed"}) {
        error = plain->runEvent(CString(name));
        EXPECT_EQ(error, nullptr) << name << takeText(error);
    }
}

}  // namespace
}  // namespace qel::testing
