// The group controller: copy and reset captions, which texts name a source group, the bridges it acts on
// (children naming bridges or other controllers) and what it does without a selector or client.
#include <gtest/gtest.h>

#include "UI/Controls/CControlsClasses.h"
#include "UI/Controls/CParamGroupController.h"
#include "UI/Controls/ControlsClassTableSupport.h"
#include "UI/ParamBindingTestSupport.h"

namespace qel::testing {
namespace {

using GroupLines = std::vector<std::string>;

void registerGroupControllerClasses() {
    static const bool done = [] {
        registerBindingClasses();
        registerControlsClassTable();
        return true;
    }();
    (void)done;
}

// Bridges "time" (per group) and "width" (global), a selector in group `group` and a controller "ctrl" whose
// children name the bridges (or other objects) given as (attribute, path).
struct CGroupControllerFixture {
    CGroupControllerFixture(const char* group, const char* title,
                            std::vector<std::pair<const char*, const char*>> items,
                            const char* selector = "ui.groupsel", const char* client = "ui.client") {
        registerGroupControllerClasses();
        tree.bridge("time-bridge", "plugin.time");
        tree.bridge("width-bridge", "plugin.width");
        makeBridgeInfo(timeInfo, "Time", "real", 0.0, 10.0, false, {0.0});
        makeBridgeInfo(widthInfo, "Width", "real", 0.0, 10.0, true, {0.0});
        tree.client->answer("plugin.time", timeInfo, {1.0});
        tree.client->answer("plugin.width", widthInfo, {1.0});
        tree.build<CParamGroupSelector>(tree.ui, "ui:param-group-selector", "groupsel", {{"group-index", group}});
        ctrl = make("ctrl", title, items, selector, client);
        tree.client->clearSent();
    }
    CParamGroupController* make(const char* name, const char* title,
                                const std::vector<std::pair<const char*, const char*>>& items, const char* selector,
                                const char* client) {
        CObject* made = nullptr;
        EXPECT_EQ(tree.ui->addChild(made, CString("ui:param-group-controller"), CString(name), false), nullptr);
        for (const auto& [key, value] :
             {std::pair{"title", title}, std::pair{"group-selector", selector}, std::pair{"interface-client", client}})
            EXPECT_EQ(made->setAttrString(CString(key), CString(value), false), nullptr);
        EXPECT_EQ(made->init(), nullptr);
        for (const auto& [attr, path] : items)
            EXPECT_EQ(buildChild(made, "core:object", "item", {{attr, path}}), nullptr);
        EXPECT_EQ(made->initChilds(), nullptr);
        return dynamic_cast<CParamGroupController*>(made);
    }
    // Runs "copy-group-from" with a "text", or "reset-group" when text is null.
    void run(const char* text) {
        CErrorTrace* error = nullptr;
        if (text == nullptr) {
            error = ctrl->runEvent(CString("reset-group"));
        } else {
            CEventParams params;
            params.getOrAdd(CString("text"))->value.setString(CString(text));
            error = ctrl->runEvent(CString("copy-group-from"), params);
        }
        EXPECT_EQ(error, nullptr) << takeMessage(error);
    }
    // The group field of each change or reset request, in order ("change 0", "reset 1").
    GroupLines requests() {
        GroupLines out;
        for (const std::string& m : tree.client->sent) {
            for (const char* kind : {"change-param", "reset-param"}) {
                const std::string head = CPack().str(kind).bytes;
                if (m.compare(0, head.size(), head) != 0) continue;
                int32_t group = 0;
                // change: listen id, undo id, then the record's group; reset: listen id, then the group.
                std::memcpy(&group, m.data() + head.size() + (kind[0] == 'c' ? 8 : 4), 4);
                out.push_back(std::string(kind, 5) + " " + std::to_string(group));
            }
        }
        return out;
    }

    CBindingTree tree;
    CAudioParamInfo timeInfo, widthInfo;
    CParamGroupController* ctrl = nullptr;
};

TEST(CParamGroupController, CopyFromAnotherGroup) {
    struct Case {
        const char* text;
        const char* title;
        GroupLines history;
        GroupLines requests;
    };
    const Case cases[] = {
        {"Band 3;3", "UI color", {"Group 3 to 1 copy (UI color)"}, {"chang 0"}},
        {"Band 3;3", "", {"Group 3 to 1 copy"}, {"chang 0"}},
        {"0x2", "", {"Group 2 to 1 copy"}, {"chang 0"}},
        // Its own group, zero, negative or not a number: nothing at all.
        {"Main;1", "", {}, {}},
        {"0", "", {}, {}},
        {"-2", "", {}, {}},
        {"abc", "", {}, {}},
        {"3;", "", {}, {}},
    };
    for (const Case& c : cases) {
        CGroupControllerFixture f("0", c.title, {{"bridge", "ui.time-bridge"}, {"bridge", "ui.width-bridge"}});
        f.run(c.text);
        EXPECT_EQ(f.tree.client->history, c.history) << c.text;
        EXPECT_EQ(f.requests(), c.requests) << c.text;  // the global width is not copied
        if (c.history.empty()) EXPECT_TRUE(f.tree.client->sent.empty()) << c.text;
    }
}

TEST(CParamGroupController, ResetTheCurrentGroup) {
    struct Case {
        const char* title;
        const char* record;
    };
    for (const Case& c : {Case{"", "Group 2 reset"}, Case{"UI color", "UI color (2) reset"}}) {
        CGroupControllerFixture f("1", c.title, {{"bridge", "ui.time-bridge"}, {"bridge", "ui.width-bridge"}});
        f.run(nullptr);
        EXPECT_EQ(f.tree.client->history, GroupLines{c.record}) << c.title;
        // The global width resets its single group.
        EXPECT_EQ(f.requests(), (GroupLines{"reset 1", "reset 0"})) << c.title;
        EXPECT_EQ(f.tree.client->names(),
                  (GroupLines{"create-undo-data", "reset-param", "reset-param", "submit-undo-data"}));
    }
}

TEST(CParamGroupController, BridgesFromChildrenAndOtherControllers) {
    CGroupControllerFixture f("0", "", {{"bridge", "ui.time-bridge"}, {"bridge", "ui.missing-bridge"}});
    // "object" takes the other controller's references as they stand; "bridge" wins over "object"; a child
    // with neither adds nothing.
    auto* second = f.make("second", "", {{"object", "ui.ctrl"}, {"bridge", "ui.width-bridge"}, {"other", "x"}},
                          "ui.groupsel", "ui.client");
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->getBridgeCount(), 3);
    f.ctrl = second;
    f.run(nullptr);
    EXPECT_EQ(f.requests(), (GroupLines{"reset 0", "reset 0"}));  // the missing bridge is skipped
    second->unlistenAll();
    EXPECT_EQ(second->getBridgeCount(), 0);
}

TEST(CParamGroupController, WithoutSelectorOrClientNothingHappens) {
    for (const auto& [selector, client] :
         {std::pair{"ui.nothing", "ui.client"}, std::pair{"ui.groupsel", "ui.nothing"}}) {
        CGroupControllerFixture f("1", "", {{"bridge", "ui.time-bridge"}}, selector, client);
        f.run("Main;1");
        f.run(nullptr);
        EXPECT_TRUE(f.tree.client->sent.empty()) << selector << " " << client;
    }
}

}  // namespace
}  // namespace qel::testing
