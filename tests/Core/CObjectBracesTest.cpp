// Brace substitution in attribute text: the grammar as one table of cases, then follow links (including
// followers in a circle), queued handlers and the setter for user text that never expands.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CClassRegistry.h"
#include "CObjectTestSupport.h"

namespace qel::testing {
namespace {

std::vector<std::string> gHandled;

[[nodiscard]] CErrorTrace* onCaption(CObject* object, CAttrValue* value) {
    gHandled.push_back(fullName(object) + "=" + str(value->getString()));
    return nullptr;
}

// A class whose "caption" has a handler, so that queueing and follower runs can be seen.
class CCaptioned : public CObject {};

void registerCaptioned() {
    static const bool registered = [] {
        fillDefaultClassMeta();
        CClassMeta* meta = newClassMeta();
        CObject::registerEvents(meta);
        meta->addAttrHandler(CString("caption"), &onCaption);
        CErrorTrace* error = CObject::registerCreator(CString("test:captioned"), &createObject<CCaptioned>, meta);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return true;
    }();
    (void)registered;
}

// root (t = "abc", window-full-name = "panel", count = "12", flag = "true")
//   panel (title = "Panel", width = 120, title-close = "Close")
//     c (own = "mine", selfref = "{selfref}" stored unexpanded, grow = "{grow}{grow}" unexpanded)
//   other (tag test:captioned)
class BracesTest : public ::testing::Test {
protected:
    void SetUp() override {
        registerCaptioned();
        gHandled.clear();
        set(root(), "t", "abc");
        set(root(), "window-full-name", "panel");
        set(root(), "count", "12");
        set(root(), "flag", "true");
        panel = add(root(), "panel");
        set(panel, "title", "Panel");
        set(panel, "width", "120");
        set(panel, "title-close", "Close");
        c = add(panel, "c");
        set(c, "own", "mine");
        ASSERT_EQ(c->setAttrStringUnexpanded(CString("selfref"), CString("{selfref}"), true), nullptr);
        ASSERT_EQ(c->setAttrStringUnexpanded(CString("grow"), CString("{grow}{grow}"), true), nullptr);
        other = add(root(), "other", "test:captioned");
    }
    static void set(CObject* object, const char* name, const char* text) {
        CErrorTrace* error = object->setAttrString(CString(name), CString(text), true);
        ASSERT_EQ(error, nullptr) << takeMessage(error);
    }
    CObject* root() { return tree.root; }

    CTestRoot tree;
    CObject* panel = nullptr;
    CObject* c = nullptr;
    CObject* other = nullptr;
};

const char* kindName(uint8_t kind) {
    switch (kind) {
        case CAttrValue::kBool: return "bool";
        case CAttrValue::kDouble: return "double";
        case CAttrValue::kInt: return "int";
        case CAttrValue::kString: return "string";
        case CAttrValue::kPointer: return "pointer";
        default: return "empty";
    }
}

TEST_F(BracesTest, GrammarTable) {
    struct Case {
        const char* attr;   // set on c
        const char* text;
        const char* kind;   // stored kind
        const char* value;  // stored text form
    };
    const Case cases[] = {
        // Plain names, found from c upwards; defaults after "?".
        {"a1", "{x}", "empty", ""},
        {"a2", "{x}.done", "string", ".done"},
        {"a3", "{x?7}", "int", "7"},
        {"a4", "{t?7}", "string", "abc"},
        {"a5", "{title}", "string", "Panel"},
        {"title", "{}", "string", "Panel"},          // same name, from the object upwards
        {"nothing", "{}", "empty", ""},
        {"flag2", "{?false}", "bool", "false"},
        {"font", "{?shared::font.base}", "string", "shared::font.base"},
        // "@": this object only.
        {"a6", "{@t}", "empty", ""},
        {"a7", "{@own}", "string", "mine"},
        {"a8", "{@x?dflt}", "string", "dflt"},
        // Paths: "/path attr", "/path" alone reads the attribute being set.
        {"width", "{/^}", "int", "120"},
        {"a9", "{/^ width}", "int", "120"},
        {"a10", "{/^ height}", "empty", ""},
        {"a11", "{/^ missing?dflt}", "string", "dflt"},
        {"a12", "{/panel title}", "string", "Panel"},
        {"a13", "{/panel.c own}", "string", "mine"},
        {"a14", "{/nowhere title?gone}", "string", "gone"},
        {"a15", "{/panel t}", "string", "abc"},       // plain path lookup climbs from the target
        {"a16", "{@/panel t}", "empty", ""},          // exact path lookup does not
        // Nesting: the last "{" first; results are expanded again when they hold a reference.
        {"a17", "{/{window-full-name} title-close}", "string", "Close"},
        {"a18", "{missing?{title}}", "string", "Panel"},
        {"a19", "<{title}|{own}>", "string", "<Panel|mine>"},
        // Results are typed afresh.
        {"a20", "{count}", "int", "12"},
        {"a21", "x{count}", "string", "x12"},
        {"a22", "{flag}", "bool", "true"},
        // Incomplete references stop the expansion.
        {"a23", "a{b", "string", "a{b"},
        {"a24", "{a} {", "string", "{a} {"},
        {"a25", "{title}{", "string", "{title}{"},
        {"a26", "}{", "string", "}{"},
        // The follow form.
        {"a27", "Size {*/^ width}", "string", "Size 120"},
        {"a28", "{*/^ scheme}", "empty", ""},
        {"a29", "{*lonely}", "empty", ""},
        {"a30", "{*/panel.c own}", "empty", ""},      // the object itself
        // Text that keeps producing references ends after a bounded number of rounds.
        {"a31", "{selfref}", "string", "{selfref}"},
    };
    for (const Case& k : cases) {
        CErrorTrace* error = c->setAttrString(CString(k.attr), CString(k.text), true);
        ASSERT_EQ(error, nullptr) << k.text << ": " << takeMessage(error);
        CAttrValue* value = c->findAttr(k.attr);
        ASSERT_NE(value, nullptr) << k.text;
        EXPECT_STREQ(kindName(value->kind), k.kind) << k.attr << " = " << k.text;
        EXPECT_EQ(str(value->getString()), k.value) << k.attr << " = " << k.text;
    }
}

TEST_F(BracesTest, SelfDoublingTextStopsGrowing) {
    CErrorTrace* error = c->setAttrString(CString("big"), CString("{grow}"), true);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    const int32_t length = c->getAttrString("big").length;
    EXPECT_GT(length, 0);
    EXPECT_LE(length, 2 * 65536 + 16);
}

TEST_F(BracesTest, FollowerTakesTheTargetsLaterValuesAndRunsItsHandler) {
    CObject* label = add(panel, "label", "test:captioned");
    CErrorTrace* error = label->setAttrString(CString("caption"), CString("Title: {*/^ title}"), true);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    EXPECT_EQ(str(label->getAttrString("caption")), "Title: Panel");
    gHandled.clear();
    set(panel, "title", "New");
    EXPECT_EQ(str(label->getAttrString("caption")), "New");
    EXPECT_EQ(gHandled, std::vector<std::string>{"panel.label=New"});
    // The whole attribute follows, typed as the target's value.
    error = label->setAttrString(CString("w"), CString("Size {*/^ width}"), true);
    ASSERT_EQ(error, nullptr) << takeMessage(error);
    ASSERT_EQ(panel->setAttrInt(CString("width"), 200, true), nullptr);
    EXPECT_EQ(label->findAttr("w")->kind, CAttrValue::kInt);
    EXPECT_EQ(label->getAttrInt("w"), 200);
}

TEST_F(BracesTest, FollowersInACircleSettle) {
    CObject* a = add(root(), "a");
    CObject* b = add(root(), "b");
    CObject* d = add(root(), "d");
    set(a, "x", "{*/b x}");
    set(b, "x", "{*/d y}");
    set(d, "y", "{*/a x}");
    set(a, "x", "hello");
    EXPECT_EQ(str(a->getAttrString("x")), "hello");
    EXPECT_EQ(str(b->getAttrString("x")), "hello");
    EXPECT_EQ(str(d->getAttrString("y")), "hello");
    ASSERT_EQ(d->setAttrInt(CString("y"), 5, true), nullptr);  // the typed setter goes round too
    EXPECT_EQ(a->getAttrInt("x"), 5);
    EXPECT_EQ(b->getAttrInt("x"), 5);
}

TEST_F(BracesTest, HandlerQueuedOnceRunsWithTheLatestValue) {
    ASSERT_EQ(other->setAttrString(CString("caption"), CString("one"), false), nullptr);
    ASSERT_EQ(other->setAttrString(CString("caption"), CString("{t}"), false), nullptr);
    ASSERT_EQ(other->setAttrString(CString("plain"), CString("x"), false), nullptr);  // no handler: never queued
    EXPECT_TRUE(gHandled.empty());
    ASSERT_EQ(other->runPendingAttrHandlers(), nullptr);
    EXPECT_EQ(gHandled, std::vector<std::string>{"other=abc"});
    EXPECT_EQ(other->pendingAttrValues, nullptr);
}

TEST_F(BracesTest, UserTextIsNeverExpandedHereOrAtFollowers) {
    CObject* mirror = add(root(), "mirror", "test:captioned");
    set(mirror, "caption", "{*/other caption}");
    gHandled.clear();
    const CString typed("{/panel title} {@own}");
    ASSERT_EQ(other->setAttrStringUnexpanded(CString("caption"), typed, true), nullptr);
    EXPECT_EQ(str(other->getAttrString("caption")), "{/panel title} {@own}");
    EXPECT_EQ(str(mirror->getAttrString("caption")), "{/panel title} {@own}");
    EXPECT_EQ(gHandled, (std::vector<std::string>{"other={/panel title} {@own}", "mirror={/panel title} {@own}"}));
    // The same text through the scheme setter is expanded, and the follower gets the result.
    ASSERT_EQ(other->setAttrString(CString("caption"), typed, true), nullptr);
    EXPECT_EQ(str(mirror->getAttrString("caption")), "Panel ");
}

TEST_F(BracesTest, ReadOnlyObjectsAndEmptyNamesIgnoreSetters) {
    ASSERT_EQ(c->setAttrString(CString(""), CString("{title}"), true), nullptr);
    EXPECT_EQ(c->findAttr(""), nullptr);
    c->isReadOnly = true;
    ASSERT_EQ(c->setAttrString(CString("z"), CString("1"), true), nullptr);
    EXPECT_EQ(c->findAttr("z"), nullptr);
    c->isReadOnly = false;
}

}  // namespace
}  // namespace qel::testing
