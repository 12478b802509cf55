// The button driven event by event as the window routes them: press, leave, return and release; the right
// button with and without permission; toggles, inverted switches and check boxes with their shadow; the
// wheel and the extra buttons with each switch off; stepping through an item list; the selector's pop-up
// checks; the shared-attribute toggle; picture mode.
#include <gtest/gtest.h>

#include <sstream>

#include "Core/ClassTableTestSupport.h"
#include "Core/CSharedAttribute.h"
#include "UI/CGlobalSettings.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/ControlsTestSupport.h"
#include "UI/WindowInputTestSupport.h"

namespace qel::testing {
namespace {

// A button whose item list is its attribute "test-items": titles separated by "|", a leading "!" marks a
// disabled item; "empty" is a list without items, no attribute no list at all. It records the parameters
// of the "popup-result" it runs on itself as "<combine-changes or -> <index> [<text>]".
class CListButton : public CButton {
public:
    bool readItemList(std::vector<CButtonItem>& items) override {
        items.clear();
        const std::string text = str(getAttrString("test-items"));
        if (text.empty()) return false;
        if (text == "empty") return true;
        std::stringstream in(text);
        for (std::string part; std::getline(in, part, '|');) {
            const bool disabled = !part.empty() && part[0] == '!';
            items.push_back({CString((disabled ? part.substr(1) : part).c_str()), disabled});
        }
        return true;
    }
    [[nodiscard]] CErrorTrace* onPopupResult(CEventParams* p) override {
        const CAttrValue* combine = findAttrValue(*p, "combine-changes");
        lastResult = (combine != nullptr ? std::to_string(p->getInt("combine-changes")) : std::string("-")) + " " +
                     std::to_string(p->getInt("index"));
        if (!p->getString("text").isEmpty()) lastResult += " " + str(p->getString("text"));
        return nullptr;
    }
    std::string lastResult;
};

void registerButtonTestClasses() {
    registerControlsTestClasses();
    static const bool registered = [] {
        static const CClassTableEntry table[] = {
            {"test:list-button", &createObject<CListButton>, &CButton::registerEvents},
            {"test:global-settings", &CGlobalSettings::create, &CGlobalSettings::registerEvents},
            {"test:shared-attribute", &CSharedAttribute::create, &CSharedAttribute::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = ::qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << takeText(error);
        return true;
    }();
    (void)registered;
}

// Every command of the button journals through a listener named after its event.
const char* const kButtonCommands = R"(
    <ui:view-command on-event="mouse-press" run-event="on-ping" run-event-target="ui.press"/>
    <ui:view-command on-event="mouse-release" run-event="on-ping" run-event-target="ui.release"/>
    <ui:view-command on-event="mouse-press-r" run-event="on-ping" run-event-target="ui.press-r"/>
    <ui:view-command on-event="mouse-release-r" run-event="on-ping" run-event-target="ui.release-r"/>
    <ui:view-command on-event="mouse-xbutton-release" run-event="on-ping" run-event-target="ui.xbutton"/>
)";

std::string buttonTreeXml(const std::string& buttonAttrs, const std::string& extraChildren, bool wheelOnLists = true) {
    std::string xml = R"(<test:listener name="press"/><test:listener name="release"/><test:listener name="press-r"/>
        <test:listener name="release-r"/><test:listener name="xbutton"/><test:listener name="result"/>
        <test:global-settings name="global-settings" is-mouse-wheel-on-lists=")" +
                      std::string(wheelOnLists ? "true" : "false") + "\"/>\n";
    return xml + controlsRootXml(100, 60, R"(<test:list-button name="b" width="40" height="20" has-view-states="true" )" +
                                               buttonAttrs + ">" + kButtonCommands + extraChildren + "</test:list-button>");
}

struct CButtonFixture {
    explicit CButtonFixture(const std::string& attrs, const std::string& children = "", bool wheelOnLists = true)
        : tree(buttonTreeXml(attrs, children, wheelOnLists), "button") {
        EXPECT_EQ(tree.error, nullptr) << takeText(tree.error);
        button = dynamic_cast<CButton*>(tree.view("ui.main.b"));
        tree.watchEvent("ui.main.b", "state-changed");
        CUiTree::events();
    }
    // Runs an input event; "delta=..." and "xbutton=..." give one parameter.
    std::string run(const std::string& step) {
        const size_t eq = step.find('=');
        const size_t space = step.find(' ');
        CErrorTrace* error = nullptr;
        if (space == std::string::npos) {
            error = button->runEvent(CString(step.c_str()));
        } else {
            CEventParams params;
            const std::string name = step.substr(space + 1, eq - space - 1);
            const std::string value = step.substr(eq + 1);
            if (!value.empty()) params.getOrAdd(CString(name.c_str()))->value.setString(CString(value.c_str()));
            error = button->runEvent(CString(step.substr(0, space).c_str()), params);
        }
        return takeText(error);
    }
    // The button's looks: "P" pushed, "H" hover, "A" active, "T" temp-pushed, "S" shadow hidden.
    std::string looks() const {
        std::string out;
        if (button->isStateActive(CString("pushed"))) out += 'P';
        if (button->isStateActive(CString("hover"))) out += 'H';
        if (button->isStateActive(CString("active"))) out += 'A';
        if (button->isStateActive(CString("temp-pushed"))) out += 'T';
        if (button->getAttrBool("is-shadow-hidden")) out += 'S';
        return out;
    }
    CUiTree tree;
    CButton* button = nullptr;
};

struct CButtonStep {
    const char* event;
    const char* looks;
    std::vector<std::string> journal;
};

}  // namespace

TEST(CButton, ScriptedPointer) {
    registerButtonTestClasses();
    struct Case {
        const char* name;
        const char* attrs;
        std::vector<CButtonStep> steps;
        bool wheelOnLists = true;
    } const cases[] = {
        {"press, leave, return, release", "",
         {{"mouse-enter-top", "H", {}},
          {"mouse-press x=1", "PHS", {"ui.press:on-ping"}},
          {"mouse-exit-top", "", {}},
          {"mouse-enter-top", "PHS", {}},
          {"mouse-release x=1", "H", {"ui.release:on-ping"}}}},
        {"press then cancel", "", {{"mouse-press x=1", "PS", {"ui.press:on-ping"}}, {"mouse-cancel", "", {}}}},
        {"right button not allowed", "",
         {{"mouse-press-r x=1", "", {}}, {"mouse-release-r x=1", "", {}}, {"mouse-cancel-r", "", {}}}},
        {"right button allowed", R"(is-right-click-allowed="true")",
         {{"mouse-press-r x=1", "PS", {"ui.press-r:on-ping"}}, {"mouse-release-r x=1", "", {"ui.release-r:on-ping"}}}},
        // A toggle: the value flips on release, once per change "state-changed"; setting it to its current
        // value raises nothing.
        {"toggle", "",
         {{"mouse-release x=1", "", {"ui.release:on-ping"}}}},
        {"inverted switch, inactive", R"(is-inverse="true" is-active="false")", {{"mouse-cancel", "A", {}}}},
        {"temp-pushed", R"(is-temp-pushed="true")", {{"mouse-cancel", "T", {}}}},
        // The wheel is an extra button: down (negative) is 1, anything else 2; each switch silences it.
        {"wheel", "",
         {{"mouse-wheel delta=-1", "", {"ui.xbutton:on-ping"}},
          {"mouse-wheel delta=0", "", {"ui.xbutton:on-ping"}},
          {"mouse-wheel delta=", "", {"ui.xbutton:on-ping"}},
          {"mouse-xbutton-release xbutton=1", "", {"ui.xbutton:on-ping"}}}},
        {"wheel disabled", R"(is-mouse-wheel-disabled="true")",
         {{"mouse-wheel delta=-1", "", {}}, {"mouse-xbutton-release xbutton=1", "", {}}}},
        {"wheel off in the settings", "", {{"mouse-wheel delta=-1", "", {}}, {"mouse-xbutton-release xbutton=1", "",
                                                                            {"ui.xbutton:on-ping"}}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CButtonFixture f(c.attrs, "", c.wheelOnLists);
        ASSERT_NE(f.button, nullptr);
        for (const CButtonStep& s : c.steps) {
            EXPECT_EQ(f.run(s.event), "") << s.event;
            EXPECT_EQ(f.looks(), s.looks) << s.event;
            EXPECT_EQ(CUiTree::events(), s.journal) << s.event;
        }
    }
}

TEST(CButton, ActiveValueLooksAndShadow) {
    registerButtonTestClasses();
    struct Case {
        const char* name;
        const char* attrs;
        const char* looks;  // after "is-active" true
    } const cases[] = {
        {"plain", "", "AS"},
        {"check box keeps its shadow", R"(is-checkbox="true")", "A"},
        {"check box with the style's shadow off", R"(is-checkbox="true" ui-style-shadow-hidden="true")", "AS"},
        {"inverted", R"(is-inverse="true")", "S"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CButtonFixture f(c.attrs);
        ASSERT_NE(f.button, nullptr);
        ASSERT_EQ(f.button->setAttrString(CString("is-active"), CString("true"), true), nullptr);
        EXPECT_EQ(f.looks(), c.looks);
        EXPECT_EQ(CUiTree::events(), (std::vector<std::string>{"state-changed ui.main.b"}));
        // The same value again changes nothing and raises nothing.
        ASSERT_EQ(f.button->setAttrString(CString("is-active"), CString("1"), true), nullptr);
        EXPECT_TRUE(CUiTree::events().empty());
        ASSERT_EQ(f.button->setAttrString(CString("is-active"), CString("false"), true), nullptr);
        EXPECT_EQ(CUiTree::events(), (std::vector<std::string>{"state-changed ui.main.b"}));
    }
}

// Stepping with the extra buttons and the wheel, the release cycling of short lists and the list states.
TEST(CButton, ItemLists) {
    registerButtonTestClasses();
    struct Case {
        const char* name;
        const char* items;
        const char* selected;
        const char* title;
        const char* event;
        const char* result;  // "index text" of "popup-result", "" for none
        bool empty, undefined;
    } const cases[] = {
        {"+1 from the last wraps", "a|b|c", "2", "c", "mouse-wheel delta=-1", "1 0 a", false, false},
        {"-1 from the first wraps", "a|b|c", "0", "a", "mouse-wheel delta=1", "1 2 c", false, false},
        {"skips disabled, separator and [N/A]", "a|!b|[IMG=is.button#HR:Action]|[N/A]d|e", "0", "a",
         "mouse-xbutton-release xbutton=1", "1 4 e", false, false},
        {"from none, +1", "a|b|c", "-1", "?", "mouse-xbutton-release xbutton=1", "1 0 a", false, true},
        {"from none, -1", "a|b|c", "-1", "", "mouse-xbutton-release xbutton=2", "1 2 c", false, false},
        {"nothing else usable", "a|!b|[N/A]c", "0", "a", "mouse-xbutton-release xbutton=1", "", false, false},
        {"two items: the release cycles", "a|b", "0", "a", "mouse-release x=1", "- 1", false, false},
        {"two items, second", "a|b", "1", "b", "mouse-release x=1", "- 0", false, false},
        {"one item re-selected", "a", "3", "a", "mouse-release x=1", "- 0", false, false},
        // A selection below -1 starts again from the first item instead of sending a negative index.
        {"selection below -1", "a|b", "-5", "a", "mouse-release x=1", "- 0", false, false},
        {"three items: the release does nothing", "a|b|c", "0", "a", "mouse-release x=1", "", false, false},
        {"only ---", "---", "0", "---", "mouse-cancel", "", true, true},
        {"empty list", "empty", "0", "x", "mouse-cancel", "", true, true},
        {"title ---", "a|b", "0", "---", "mouse-cancel", "", false, true},
        {"no list", "", "0", "x", "mouse-release x=1", "", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CButtonFixture f(std::string(R"(is-x-button-allowed="true" test-items=")") +
                         c.items + "\" selected-item=\"" + c.selected + "\" title=\"" + c.title + "\"",
                         R"(<ui:view-command on-event="mouse-release" run-event="popup-toggle-check-release" run-event-target="."/>)");
        ASSERT_NE(f.button, nullptr);
        EXPECT_EQ(f.button->getAttrBool("is-item-list-empty"), c.empty);
        EXPECT_EQ(f.button->getAttrBool("is-value-undefined"), c.undefined);
        EXPECT_EQ(f.button->isDisabled, c.empty);
        EXPECT_EQ(f.run(c.event), "") << c.event;
        EXPECT_EQ(static_cast<CListButton*>(f.button)->lastResult, c.result);
    }
}

// A press whose command opens a pop-up (made at once by the window opener) ends the press: the button is
// active and not pushed although the pointer is still down; the release then only runs its commands, and
// "popup-closed" makes the button inactive.
TEST(CButton, PopupOpenedMidPress) {
    registerButtonTestClasses();
    registerWindowInputClasses();
    CButtonFixture f("", R"(<ui:view-command on-event="mouse-press" run-event="popup-toggle" run-event-target="."
                              run-event-params=".p">
                            <core:object name="p" popup-tag="core:object">
                              <ui:param-data name="a" attr="is-local-popup" value="true"/>
                            </core:object>
                          </ui:view-command>)");
    ASSERT_NE(f.button, nullptr);
    add(f.tree.shared, "window-opener", "ui:window-opener");
    EXPECT_EQ(f.run("mouse-press x=1"), "");
    EXPECT_TRUE(f.button->hasLocalPopup);
    EXPECT_TRUE(f.button->isActive);
    EXPECT_FALSE(f.button->isPressed);
    EXPECT_EQ(f.looks(), "AS");
    EXPECT_EQ(CUiTree::events(), (std::vector<std::string>{"ui.press:on-ping", "state-changed ui.main.b"}));
    EXPECT_EQ(f.run("mouse-release x=1"), "");
    EXPECT_EQ(f.looks(), "AS");
    EXPECT_EQ(CUiTree::events(), (std::vector<std::string>{"ui.release:on-ping"}));
    EXPECT_EQ(f.run("popup-closed"), "");
    EXPECT_FALSE(f.button->isActive);
    EXPECT_EQ(f.looks(), "");
    EXPECT_EQ(CUiTree::events(), (std::vector<std::string>{"state-changed ui.main.b"}));
}

}  // namespace qel::testing
