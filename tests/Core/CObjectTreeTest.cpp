// The object tree: child naming and numbering, full names, removal and destroy order, deferred attribute
// handlers, read-only shared objects and deferred release through a bridge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/CClassRegistry.h"
#include "Core/CEventHub.h"
#include "Core/CEventParams.h"
#include "Core/CObject.h"
#include "Core/CObjectEventBridge.h"
#include "Core/ClassTableTestSupport.h"
#include "Core/CObjectTemplate.h"
#include "CObjectTestSupport.h"

namespace qel {
namespace {

using testing::add;
using testing::CTestRoot;
using testing::fullName;
using testing::str;
using testing::takeMessage;

// Lists short names in the children array's order, so numbered names show as "band#1" and so on.
std::vector<std::string> childNamesOf(CObject* parent) {
    std::vector<std::string> names;
    for (int32_t i = 0; i < parent->childCount; ++i) names.push_back(str(parent->children[i]->getShortName()));
    return names;
}

// A second "band" becomes "band#1", and an explicit "band#5" keeps its free index. After band#1 is
// destroyed, a new "band" takes the largest present index plus one (5 + 1 = 6) rather than reusing
// 1. An index of 0, a missing number or a non-number all collapse to the bare name.
TEST(CObjectTree, RepeatedNamesAreNumberedAndANewOneTakesTheLargestIndexPlusOne) {
    CTestRoot tree;
    CObject* first = add(tree.root, "band");
    CObject* second = add(tree.root, "band");
    add(tree.root, "band#5");
    EXPECT_EQ(childNamesOf(tree.root), (std::vector<std::string>{"band", "band#1", "band#5"}));
    EXPECT_EQ(fullName(second), "band#1");

    second->destroy();
    CObject* next = add(tree.root, "band");  // index 0 is taken: the largest present is 5
    EXPECT_EQ(fullName(next), "band#6");
    EXPECT_EQ(tree.root->findChild(CString("band")), first);
    EXPECT_EQ(tree.root->findChild(CString("band#1")), nullptr);

    EXPECT_EQ(fullName(add(tree.root, "x#0")), "x");
    EXPECT_EQ(fullName(add(tree.root, "y#")), "y");     // no number after "#": index 0
    EXPECT_EQ(fullName(add(tree.root, "z#x")), "z");    // not a number: index 0
    EXPECT_EQ(fullName(add(tree.root, "w#3")), "w#3");  // a free index is kept
}

// Full names join short names with dots below the root, so the root itself is "" and c's explicit
// "#2" index appears in its full name. Each object also keeps direct root and parent pointers.
TEST(CObjectTree, FullNamesJoinTheNamesBelowTheRoot) {
    CTestRoot tree;
    CObject* a = add(tree.root, "a");
    CObject* b = add(a, "b");
    CObject* c = add(b, "c#2");
    EXPECT_EQ(fullName(tree.root), "");
    EXPECT_EQ(fullName(a), "a");
    EXPECT_EQ(fullName(b), "a.b");
    EXPECT_EQ(fullName(c), "a.b.c#2");
    EXPECT_EQ(str(c->getShortName()), "c#2");
    EXPECT_EQ(c->root, tree.root);
    EXPECT_EQ(c->parent, b);
    EXPECT_EQ(str(c->tag), "core:object");
}

// Records its own destruction, by short name, into a shared list.
std::vector<std::string> gDestroyed;
class CTracked : public CObject {
public:
    // Runs in each tracked object's destructor, so the list shows the order in which destroy frees
    // objects.
    ~CTracked() override { gDestroyed.push_back(str(getShortName())); }
};
CObject* createTracked() { return createObject<CTracked>(); }

// Destroy walks children from last to first, each subtree before its own node, and the parent
// last. Under top this gives b, then a's children a2 and a1, then a, then top itself.
TEST(CObjectTree, DestroyTakesChildrenLastToFirstEachAfterItsOwn) {
    static const CClassTableEntry kTracked[] = {{"test:tracked", &createTracked, &CObject::registerEvents},
                                                {nullptr, nullptr, nullptr}};
    ASSERT_EQ(qel::testing::registerClassTableOnce(kTracked), nullptr);  // once, however often the test runs
    CTestRoot tree;
    CObject* top = add(tree.root, "top", "test:tracked");
    CObject* a = add(top, "a", "test:tracked");
    add(a, "a1", "test:tracked");
    add(a, "a2", "test:tracked");
    add(top, "b", "test:tracked");
    CObject* keep = add(tree.root, "keep", "test:tracked");

    gDestroyed.clear();
    top->destroy();
    EXPECT_EQ(gDestroyed, (std::vector<std::string>{"b", "a2", "a1", "a", "top"}));
    // Both the children array and the childNames index lose the destroyed entry, leaving only
    // keep.
    EXPECT_EQ(tree.root->childCount, 1);
    EXPECT_EQ(tree.root->children[0], keep);
    EXPECT_EQ(tree.root->findChild(CString("top")), nullptr);
    EXPECT_EQ(tree.root->childNames.count(), 1);

    keep->destroy();
    EXPECT_EQ(tree.root->childCount, 0);
    EXPECT_TRUE(tree.root->childNames.isEmpty());
}

// removeChild closes the gap in the array, keeping a before c, and drops b from the name index. It
// does not touch b, which still reports its parent and full name.
TEST(CObjectTree, RemoveChildKeepsOrderAndLeavesTheChildAlone) {
    CTestRoot tree;
    CObject* a = add(tree.root, "a");
    CObject* b = add(tree.root, "b");
    CObject* c = add(tree.root, "c");
    tree.root->removeChild(b);
    EXPECT_EQ(childNamesOf(tree.root), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(tree.root->findChild(CString("b")), nullptr);
    EXPECT_EQ(b->parent, tree.root);  // untouched
    EXPECT_EQ(fullName(b), "b");
    // b's parent is cleared by hand before destroy, since removeChild left it pointing at the
    // root.
    b->parent = nullptr;
    b->destroy();
    EXPECT_EQ(tree.root->findChild(CString("a")), a);
    EXPECT_EQ(tree.root->findChild(CString("c")), c);
}

// Renaming through "full-name" must not leave the entry filed under the original name "a" behind
// in the parent's index.
TEST(CObjectTree, RemovingAChildWhoseFullNameChangedLeavesNoStaleEntry) {
    CTestRoot tree;
    CObject* a = add(tree.root, "a");
    ASSERT_EQ(a->setAttrString(CString("full-name"), CString("elsewhere"), true), nullptr);
    a->destroy();
    EXPECT_TRUE(tree.root->childNames.isEmpty());
    EXPECT_EQ(tree.root->findChild(CString("a")), nullptr);
}

// The template is registered under its short name "ui:thing". Destroying the template object
// removes that registration from the root.
TEST(CObjectTree, RemovingATemplateUnregistersIt) {
    CTestRoot tree;
    CObject* t = add(tree.root, "ui:thing", "template");
    auto* data = new CObjectTemplateData();
    data->rootTag = "core:object";
    t->setTemplateData(data);
    tree.root->registerTemplate(t);
    EXPECT_TRUE(tree.root->hasTemplate(CString("ui:thing")));
    t->destroy();
    EXPECT_FALSE(tree.root->hasTemplate(CString("ui:thing")));
}

// A root given a hub numbers objects from that hub in the order they are added (root 0, a 1, b 2),
// and every descendant shares the root's hub and hub id. A root without a hub leaves hubObjectId
// at -1, and so do its children.
TEST(CObjectTree, ObjectsDrawTheirNumbersFromTheHubOfTheirTree) {
    testing::fillDefaultClassMeta();
    CObject* root = createPlainObject();
    root->setupRoot(new CEventHub(7));  // the root owns the hub and frees it
    CObject* a = add(root, "a");
    CObject* b = add(a, "b");
    EXPECT_EQ(root->hubObjectId, 0);
    EXPECT_EQ(a->hubObjectId, 1);
    EXPECT_EQ(b->hubObjectId, 2);
    EXPECT_EQ(b->eventHub, root->eventHub);
    EXPECT_EQ(b->getEventHubId(), 7);
    root->destroy();

    CTestRoot noHub;
    EXPECT_EQ(noHub.root->hubObjectId, -1);
    EXPECT_EQ(add(noHub.root, "c")->hubObjectId, -1);
}

// Never set by its constructor: reads as zero in every new object, whatever its block held before.
class CRawField : public CObject {
public:
    int32_t raw;
};

// Each round frees a block whose raw field was set to 77, yet the next object still reads 0. It
// also starts with hasNoBridge set and no parent.
TEST(CObjectTree, CreatedObjectsStartZeroedEvenInARecycledBlock) {
    for (int round = 0; round < 3; ++round) {
        auto* object = static_cast<CRawField*>(createObject<CRawField>());
        EXPECT_EQ(object->raw, 0);
        EXPECT_TRUE(object->hasNoBridge);
        EXPECT_EQ(object->parent, nullptr);
        object->raw = 77;
        object->destroy();
    }
}

// The count is the loader's reference plus one per template (1 + 2 = 3). After the loader releases
// and the first template goes, 1 remains and the strings stay readable. The second destroy drops
// the last reference.
TEST(CObjectTree, TemplatesShareTheirStringTableUntilTheLastOneGoes) {
    CTestRoot tree;
    auto* table = new CSchemeStringTable();  // held by the loader: one reference
    table->strings.add("ui:thing");
    CObject* first = add(tree.root, "one", "template");
    CObject* second = add(tree.root, "two", "template");
    for (CObject* t : {first, second}) {
        auto* data = new CObjectTemplateData();
        data->setStrings(table);
        t->setTemplateData(data);
    }
    EXPECT_EQ(table->refCount, 3);
    table->release();  // the loader is done
    first->destroy();
    EXPECT_EQ(table->refCount, 1);
    EXPECT_EQ(str(table->strings[0]), "ui:thing");
    second->destroy();  // frees the table (the leak checker watches)
}

// --- Deferred attribute handlers ---

std::vector<std::string> gHandled;
// Empty means no handler call fails. Otherwise the call whose value text equals this string
// returns an error.
std::string gFailOn;

// Logs each value it is called with, so tests can check which handlers ran, in what order and with
// which value.
[[nodiscard]] CErrorTrace* recordHandler(CObject* object, CAttrValue* value) {
    (void)object;
    const std::string text = str(value->getString());
    gHandled.push_back(text);
    if (!gFailOn.empty() && text == gFailOn)
        return addErrorContext(nullptr, CString("test"), 1, gEmptyString, CString("handler failed"));
    return nullptr;
}

class CObjectAttrQueue : public ::testing::Test {
protected:
    // Attributes a, b and c get handlers through the local meta. Pointing the object at that
    // handler map is what makes sets of those names queue.
    void SetUp() override {
        gHandled.clear();
        gFailOn.clear();
        for (const char* name : {"a", "b", "c"}) meta.addAttrHandler(CString(name), recordHandler);
        object = add(tree.root, "o");
        object->attrHandlers = &meta.attrHandlers;
    }
    // Defaults to deferred, so handlers wait for runPendingAttrHandlers unless runNow is passed.
    void set(const char* name, const char* value, bool runNow = false) {
        ASSERT_EQ(object->setAttrString(CString(name), CString(value), runNow), nullptr);
    }

    CClassMeta meta;
    CTestRoot tree;
    CObject* object = nullptr;
};

// Handlers run in reverse order of first queuing. Setting a again replaces its queued value
// without moving it, so it runs last with "a2". A second drain finds nothing.
TEST_F(CObjectAttrQueue, HandlersRunNewestFirstAndOnceWithTheLatestValue) {
    set("a", "a1");
    set("b", "b1");
    set("c", "c1");
    set("a", "a2");
    set("plain", "no handler");
    EXPECT_TRUE(gHandled.empty());
    ASSERT_EQ(object->runPendingAttrHandlers(), nullptr);
    EXPECT_EQ(gHandled, (std::vector<std::string>{"c1", "b1", "a2"}));
    EXPECT_EQ(object->pendingAttrValues, nullptr);
    gHandled.clear();
    ASSERT_EQ(object->runPendingAttrHandlers(), nullptr);
    EXPECT_TRUE(gHandled.empty());
}

TEST_F(CObjectAttrQueue, AnAttributeWithoutHandlerIsNeverQueued) {
    set("plain", "1");
    EXPECT_EQ(object->pendingAttrValues, nullptr);
    EXPECT_EQ(object->getAttrInt("plain"), 1);
}

// The drain stops at the first failing handler and still empties the whole queue. a1 is dropped
// unrun, and a new set of a queues afresh.
TEST_F(CObjectAttrQueue, AFailedDrainLetsTheUnreachedHandlersQueueAgain) {
    set("a", "a1");
    set("b", "b1");
    set("c", "c1");
    gFailOn = "b1";
    EXPECT_EQ(takeMessage(object->runPendingAttrHandlers()), "handler failed");
    EXPECT_EQ(gHandled, (std::vector<std::string>{"c1", "b1"}));
    EXPECT_EQ(object->pendingAttrValues, nullptr);

    gHandled.clear();
    gFailOn.clear();
    set("a", "a2");  // not reached before: it queues again
    ASSERT_EQ(object->runPendingAttrHandlers(), nullptr);
    EXPECT_EQ(gHandled, (std::vector<std::string>{"a2"}));
}

// An immediate set runs the handler inside the call. A handler error gains context lines, the last
// naming the object (" // o"), while the new value is still stored.
TEST_F(CObjectAttrQueue, ImmediateSetRunsTheHandlerAtOnceAndErrorsCarryThePlace) {
    set("a", "now", true);
    EXPECT_EQ(gHandled, (std::vector<std::string>{"now"}));
    gFailOn = "bad";
    CErrorTrace* error = object->setAttrString(CString("a"), CString("bad"), true);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(str(error->lines[0]), "handler failed");
    EXPECT_GE(error->lines.count(), 3);
    EXPECT_NE(str(error->lines[error->lines.count() - 1]).find(" // o"), std::string::npos);
    freeErrorTrace(error);
    EXPECT_EQ(str(object->getAttrString("a")), "bad");  // the value stays stored
}

// init stores the creator's attributes with handlers deferred. buildChilds runs the queue, and
// each phase advances initState from 1 to 3.
TEST_F(CObjectAttrQueue, PhasesQueueCreatorAttributesUntilBuildChilds) {
    CAttrMap initial;
    initial.getOrAdd("a")->value.setFromString("from-init");
    initial.getOrAdd("n")->value.setFromString("12");
    object->initAttrs = &initial;
    ASSERT_EQ(object->init(), nullptr);
    EXPECT_EQ(object->initState, 1);
    EXPECT_EQ(object->getAttrInt("n"), 12);
    EXPECT_TRUE(gHandled.empty());
    ASSERT_EQ(object->buildChilds(), nullptr);
    EXPECT_EQ(object->initState, 2);
    EXPECT_EQ(gHandled, (std::vector<std::string>{"from-init"}));
    ASSERT_EQ(object->initChilds(), nullptr);
    EXPECT_EQ(object->initState, 3);
    EXPECT_FALSE(object->isReadOnly);  // not the shared tree
}

// Typed setters keep the value's kind, and handlers receive its text ("7"). A double reads back
// with four decimals. d and p have no handlers, so nothing is queued for them.
TEST_F(CObjectAttrQueue, TypedSettersStoreTheKindAndQueueLikeText) {
    ASSERT_EQ(object->setAttrInt(CString("a"), 7, false), nullptr);
    ASSERT_EQ(object->setAttrDouble(CString("d"), 0.5, true), nullptr);
    int token = 0;
    ASSERT_EQ(object->setAttrPointer(CString("p"), &token, true), nullptr);
    EXPECT_EQ(object->findAttr("a")->kind, CAttrValue::kInt);
    EXPECT_EQ(str(object->getAttrString("d")), "0.5000");
    EXPECT_EQ(object->getAttrPointer("p"), &token);
    EXPECT_TRUE(gHandled.empty());
    ASSERT_EQ(object->runPendingAttrHandlers(), nullptr);
    EXPECT_EQ(gHandled, (std::vector<std::string>{"7"}));
    // An empty attribute name is skipped without an error.
    ASSERT_EQ(object->setAttrInt(CString(), 1, true), nullptr);  // an empty name is ignored
    EXPECT_EQ(object->findAttr(""), nullptr);
}

// --- The shared tree freezes ---

class CObjectShared : public ::testing::Test {
protected:
    void SetUp() override { setSharedObject(shared.root); }
    void TearDown() override { setSharedObject(nullptr); }
    CTestRoot shared;
};

// After initChilds, an object in the shared tree refuses changes: setters return no error but
// leave fps at 40, and addChild fails with child left null. The same phases in a separate tree
// leave objects writable.
TEST_F(CObjectShared, SharedObjectsTurnReadOnlyAfterInitChildsAndInstancesStayWritable) {
    CObject* object = add(shared.root, "project");
    ASSERT_EQ(object->setAttrString(CString("fps"), CString("40"), true), nullptr);
    ASSERT_EQ(object->initChilds(), nullptr);
    EXPECT_TRUE(object->isReadOnly);

    CAttrMap changes;
    changes.getOrAdd("fps")->value.setFromString("60");
    EXPECT_EQ(object->setAttrs(changes, true), nullptr);
    EXPECT_EQ(object->setAttrInt(CString("fps"), 60, true), nullptr);
    EXPECT_EQ(object->getAttrInt("fps"), 40);
    CObject* child = nullptr;
    EXPECT_EQ(takeMessage(object->addChild(child, CString("core:object"), CString("x"), false)),
              "Error adding child to read-only object.");
    EXPECT_EQ(child, nullptr);

    CTestRoot instance;
    CObject* local = add(instance.root, "plugin");
    ASSERT_EQ(local->initChilds(), nullptr);
    EXPECT_FALSE(local->isReadOnly);
    ASSERT_EQ(instance.root->initChilds(), nullptr);
    EXPECT_FALSE(instance.root->isReadOnly);
    EXPECT_NE(add(local, "more"), nullptr);
}

// --- Deferred release ---

// A bridge that keeps copies of what is posted; the test performs them later, as the bridge's thread would.
class CQueueBridge : public CObjectEventBridge {
public:
    // Copies the call instead of running it, so the test decides when the release happens.
    [[nodiscard]] CErrorTrace* post(const CEventParams& params) override {
        posted.push_back(params);
        return nullptr;
    }
    std::vector<CEventParams> posted;
};

// With no bridge above the knob, requestRelease leaves it in place.
TEST(CObjectRelease, WithoutABridgeAboveNothingHappens) {
    CTestRoot tree;
    CObject* child = add(add(tree.root, "panel"), "knob");
    child->requestRelease();
    EXPECT_EQ(tree.root->findObject(CString("panel.knob")), child);
}

// The bridge is set by hand on main. findEventBridge walks up from knob to the owning object and
// reports its bridge, while the root, above main, finds none. requestRelease posts one call
// addressed to the parent (listener) under the "release-child-bridged" procedure, with listener-id
// -1 since the tree has no hub.
TEST(CObjectRelease, TheParentDestroysTheChildWhenThePostedCallIsPerformed) {
    CTestRoot tree;
    CQueueBridge bridge;
    CObject* owner = add(tree.root, "main");
    owner->eventBridge = &bridge;
    owner->bridgeThread = std::this_thread::get_id();
    owner->hasNoBridge = false;
    CObject* panel = add(owner, "panel");
    CObject* knob = add(panel, "knob");

    std::thread::id thread;
    CObjectEventBridge* found = nullptr;
    EXPECT_EQ(knob->findEventBridge(&thread, &found), owner);
    EXPECT_EQ(found, &bridge);
    EXPECT_EQ(tree.root->findEventBridge(nullptr, nullptr), nullptr);

    knob->requestRelease();
    ASSERT_EQ(bridge.posted.size(), 1u);
    EXPECT_EQ(tree.root->findObject(CString("main.panel.knob")), knob);  // later, never inside the call
    CEventParams& call = bridge.posted[0];
    EXPECT_EQ(str(call.getString("sender")), "main.panel.knob");
    EXPECT_EQ(str(call.getString("listener")), "main.panel");
    EXPECT_EQ(str(call.getString("listener-proc")), "release-child-bridged");
    EXPECT_EQ(call.getInt("listener-id"), -1);

    // Performing the posted call on the parent destroys the child named as sender.
    EXPECT_EQ(panel->onReleaseChildBridged(&call), nullptr);
    EXPECT_EQ(tree.root->findObject(CString("main.panel.knob")), nullptr);
    EXPECT_EQ(panel->childCount, 0);
}

// The sender must name an existing descendant of the listener. Empty text, a missing child, the
// listener itself and a sibling are each ignored without error.
TEST(CObjectRelease, ASenderThatNamesNoDescendantDoesNothing) {
    CTestRoot tree;
    CObject* panel = add(tree.root, "panel");
    CObject* other = add(tree.root, "other");
    for (const char* sender : {"", "panel.gone", "panel", "other"}) {
        CEventParams params;
        params.getOrAdd("sender")->value.setFromString(sender);
        EXPECT_EQ(panel->onReleaseChildBridged(&params), nullptr) << sender;
    }
    EXPECT_EQ(tree.root->findChild(CString("panel")), panel);
    EXPECT_EQ(tree.root->findChild(CString("other")), other);
}

}  // namespace
}  // namespace qel
