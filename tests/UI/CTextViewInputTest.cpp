// The text view's input on a view tree whose window routes the key focus: on-screen keyboard keys as key
// codes, Tab through a tab group, Return and Escape ending a field, the edit box from a double click to the
// stored text (with the product's edit-box template), removing a value-list item by its remove glyph, the
// result of a pop-up list, and the hover band of a scrolled list.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Core/CEventParams.h"
#include "Core/CEventBridge.h"
#include "TextViewTestSupport.h"
#include "UI/CGlobalSettings.h"
#include "UI/CUpdateTimer.h"
#include "UI/CViewArea.h"
#include "UI/CViewClipRect.h"
#include "UI/CWindowSharedData.h"

namespace qel::testing {
namespace {

// A text view that records the key codes it receives before handling them.
class CKeyRecordingTextView : public CTextView {
public:
    static CObject* create() { return createObject<CKeyRecordingTextView>(); }
    [[nodiscard]] CErrorTrace* onKeyPress(CEventParams* params) override {
        codes.push_back(params->getInt("keycode"));
        return CTextView::onKeyPress(params);
    }
    std::vector<int32_t> codes;
};

// A receiver of pop-up results that keeps the last result's parameters.
class CResultReceiver : public CObject {
public:
    static CObject* create() { return createObject<CResultReceiver>(); }
    static void registerEvents(CClassMeta* meta) {
        CObject::registerEvents(meta);
        meta->addEventParamHandler(CString("popup-result"), &onPopupResultThunk);
    }
    QEL_EVENT_PARAM_HANDLER(CResultReceiver, onPopupResult)
    int32_t count = 0;
    CEventParams last;
};

CErrorTrace* CResultReceiver::onPopupResult(CEventParams* params) {
    ++count;
    last = *params;
    return nullptr;
}

void registerInputTestClasses() {
    static const bool registered = [] {
        registerTextViewClasses();
        static const CClassTableEntry table[] = {
            {"test:tvi-keys", &CKeyRecordingTextView::create, &CTextView::registerEvents},
            {"test:tvi-receiver", &CResultReceiver::create, &CResultReceiver::registerEvents},
            {"ui:interval-timer", &CIntervalTimer::create, &CIntervalTimer::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        freeErrorTrace(::qel::testing::registerClassTableOnce(table));  // the interval timer may be registered already
        return true;
    }();
    (void)registered;
}

// Runs a view event with number parameters; expects success.
void runOn(CObject* target, const char* event, std::initializer_list<std::pair<const char*, double>> values = {}) {
    CEventParams p;
    for (const auto& [name, value] : values) p.getOrAdd(CString(name))->value.setDouble(value);
    CErrorTrace* error = target->runEvent(CString(event), p);
    EXPECT_EQ(error, nullptr) << takeText(error);
}

void pressKey(CObject* view, int32_t code, bool shift = false) {
    CEventParams p;
    p.getOrAdd(CString("keycode"))->value.setInt(code);
    p.getOrAdd(CString("is-shift"))->value.setInt(shift ? 1 : 0);
    p.getOrAdd(CString("is-ctrl"))->value.setInt(0);
    CErrorTrace* error = view->runEvent(CString("key-press"), p);
    EXPECT_EQ(error, nullptr) << takeText(error);
}

void typeText(CObject* view, const char* text) {
    for (const char* c = text; *c != 0; ++c) pressKey(view, static_cast<unsigned char>(*c));
}

std::string focusedView(CTextViewTree& t) { return str(t.tree->shared->keyFocusView); }

void focusView(CTextViewTree& t, const char* path, bool isTab = false) {
    CErrorTrace* error = t.tree->shared->setKeyFocus(t.tree->view(path), isTab);
    EXPECT_EQ(error, nullptr) << takeText(error);
}

TEST(CTextViewInput, KeyboardKeysActLikeTheirKeys) {
    registerInputTestClasses();
    CTextViewTree t(R"(<test:tvi-keys name="field" is-read-only="false"/>)", R"(<core:object name="caps" is-active="0"/>)");
    auto* field = dynamic_cast<CKeyRecordingTextView*>(t.tree->root->findObject(CString("ui.main.field")));
    ASSERT_NE(field, nullptr);
    CObject* caps = t.tree->root->findObject(CString("ui.caps"));
    struct Case {
        const char* key;
        const char* capsButton;
        bool capsOn;
        int32_t code;  // 0: no key press
    } const cases[] = {
        {"A", "ui.caps", false, 'a'},   {"A", "ui.caps", true, 'A'},    {"7", "ui.caps", true, '7'},
        {".", "", false, '.'},          {"OK", "", false, 0xE006},      {"Cancel", "", false, 0xE001},
        {"Bkspace", "", false, 0xE004}, {"Tab", "", false, 0xE005},     {"CAPS", "", false, -1},
        {"CAPS", "ui.caps", false, 0},  {"", "ui.caps", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + " caps " + (c.capsOn ? "on" : "off"));
        ASSERT_EQ(caps->setAttrInt(CString("is-active"), c.capsOn ? 1 : 0, true), nullptr);
        field->codes.clear();
        CEventParams p;
        p.getOrAdd(CString("key"))->value.setString(CString(c.key));
        p.getOrAdd(CString("caps-button"))->value.setString(CString(c.capsButton));
        CErrorTrace* error = field->runEvent(CString("virtual-keyboard-press"), p);
        ASSERT_EQ(error, nullptr) << takeText(error);
        if (c.code == 0) EXPECT_TRUE(field->codes.empty());
        else EXPECT_EQ(field->codes, std::vector<int32_t>{c.code});
    }
    // "CAPS" with a caps button only turns the button over.
    ASSERT_EQ(caps->setAttrInt(CString("is-active"), 0, true), nullptr);
    CEventParams p;
    p.getOrAdd(CString("key"))->value.setString(CString("CAPS"));
    p.getOrAdd(CString("caps-button"))->value.setString(CString("ui.caps"));
    ASSERT_EQ(field->runEvent(CString("virtual-keyboard-press"), p), nullptr);
    EXPECT_TRUE(caps->getAttrBool("is-active"));
}

TEST(CTextViewInput, TabVisitsTheGroupSkippingHiddenDisabledAndItself) {
    registerInputTestClasses();
    const char* field = R"(tab-group="form" value-list-manual-tag="test:tv-list" is-focusable="true" is-read-only="false"
                           placement="inline" width="10" height="10")";
    CTextViewTree t(std::string("<ui:textview name=\"a\" ") + field + "/><ui:textview name=\"hidden\" is-hidden=\"true\" " +
                        field + "/><ui:view name=\"off\" is-disabled=\"true\"><ui:textview name=\"c\" " + field +
                        "/></ui:view><ui:textview name=\"d\" " + field +
                        "/><ui:textview name=\"e\" is-editbox-on-dblclick=\"true\" tab-group=\"form\" "
                        "value-list-manual-tag=\"test:tv-list\" placement=\"inline\" width=\"10\" height=\"10\"/>"
                        "<ui:textview name=\"lone\" tab-group=\"single\" value-list-manual-tag=\"test:tv-list\" "
                        "is-focusable=\"true\" is-read-only=\"false\"/>",
                    "", R"(width="200" height="48")", "tabgroup");
    t.tree->frame(0.05);
    CTextView* e = t.view("ui.main.e");
    focusView(t, "ui.main.a");
    ASSERT_EQ(focusedView(t), "ui.main.a");
    pressKey(t.view("ui.main.a"), 0xE005);
    EXPECT_EQ(focusedView(t), "ui.main.d");  // the hidden view and the one in a disabled parent are skipped
    EXPECT_EQ(texts(t.view("ui.main.d")), "");  // Tab is no character
    // A display that edits on double click opens its edit box instead of taking the focus.
    pressKey(t.view("ui.main.d"), 0xE005);
    EXPECT_TRUE(e->isEditBoxRequested);
    EXPECT_EQ(e->editRequestParagraph, 0);
    EXPECT_EQ(focusedView(t), "ui.main.d");
    e->isEditBoxRequested = false;  // (this view has no edit-box template to open)
    pressKey(t.view("ui.main.d"), 0xE005, true);
    EXPECT_EQ(focusedView(t), "ui.main.a");  // Shift+Tab goes backwards
    pressKey(t.view("ui.main.a"), 0xE005, true);
    EXPECT_TRUE(e->isEditBoxRequested);  // before the first entry comes the last
    e->isEditBoxRequested = false;
    // A group of one entry goes nowhere.
    focusView(t, "ui.main.lone");
    pressKey(t.view("ui.main.lone"), 0xE005);
    EXPECT_EQ(focusedView(t), "ui.main.lone");
}

TEST(CTextViewInput, ReturnKeepsTheTextAndEscapeRestoresIt) {
    registerInputTestClasses();
    CTextViewTree t(R"(<ui:textview name="f" is-focusable="true" is-read-only="false" is-accept-enter="true"
                                    title="old" paragraph-index="3" font-name="ui.font"
                                    placement="overlay" width="60" height="20"/>)");
    CTextView* f = t.view("ui.main.f");
    t.tree->frame(0.05);
    t.tree->watchEvent("ui.main.f", "editbox-text-changed");
    t.tree->watch->action = [](CTestListener*, CEventParams* p) -> CErrorTrace* {
        journal().add(str(p->getString("text")) + " " + std::to_string(p->getInt("paragraph-index")) + " " +
                      std::to_string(p->getInt("is-cancelled")));
        return nullptr;
    };
    // Return leaves the field with the new text; Escape leaves it with the text it had at focus time.
    struct Case {
        const char* typed;
        int32_t lastKey;
        const char* text;
        const char* report;
    } const cases[] = {{"new", 0xE006, "new", "new 3 0"}, {"zzz", 0xE001, "new", "new 3 1"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.report);
        focusView(t, "ui.main.f", true);  // reached by Tab: everything selected, typing replaces it
        ASSERT_EQ(focusedView(t), "ui.main.f");
        journal().take();
        typeText(f, c.typed);
        EXPECT_EQ(texts(f), c.typed);
        pressKey(f, c.lastKey);
        EXPECT_EQ(focusedView(t), "");
        EXPECT_EQ(texts(f), c.text);
        EXPECT_EQ(CUiTree::events(), std::vector<std::string>{c.report});
    }
    // The text held at focus time comes back as it was typed, braces and all.
    f->wrapper->setParagraphText(0, CString("{@name}"));
    focusView(t, "ui.main.f", true);
    typeText(f, "zzz");
    pressKey(f, 0xE001);
    EXPECT_EQ(texts(f), "{@name}");
}

TEST(CTextViewInput, EditBoxFromDoubleClickToTheStoredText) {
    registerInputTestClasses();
    CTextViewTree t(R"xml(<ui:textview name="o" placement="overlay" width="120" height="20" font-name="ui.font"
                                    title="Name" is-read-only="true" is-editbox-on-dblclick="true" editbox-popup-tag="ui:editbox-popup"
                                    editbox-placement="overlay" editbox-readout-placement="overlay"
                                    editbox-empty-value="(empty)" inner-border="L3"/>)xml",
                    productEditorTemplates(), R"(width="200" height="48")", "editbox");
    CTextView* o = t.view("ui.main.o");
    t.tree->watchEvent("ui.main.o", "paragraph-text-changed");
    t.tree->watchEvent("ui.main.o", "text-changed");
    t.tree->watchEvent("ui.main.o", "editbox-shown");
    t.tree->watchEvent("ui.main.o", "editbox-hidden");
    t.tree->frame(0.05);
    journal().take();

    // Opening closes whatever box was open first, so every edit begins with "editbox-hidden".
    struct Case {
        const char* typed;  // after select-all
        int32_t endKey;
        const char* stored;
        std::vector<std::string> events;
    } const cases[] = {
        {"Ab", 0xE006, "Ab",
         {"editbox-hidden ui.main.o", "editbox-shown ui.main.o", "editbox-hidden ui.main.o", "text-changed ui.main.o",
          "paragraph-text-changed ui.main.o"}},
        {"Zz", 0xE001, "Ab", {"editbox-hidden ui.main.o", "editbox-shown ui.main.o", "editbox-hidden ui.main.o"}},
        {"Ab", 0xE006, "Ab", {"editbox-hidden ui.main.o", "editbox-shown ui.main.o", "editbox-hidden ui.main.o"}},  // unchanged: no change events
        {"\b", 0xE006, "(empty)",
         {"editbox-hidden ui.main.o", "editbox-shown ui.main.o", "editbox-hidden ui.main.o", "text-changed ui.main.o",
          "paragraph-text-changed ui.main.o"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        if (std::string(c.stored) == "(empty)") {
            // The box shows the paragraph's text as it is, braces and all.
            o->wrapper->setParagraphText(0, CString("{@name}"));
            ASSERT_EQ(o->updateCompactSize(), nullptr);
        }
        runOn(o, "mouse-press", {{"x", 5}, {"y", 5}, {"is-double-click", 1}});
        runOn(o, "mouse-release", {{"x", 5}, {"y", 5}});
        EXPECT_TRUE(o->isEditBoxRequested);
        // The next geometry delivery opens the box.
        CErrorTrace* error = o->updateLayout();
        ASSERT_EQ(error, nullptr) << takeText(error);
        EXPECT_FALSE(o->isEditBoxRequested);
        ASSERT_FALSE(o->editBoxName.isEmpty());
        CObject* box = t.tree->root->findObject(o->editBoxName);
        ASSERT_NE(box, nullptr);
        EXPECT_EQ(str(box->getAttrString("outer-border")), "L3.0000 T0.0000");
        EXPECT_EQ(str(box->getAttrString("temp-editbox-owner")), "ui.main.o");
        CTextView* readout = t.view((str(o->editBoxName) + ".readout").c_str());
        ASSERT_NE(readout, nullptr);
        EXPECT_EQ(focusedView(t), str(readout->getFullName()));
        EXPECT_EQ(texts(readout), texts(o));
        for (const char* k = c.typed; *k != 0; ++k) pressKey(readout, *k == '\b' ? 0xE004 : static_cast<unsigned char>(*k));
        pressKey(readout, c.endKey);
        EXPECT_EQ(focusedView(t), "");
        EXPECT_TRUE(o->editBoxName.isEmpty());
        EXPECT_EQ(texts(o), c.stored);
        EXPECT_EQ(CUiTree::events(), c.events);
        // The box goes once its own event has unwound.
        CPostedCallQueue::ofCurrentThread()->drain();
        EXPECT_EQ(t.tree->root->findObject(CString("ui.main.o.temp-editbox")), nullptr);
        // The release that ended the edit starts no click-to-edit delay.
        EXPECT_TRUE(o->skipNextClickEdit);
    }
}

// The text changes under an open box (a drag or a wheel turn on a read-out, automation): a box that ends as
// it opened leaves the new text alone; what the user typed is stored as before.
TEST(CTextViewInput, EditBoxLeftAsItOpenedKeepsTheTextThatChangedMeanwhile) {
    registerInputTestClasses();
    CTextViewTree t(R"xml(<ui:textview name="o" placement="overlay" width="120" height="20" font-name="ui.font"
                                    title="15" is-read-only="true" is-editbox-on-singleclick="true"
                                    editbox-popup-tag="ui:editbox-popup" editbox-placement="overlay"
                                    editbox-readout-placement="overlay"/>)xml",
                    productEditorTemplates(), R"(width="200" height="48")", "editbox");
    CTextView* o = t.view("ui.main.o");
    t.tree->watchEvent("ui.main.o", "text-changed");
    t.tree->frame(0.05);
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {{"", "21"}, {"30", "30"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        ASSERT_EQ(o->setAttrString(CString("title"), CString("15"), true), nullptr);
        journal().take();
        runOn(o, "mouse-press", {{"x", 5}, {"y", 5}});
        runOn(o, "mouse-release", {{"x", 5}, {"y", 5}});
        CErrorTrace* error = o->updateLayout();
        ASSERT_EQ(error, nullptr) << takeText(error);
        CTextView* readout = t.view((str(o->editBoxName) + ".readout").c_str());
        ASSERT_NE(readout, nullptr);
        EXPECT_EQ(texts(readout), "15");
        ASSERT_EQ(o->setAttrString(CString("title"), CString("21"), true), nullptr);
        if (*c.typed != 0) pressKey(readout, 0xE014);
        for (const char* k = c.typed; *k != 0; ++k) pressKey(readout, static_cast<unsigned char>(*k));
        pressKey(readout, 0xE006);
        EXPECT_TRUE(o->editBoxName.isEmpty());
        EXPECT_EQ(texts(o), c.stored);
        EXPECT_EQ(CUiTree::events().size(), std::string(c.stored) == "21" ? 0u : 1u);
        CPostedCallQueue::ofCurrentThread()->drain();
    }
}

TEST(CTextViewInput, RemoveGlyphTakesTheHoveredItemOutOfTheList) {
    registerInputTestClasses();
    texttest::CTestImageTree images;
    CTextViewTree t(R"(<ui:textview name="l" placement="overlay" width="64" height="48" text-source="ui.list"
                                    allow-no-paragraphs="true" is-paragraph-hoverable="true"
                                    is-paragraph-selectable="true" is-paragraph-removable="true"
                                    remove-paragraph-image-set="shared::is.button" remove-paragraph-glyph="Tall"
                                    font-name="ui.font" text-alignment="left"/>)",
                    "", R"(width="64" height="48")", "removeglyph");
    CTextView* l = t.view("ui.main.l");
    ASSERT_NE(l->removeGlyph, nullptr);
    struct Case {
        int32_t selected;
        int32_t removed;
        const char* left;
        int32_t selectedAfter;
    } const cases[] = {{2, 0, "b|c", 1}, {1, 1, "a|c", -1}, {0, 2, "a|b", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.removed);
        CStringArray values;
        for (const char* v : {"a", "b", "c"}) values.add(CString(v));
        ASSERT_EQ(t.list()->setValues(values), nullptr);
        l->wrapper->setSelectedParagraph(c.selected);
        t.tree->frame(0.05);
        // Without a hovered paragraph the glyph is hidden and never under the pointer, not even at (0, 0).
        runOn(l, "mouse-exit");
        runOn(l, "mouse-move", {{"x", 0}, {"y", 0}});
        runOn(l, "mouse-exit");
        EXPECT_FALSE(l->isOverRemoveGlyph);

        const CTextParagraph* p = l->wrapper->getParagraph(c.removed);
        const double y = p->y + p->height / 2;
        runOn(l, "mouse-move", {{"x", 2}, {"y", y}});
        ASSERT_EQ(l->wrapper->hoverParagraph, c.removed);
        EXPECT_FALSE(l->isOverRemoveGlyph);  // the left end of the item
        ASSERT_GT(l->removeGlyphRect[2], 0);
        const double gx = l->removeGlyphRect[0] + 1;
        runOn(l, "mouse-move", {{"x", gx}, {"y", y}});
        EXPECT_TRUE(l->isOverRemoveGlyph);
        runOn(l, "mouse-press", {{"x", gx}, {"y", y}, {"is-double-click", 1}});
        EXPECT_TRUE(l->isRemoveGlyphPressed);
        runOn(l, "mouse-release", {{"x", gx}, {"y", y}});
        EXPECT_FALSE(l->isRemoveGlyphPressed);
        EXPECT_EQ(texts(l), c.left);
        std::string listed;
        for (int32_t i = 0; i < t.list()->values.count(); ++i) listed += (i ? "|" : "") + str(t.list()->values[i]);
        EXPECT_EQ(listed, c.left);
        EXPECT_EQ(l->wrapper->selectedParagraph, c.selectedAfter);
    }
    // A press on the glyph released over a disabled item removes nothing, and is not left pending for a
    // later release elsewhere.
    CStringArray values;
    for (const char* v : {"a", "[N/A]b"}) values.add(CString(v));
    ASSERT_EQ(t.list()->setValues(values), nullptr);
    t.tree->frame(0.1);
    const CTextParagraph* first = l->wrapper->getParagraph(0);
    const CTextParagraph* disabled = l->wrapper->getParagraph(1);
    const double y = first->y + first->height / 2;
    runOn(l, "mouse-move", {{"x", 2}, {"y", y}});
    const double gx = l->removeGlyphRect[0] + 1;
    runOn(l, "mouse-move", {{"x", gx}, {"y", y}});
    runOn(l, "mouse-press", {{"x", gx}, {"y", y}});
    ASSERT_TRUE(l->isRemoveGlyphPressed);
    runOn(l, "mouse-release", {{"x", 2}, {"y", disabled->y + disabled->height / 2}});
    EXPECT_FALSE(l->isRemoveGlyphPressed);
    runOn(l, "mouse-move", {{"x", 2}, {"y", y}});
    runOn(l, "mouse-release", {{"x", 2}, {"y", y}});
    EXPECT_EQ(texts(l), "a|b");
    EXPECT_EQ(t.list()->values.count(), 2);
}

TEST(CTextViewInput, PopupListDeliversTheChosenItemToTheOpener) {
    registerInputTestClasses();
    CTextViewTree t(R"(<ui:textview name="l" placement="overlay" width="64" height="48" text-source="ui.list"
                                    allow-no-paragraphs="true" is-paragraph-hoverable="true"
                                    is-paragraph-selectable="true" separator-char="|" font-name="ui.font"
                                    result-target="ui.popup" result-target-index-attr="chosen"
                                    result-target-redirect-attr="opener" is-selected-paragraph-click-cancels="true"/>)",
                    R"(<core:object name="popup" opener="ui.receiver"/><test:tvi-receiver name="receiver"/>)",
                    R"(width="64" height="48")", "popuplist");
    CTextView* l = t.view("ui.main.l");
    auto* receiver = dynamic_cast<CResultReceiver*>(t.tree->root->findObject(CString("ui.receiver")));
    CObject* popup = t.tree->root->findObject(CString("ui.popup"));
    CStringArray values;
    for (const char* v : {"One|first", "Two"}) values.add(CString(v));
    ASSERT_EQ(t.list()->setValues(values), nullptr);
    EXPECT_EQ(texts(l), "One|Two");
    t.tree->frame(0.05);
    auto click = [&](int32_t index) {
        const CTextParagraph* p = l->wrapper->getParagraph(index);
        const double y = p->y + p->height / 2;
        runOn(l, "mouse-move", {{"x", 2}, {"y", y}});
        runOn(l, "mouse-press", {{"x", 2}, {"y", y}});
        runOn(l, "mouse-release", {{"x", 2}, {"y", y}});
    };
    click(1);
    EXPECT_EQ(popup->getAttrInt("chosen"), 1);
    ASSERT_EQ(receiver->count, 1);
    EXPECT_EQ(receiver->last.getInt("index"), 1);
    EXPECT_EQ(receiver->last.getInt("list-id"), -1);
    EXPECT_EQ(str(receiver->last.getString("text")), "Two");
    EXPECT_EQ(str(receiver->last.getString("source-popup")), "ui.main");
    click(0);
    EXPECT_EQ(str(receiver->last.getString("text")), "One|first");  // the source title, uncut
    takeRequests(t.tree->renderer);
    // The selected item again: no second result, and the list's window closes.
    click(0);
    EXPECT_EQ(receiver->count, 2);
    EXPECT_EQ(takeRequests(t.tree->renderer), std::vector<std::string>{"close-window"});
    // Without a redirect attribute only the index reaches the target.
    ASSERT_EQ(l->setAttrString(CString("result-target-redirect-attr"), CString(), true), nullptr);
    click(1);
    EXPECT_EQ(popup->getAttrInt("chosen"), 1);
    EXPECT_EQ(receiver->count, 2);
}

TEST(CTextViewInput, ClickOnTheSelectedItemEditsItAfterTheDelay) {
    registerInputTestClasses();
    CTextViewTree t(R"(<ui:textview name="l" placement="overlay" width="64" height="48" font-name="ui.font"
                                    is-read-only="true" is-paragraph-selectable="true" is-paragraph-hoverable="true"
                                    is-editbox-on-click="true" interval-timer-tag="ui:interval-timer"
                                    paragraph-click-edit-delay="0.5">
                         <ui:textview-p name="a" content="one"/><ui:textview-p name="b" content="two"/></ui:textview>)",
                    productEditorTemplates(), R"(width="64" height="48")", "clickedit");
    CTextView* l = t.view("ui.main.l");
    t.tree->frame(0.05);
    const CTextParagraph* p = l->wrapper->getParagraph(1);
    const double y = p->y + p->height / 2;
    auto click = [&] {
        runOn(l, "mouse-move", {{"x", 2}, {"y", y}});
        runOn(l, "mouse-press", {{"x", 2}, {"y", y}});
        runOn(l, "mouse-release", {{"x", 2}, {"y", y}});
    };
    click();  // selects: no delay yet
    EXPECT_EQ(l->wrapper->selectedParagraph, 1);
    EXPECT_EQ(l->editDelayTimer, nullptr);
    click();  // the selected item again: the delay starts
    ASSERT_NE(l->editDelayTimer, nullptr);
    EXPECT_EQ(l->editDelayTimer->getAttrDouble("interval"), 0.5);
    click();  // a third click starts it afresh: still one timer
    int32_t timers = 0;
    for (int32_t i = 0; i < l->childCount; ++i) timers += l->children[i]->getShortName() == "editbox-timer";
    EXPECT_EQ(timers, 1);
    // A double click turned into "paragraph-dbl-clicked" claims the next release.
    runOn(l, "mouse-press", {{"x", 2}, {"y", y}, {"is-double-click", 1}});
    runOn(l, "mouse-release", {{"x", 2}, {"y", y}});
    EXPECT_EQ(l->editDelayTimer, nullptr);
    click();
    ASSERT_NE(l->editDelayTimer, nullptr);
    // The delay passes: the selected paragraph's edit box is requested and the timer goes afterwards.
    CObject* timer = l->editDelayTimer;
    ASSERT_EQ(timer->fireEvent(CString("tick"), false), nullptr);
    EXPECT_EQ(l->editDelayTimer, nullptr);
    EXPECT_TRUE(l->isEditBoxRequested);
    EXPECT_EQ(l->editRequestParagraph, -1);
    CPostedCallQueue::ofCurrentThread()->drain();
    EXPECT_EQ(t.tree->root->findObject(CString("ui.main.l.editbox-timer")), nullptr);
}

// A scrolled list whose hover moves row by row, into the gap below its rows and back: each time the rows
// that gained or lost the band are queued for repaint where they show in the window (not where they stood
// before the scroll), and the band's record lies on the hovered row or is empty when none is hovered.
TEST(CTextViewInput, HoverRepaintsTheRowsWhereAScrolledListShowsThem) {
    registerInputTestClasses();
    // Five rows of 12 pixels in a list 40 high, 8 below the window's top, scrolled by 20 pixels.
    CTextViewTree t(R"(<ui:textview name="l" placement="overlay" width="60" height="40" outer-border="T8"
                                    is-scrollable="true" is-paragraph-hoverable="true" font-name="ui.font"
                                    allow-no-paragraphs="true"/>)",
                    "", R"(width="64" height="64")", "hoverscroll");
    CTextView* l = t.view("ui.main.l");
    l->wrapper->clear();
    for (const char* p : {"a", "b", "c", "d", "e"}) l->wrapper->addParagraph(CString(p));
    ASSERT_EQ(l->updateCompactSize(), nullptr);
    ASSERT_EQ(l->setAttrDouble(CString("offset-y"), 20.0 / 60.0, true), nullptr);
    ASSERT_EQ(l->updateLayout(), nullptr);
    t.tree->frame(0.05);
    const CRect& total = l->area->totalRect;
    ASSERT_NEAR(total.y, 8.0 - 20.0, 1e-9) << "not scrolled";
    // Where row i shows in the window, in whole pixels.
    auto shown = [&](int32_t i) {
        const CTextParagraph* p = l->wrapper->getParagraph(i);
        return CPixelRect{int32_t(std::lround(total.x)), int32_t(std::lround(total.y + p->y)),
                          int32_t(std::lround(total.width)), int32_t(std::lround(p->height))};
    };
    auto covered = [&](const CPixelRect& r) {
        for (int32_t k = 0; k < l->dirtyRectCount; ++k) {
            const CRect& d = l->dirtyRects[k];
            if (d.x <= r.x && d.y <= r.y && d.x + d.width >= r.x + r.width && d.y + d.height >= r.y + r.height)
                return true;
        }
        return false;
    };
    const struct {
        const char* name;
        int32_t to;  // the row moved onto; -1: past the last row
    } steps[] = {{"onto row 2", 2}, {"onto row 3", 3}, {"past the last row", -1}, {"back onto row 3", 3},
                 {"onto row 1", 1}};
    int32_t from = -1;
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        const double y = step.to >= 0 ? l->wrapper->getParagraph(step.to)->y + 6.0 : 61.0;
        ASSERT_EQ(l->fullRedraw, false);
        runOn(l, "mouse-move", {{"x", 20}, {"y", y}});
        ASSERT_EQ(l->wrapper->hoverParagraph, step.to);
        for (int32_t row : {from, step.to})
            if (row >= 0) EXPECT_TRUE(covered(shown(row))) << "row " << row << " is not repainted where it shows";
        const CPixelRect& band = l->clipRects[size_t(l->hoverClipIndex)]->requestedRect;
        if (step.to >= 0) {
            EXPECT_EQ(band.y, shown(step.to).y);
            EXPECT_EQ(band.height, shown(step.to).height);
        } else {
            EXPECT_TRUE(band.width <= 0 || band.height <= 0) << "a band is left on row " << from;
        }
        t.tree->frame(0.1);
        from = step.to;
    }
}

TEST(CTextViewInput, WheelEndsEditingAndRightClickOrAutoClickSelect) {
    registerInputTestClasses();
    CTextViewTree t(R"(<ui:textview name="f" placement="overlay" width="30" height="20" font-name="ui.font"
                                    is-read-only="false" is-focusable="true" title="text"/>
                       <ui:textview name="l" placement="overlay" width="30" height="48" outer-border="L32"
                                    font-name="ui.font" is-paragraph-selectable="true" is-paragraph-hoverable="true"
                                    is-right-click-selects="true">
                         <ui:textview-p name="a" content="one"/><ui:textview-p name="b" content="two"/></ui:textview>)",
                    "", R"(width="64" height="48")", "wheel");
    CTextView* l = t.view("ui.main.l");
    t.tree->frame(0.05);
    focusView(t, "ui.main.f", true);
    ASSERT_EQ(focusedView(t), "ui.main.f");
    runOn(l, "mouse-wheel", {{"delta", 1}});
    EXPECT_EQ(focusedView(t), "");
    const CTextParagraph* second = l->wrapper->getParagraph(1);
    runOn(l, "mouse-release-r", {{"x", 2}, {"y", second->y + 2}});
    EXPECT_EQ(l->wrapper->selectedParagraph, 1);
    runOn(l, "auto-click", {{"x", 2}, {"y", 2}});
    EXPECT_EQ(l->wrapper->selectedParagraph, 0);
}

}  // namespace
}  // namespace qel::testing
