// The on-screen keyboard of a text field in a real window on the off-screen system: focusing a field that
// allows it opens the product's "ui:virtual-keyboard" pop-up at the next geometry delivery, its keys type
// into the field (CAPS turning letters upper case), and focusing a second field closes the first keyboard
// and opens its own.
#include <gtest/gtest.h>

#include <string>

#include "RenderScene.h"
#include "TextViewTestSupport.h"
#include "UI/CWindowOpener.h"

namespace qel::testing {
namespace {

using scene::CSceneWindow;

std::string keyboardWindowScheme() {
    return std::string(R"(<?xml version="1.0"?>
<ui>
  <template name="core:timer"><core:timer/></template>
)") + productEditorTemplates() + R"(
  <ui:window-shared-data name="window-shared-data">
    <ui:window-closer name="window-closer"/><ui:window-opener name="window-opener"/>
  </ui:window-shared-data>
  <ui:global-settings name="global-settings"/>
  <ui:dynamic-palette name="palette"/>
  <ui:view name="main" is-root-view="true" width="200" height="60" window-alignment="bottom">
    <ui:window-renderer name="window-renderer" is-main-window="true" fps="40">
      <ui:update-timer name="render-timer" fps="{*/^ fps}" order-asc="1000"/>
      <ui:interval-timer name="update-actual-pos-timer" interval="0.3"/>
      <ui:interval-timer name="cursor-timer" interval="0.3"/>
    </ui:window-renderer>
    <ui:textview name="one" placement="overlay" width="80" height="20" font-name="ui.font" title="x"
                 is-read-only="false" is-focusable="true" is-virtual-keyboard-allowed="true"
                 virtual-keyboard-tag="ui:virtual-keyboard"/>
    <ui:textview name="two" placement="overlay" width="80" height="20" outer-border="L100" font-name="ui.font"
                 title="y" is-read-only="false" is-focusable="true" is-virtual-keyboard-allowed="true" is-accept-enter="true"
                 virtual-keyboard-tag="ui:virtual-keyboard-digital"/>
  </ui:view>
</ui>
)";
}

void keyboardClick(CObject* key) {
    ASSERT_NE(key, nullptr);
    CEventParams p;
    p.getOrAdd(CString("x"))->value.setDouble(2.0);
    p.getOrAdd(CString("y"))->value.setDouble(2.0);
    CErrorTrace* error = key->runEvent(CString("mouse-release"), p);
    ASSERT_EQ(error, nullptr) << takeText(error);
}

// Opens the window of keyboardWindowScheme (the fonts must outlive it); the tree's root.
CObject* openKeyboardWindow(CSceneWindow& w, texttest::CTestFonts& fonts) {
    registerTextViewClasses();
    freeErrorTrace(scene::registerSceneClasses());  // other tests of the program may have registered them
    CObject* root = createPlainObject();
    root->setupRoot(new CEventHub());
    CObject* ui = add(root, "ui", "test:bridge");
    auto* font = dynamic_cast<CFontObject*>(add(ui, "font", "test:tv-font"));
    for (int i = 0; i < CFontObject::kStyleCount; ++i) font->fonts.add(font->fontCount, nullptr);
    font->fonts[CFontObject::kRegular] = fonts.fonts[3].release();
    CErrorTrace* error = w.open(root, ui, compileSchemeText(keyboardWindowScheme(), "keyboard"));
    EXPECT_EQ(error, nullptr) << takeText(error);
    return root;
}

TEST(CTextViewKeyboard, TheCaretBlinksWithTheWindowsTimerWhileFocused) {
    texttest::CTestFonts fonts;
    CSceneWindow w;
    CObject* root = openKeyboardWindow(w, fonts);
    auto* one = dynamic_cast<CTextView*>(w.view("ui.main.one"));
    CObject* timer = root->findObject(CString("ui.main.window-renderer.cursor-timer"));
    ASSERT_NE(timer, nullptr);
    ASSERT_EQ(root->findObject(CString("ui.global-settings"))->setAttrInt(CString("show-virtual-keyboard"), 0, true),
              nullptr);
    ASSERT_EQ(w.shared->setKeyFocus(one, true), nullptr);
    EXPECT_FALSE(one->isVirtualKeyboardRequested);  // the user turned the keyboard off
    std::string shown;
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(timer->fireEvent(CString("tick"), false), nullptr);
        shown += one->wrapper->isCursorShown ? '1' : '0';
    }
    EXPECT_EQ(shown, "1010");  // the first tick after showing the caret keeps it
    ASSERT_EQ(w.shared->setKeyFocus(nullptr, false), nullptr);
    ASSERT_EQ(timer->fireEvent(CString("tick"), false), nullptr);
    EXPECT_FALSE(one->wrapper->isCursorShown);  // no longer listening
}

TEST(CTextViewKeyboard, FocusOpensTheKeyboardWhoseKeysTypeIntoTheField) {
    texttest::CTestFonts fonts;
    CSceneWindow w;
    CObject* root = openKeyboardWindow(w, fonts);
    CErrorTrace* error = nullptr;
    auto* one = dynamic_cast<CTextView*>(w.view("ui.main.one"));
    auto* two = dynamic_cast<CTextView*>(w.view("ui.main.two"));
    for (int i = 0; i < 4; ++i) w.tick();

    // Focus by Tab selects the text, so the first key replaces it.
    ASSERT_EQ(w.shared->setKeyFocus(one, true), nullptr);
    EXPECT_TRUE(one->isVirtualKeyboardRequested);
    EXPECT_GT(w.renderer->focusKeepDeadline, w.shared->uiClock);
    error = one->updateLayout();
    ASSERT_EQ(error, nullptr) << takeText(error);
    for (int i = 0; i < 4; ++i) w.tick();
    EXPECT_FALSE(one->isVirtualKeyboardRequested);
    // The window remembers the keyboard's window renderer; its root view holds the keys.
    const std::string keyboard = str(w.renderer->getAttrString("last-virtual-keyboard"));
    CObject* keyboardWindow = root->findObject(CString(keyboard.c_str()));
    ASSERT_NE(keyboardWindow, nullptr);
    CObject* board = keyboardWindow->parent;
    EXPECT_EQ(str(board->getAttrString("opener")), "ui.main.one");
    const std::string keys = str(board->getFullName());

    auto key = [&](const char* name) { return root->findObject(CString((keys + "." + name).c_str())); };
    keyboardClick(key("k-Q"));
    keyboardClick(key("k-CAPS"));
    keyboardClick(key("k-W"));
    keyboardClick(key("k-7"));
    keyboardClick(key("k-space"));
    keyboardClick(key("k-Bkspace"));
    EXPECT_EQ(texts(one), "qW7");
    EXPECT_TRUE(key("k-CAPS")->getAttrBool("is-active"));

    // The second field's keyboard replaces the first one.
    ASSERT_EQ(w.shared->setKeyFocus(two, true), nullptr);
    for (int i = 0; i < 4; ++i) w.tick();
    CPostedCallQueue::ofCurrentThread()->drain();
    const std::string second = str(w.renderer->getAttrString("last-virtual-keyboard"));
    EXPECT_NE(second, keyboard);
    EXPECT_EQ(root->findObject(CString(keyboard.c_str())), nullptr);
    CObject* secondWindow = root->findObject(CString(second.c_str()));
    ASSERT_NE(secondWindow, nullptr);
    const std::string secondKeys = str(secondWindow->parent->getFullName());
    EXPECT_EQ(root->findObject(CString((secondKeys + ".k-Q").c_str())), nullptr);  // digits only
    keyboardClick(root->findObject(CString((secondKeys + ".k-5").c_str())));
    EXPECT_EQ(texts(two), "5");
    // "OK" acts as Return: the field keeps its text and gives up the focus, which closes its keyboard.
    keyboardClick(root->findObject(CString((secondKeys + ".k-OK").c_str())));
    EXPECT_EQ(texts(two), "5");
    EXPECT_EQ(str(w.shared->keyFocusView), "");
    for (int i = 0; i < 4; ++i) w.tick();
    CPostedCallQueue::ofCurrentThread()->drain();
    EXPECT_EQ(root->findObject(CString(second.c_str())), nullptr);
}

}  // namespace
}  // namespace qel::testing
