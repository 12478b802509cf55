// A button whose "item-list" names a real value list: the list is served through its dynamic-list wrapper,
// the list states follow the items and the title, a change of the values reaches the button, and stepping
// skips the unusable items of the real list.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "UI/CDynListValueList.h"
#include "UI/CValueList.h"
#include "UI/ClassTableTestSupport.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/ControlsTestSupport.h"

namespace qel::testing {
namespace {

void registerItemListButtonClasses() {
    // Unlike the other files this has no static guard, so the same table is handed to
    // registerMissingClasses on every call.
    registerControlsTestClasses();
    static const CClassTableEntry table[] = {
        {"ui:value-list-manual", &createObject<CValueList>, &CValueList::registerEvents},
        {"ui:dynlist-value-list", &createObject<CDynListValueList>, &CDynListValueList::registerEvents},
        {"ui:textview-p", &createPlainObject, &CObject::registerEvents},
        {nullptr, nullptr, nullptr},
    };
    registerMissingClasses(table);
}

struct CItemListButton {
    CItemListButton(const std::vector<std::string>& items, const std::string& attrs) {
        // The list sits before the root, so its path is "ui.items". Each string becomes one item,
        // so {"a", "b"} gives two children. The text is spliced into the XML unescaped.
        std::string list = R"(<ui:value-list-manual name="items">)";
        for (const std::string& item : items) list += R"(<ui:textview-p content=")" + item + "\"/>";
        list += "</ui:value-list-manual>";
        tree = std::make_unique<CUiTree>(
            list + controlsRootXml(100, 40, R"(<ui:button-base name="b" width="40" height="20" )" + attrs + R"(>
                <ui:view-command on-event="popup-result" run-event="on-note" run-event-target="ui.watch"
                    run-event-forward-params="combine-changes index text"/></ui:button-base>)"),
            "item-list-button");
        EXPECT_EQ(tree->error, nullptr) << takeText(tree->error);
        button = dynamic_cast<CButton*>(tree->view("ui.main.b"));
    }
    // "E" list empty, "U" value undefined, "D" disabled.
    std::string states() const {
        std::string out;
        if (button->getAttrBool("is-item-list-empty")) out += 'E';
        if (button->getAttrBool("is-value-undefined")) out += 'U';
        if (button->isDisabled) out += 'D';
        return out;
    }
    // The parameters of the last "popup-result" as "<index> <text>", empty when none came.
    std::string takeResult() {
        // take() also empties the journal, so a second call without a new result returns "".
        const bool came = !journal().take().empty();
        if (!came) return "";
        return std::to_string(tree->watch->lastParams.getInt("index")) + " " +
               str(tree->watch->lastParams.getString("text"));
    }
    std::unique_ptr<CUiTree> tree;
    CButton* button = nullptr;
};

}  // namespace

TEST(CButtonItemList, StatesFromARealList) {
    registerItemListButtonClasses();
    struct Case {
        const char* name;
        std::vector<std::string> items;
        const char* attrs;
        const char* states;
    } const cases[] = {
        {"no items", {}, R"(item-list="ui.items" title="x")", "EUD"},
        {"only the empty item", {"---"}, R"(item-list="ui.items" title="x")", "EUD"},
        {"items, title undefined", {"a", "b"}, R"(item-list="ui.items" title="?")", "U"},
        {"items, title defined", {"a", "b"}, R"(item-list="ui.items" title="a")", ""},
        {"no list named", {}, R"(title="---")", "U"},
        {"a path that names nothing", {}, R"(item-list="ui.nothing" title="x")", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CItemListButton f(c.items, c.attrs);
        ASSERT_NE(f.button, nullptr);
        EXPECT_EQ(f.states(), c.states);
    }
}

TEST(CButtonItemList, ValueChangesReachTheButtonAndSteppingSkipsUnusableItems) {
    registerItemListButtonClasses();
    CItemListButton f({"a", "[N/A] b", "c"}, R"(item-list="ui.items" title="a" selected-item="0")");
    ASSERT_NE(f.button, nullptr);
    // Drops what building the tree journaled, so takeResult sees only the next result.
    journal().take();
    // Starting from index 0, +1 skips "[N/A] b" and lands on index 2, "c".
    ASSERT_EQ(f.button->selectItem(1, true), nullptr);
    EXPECT_EQ(f.takeResult(), "2 c");
    // Getting "2 c" again shows the selection is still 0: -1 wraps from the first item to the
    // last.
    ASSERT_EQ(f.button->selectItem(-1, true), nullptr);
    EXPECT_EQ(f.takeResult(), "2 c");

    auto* list = dynamic_cast<CValueList*>(f.tree->root->findObject(CString("ui.items")));
    ASSERT_NE(list, nullptr);
    CStringArray empty;
    empty.add("---");
    // Replacing the values with only "---" empties the list, and the button follows at once with
    // "EUD".
    ASSERT_EQ(list->setValues(empty), nullptr);
    EXPECT_EQ(f.states(), "EUD");
    CStringArray two;
    two.add("x");
    two.add("y");
    ASSERT_EQ(list->setValues(two), nullptr);
    EXPECT_EQ(f.states(), "");
    // Two items: the release cycles to the other one.
    journal().take();
    // With exactly two items, a release steps from the selected 0 to index 1.
    ASSERT_EQ(f.button->runEvent(CString("popup-toggle-check-release")), nullptr);
    EXPECT_EQ(f.tree->watch->lastParams.getInt("index"), 1);
}

}  // namespace qel::testing
