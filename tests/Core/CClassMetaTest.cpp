// Class metas: registration by name with base-first overwriting, lookups, the meta list, handler failure lines.
#include "Core/CClassMeta.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/OwnProcessTestSupport.h"
#include "TextTestSupport.h"

namespace qel {
namespace {

using testing::str;

std::vector<std::string> keysOf(const CHandlerMap& map) {
    std::vector<std::string> keys;
    for (auto& node : map) keys.push_back(str(node.key));
    return keys;
}

[[nodiscard]] CErrorTrace* attrA(CObject*, CAttrValue*) { return nullptr; }
[[nodiscard]] CErrorTrace* attrB(CObject*, CAttrValue*) { return nullptr; }
[[nodiscard]] CErrorTrace* eventPlain(CObject*) { return nullptr; }
[[nodiscard]] CErrorTrace* eventWithParams(CObject*, CEventParams*) { return nullptr; }

// A two-level registration chain written the way classes write theirs: base first, then own names.
void registerBase(CClassMeta* meta) {
    meta->addEventParamHandler(CString("release-child-bridged"), eventWithParams);
    meta->addAttrHandler(CString("offset-y"), attrA);
    meta->addEventHandler(CString("dynamic-palette-updated"), eventPlain);
}
void registerDerived(CClassMeta* meta) {
    registerBase(meta);
    meta->addAttrHandler(CString("offset-y"), attrB);                                  // overrides
    meta->addEventParamHandler(CString("dynamic-palette-updated"), eventWithParams);  // overrides
    meta->addAttrHandler(CString("alias-a"), attrA);                                   // one handler,
    meta->addAttrHandler(CString("alias-b"), attrA);                                   // two names
}

TEST(CClassMeta, DerivedRegistrationOverwritesItsBase) {
    CClassMeta* meta = newClassMeta();
    registerDerived(meta);
    EXPECT_EQ(findAttrHandler(&meta->attrHandlers, CString("offset-y")), &attrB);
    EXPECT_EQ(findAttrHandler(&meta->attrHandlers, CString("alias-a")), &attrA);
    EXPECT_EQ(findAttrHandler(&meta->attrHandlers, CString("alias-b")), &attrA);
    EXPECT_EQ(findAttrHandler(&meta->attrHandlers, CString("missing")), nullptr);
    EXPECT_EQ(meta->attrHandlers.count(), 3);

    const CEventHandlerEntry* entry = findEventHandler(&meta->eventHandlers, CString("dynamic-palette-updated"));
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(entry->takesParams);
    EXPECT_EQ(entry->handler, nullptr);  // the whole entry is rewritten
    EXPECT_EQ(entry->paramHandler, &eventWithParams);
    EXPECT_EQ(keysOf(meta->eventHandlers),
              (std::vector<std::string>{"dynamic-palette-updated", "release-child-bridged"}));
    EXPECT_EQ(findEventHandler(&meta->eventHandlers, CString("tick")), nullptr);
    EXPECT_EQ(findEventHandler(nullptr, CString("tick")), nullptr);
}

TEST(CClassMeta, TagsSharingARegistrationGetSeparateEqualMetas) {
    const int32_t before = classMetaCount();
    CClassMeta* frameBase = newClassMeta();
    CClassMeta* shadow = newClassMeta();
    registerBase(frameBase);
    registerBase(shadow);
    EXPECT_EQ(classMetaCount(), before + 2);
    EXPECT_NE(frameBase, shadow);
    EXPECT_EQ(keysOf(frameBase->eventHandlers), keysOf(shadow->eventHandlers));
    const CEventHandlerEntry* plain = findEventHandler(&shadow->eventHandlers, CString("dynamic-palette-updated"));
    ASSERT_NE(plain, nullptr);
    EXPECT_FALSE(plain->takesParams);
    EXPECT_EQ(plain->handler, &eventPlain);
    EXPECT_EQ(plain->paramHandler, nullptr);
}

// Releasing the list frees the metas of every class the program registered, so this runs in a process of
// its own.
TEST(CClassMeta, ReleaseFreesEveryMetaOfTheList) {
    qel::testing::inOwnProcess([] {
        for (int i = 0; i < 12; ++i) registerDerived(newClassMeta());  // past the list's inline capacity
        EXPECT_GE(classMetaCount(), 12);
        releaseClassMetas();
        EXPECT_EQ(classMetaCount(), 0);
        registerBase(newClassMeta());  // the list is usable again
        EXPECT_EQ(classMetaCount(), 1);
    });
}

// A common base registration that fills empty metas from a copy after its first run, as CView's does.
int gCommonRuns = 0;
void registerCommon(CClassMeta* meta) {
    const bool fromEmpty = isEmptyMeta(meta);
    if (copyRegistration(meta, &registerCommon)) return;
    ++gCommonRuns;
    registerBase(meta);
    meta->addAttrHandler(CString("common"), attrA);
    if (fromEmpty) keepRegistration(meta, &registerCommon);
}
void registerOnCommon(CClassMeta* meta) {
    registerCommon(meta);
    meta->addAttrHandler(CString("common"), attrB);  // overrides the copied entry only in this meta
}

// The kept copies belong to the module-wide list, so this runs in a process of its own.
TEST(CClassMeta, CopiedBaseRegistrationEqualsARegistrationNameByName) {
    qel::testing::inOwnProcess([] {
        CClassMeta* first = newClassMeta();
        registerCommon(first);
        CClassMeta* derived = newClassMeta();
        registerOnCommon(derived);
        CClassMeta* second = newClassMeta();
        registerCommon(second);
        EXPECT_EQ(gCommonRuns, 1);  // the later empty metas were copies
        EXPECT_EQ(classMetaCount(), 3);  // the kept copy is no class's meta
        for (CClassMeta* meta : {first, second, derived}) {
            EXPECT_EQ(keysOf(meta->eventHandlers), keysOf(first->eventHandlers));
            EXPECT_EQ(findAttrHandler(&meta->attrHandlers, CString("offset-y")), &attrA);
            const CEventHandlerEntry* entry = findEventHandler(&meta->eventHandlers, CString("release-child-bridged"));
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(entry->paramHandler, &eventWithParams);
        }
        EXPECT_EQ(findAttrHandler(&first->attrHandlers, CString("common")), &attrA);
        EXPECT_EQ(findAttrHandler(&second->attrHandlers, CString("common")), &attrA);
        EXPECT_EQ(findAttrHandler(&derived->attrHandlers, CString("common")), &attrB);

        // A meta that already holds names is filled name by name, and nothing of it is kept.
        CClassMeta* partial = newClassMeta();
        partial->addAttrHandler(CString("own"), attrB);
        registerCommon(partial);
        EXPECT_EQ(gCommonRuns, 2);
        EXPECT_EQ(findAttrHandler(&partial->attrHandlers, CString("own")), &attrB);
        CClassMeta* later = newClassMeta();
        registerCommon(later);
        EXPECT_EQ(findAttrHandler(&later->attrHandlers, CString("own")), nullptr);

        // Unload releases the kept copy with the list: the next registration runs again.
        releaseClassMetas();
        registerCommon(newClassMeta());
        EXPECT_EQ(gCommonRuns, 3);
    });
}

TEST(CClassMeta, DefaultMetaIsOneStaticMeta) {
    CClassMeta& meta = defaultClassMeta();
    EXPECT_EQ(&meta, &defaultClassMeta());
    EXPECT_TRUE(meta.attrHandlers.isEmpty());
}

TEST(CClassMeta, HandlerContextNamesHeaderAndLineWithoutObject) {
    EXPECT_EQ(addHandlerContext(nullptr, "Core/CObject.h", 1), nullptr);
    CErrorTrace* trace = addErrorContext(nullptr, CString("Core/CAttrDoubler.cpp"), 33, CString("a.b"),
                                         CString("@qelstr_CAttrDoubler_init_TargetNotFound Target object '%1' not found."),
                                         CString("gain"));
    EXPECT_EQ(addHandlerContext(trace, "Core/CAttrDoubler.h", 41), trace);
    EXPECT_EQ(str(getErrorTraceText(trace)),
              "Target object 'gain' not found.\n"
              "Core/CAttrDoubler.cpp( 33 ) // a.b\n"
              "Core/CAttrDoubler.h( 41 )\n");
    freeErrorTrace(trace);
}

}  // namespace
}  // namespace qel
