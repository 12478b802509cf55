// The value box: key sequences and what they leave (text, caret, selection), the commit at blur as one
// change only when the text differs, a parameter change while the user types, the tab order of a group,
// and the on-screen keyboard's keys and focus guard.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Other/CFont.h"
#include "Other/CFontObject.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "UI/CDynamicPalette.h"
#include "UI/CGlobalSettings.h"
#include "UI/CViewArea.h"
#include "UI/CWindowInputClasses.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CReadOutAlt.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/Controls/StandInTestSupport.h"
#include "UI/ParamBindingTestSupport.h"

namespace qel::testing {
namespace {

using CValueBoxPalette = CStandInPalette;

// A window without a platform window that records where the key focus is sent.
class CValueBoxWindow : public CStandInWindow {
public:
    // Keeps the renderer's own events and adds a handler for "change-key-focus", so a focus
    // request from a box lands in onChangeKeyFocus instead of reaching a platform window.
    static void registerEvents(CClassMeta* meta) {
        CWindowRenderer::registerEvents(meta);
        meta->addEventParamHandler(CString("change-key-focus"), &onChangeKeyFocusThunk);
    }
    QEL_EVENT_PARAM_HANDLER(CValueBoxWindow, onChangeKeyFocus)
    std::vector<std::string> focusTo;
};

// Appends the requested view's path as narrow text, in the order the requests arrive; the tab test
// compares this list with full paths such as "ui.main.second". Returning null reports the event as
// handled without error.
CErrorTrace* CValueBoxWindow::onChangeKeyFocus(CEventParams* params) {
    focusTo.push_back(params->getString("key-focus-view").narrowed().narrowText());
    return nullptr;
}

// Digits, "." and "?" with an advance of 10, ascent 8, descent 2, design scale 1.
class CValueBoxFont : public CFontObject {
public:
    // Builds one regular face whose glyph set is only the listed characters; any other character,
    // such as 'x' in the layout test, has no image in this font.
    [[nodiscard]] CErrorTrace* initChilds() override {
        if (CErrorTrace* error = CObject::initChilds()) return error;
        // Every style slot starts out null, so kRegular is the only style that ends up holding a
        // face.
        for (int i = 0; i < kStyleCount; ++i) fonts.add(fontCount, nullptr);
        auto* regular = new CFont();
        const uint8_t raw[6] = {255, 255, 255, 255, 255, 255};
        for (char c : std::string("0123456789.?")) {
            auto* layer = new CImageLayer();
            // All glyphs share one layer layout and the same six bytes, so they differ only in the
            // character they are stored under.
            layer->setup(0, 2, 3, 0, -3, 1.0, 10.0, 0, 0, 0, 1, 255, raw, 8);
            layer->setPixels(raw, 8);
            auto* image = new CImage();
            image->addLayer(layer);
            // The cast through unsigned char keeps the stored character code non-negative.
            regular->setImage(int32_t(static_cast<unsigned char>(c)), image);
        }
        regular->ascent = 8.0;
        regular->descent = 2.0;
        fonts[kRegular] = regular;
        return nullptr;
    }
};

// The static lambda runs its body once per process, so several fixtures in one test register the
// classes a single time. Binding classes come first and view and input classes after the table;
// the table ends with an empty entry.
void registerValueBoxClasses() {
    static const bool done = [] {
        registerBindingClasses();
        static const CClassTableEntry table[] = {
            {"test:value-box-palette", &createObject<CValueBoxPalette>, &CDynamicPalette::registerEvents},
            {"test:value-box-window", &createObject<CValueBoxWindow>, &CValueBoxWindow::registerEvents},
            {"test:value-box-font", &createObject<CValueBoxFont>, &CObject::registerEvents},
            {"", nullptr, nullptr},
        };
        EXPECT_EQ(::qel::testing::registerClassTableOnce(table), nullptr);
        registerViewAndInputClasses();
        return true;
    }();
    (void)done;
}

// Value boxes over a gain (-60..12 dB at -1.5), in a root view with a recording window.
struct CValueBoxFixture {
    // Builds the palette and the global settings before the window and the root view. The keyboard
    // setting is switched off so that focus alone opens nothing. The client answers the bridge
    // with the range -60..12 and the current value -1.5, which a new box shows as "-1.50".
    CValueBoxFixture() {
        registerValueBoxClasses();
        tree.build<CObject>(tree.ui, "test:value-box-palette", "palette", {});
        settings = tree.build<CGlobalSettings>(tree.ui, "ui:global-settings", "global-settings", {});
        settings->isShowVirtualKeyboard = false;
        gain = tree.bridge("gain-bridge", "plugin.gain");
        makeBridgeInfo(info, "Gain", "real", -60.0, 12.0, false, {0.0});
        tree.client->answer("plugin.gain", info, {-1.5});
        window = tree.build<CValueBoxWindow>(tree.ui, "test:value-box-window", "window", {});
        main = tree.build<CView>(tree.ui, "ui:view", "main", {{"is-root-view", "true"}, {"window", "ui.window"}});
    }
    // Adds a child under the root view, sets the binding rows and then the case's extra rows in
    // order, and runs init and initChilds. The result is null if the created object is not a
    // CReadOutAlt.
    CReadOutAlt* box(const char* name, CBindingTree::Rows extra = {}) {
        CObject* made = nullptr;
        EXPECT_EQ(main->addChild(made, CString("ui:readout-alt"), CString(name), false), nullptr);
        std::vector<std::pair<const char*, const char*>> attrs = {{"bridge", "ui.gain-bridge"},
                                                                  {"group-selector", "0"},
                                                                  {"ui-param-tag", "ui:ui-param"},
                                                                  {"value-list-manual-tag", "ui:value-list-manual"}};
        for (const auto& row : extra) attrs.push_back(row);
        for (const auto& [key, value] : attrs) EXPECT_EQ(made->setAttrString(CString(key), CString(value), false), nullptr);
        CErrorTrace* error = made->init();
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        error = made->initChilds();
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return dynamic_cast<CReadOutAlt*>(made);
    }
    // Every parameter is passed as a string; any error is reported with its message and the test
    // goes on.
    void event(CReadOutAlt* b, const char* name, std::vector<std::pair<const char*, const char*>> params = {}) {
        CEventParams p;
        for (const auto& [key, value] : params) p.getOrAdd(CString(key))->value.setString(CString(value));
        CErrorTrace* error = b->runEvent(CString(name), p);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
    }
    // Flags are passed as "1" or "0", matching the other string parameters of the key-press event.
    void key(CReadOutAlt* b, int32_t code, bool shift = false, bool ctrl = false) {
        const std::string c = std::to_string(code);
        event(b, "key-press", {{"keycode", c.c_str()}, {"is-shift", shift ? "1" : "0"}, {"is-ctrl", ctrl ? "1" : "0"}});
    }
    void type(CReadOutAlt* b, const char* text) {
        // Each byte becomes its own keycode, so only single-byte characters arrive as the
        // character typed.
        for (const char* p = text; *p != 0; ++p) key(b, int32_t(static_cast<unsigned char>(*p)));
    }
    // Reads the bridge's current value; the commit tests compare it with the expected gain.
    double gainDb() { return gain->getValues(0, 0)[0]; }

    CBindingTree tree;
    CAudioParamInfo info;
    CGlobalSettings* settings = nullptr;
    CParamBridge* gain = nullptr;
    CValueBoxWindow* window = nullptr;
    CView* main = nullptr;
};

// These codes lie far above the ASCII range, so none of them can collide with a typed character.
constexpr int32_t kEsc = 0xE001, kBack = 0xE004, kDel = 0xE003, kTab = 0xE005, kRet = 0xE006, kHome = 0xE007,
                  kEnd = 0xE008, kLeft = 0xE00B, kRight = 0xE00C, kAll = 0xE014, kUndo = 0xE018, kRedo = 0xE019;

TEST(CReadOutAlt, KeySequences) {
    struct Key {
        int32_t code;
        bool shift = false, ctrl = false;
    };
    struct Case {
        const char* what;
        const char* start;  // the text when the box takes the focus (caret at its end)
        std::vector<Key> keys;
        const char* text;
        int32_t caret, selStart, selEnd;
    };
    // Example: "12" with the caret at 2, Left moves it to 1, and '5' is inserted there, giving
    // "152" with the caret at 2. In the undo case the four keys give "ab c"; one undo takes back
    // only the word "c", leaving "ab ".
    const Case cases[] = {
        {"typing inserts at the caret", "12", {{kLeft}, {'5'}}, "152", 2, -1, -1},
        {"backspace and delete", "1234", {{kHome}, {kDel}, {kEnd}, {kBack}}, "23", 2, -1, -1},
        {"select all, then a key replaces", "-1.50", {{kAll}, {'3'}}, "3", 1, -1, -1},
        {"left with a selection goes to its lower end", "abcd", {{kAll}, {kLeft}}, "abcd", 0, -1, -1},
        {"shift+left after select all keeps the anchor", "abcd", {{kAll}, {kLeft, true}}, "abcd", 3, 0, 3},
        {"shift+home selects back to the start", "abcd", {{kLeft}, {kHome, true}}, "abcd", 0, 3, 0},
        {"ctrl+left inside a word, then from its start", "ab cd", {{kLeft}, {kLeft, false, true}, {kLeft, false, true}},
         "ab cd", 0, -1, -1},
        {"ctrl+right from the last word", "ab cd", {{kHome}, {kRight, false, true}, {kRight, false, true}}, "ab cd", 5,
         -1, -1},
        {"ctrl+backspace removes the word", "ab cd", {{kBack, false, true}}, "ab ", 3, -1, -1},
        {"characters outside accept-chars are refused", "1", {{'x'}, {'2'}}, "12", 2, -1, -1},
        {"the length limit refuses even over a selection", "1234567", {{kAll}, {'9'}}, "1234567", 7, 0, 7},
        {"undo goes back a word, redo returns", "", {{'a'}, {'b'}, {' '}, {'c'}, {kUndo}}, "ab ", 3, -1, -1},
        {"undo then redo", "", {{'a'}, {' '}, {'c'}, {kUndo}, {kRedo}}, "a c", 3, -1, -1},
    };
    for (const Case& c : cases) {
        CValueBoxFixture f;
        // The box accepts digits, '.', '-', "abcd" and space, allows at most seven characters and
        // breaks words at spaces. "1234567" is therefore already at the limit, and 'x' is refused.
        CReadOutAlt* b = f.box("box", {{"accept-chars", "0123456789.-abcd "}, {"max-paragraph-length", "7"},
                                       {"word-break-chars", " "}});
        ASSERT_NE(b, nullptr);
        ASSERT_EQ(b->setText(readoutAltToU32(CString(c.start))), nullptr);
        f.event(b, "focus");
        // Set after the focus event so that each case starts with the caret at the end of its text
        // and no selection, whatever focus itself left.
        b->setCaret(int32_t(b->editText.size()), -1, -1, false);
        for (const Key& k : c.keys) f.key(b, k.code, k.shift, k.ctrl);
        EXPECT_EQ(b->editTextUtf8(), c.text) << c.what;
        EXPECT_EQ(b->caret, c.caret) << c.what;
        EXPECT_EQ(b->selectionStart, c.selStart) << c.what;
        EXPECT_EQ(b->selectionEnd, c.selEnd) << c.what;
    }
}

TEST(CReadOutAlt, CommitAtBlurOnlyWhenTheTextDiffers) {
    struct Case {
        const char* what;
        std::vector<int32_t> keys;
        double gain;
        size_t records;
    };
    // Records counts the changes sent through the client. Retyping "-1.50" matches the shown text,
    // so nothing is sent. Emptying the box sends the default-value of 0. Escape sends nothing,
    // whether or not keys were typed before it.
    const Case cases[] = {
        {"typed value", {kAll, '3', kRet}, 3.0, 1},
        {"the shown text again", {kAll, '-', '1', '.', '5', '0', kRet}, -1.5, 0},
        {"emptied: the default value", {kAll, kBack, kRet}, 0.0, 1},
        {"escape after edits", {kAll, '7', kEsc}, -1.5, 0},
        {"escape first", {kEsc}, -1.5, 0},
    };
    for (const Case& c : cases) {
        CValueBoxFixture f;
        // The default value is the one an emptied box commits.
        CReadOutAlt* b = f.box("box", {{"default-value", "0"}});
        EXPECT_EQ(b->editTextUtf8(), "-1.50");
        f.event(b, "focus");
        for (int32_t k : c.keys) f.key(b, k);
        f.event(b, "blur");  // what the window's focus loss brings
        EXPECT_NEAR(f.gainDb(), c.gain, 1e-9) << c.what;
        EXPECT_EQ(f.tree.client->history.size(), c.records) << c.what;
        // After blur the box holds no caret.
        EXPECT_EQ(b->caret, -1) << c.what;
    }
}

// A value arriving while the user types does not replace the typed text: Escape returns to the new value,
// Return commits what was typed.
TEST(CReadOutAlt, ParameterChangeWhileTyping) {
    // Runs the same sequence twice, ending once with Escape and once with Return.
    for (const bool escape : {true, false}) {
        CValueBoxFixture f;
        CReadOutAlt* b = f.box("box");
        f.event(b, "focus");
        f.key(b, kAll);
        f.type(b, "5");
        // The new value 7 arrives after "5" was typed; the check below shows the typed text is
        // left in place.
        f.tree.client->update(f.gain->listenId, 0, 0, {7.0}, true);
        EXPECT_EQ(b->editTextUtf8(), "5");
        f.key(b, escape ? kEsc : kRet);
        f.event(b, "blur");
        EXPECT_EQ(b->editTextUtf8(), escape ? "7.00" : "5.00") << escape;  // the committed value comes back
        EXPECT_NEAR(f.gainDb(), escape ? 7.0 : 5.0, 1e-9) << escape;
        // Escape sends nothing and shows the value that arrived; Return sends the typed 5 as the
        // one change.
        EXPECT_EQ(f.tree.client->history.size(), escape ? 0u : 1u) << escape;
    }
}

TEST(CReadOutAlt, TabMovesThroughTheGroup) {
    CValueBoxFixture f;
    // "a.b" and "a#b" name one group.
    CReadOutAlt* first = f.box("first", {{"tab-group", "a.b"}});
    // Both spellings end up in the one value list whose name ends in "a--b", so all three boxes
    // form a single group.
    CReadOutAlt* second = f.box("second", {{"tab-group", "a#b"}});
    CReadOutAlt* third = f.box("third", {{"tab-group", "a.b"}});
    auto* list = dynamic_cast<CValueList*>(f.main->findObject(CString(".tab-group-value-list-a--b")));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->values.count(), 3);
    // Tab from first asks the window to focus second.
    f.key(first, kTab);
    f.key(first, kTab, true);  // backwards from the first: the last
    ASSERT_EQ(second->setDisabled(true), nullptr);
    // With second disabled, Tab from first skips it and asks for third.
    f.key(first, kTab);  // the disabled one is passed over
    ASSERT_EQ(third->setDisabled(true), nullptr);
    f.key(first, kTab);  // nobody else can take it: the focus stays
    // Four Tab presses give three requests: the last finds no enabled member besides first, and no
    // request is sent.
    EXPECT_EQ(f.window->focusTo, (std::vector<std::string>{"ui.main.second", "ui.main.third", "ui.main.third"}));
}

TEST(CReadOutAlt, OnScreenKeyboardKeysAndGuard) {
    CValueBoxFixture f;
    // The box allows the on-screen keyboard, but whether it appears also depends on the global
    // setting.
    CReadOutAlt* b = f.box("box", {{"is-virtual-keyboard-allowed", "true"}});
    f.event(b, "focus");
    EXPECT_DOUBLE_EQ(f.window->focusKeepDeadline, 0.0);  // the setting is off: no keyboard, no guard
    f.settings->isShowVirtualKeyboard = true;
    // Blurs and focuses again so that the focus handler runs with the setting switched on.
    f.event(b, "blur");
    // Clock readings taken before and after the second focus bound the deadline, which must be 0.2
    // past the focus time.
    const double before = b->windowSharedData->updateClock();
    f.event(b, "focus");
    EXPECT_TRUE(b->isKeyboardPending);
    EXPECT_GE(f.window->focusKeepDeadline, before + 0.2);
    EXPECT_LE(f.window->focusKeepDeadline, b->windowSharedData->updateClock() + 0.2);
    f.key(b, kAll);
    // An empty caps-button means no caps key, so "K" types 'k' and "CAPS" types nothing. "Bkspace"
    // removes the "1", so "k2" remains.
    for (const char* k : {"K", "CAPS", "1", "Bkspace", "2"})
        f.event(b, "virtual-keyboard-press", {{"key", k}, {"caps-button", ""}});
    EXPECT_EQ(b->editTextUtf8(), "k2");  // no caps key: "CAPS" types nothing, letters stay small
    f.event(b, "virtual-keyboard-press", {{"key", "OK"}});
    EXPECT_DOUBLE_EQ(f.window->focusKeepDeadline, 0.0);  // Return ends the guard
}

// A box 60 x 14 with a 2-pixel inner border (56 wide inside) and ten-pixel glyphs.
TEST(CReadOutAlt, LayoutOverflowAndEllipsis) {
    struct Case {
        const char* what;
        const char* text;
        const char* alignment;
        bool focused;
        double origin;
        double overflowEdge;
        size_t glyphs;  // prepared for the frame
    };
    // Worked numbers: the inside runs from 2 to 58. Two glyphs are 20 wide, so right alignment
    // gives 58 - 20 - 2 = 36, keeping two pixels for the caret, and centring gives 2 + (56 - 20) /
    // 2 = 20. Seven glyphs are 70 wide and overflow, so they are right-aligned as 58 - 2 - 70 =
    // -14, and the overflow edge sits at the left inner edge, 2. Unfocused, five items are
    // prepared against seven when focused. The missing 'x' still yields one item.
    const Case cases[] = {
        {"left", "12", "left", false, 2, 0, 2},
        {"right keeps room for the caret", "12", "right", false, 2 + 56 - 20 - 2, 0, 2},
        {"centre", "12", "center", false, 2 + 18, 0, 2},
        // 70 wide: right-aligned; unfocused the first visible characters give way to three dots.
        {"overflow, unfocused", "1234567", "left", false, -14, 2, 2 + 3},
        {"overflow, focused", "1234567", "left", true, -14, 2, 7},
        {"a missing glyph is a faint question mark", "1x", "left", false, 2, 0, 2},
    };
    for (const Case& c : cases) {
        CValueBoxFixture f;
        // The font is built for each case so that "ui.font" resolves in that case's tree.
        f.tree.build<CObject>(f.tree.ui, "test:value-box-font", "font", {});
        ASSERT_EQ(f.main->setAttrString(CString("width"), CString("100"), true), nullptr);
        CReadOutAlt* b = f.box("box", {{"placement", "overlay"}, {"width", "60"}, {"height", "14"},
                                       {"inner-border", "2"}, {"font-name", "ui.font"}, {"text-alignment", c.alignment}});
        // Pending attribute handlers and the layout both run before layoutText, so the box has its
        // 60 x 14 size and its border when the text is placed.
        ASSERT_EQ(b->runPendingAttrHandlers(), nullptr);
        ASSERT_EQ(f.main->updateLayout(), nullptr);
        ASSERT_EQ(b->setText(readoutAltToU32(CString(c.text))), nullptr);
        if (c.focused) f.event(b, "focus");
        b->layoutText();
        EXPECT_DOUBLE_EQ(b->originX, c.origin) << c.what;
        EXPECT_DOUBLE_EQ(b->overflowEdge, c.overflowEdge) << c.what;
        // The baseline lies the font's ascent of 8 below the top of the text.
        EXPECT_DOUBLE_EQ(b->baseline, b->textTop + 8) << c.what;
        b->prepareRender();
        EXPECT_EQ(b->glyphItems.size(), c.glyphs) << c.what;
    }
}

TEST(CReadOutAlt, CaretScrollingAndHitTest) {
    CValueBoxFixture f;
    f.tree.build<CObject>(f.tree.ui, "test:value-box-font", "font", {});
    CReadOutAlt* b = f.box("box", {{"placement", "overlay"}, {"width", "60"}, {"height", "14"}, {"inner-border", "2"},
                                   {"font-name", "ui.font"}});
    ASSERT_EQ(b->runPendingAttrHandlers(), nullptr);
    ASSERT_EQ(f.main->updateLayout(), nullptr);
    ASSERT_EQ(b->setText(readoutAltToU32(CString("12"))), nullptr);
    // A click lands after a character once past 60 % of it.
    EXPECT_EQ(b->hitTest(7.9), 0);
    EXPECT_EQ(b->hitTest(8.0), 1);
    EXPECT_EQ(b->hitTest(1.0), 0);
    EXPECT_EQ(b->hitTest(50.0), 2);
    // An overflowing text scrolls so that the caret at its start stays at the left inner edge.
    ASSERT_EQ(b->setText(readoutAltToU32(CString("1234567"))), nullptr);
    f.event(b, "focus");
    f.key(b, kHome);
    // Laid out, the seven-glyph text starts at -14. An offset of 16 brings its start to 2, the
    // left inner edge, and the caret rectangle is drawn one pixel left of that position, at 1.
    EXPECT_DOUBLE_EQ(b->scrollOffset, 16);
    EXPECT_DOUBLE_EQ(b->caretRect.x, 1);
    f.key(b, kEnd);
    // The caret at the end sits at -14 + 70 plus the offset that End leaves, again drawn one pixel
    // to the left.
    EXPECT_DOUBLE_EQ(b->caretRect.x, -14 + 70 + b->scrollOffset - 1);
}

}  // namespace
}  // namespace qel::testing
