// Named references: binding by fixed name or attribute, lookups with the class check, change events,
// subscriptions that move with the name, replacement objects (also at a reused address), and log lines.
#include "Core/CTarget.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "CEventTestSupport.h"

namespace qel {
namespace {

using testing::add;
using testing::CCollectingConsole;
using testing::CHubTree;
using testing::drainHere;
using testing::str;

// Tag "test:value-list": the class a typed reference asks for.
class CTestValueList : public CObject {};

// Tag "test:target-view": answers "request-view-area-updates".
class CTestView : public CObject {
public:
    // registerEvents maps "request-view-area-updates" to onRequestViewAreaUpdatesThunk after the
    // base class's handlers are registered. Each delivery adds one to requests.
    QEL_EVENT_HANDLER(CTestView, onRequestViewAreaUpdates)
    static void registerEvents(CClassMeta* meta)
    {
        CObject::registerEvents(meta);
        meta->addEventHandler(CString("request-view-area-updates"), &CTestView::onRequestViewAreaUpdatesThunk);
    }
    // Reset by the view test before each binding, so it counts the requests caused by one resolve.
    int requests = 0;
};

inline CErrorTrace* CTestView::onRequestViewAreaUpdates()
{
    ++requests;
    return nullptr;
}

// Tag "test:target-owner": holds the references; "values-changed" counts and records what a fresh
// resolve sees from inside the handler; "on-ping" and "on-pong" count deliveries.
class CTestOwner : public CObject {
public:
    // The three handlers are registered by name in registerEvents. Tests fire "ping" and "pong" on
    // the target objects, and subscriptions route them here as "on-ping" and "on-pong".
    QEL_EVENT_HANDLER(CTestOwner, onValuesChanged)
    QEL_EVENT_HANDLER(CTestOwner, onPing)
    QEL_EVENT_HANDLER(CTestOwner, onPong)
    static void registerEvents(CClassMeta* meta)
    {
        CObject::registerEvents(meta);
        meta->addEventHandler(CString("values-changed"), &CTestOwner::onValuesChangedThunk);
        meta->addEventHandler(CString("on-ping"), &CTestOwner::onPingThunk);
        meta->addEventHandler(CString("on-pong"), &CTestOwner::onPongThunk);
    }

    // Typed references: valueList resolves only to objects created as test:value-list, while any
    // accepts any object.
    CTarget<CTestValueList*> valueList;
    CTarget<CObject*> any;
    CTarget<CTestView*> view;
    int changes = 0;
    int pings = 0;
    int pongs = 0;
    // Starts at -1 so a test can tell a nested resolve that never ran from one that saw zero
    // changes.
    int changesSeenByNestedResolve = -1;
    bool resolveInsideHandler = false;
};

inline CErrorTrace* CTestOwner::onValuesChanged()
{
    ++changes;
    // Resolves again while the change event is still being delivered and records how many further
    // change events that caused. The test expects zero, meaning the nested resolve already sees
    // the new target as current.
    if (resolveInsideHandler) {
        const int before = changes;
        valueList.resolve();
        changesSeenByNestedResolve = changes - before;
    }
    return nullptr;
}

inline CErrorTrace* CTestOwner::onPing()
{
    ++pings;
    return nullptr;
}

inline CErrorTrace* CTestOwner::onPong()
{
    ++pongs;
    return nullptr;
}

void registerTargetTestClasses()
{
    // The function-local static runs the lambda once per process, so each CTargetTree can call
    // this. The shared test event classes are registered before this null-terminated table, which
    // maps each tag to a factory and an event registration function. CTestValueList uses CObject's
    // registration since it adds no handlers.
    static const bool registered = [] {
        testing::registerTestEventClasses();
        static const CClassTableEntry table[] = {
            {"test:target-owner", &createObject<CTestOwner>, &CTestOwner::registerEvents},
            {"test:value-list", &createObject<CTestValueList>, &CObject::registerEvents},
            {"test:target-view", &createObject<CTestView>, &CTestView::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << testing::takeMessage(error);
        return true;
    }();
    (void)registered;
}

// A tree with a hub and a bridge: root.main (bridge) holds the owner and the targets.
struct CTargetTree {
    // Builds root.main as a test:bridge with the owner under it. Targets are added under main too,
    // so both "main.x" and the owner-relative "^.x" name them.
    CTargetTree()
    {
        registerTargetTestClasses();
        main = add(tree.root, "main", "test:bridge");
        owner = static_cast<CTestOwner*>(add(main, "owner", "test:target-owner"));
    }
    CHubTree tree;
    CObject* main = nullptr;
    CTestOwner* owner = nullptr;
};

void setAttr(CObject* object, const char* name, const char* value)
{
    // Sets a string attribute on the object. A returned error fails the expectation, and its
    // message is shown.
    CErrorTrace* error = object->setAttrString(CString(name), CString(value), true);
    EXPECT_EQ(error, nullptr) << testing::takeMessage(error);
}

}  // namespace

TEST(CTarget, UnboundReferenceYieldsNullAndLogsWithoutOwnerLine)
{
    CTarget<CObject*> target;
    CCollectingConsole console;
    // Unbound and not required: resolve returns null without logging. getChecked logs the null use
    // with an empty object name and no Owner line, since there is no owner.
    EXPECT_EQ(target.resolve(), nullptr);
    EXPECT_TRUE(console.lines.empty());
    EXPECT_EQ(target.getChecked(), nullptr);
    EXPECT_EQ(console.lines, (std::vector<std::string>{"NULL pointer usage detected!", "ObjectName: "}));
    console.lines.clear();
    target.isRequired = true;
    EXPECT_EQ(target.resolve(), nullptr);
    // Required: the lookup line shows an empty name and an empty attribute.
    EXPECT_EQ(console.lines, (std::vector<std::string>{"Target object not found:  (attr: )"}));
}

TEST(CTarget, BindRunsTheChangeEventOnceAndFirstLookupRunsItAgain)
{
    CTargetTree t;
    CObject* list = add(t.main, "list", "test:value-list");
    setAttr(t.owner, "value-list", "^.list");
    // Arguments in order: owner, fixed name, change event, receiver (nullptr for the owner
    // itself), and attribute name. Here the name comes from the "value-list" attribute, and bind
    // fires the change event once before any lookup.
    t.owner->valueList.bind(t.owner, gEmptyString, CString("values-changed"), nullptr, CString("value-list"));
    EXPECT_EQ(t.owner->changes, 1);
    EXPECT_EQ(str(t.owner->valueList.getTargetName()), "^.list");
    // getTargetName keeps the attribute text as written, while getFullName resolves "^." against
    // the owner's parent.
    EXPECT_EQ(str(t.owner->valueList.getFullName()), "main.list");
    EXPECT_EQ(t.owner->valueList.resolve(), list);
    // The first resolve finds an object that differs from the empty cached one, so the event fires
    // again.
    EXPECT_EQ(t.owner->changes, 2);
    // An unchanged tree: no further change event.
    EXPECT_EQ(t.owner->valueList.resolve(), list);
    EXPECT_EQ(t.owner->changes, 2);
}

TEST(CTarget, HandlerThatResolvesAgainSeesNoChange)
{
    CTargetTree t;
    add(t.main, "list", "test:value-list");
    t.owner->valueList.bind(t.owner, CString("main.list"), CString("values-changed"), nullptr, gEmptyString);
    t.owner->resolveInsideHandler = true;
    EXPECT_NE(t.owner->valueList.resolve(), nullptr);
    EXPECT_EQ(t.owner->changesSeenByNestedResolve, 0);
}

TEST(CTarget, ClassCheckTreatsAnotherClassAsMissing)
{
    CTargetTree t;
    CObject* list = add(t.main, "list", "test:value-list");
    CObject* plain = add(t.main, "plain");
    t.owner->valueList.bind(t.owner, CString("main.list"), CString("values-changed"), nullptr, gEmptyString);
    t.owner->any.bind(t.owner, CString("main.plain"), gEmptyString, nullptr, gEmptyString);
    EXPECT_EQ(t.owner->valueList.resolve(), list);
    EXPECT_EQ(t.owner->any.resolve(), plain);
    const int changes = t.owner->changes;
    // The same name now designates a plain object: null, and the change from the cached list is reported.
    list->destroy();
    add(t.main, "list");
    EXPECT_EQ(t.owner->valueList.resolve(), nullptr);
    EXPECT_EQ(t.owner->changes, changes + 1);
    EXPECT_NE(t.owner->any.resolve(), nullptr);
}

TEST(CTarget, RemovalReplacementAndReturnAreEachOneChange)
{
    CTargetTree t;
    CObject* first = add(t.main, "list", "test:value-list");
    t.owner->valueList.bind(t.owner, CString("main.list"), CString("values-changed"), nullptr, gEmptyString);
    EXPECT_EQ(t.owner->valueList.resolve(), first);
    // Each change of the resolved object counts once: list to null on destroy adds one, null to
    // null adds nothing, and null to the new list adds one more.
    const int changes = t.owner->changes;
    first->destroy();
    EXPECT_EQ(t.owner->valueList.resolve(), nullptr);
    EXPECT_EQ(t.owner->changes, changes + 1);
    EXPECT_EQ(t.owner->valueList.resolve(), nullptr);
    EXPECT_EQ(t.owner->changes, changes + 1);
    CObject* second = add(t.main, "list", "test:value-list");
    EXPECT_EQ(t.owner->valueList.resolve(), second);
    EXPECT_EQ(t.owner->changes, changes + 2);
}

TEST(CTarget, ReplacementAtTheSameAddressIsNoticed)
{
    CTargetTree t;
    CObject* first = add(t.main, "list", "test:value-list");
    t.owner->valueList.bind(t.owner, CString("main.list"), CString("values-changed"), nullptr, gEmptyString);
    ASSERT_EQ(t.owner->valueList.resolve(), first);
    const int changes = t.owner->changes;
    const int32_t firstId = first->hubObjectId;
    // Destroyed and rebuilt between two lookups, as a scheme reload does.
    first->destroy();
    CObject* second = add(t.main, "list", "test:value-list");
#if !defined(QEL_POOL_BYPASS)
    // The pool hands the freed block straight back, so the new object really sits at the old address.
    EXPECT_EQ(static_cast<void*>(second), static_cast<void*>(first));
#endif
    // The rebuilt object gets a different hubObjectId. resolve still reports exactly one change,
    // even though the pointer compares equal.
    EXPECT_NE(second->hubObjectId, firstId);
    EXPECT_EQ(t.owner->valueList.resolve(), second);
    EXPECT_EQ(t.owner->changes, changes + 1);
}

TEST(CTarget, AttributeNameWinsOverFixedNameAndChangesTakeEffectAtTheNextLookup)
{
    CTargetTree t;
    CObject* a = add(t.main, "a", "test:value-list");
    CObject* b = add(t.main, "b", "test:value-list");
    // The attribute is absent: the name is empty even though a fixed name was given.
    t.owner->valueList.bind(t.owner, CString("main.a"), gEmptyString, nullptr, CString("value-list"));
    // With an attribute name given, the fixed name is ignored even while the attribute is unset.
    EXPECT_EQ(str(t.owner->valueList.getTargetName()), "");
    EXPECT_EQ(t.owner->valueList.resolve(), nullptr);
    setAttr(t.owner, "value-list", "main.a");
    EXPECT_EQ(t.owner->valueList.resolve(), a);
    // The attribute is read again at each resolve, so changing it switches the target without a
    // new bind.
    setAttr(t.owner, "value-list", "main.b");
    EXPECT_EQ(t.owner->valueList.resolve(), b);
}

TEST(CTarget, RequiredMissingTargetLogsLookupAndUseLines)
{
    CTargetTree t;
    t.owner->valueList.bind(t.owner, gEmptyString, gEmptyString, nullptr, CString("value-list"));
    t.owner->valueList.isRequired = true;
    setAttr(t.owner, "value-list", "main.none");
    CCollectingConsole console;
    EXPECT_EQ(t.owner->valueList.getChecked(), nullptr);
    // The lookup line gives the name and attribute, then the owner's full name. getChecked adds
    // the null-use line, the owner again, and the object name.
    EXPECT_EQ(console.lines, (std::vector<std::string>{"Target object not found: main.none (attr: value-list)",
                                                       "Owner: main.owner", "NULL pointer usage detected!",
                                                       "Owner: main.owner", "ObjectName: main.none"}));
    // Binding again clears the requirement: silent lookups.
    console.lines.clear();
    // A fresh bind resets isRequired to false.
    t.owner->valueList.bind(t.owner, gEmptyString, gEmptyString, nullptr, CString("value-list"));
    EXPECT_EQ(t.owner->valueList.resolve(), nullptr);
    EXPECT_TRUE(console.lines.empty());
}

TEST(CTarget, LongNameIsCutInItsLogLine)
{
    CTargetTree t;
    const std::string longName(1500, 'x');
    t.owner->any.bind(t.owner, CString(longName.c_str()), gEmptyString, nullptr, gEmptyString);
    t.owner->any.isRequired = true;
    CCollectingConsole console;
    t.owner->any.resolve();
    ASSERT_FALSE(console.lines.empty());
    // A 1500-character name gives a first log line of 1023 characters, prefix included, so the
    // line is cut.
    EXPECT_EQ(console.lines[0].size(), 1023u);
    EXPECT_EQ(console.lines[0].substr(0, 30), "Target object not found: xxxxx");
}

TEST(CTarget, SubscriptionsMoveWithTheNameOnRebinding)
{
    CTargetTree t;
    CObject* a = add(t.main, "a", "test:value-list");
    CObject* b = add(t.main, "b", "test:value-list");
    // Remembered while unbound, subscribed at the binding.
    t.owner->valueList.addListener(CString("ping"), CString("on-ping"));
    setAttr(t.owner, "value-list", "main.a");
    t.owner->valueList.bind(t.owner, gEmptyString, gEmptyString, nullptr, CString("value-list"));
    EXPECT_EQ(a->fireEvent(CString("ping"), false), nullptr);
    EXPECT_EQ(t.owner->pings, 1);
    // Added while bound: subscribed at once.
    t.owner->valueList.addListener(CString("pong"), CString("on-pong"));
    EXPECT_EQ(a->fireEvent(CString("pong"), false), nullptr);
    EXPECT_EQ(t.owner->pongs, 1);

    setAttr(t.owner, "value-list", "main.b");
    // Rebinding to another name unsubscribes the listeners from main.a and subscribes them on
    // main.b. getBoundName reports the name actually subscribed.
    t.owner->valueList.bind(t.owner, gEmptyString, gEmptyString, nullptr, CString("value-list"));
    EXPECT_EQ(str(t.owner->valueList.getBoundName()), "main.b");
    EXPECT_EQ(a->fireEvent(CString("ping"), false), nullptr);
    EXPECT_EQ(a->fireEvent(CString("pong"), false), nullptr);
    EXPECT_EQ(t.owner->pings, 1);
    EXPECT_EQ(t.owner->pongs, 1);
    EXPECT_EQ(b->fireEvent(CString("ping"), false), nullptr);
    EXPECT_EQ(b->fireEvent(CString("pong"), false), nullptr);
    EXPECT_EQ(t.owner->pings, 2);
    EXPECT_EQ(t.owner->pongs, 2);

    // Reset drops the subscriptions and runs no change event.
    const int changes = t.owner->changes;
    // reset drops the subscriptions and the owner but keeps the bound name.
    t.owner->valueList.reset();
    EXPECT_EQ(b->fireEvent(CString("ping"), false), nullptr);
    EXPECT_EQ(t.owner->pings, 2);
    EXPECT_EQ(t.owner->changes, changes);
    EXPECT_EQ(t.owner->valueList.getOwner(), nullptr);
    EXPECT_EQ(str(t.owner->valueList.getBoundName()), "main.b");
    drainHere();
}

TEST(CTarget, NewHandlerForAnEventTakesOverAtTheNextBinding)
{
    CTargetTree t;
    CObject* a = add(t.main, "a", "test:value-list");
    t.owner->any.bind(t.owner, CString("main.a"), gEmptyString, nullptr, gEmptyString);
    t.owner->any.addListener(CString("ping"), CString("on-ping"));
    // A second handler for "ping" does not change the live subscription. It takes effect only when
    // bind resubscribes, after which only on-pong fires.
    t.owner->any.addListener(CString("ping"), CString("on-pong"));
    EXPECT_EQ(a->fireEvent(CString("ping"), false), nullptr);
    EXPECT_EQ(t.owner->pings, 1);
    EXPECT_EQ(t.owner->pongs, 0);
    t.owner->any.bind(t.owner, CString("main.a"), gEmptyString, nullptr, gEmptyString);
    EXPECT_EQ(a->fireEvent(CString("ping"), false), nullptr);
    EXPECT_EQ(t.owner->pings, 1);
    EXPECT_EQ(t.owner->pongs, 1);
}

TEST(CTarget, EmptyTargetNameSubscribesNothingButStillRunsTheChangeEvent)
{
    CTargetTree t;
    t.owner->valueList.addListener(CString("ping"), CString("on-ping"));
    // With no fixed name and no attribute, bind still fires the change event but registers no
    // listeners, so the owner's listenRegs stays empty.
    t.owner->valueList.bind(t.owner, gEmptyString, CString("values-changed"), nullptr, gEmptyString);
    EXPECT_EQ(t.owner->changes, 1);
    EXPECT_EQ(str(t.owner->valueList.getFullName()), "");
    EXPECT_EQ(str(t.owner->valueList.getBoundName()), "");
    EXPECT_EQ(t.owner->listenRegs.count(), 0);
    t.owner->valueList.reset();
}

TEST(CTarget, ViewAreaUpdatesAreRequestedOnEachNewTarget)
{
    CTargetTree t;
    CTestView* view = static_cast<CTestView*>(add(t.main, "view", "test:target-view"));
    struct Case {
        const char* event;
        bool requests;
    };
    // Only a listener for exactly "view-area-update" sets the flag: case and a trailing "s" both
    // matter.
    const Case cases[] = {{"view-area-update", true}, {"View-area-update", false}, {"view-area-updates", false}};
    for (const Case& c : cases) {
        // A fresh target per case, so the flag set by one event name does not carry over to the
        // next.
        CTarget<CTestView*> target;
        target.addListener(CString(c.event), CString("on-ping"));
        EXPECT_EQ(target.getRequestsViewAreaUpdates(), c.requests) << c.event;
        view->requests = 0;
        target.bind(t.owner, CString("main.view"), gEmptyString, nullptr, gEmptyString);
        EXPECT_EQ(view->requests, 0);  // binding looks nothing up
        // A resolve that finds a new target sends "request-view-area-updates" to it once. A repeat
        // resolve of the same object sends nothing more.
        EXPECT_EQ(target.resolve(), view);
        EXPECT_EQ(view->requests, c.requests ? 1 : 0) << c.event;
        target.resolve();
        EXPECT_EQ(view->requests, c.requests ? 1 : 0) << c.event;
    }
}

TEST(CTarget, ReceiverGetsTheChangeEventInsteadOfTheOwner)
{
    CTargetTree t;
    CTestOwner* other = static_cast<CTestOwner*>(add(t.main, "other", "test:target-owner"));
    add(t.main, "list", "test:value-list");
    CTarget<CTestValueList*> target;
    // Passing other as receiver sends the change event to it and never to the owner: once at bind
    // and once at the first resolve, hence 2.
    target.bind(t.owner, CString("main.list"), CString("values-changed"), other, gEmptyString);
    target.resolve();
    EXPECT_EQ(other->changes, 2);
    EXPECT_EQ(t.owner->changes, 0);
}

TEST(CTarget, ChangeEventErrorIsLoggedNotPassedOn)
{
    CTargetTree t;
    CCollectingConsole console;
    // The owner has no handler for this change event. The resulting error is written to the
    // console, and the target still resolves to main.
    t.owner->any.bind(t.owner, CString("main"), CString("no-such-event"), nullptr, gEmptyString);
    EXPECT_FALSE(console.lines.empty());
    EXPECT_NE(t.owner->any.resolve(), nullptr);
}

}  // namespace qel
