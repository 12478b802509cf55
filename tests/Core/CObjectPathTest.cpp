// Paths and lookup: findObject, findChild, resolveFullName, short names, containment, the checked lookups
// and following references.
#include <gtest/gtest.h>

#include <string>

#include "Core/CObject.h"
#include "CObjectTestSupport.h"

namespace qel {
namespace {

using testing::add;
using testing::CTestRoot;
using testing::fullName;
using testing::str;
using testing::takeMessage;

// A tree shaped like an editor's: ui.groupsel, two children named band, p, ab2; and a shared tree
// with audio.paramcvt.gain.
class CObjectPaths : public ::testing::Test {
protected:
    void SetUp() override {
        ui = add(tree.root, "ui");
        groupsel = add(ui, "groupsel");
        band0 = add(tree.root, "band");
        band1 = add(tree.root, "band");
        p = add(tree.root, "p");
        ab2 = add(tree.root, "ab2");
        gain = add(add(add(shared.root, "audio"), "paramcvt"), "gain");
    }
    // Resets the shared root so no later test reaches this fixture's shared tree after its holder
    // has destroyed it.
    void TearDown() override { setSharedObject(nullptr); }

    // An empty name stands for the root itself, because findObject with an empty path returns null
    // (first case below) and cannot reach it.
    CObject* from(const char* name) { return *name ? tree.root->findObject(CString(name)) : tree.root; }

    CTestRoot tree;
    CTestRoot shared;
    CObject *ui = nullptr, *groupsel = nullptr, *band0 = nullptr, *band1 = nullptr, *p = nullptr,
            *ab2 = nullptr, *gain = nullptr;
};

// Each case starts from the object with the given full name. "band#" picks the last child of that
// base name and "band#0x1" is read as index 1. "^" climbs one parent, so it finds nothing at the
// root. Text before "^" is dropped. "/" or "." at the start reads the path from the start object.
// A later "/" stays inside a name. "shared::" switches to the tree given to setSharedObject.
TEST_F(CObjectPaths, FindObjectResolvesEveryPathForm) {
    setSharedObject(shared.root);
    struct Case {
        const char* start;  // full name of the object the path is read from ("" = root)
        const char* path;
        const char* expected;  // full name of the result, "<null>" for none
    };
    const Case cases[] = {
        {"ui.groupsel", "", "<null>"},
        {"", "band", "band"},
        {"", "band#1", "band#1"},
        {"", "band#", "band#1"},  // the last one
        {"", "band#0x1", "band#1"},
        {"", "band#x", "<null>"},
        {"", "band#2", "<null>"},
        {"", "^", "<null>"},
        {"p", "^^", "<null>"},
        {"p", "^", ""},
        {"ui.groupsel", "^", "ui"},
        {"ui.groupsel", "^^p", "p"},
        {"ui.groupsel", "^.groupsel", "ui.groupsel"},
        {"ui.groupsel", ".xx^", "ui"},  // characters before "^" are dropped
        {"ui.groupsel", "xx^", "<null>"},  // read from the root, whose parent is none
        {"band", "ui.groupsel", "ui.groupsel"},
        {"ui.groupsel", "/ui.groupsel", "ui.groupsel"},
        {"", ".ui.groupsel", "ui.groupsel"},
        {"band", ".ui.groupsel", "<null>"},  // below band, not from the root
        {"ui", ".groupsel", "ui.groupsel"},
        {"ui", ".", "ui"},
        {"ui", "..", "ui"},
        {"", "ui.", "ui"},
        {"", "ui..groupsel", "ui.groupsel"},
        {"", "ui/groupsel", "<null>"},  // a later "/" is part of a name
        {"p", "shared::audio.paramcvt.gain", "audio.paramcvt.gain"},
        {"p", "shared::", ""},
        {"p", "shared::nothing", "<null>"},
    };
    // ASSERT stops the loop on an unknown start name, since calling findObject through null would
    // crash.
    for (const Case& c : cases) {
        CObject* start = from(c.start);
        ASSERT_NE(start, nullptr) << c.start;
        CObject* found = start->findObject(CString(c.path));
        EXPECT_EQ(fullName(found), c.expected) << "from '" << c.start << "' path '" << c.path << "'";
    }
    // Full names of shared objects carry no "shared::" prefix, so only pointer checks prove that
    // the result lies in the shared tree.
    EXPECT_EQ(p->findObject(CString("shared::audio.paramcvt.gain")), gain);
    EXPECT_EQ(p->findObject(CString("shared::")), shared.root);
}

// With no shared object set, every "shared::" path yields null, and resolveFullName yields an
// empty name instead of a guess.
TEST_F(CObjectPaths, SharedPathsFindNothingBeforeTheSharedTreeExists) {
    EXPECT_EQ(p->findObject(CString("shared::")), nullptr);
    EXPECT_EQ(p->findObject(CString("shared::audio")), nullptr);
    EXPECT_EQ(str(p->resolveFullName(CString("shared::audio"))), "");
}

// Index lookups track the live children. Once band#1 is gone, "band#" (the last one) is band0.
// Once both are gone, neither the bare name nor "#" finds anything.
TEST_F(CObjectPaths, IndexesFollowRemoval) {
    band1->destroy();
    EXPECT_EQ(tree.root->findChild(CString("band#")), band0);
    EXPECT_EQ(tree.root->findChild(CString("band#1")), nullptr);
    band0->destroy();
    EXPECT_EQ(tree.root->findChild(CString("band")), nullptr);
    EXPECT_EQ(tree.root->findChild(CString("band#")), nullptr);
}

// Unlike findObject, resolveFullName builds a name even where objects are missing. For example,
// from p the path ".q.r" gives "p.q.r", and "^.ui.missing.z" from ui climbs to the root and
// appends the rest.
TEST_F(CObjectPaths, ResolveFullNameNamesObjectsThatDoNotExistYet) {
    setSharedObject(shared.root);
    add(tree.root, "a");
    struct Case {
        const char* start;
        const char* path;
        const char* expected;
    };
    const Case cases[] = {
        {"", "", ""},
        {"ui.groupsel", "a.b.c", "a.b.c"},
        {"p", "a.b.c", "a.b.c"},
        {"p", ".q.r", "p.q.r"},
        {"", "x.y", "x.y"},
        {"band", "ui.groupsel", "ui.groupsel"},
        {"ui.groupsel", "^", "ui"},
        {"", "^", ""},
        {"p", "^^", ""},
        {"ui", "^.ui.missing.z", "ui.missing.z"},
        {"", "band#", "band#1"},
        {"", "ui.", "ui"},     // trailing separators are ignored, as in findObject
        {"ui", "..", "ui"},
        {"", "/ui.zz", "ui.zz"},
        {"", "ui/groupsel", "ui/groupsel"},  // a later "/" is part of a name, as in findObject
        {"", "ui.groupsel/x", "ui.groupsel/x"},
        {"p", "shared::audio.gone", "audio.gone"},
    };
    for (const Case& c : cases) {
        CObject* start = from(c.start);
        ASSERT_NE(start, nullptr) << c.start;
        EXPECT_EQ(str(start->resolveFullName(CString(c.path))), c.expected)
            << "from '" << c.start << "' path '" << c.path << "'";
    }
    // getObjectFullName overwrites its output ("stale" becomes "ui"). For a path naming no object
    // it writes an empty string, unlike resolveFullName, which would return the name itself.
    CString out("stale");
    groupsel->getObjectFullName(CString("^"), out);
    EXPECT_EQ(str(out), "ui");
    groupsel->getObjectFullName(CString("nothing"), out);
    EXPECT_EQ(str(out), "");
}

// A numbered sibling's short name keeps its "#1" suffix, and the root's short name is empty.
TEST_F(CObjectPaths, ShortNamesAndContainment) {
    EXPECT_EQ(str(groupsel->getShortName()), "groupsel");
    EXPECT_EQ(str(band1->getShortName()), "band#1");
    EXPECT_EQ(str(tree.root->getShortName()), "");

    struct Case {
        CObject* object;
        const char* name;
        bool inside;
        bool strictlyInside;
    };
    // isInside holds for the named object and each ancestor, the root ("") included.
    // isStrictlyInside excludes the object itself. Names match whole dot segments only, so
    // "ui.group" does not contain groupsel and "ab" does not contain ab2.
    const Case cases[] = {
        {groupsel, "ui.groupsel", true, false},
        {groupsel, "ui", true, true},
        {groupsel, "", true, true},
        {groupsel, "ui.group", false, false},
        {ab2, "ab", false, false},
        {ab2, "ab2", true, false},
        {ui, "ui.groupsel", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.object->isInside(CString(c.name)), c.inside) << fullName(c.object) << " / " << c.name;
        EXPECT_EQ(c.object->isStrictlyInside(CString(c.name)), c.strictlyInside)
            << fullName(c.object) << " / " << c.name;
    }
}

// A subclass that no object in these trees is created as, so a lookup typed to it fails its type
// check.
class CSpecialObject : public CObject {};

// If the attribute is absent and not required, the result is no error and out is set to null. If
// it is required, an error names the attribute and the object's full name.
TEST_F(CObjectPaths, CheckedLookupsReportMissingEmptyAndIncompatibleTargets) {
    CObject* out = p;
    EXPECT_EQ(groupsel->findObjectByAttr(out, CString("target"), false), nullptr);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(takeMessage(groupsel->findObjectByAttr(out, CString("target"), true)),
              "Object name attribute 'target' cannot be empty at ui.groupsel.");

    // "^^p" read from ui.groupsel climbs to the root and then finds p.
    ASSERT_EQ(groupsel->setAttrString(CString("target"), CString("^^p"), true), nullptr);
    EXPECT_EQ(groupsel->findObjectByAttr(out, CString("target"), true), nullptr);
    EXPECT_EQ(out, p);

    // In the message, the first quoted name is the attribute text and the parenthesised one is its
    // resolved full name.
    ASSERT_EQ(groupsel->setAttrString(CString("target"), CString("nothing.here"), true), nullptr);
    out = p;
    EXPECT_EQ(takeMessage(groupsel->findObjectByAttr(out, CString("target"), true)),
              "Name attribute 'target' refers to a non-existent object 'nothing.here' ('nothing.here') at "
              "ui.groupsel.");
    EXPECT_EQ(out, p);  // not written on a find error

    // "^" resolves to ui, a plain CObject, so asking for a CSpecialObject reports an incompatible
    // type.
    ASSERT_EQ(groupsel->setAttrString(CString("target"), CString("^"), true), nullptr);
    CSpecialObject* special = nullptr;
    EXPECT_EQ(takeMessage(groupsel->findObjectByAttr(special, CString("target"), true)),
              "Name attribute 'target' refers to object '^' ('ui') of incompatible type at ui.groupsel.");

    // findObjectChecked takes the path directly rather than from an attribute. Its errors also
    // quote the resolved full name, here with ".knob" read below ui.groupsel.
    EXPECT_EQ(groupsel->findObjectChecked(out, CString("^")), nullptr);
    EXPECT_EQ(out, ui);
    EXPECT_EQ(takeMessage(groupsel->findObjectChecked(out, CString(".knob"))),
              "Unable to find object '.knob' ('ui.groupsel.knob') at ui.groupsel.");
    EXPECT_EQ(takeMessage(groupsel->findObjectChecked(special, CString("p"))),
              "Incompatible type of object 'p' ('p') at ui.groupsel.");
}

// A reference is a path, a space and an attribute name. "/^ title" from groupsel reads ui's title.
// Following it records groupsel in ui's attrFollowers and ui in groupsel's followedObjects, so a
// later change of title is copied into caption.
TEST_F(CObjectPaths, FollowingReferencesRecordTheLinkAndTrackChanges) {
    ASSERT_EQ(ui->setAttrString(CString("title"), CString("Panel"), true), nullptr);
    EXPECT_EQ(str(groupsel->resolveAttrReference(CString("caption"), CString("/^ title"))), "Panel");
    ASSERT_NE(ui->attrFollowers.find(groupsel), nullptr);
    EXPECT_TRUE(groupsel->followedObjects.contains(ui));
    ASSERT_EQ(ui->setAttrString(CString("title"), CString("New"), true), nullptr);
    EXPECT_EQ(str(groupsel->getAttrString("caption")), "New");

    // A child base name is looked up here, then upwards: "p" is a child of the root.
    ASSERT_EQ(p->setAttrInt(CString("width"), 120, true), nullptr);
    // An int attribute comes back as text ("120"), and the word after the attribute name does not
    // change the result. An unset attribute ("scheme", "missing") yields an empty string.
    EXPECT_EQ(str(groupsel->resolveAttrReference(CString("w"), CString("p width extra"))), "120");
    EXPECT_EQ(str(groupsel->resolveAttrReference(CString("s"), CString("p scheme"))), "");
    EXPECT_EQ(str(groupsel->resolveAttrReference(CString("m"), CString("p missing"))), "");

    // One word, the object itself, or no target: empty, nothing recorded.
    EXPECT_EQ(str(p->resolveAttrReference(CString("x"), CString("lonely"))), "");
    // "/." names p itself, and following itself yields empty text.
    EXPECT_EQ(str(p->resolveAttrReference(CString("x"), CString("/. width"))), "");
    // From p, "p" resolves to p itself, so this case yields empty text as well.
    EXPECT_EQ(str(p->resolveAttrReference(CString("x"), CString("p width"))), "");
    // "/gone" names no child, so there is no target to follow.
    EXPECT_EQ(str(p->resolveAttrReference(CString("x"), CString("/gone width"))), "");
    // None of the empty results above left a link on p.
    EXPECT_TRUE(p->followedObjects.isEmpty());

    // Destroying either side ends the link on both.
    groupsel->destroy();
    // groupsel was following both ui (title) and p (width). Destroying it removes it from both
    // follower lists.
    EXPECT_TRUE(ui->attrFollowers.isEmpty());
    EXPECT_TRUE(p->attrFollowers.isEmpty());
    // This change must not try to update the destroyed groupsel, which is why the assertion only
    // expects success.
    ASSERT_EQ(ui->setAttrString(CString("title"), CString("Again"), true), nullptr);
}

}  // namespace
}  // namespace qel
