#include <gtest/gtest.h>

#include "ParamBindingTestSupport.h"

namespace qel {
namespace {

using testing::CBindingTree;
using testing::CPack;
using Names = std::vector<std::string>;

const uint32_t kNone = 0xFFFFFFFFu;

// A bridge of "plugin.time" (real converter, range lo..hi) answered with the given group 0 values.
struct CBridgeFixture {
    CBridgeFixture(double lo = 0.0, double hi = 10.0, bool global = false, std::vector<double> defaults = {7.0, 8.0},
                   std::vector<double> values = {1.0, 2.0, 3.0}) {
        bridge = tree.bridge("time-bridge", "plugin.time");
        testing::makeBridgeInfo(info, "Time", "real", lo, hi, global, defaults);
        tree.client->answer("plugin.time", info, values);
        tree.client->clearSent();
    }
    CBindingTree tree;
    CParamBridge* bridge = nullptr;
    CAudioParamInfo info;
};

CUIParamValue one(double v) {
    CUIParamValue value;
    value[0] = v;
    return value;
}

TEST(CParamBridge, ListensWithPathAndNewIdAndUnlistensOnRebind) {
    CBindingTree tree;
    CParamBridge* bridge = tree.bridge("time-bridge", "plugin.time");
    ASSERT_EQ(tree.client->sent.size(), 1u);
    EXPECT_EQ(tree.client->sent[0], CPack().str("listen-param").str("plugin.time").u32(1).bytes);
    EXPECT_EQ(bridge->listenId, 1);
    EXPECT_FALSE(bridge->hasInfo());
    EXPECT_EQ(testing::CViewTree::set(bridge, "param", "plugin.gain"), "");
    EXPECT_EQ(tree.client->sent[1], CPack().str("unlisten-param").u32(1).bytes);
    EXPECT_EQ(tree.client->sent[2], CPack().str("listen-param").str("plugin.gain").u32(2).bytes);
    // An empty path never listens.
    CParamBridge* idle = tree.bridge("idle-bridge", "");
    EXPECT_EQ(idle->listenId, -1);
    EXPECT_EQ(tree.client->sent.size(), 3u);
}

TEST(CParamBridge, WithoutInfoReadsNeutralValuesAndSendsNothing) {
    CBindingTree tree;
    CParamBridge* bridge = tree.bridge("time-bridge", "plugin.time");
    tree.client->clearSent();
    bridge->setValue(0, 0, one(3.0));
    bridge->resetValues(-1, 0, -1, true, false);
    bridge->beginChange(0, false, -1, nullptr, 0, false);
    EXPECT_TRUE(tree.client->sent.empty());
    EXPECT_EQ(bridge->getDefaultNormalized(0, 0), 0.5);
    EXPECT_EQ(bridge->getValues(0, 0)[0], 0.0);
    EXPECT_EQ(bridge->getElementCount(0), 0);
}

TEST(CParamBridge, ChangeIsClampedSentAppliedLocallyAndDelivered) {
    struct Case {
        double lo, hi, given, sent;
    };
    const Case cases[] = {{0, 10, 20, 10}, {0, 10, -1, 0}, {0, 10, 4.5, 4.5}, {10, 0, -5, 0}, {10, 0, 15, 10}};
    for (const Case& c : cases) {
        CBridgeFixture f(c.lo, c.hi);
        f.bridge->setValue(0, 1, one(c.given));
        ASSERT_EQ(f.tree.client->sent.size(), 1u);
        EXPECT_EQ(f.tree.client->sent[0],
                  CPack().str("change-param").u32(1).u32(kNone).change(0, 1, 1, false, {c.sent}).bytes)
            << c.lo << ".." << c.hi << " " << c.given;
        EXPECT_EQ(f.bridge->getValues(0, 1)[0], c.sent);
        EXPECT_EQ(f.tree.client->deliveries, 1);
        EXPECT_TRUE(f.bridge->isChanged);
    }
}

TEST(CParamBridge, ElementBeyondTheGroupWidensWithDefaults) {
    CBridgeFixture f;
    f.bridge->setValue(0, 5, one(9.0));
    ASSERT_EQ(f.tree.client->sent.size(), 1u);
    // Elements 3 and 4 lie beyond the two default elements and take element 0's default.
    EXPECT_EQ(f.tree.client->sent[0],
              CPack().str("change-param").u32(1).u32(kNone).change(0, 3, 3, false, {7.0, 7.0, 9.0}).bytes);
    EXPECT_EQ(f.bridge->getElementCount(0), 6);
    // A group that is not stored reads its defaults per element.
    EXPECT_EQ(f.bridge->getValues(4, 1)[0], 8.0);
    EXPECT_EQ(f.bridge->getValues(-1, 0)[0], 7.0);
}

TEST(CParamBridge, UpdateOfAnotherLayoutIsIgnored) {
    CBridgeFixture f;
    CAudioParamChange change;
    double values[2] = {5.0, 6.0};
    change.count = 1;
    change.elementSize = 2;
    change.values = values;
    f.bridge->onParamChange(change);
    EXPECT_EQ(f.bridge->getValues(0, 0)[0], 1.0);
    EXPECT_EQ(f.bridge->getElementCount(0), 3);
}

TEST(CParamBridge, UndoRecordTexts) {
    struct Case {
        bool global;
        std::vector<int32_t> groups;
        const char* text;
    };
    const Case cases[] = {
        {true, {}, "Time change"}, {false, {}, "Time change (3)"}, {false, {0, 1}, "Time change (1, 2)"}};
    for (const Case& c : cases) {
        CBridgeFixture f(0, 10, c.global);
        f.bridge->beginChange(2, true, 4, c.groups.empty() ? nullptr : c.groups.data(),
                              static_cast<int32_t>(c.groups.size()), false);
        ASSERT_EQ(f.tree.client->sent.size(), 1u);
        EXPECT_EQ(f.tree.client->sent[0], CPack().str("create-undo-data").u32(1).str(c.text).u32(1).u32(4).bytes);
        EXPECT_EQ(f.bridge->getUndoId(), 1);
        f.bridge->submitChange();
        EXPECT_EQ(f.tree.client->sent[1], CPack().str("submit-undo-data").u32(1).str("").bytes);
        EXPECT_EQ(f.bridge->getUndoId(), -1);
    }
}

TEST(CParamBridge, SecondBeginRemovesTheFirstRecordAndChangesGoUnderTheOpenOne) {
    CBridgeFixture f;
    f.bridge->beginChange(0, false, -1, nullptr, 0, false);
    f.bridge->beginChange(0, false, -1, nullptr, 0, false);
    f.bridge->setValue(0, 0, one(5.0));
    EXPECT_EQ(f.tree.client->names(), (Names{"create-undo-data", "remove-undo-data", "create-undo-data", "change-param"}));
    EXPECT_EQ(f.tree.client->sent[1], CPack().str("remove-undo-data").u32(1).bytes);
    EXPECT_EQ(f.tree.client->sent[3], CPack().str("change-param").u32(1).u32(2).change(0, 0, 1, false, {5.0}).bytes);
    // A no-undo begin opens nothing but clears the changed mark.
    f.bridge->submitChange();
    f.bridge->beginChange(0, false, -1, nullptr, 0, true);
    EXPECT_EQ(f.bridge->getUndoId(), -1);
    EXPECT_FALSE(f.bridge->isChanged);
}

TEST(CParamBridge, ResetMessages) {
    struct Case {
        int32_t group;
        int32_t undoId;
        bool doCreateUndo;
        bool joinOpen;
        Names names;
        const char* recordText;  // text of the record it opens itself, or null
        uint32_t sentGroup;
        uint32_t sentUndo;
    };
    const Case cases[] = {
        {-1, -1, true, false, {"create-undo-data", "reset-param", "submit-undo-data"}, "Time reset", kNone, 1},
        {2, -1, true, false, {"create-undo-data", "reset-param", "submit-undo-data"}, "Time reset (3)", 2, 1},
        {2, 77, true, false, {"reset-param"}, nullptr, 2, 77},
        {2, -1, false, false, {"reset-param"}, nullptr, 2, kNone},
        {2, -1, true, true, {"create-undo-data", "reset-param"}, nullptr, 2, 1},
    };
    for (const Case& c : cases) {
        CBridgeFixture f;
        if (c.joinOpen) f.bridge->beginChange(0, false, -1, nullptr, 0, false);
        f.bridge->resetValues(c.group, 4, c.undoId, c.doCreateUndo, true);
        EXPECT_EQ(f.tree.client->names(), c.names) << c.group << " " << c.undoId;
        const std::string& reset = f.tree.client->sent[c.names.size() == 3 ? 1 : c.names.size() - 1];
        EXPECT_EQ(reset, CPack().str("reset-param").u32(1).u32(c.sentGroup).u32(4).u32(c.sentUndo).u32(1).bytes);
        if (c.recordText != nullptr) {
            EXPECT_EQ(f.tree.client->sent[0], CPack().str("create-undo-data").u32(1).str(c.recordText).u32(0).i32(-1).bytes);
            EXPECT_EQ(f.bridge->getUndoId(), -1);  // the bridge keeps no id of its own reset record
        }
        if (c.joinOpen) EXPECT_TRUE(f.bridge->isChanged);
    }
}

TEST(CParamBridge, ResetEventReadsItsParameters) {
    CBridgeFixture f;
    CEventParams params;
    params.getOrAdd(CString("group"))->value.setInt(1);
    params.getOrAdd(CString("element"))->value.setInt(2);
    params.getOrAdd(CString("undo-id"))->value.setString(CString("12"));
    params.getOrAdd(CString("use-first-element"))->value.setBool(true);
    EXPECT_EQ(f.bridge->runEvent(CString("reset"), params), nullptr);
    EXPECT_EQ(f.tree.client->sent.back(), CPack().str("reset-param").u32(1).u32(1).u32(2).u32(12).u32(1).bytes);
}

TEST(CParamBridge, SetUndoIdTakesForgetsAndIgnoresTheSameId) {
    CBridgeFixture f;
    f.bridge->beginChange(0, false, -1, nullptr, 0, false);  // own record 1
    f.bridge->setValue(0, 0, one(2.0));
    f.bridge->setUndoId(40);
    EXPECT_EQ(f.tree.client->names().back(), "remove-undo-data");
    EXPECT_EQ(f.bridge->getUndoId(), 40);
    EXPECT_FALSE(f.bridge->isChanged);
    const size_t count = f.tree.client->sent.size();
    f.bridge->setUndoId(40);
    f.bridge->setUndoId(-1);
    EXPECT_EQ(f.tree.client->sent.size(), count);
    EXPECT_EQ(f.bridge->getUndoId(), -1);
}

TEST(CParamBridge, ValueTextParsesThroughTheConverterAndBadTextSendsNothing) {
    CBridgeFixture f;
    f.bridge->setValueText(0, 0, 0, CString("4.25"));
    EXPECT_EQ(f.bridge->getValues(0, 0)[0], 4.25);
    f.bridge->setValueText(0, 0, 0, CString("nonsense"));
    f.bridge->setValueText(0, 0, 1, CString("3"));
    EXPECT_EQ(f.tree.client->sent.size(), 1u);
    CString text;
    f.bridge->getValueText(0, 0, 0, text, 0);
    EXPECT_EQ(std::string(text.narrowed().narrowText()), "4.25");
}

TEST(CParamBridge, CopyGroupSendsSourceValuesReplacingTheTarget) {
    CBridgeFixture f;
    f.bridge->copyGroupValues(0, 3, 9);
    EXPECT_EQ(f.tree.client->sent[0],
              CPack().str("change-param").u32(1).u32(9).change(3, 0, 3, true, {1.0, 2.0, 3.0}).bytes);
    EXPECT_EQ(f.bridge->getElementCount(3), 0);  // nothing applied locally
}

TEST(CParamBridge, TakenOutOfTheTreeItUnlistensAndDropsItsRecord) {
    CBridgeFixture f;
    f.bridge->beginChange(0, false, -1, nullptr, 0, false);
    f.bridge->destroy();
    EXPECT_EQ(f.tree.client->names(), (Names{"create-undo-data", "unlisten-param", "remove-undo-data"}));
}

}  // namespace
}  // namespace qel
