// The A/B button with a stand-in plug-in control that records "on-ab", its slot parameter in attribute
// form, its two labels and a copy button built after it: two clicks, a parameter change from elsewhere,
// the pushed labels, and the right button.
#include <gtest/gtest.h>

#include "Core/ClassTableTestSupport.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CButtonAB.h"
#include "UI/Controls/ControlsTestSupport.h"

namespace qel::testing {
namespace {

// Journals "<full name>:on-ab" for every exchange asked of it.
class CPluginControlStandIn : public CObject {
public:
    static void registerEvents(CClassMeta* meta) {
        CObject::registerEvents(meta);
        meta->addEventHandler(CString("on-ab"), &onABThunk);
    }
    QEL_EVENT_HANDLER(CPluginControlStandIn, onAB)
};

// Journals the full path, which in the fixture's tree is "ui.plugin-control:on-ab". Returning
// nullptr reports success, and the steps assert this on every runEvent.
CErrorTrace* CPluginControlStandIn::onAB() {
    journal().add(fullName(this) + ":on-ab");
    return nullptr;
}

// Each TEST calls this. The static lambda registers the table only once per process, and the null
// entry ends the table.
void registerABTestClasses() {
    registerControlsTestClasses();
    static const bool registered = [] {
        static const CClassTableEntry table[] = {
            {"test:plugin-control", &createObject<CPluginControlStandIn>, &CPluginControlStandIn::registerEvents},
            {"test:ui-param", &createObject<CUIParam>, &CUIParam::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = ::qel::testing::registerClassTableOnce(table);
        // EXPECT rather than ASSERT, so a failed registration is reported with its text and the
        // test still goes on to build its tree.
        EXPECT_EQ(error, nullptr) << takeText(error);
        return true;
    }();
    (void)registered;
}

// The slot parameter starts at `start`.
std::string abViews(const char* start) {
    // The value of `start` is spliced into shared-attribute-value, so "1" builds the button in
    // slot B. The copy button "ab-copy" is declared after the A/B button, so it does not yet exist
    // when the A/B button first reads its parameter.
    return std::string(R"(
  <ui:button-ab name="ab" width="40" height="20" has-view-states="true" copy-button-path="^ab-copy">
    <test:ui-param name="ui-param-ab-state" is-simple-attr="true" simple-min-value="0" simple-max-value="1"
                   shared-attribute-value=")") + start + R"("/>
    <ui:view name="labels" placement="overlay"><ui:view name="a"/><ui:view name="b"/></ui:view>
    <ui:view-command on-event="mouse-release" run-event="on-ping" run-event-target="ui.release"/>
  </ui:button-ab>
  <ui:button-base name="ab-copy" width="40" height="20" has-view-states="true"/>)";
}

struct CABFixture {
    explicit CABFixture(const char* start = "0")
        : tree(R"(<test:plugin-control name="plugin-control"/><test:listener name="release"/>)" +
                   controlsRootXml(100, 60, abViews(start)),
               "buttonab") {
        EXPECT_EQ(tree.error, nullptr) << takeText(tree.error);
        // A missing view or a wrong type gives nullptr here, and each test checks for that with
        // ASSERT_NE before use.
        ab = dynamic_cast<CButtonAB*>(tree.view("ui.main.ab"));
        copy = dynamic_cast<CButton*>(tree.view("ui.main.ab-copy"));
        // The parameter is not a view, so it is found by its full object path instead of through
        // tree.view.
        param = dynamic_cast<CUIParam*>(tree.root->findObject(CString("ui.main.ab.ui-param-ab-state")));
        // Discards whatever building the tree journaled, so each test's first comparison sees only
        // its own events.
        CUiTree::events();
    }
    // "A" or "B" as the button, the copy button and the labels show it; "?" when they disagree.
    std::string shown() const {
        // All four signals must agree. In slot A, label A is "Selection" and label B is
        // "ButtonAB"; slot B swaps the two colours. Any mix gives "?".
        const bool b = ab->isStateActive(CString("b-state"));
        const bool copyB = copy->isStateActive(CString("b-state"));
        const std::string a = str(ab->labelA->getAttrString("color")), bl = str(ab->labelB->getAttrString("color"));
        if (!b && !copyB && a == "Selection" && bl == "ButtonAB") return "A";
        if (b && copyB && a == "ButtonAB" && bl == "Selection") return "B";
        return "?";
    }
    // After a click the button writes a formatted value such as "1.0000". A value set from outside
    // reads back exactly as it was set.
    std::string paramText() const { return str(param->getAttrString("shared-attribute-value")); }
    CUiTree tree;
    CButtonAB* ab = nullptr;
    CButton* copy = nullptr;
    CUIParam* param = nullptr;
};

}  // namespace

TEST(CButtonAB, ClicksExchangeAndTheLateCopyButtonFollows) {
    registerABTestClasses();
    CABFixture f;
    ASSERT_NE(f.ab, nullptr);
    ASSERT_NE(f.copy, nullptr);
    ASSERT_NE(f.param, nullptr);
    EXPECT_EQ(f.shown(), "A");
    struct Step {
        const char* event;
        const char* shown;
        const char* param;
        std::vector<std::string> journal;
    } const steps[] = {
        {"mouse-release", "B", "1.0000", {"ui.plugin-control:on-ab", "ui.release:on-ping"}},
        {"mouse-release", "A", "0.0000", {"ui.plugin-control:on-ab", "ui.release:on-ping"}},
        // Neither a cancel nor the right button changes the slot.
        {"mouse-cancel", "A", "0.0000", {}},
        {"mouse-release-r", "A", "0.0000", {}},
    };
    // Each step gets fresh, empty parameters. A click journals the exchange on the plug-in control
    // before the view command's ping.
    for (const Step& s : steps) {
        CEventParams params;
        // ASSERT stops at the first failing event, because the later checks would only repeat that
        // failure.
        ASSERT_EQ(f.ab->runEvent(CString(s.event), params), nullptr) << s.event;
        EXPECT_EQ(f.shown(), s.shown) << s.event;
        EXPECT_EQ(f.paramText(), s.param) << s.event;
        EXPECT_EQ(CUiTree::events(), s.journal) << s.event;
    }
}

// Slot B arrives through the parameter before the copy button exists; the copy button takes "b-state" on its
// "view-ready".
TEST(CButtonAB, LateCopyButtonTakesTheLook) {
    registerABTestClasses();
    // Slot B is set before the copy button exists, yet the copy button must still show "b-state".
    CABFixture f("1");
    ASSERT_NE(f.ab, nullptr);
    EXPECT_EQ(f.shown(), "B");
    // Starting in slot B runs no exchange and no command.
    EXPECT_TRUE(CUiTree::events().empty());
}

TEST(CButtonAB, ParameterChangesShowTheSlotWithoutAnExchange) {
    registerABTestClasses();
    struct Case {
        const char* value;
        const char* shown;
    } const cases[] = {{"1", "B"}, {"0.49", "A"}, {"0.5", "B"}, {"0", "A"}};
    CABFixture f;
    ASSERT_NE(f.ab, nullptr);
    for (const Case& c : cases) {
        ASSERT_EQ(f.param->setAttrString(CString("shared-attribute-value"), CString(c.value), true), nullptr);
        EXPECT_EQ(f.shown(), c.shown) << c.value;
        EXPECT_TRUE(CUiTree::events().empty()) << c.value << ": no exchange";
        // Showing the slot leaves the parameter's text as it was set, so "0.49" is not rewritten
        // as "0.0000".
        EXPECT_EQ(f.paramText(), c.value) << c.value << ": not written back";
    }
}

TEST(CButtonAB, LabelsShiftWhilePushed) {
    registerABTestClasses();
    CABFixture f;
    ASSERT_NE(f.ab, nullptr);
    struct Step {
        const char* event;
        const char* border;
    } const steps[] = {{"mouse-press", "LT1 BR-1"}, {"mouse-exit-top", ""}, {"mouse-enter-top", "LT1 BR-1"},
                       {"mouse-cancel", ""}, {"mouse-press", "LT1 BR-1"}, {"mouse-release", ""}};
    for (const Step& s : steps) {
        CEventParams params;
        ASSERT_EQ(f.ab->runEvent(CString(s.event), params), nullptr) << s.event;
        EXPECT_EQ(str(f.ab->labelA->getAttrString("outer-border")), s.border) << s.event;
        EXPECT_EQ(str(f.ab->labelB->getAttrString("outer-border")), s.border) << s.event;
    }
}

}  // namespace qel::testing
