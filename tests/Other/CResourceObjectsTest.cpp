// The font and image-set objects of the shared tree: style slots, unknown and case-mismatched style names,
// "file" applied only while the tree is built, and the image lookup by path and range name.
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Core/CAttrValue.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "Core/CObject.h"
#include "Core/TextTestSupport.h"
#include "Other/CFont.h"
#include "Other/CFontObject.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CImageSetObject.h"

using namespace qel;
using qel::testing::CCollectingConsole;
using qel::testing::takeText;

namespace {

CImage* imageWithShade(int shade) {
    auto* layer = new CImageLayer();
    layer->setup(0, 1, 1, 0, 0, 2.0, 0, 0, 0, 0, 1, shade, nullptr, 8);
    layer->pixels.setSize(1);
    layer->pixels.data()[0] = 255;
    auto* image = new CImage();
    image->addLayer(layer);
    return image;
}

std::string tempFile(const char* name) { return ::testing::TempDir() + std::to_string(getpid()) + "_" + "qel_resobj_" + name; }

// Files used by the objects: a font whose ascent tells which file it came from, and image sets.
std::string saveFont(const char* name, double ascent) {
    CFont font;
    font.setImage(65, imageWithShade(1));
    font.ascent = ascent;
    const std::string path = tempFile(name);
    EXPECT_EQ(font.saveFile(CString(path.c_str())), nullptr);
    return path;
}

// Slots 0 and 2 filled (shades 10, 12); ranges "Hole" (slot 1, empty) and "Two" (slot 2).
std::string saveSet(const char* name, bool fillSlotZero = true) {
    CImageSet set;
    if (fillSlotZero) set.setImage(0, imageWithShade(10));
    set.setImage(2, imageWithShade(12));
    set.getOrAddRange(CString("Hole")).firstIndex = 1;
    set.getOrAddRange(CString("Two")).firstIndex = 2;
    const std::string path = tempFile(name);
    EXPECT_EQ(set.saveFile(CString(path.c_str())), nullptr);
    return path;
}

CAttrMap attrs(std::initializer_list<std::pair<const char*, std::string>> list) {
    CAttrMap map;
    for (const auto& [name, value] : list) map.getOrAdd(CString(name))->value.setFromString(CString(value.c_str()));
    return map;
}

int shadeOf(CImage* image) { return image ? image->layers[0]->shadeIndex : -1; }

// The two tags as the product's class tables register them.
const CClassTableEntry kResourceClasses[] = {
    {"font", &createObject<CFontObject>, &CObject::registerEvents},
    {"imageset", &createObject<CImageSetObject>, &CImageSetObject::registerEvents},
    {"", nullptr, nullptr},
};

// The tags registered once for the whole test program, and a fresh shared tree per test.
class CResourceObjects : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        CObject::registerEvents(&defaultClassMeta());
        CErrorTrace* err = qel::testing::registerClassTableOnce(kResourceClasses);
        ASSERT_EQ(err, nullptr) << takeText(err);
    }
    void SetUp() override {
        root = createPlainObject();
        root->setupRoot(nullptr);
        setSharedObject(root);
    }
    void TearDown() override {
        setSharedObject(nullptr);
        root->destroy();
    }

    // A font object with style children {name, is-font-style, file}, initialised like the scheme loader.
    [[nodiscard]] CErrorTrace* buildFont(CFontObject*& out, const std::vector<std::tuple<const char*, bool, std::string>>& styles,
                           const char* family = "base") {
        CObject* object = nullptr;
        if (CErrorTrace* err = root->addChild(object, CString("font"), CString(family), false)) return err;
        out = dynamic_cast<CFontObject*>(object);
        EXPECT_NE(out, nullptr);
        for (const auto& [name, isStyle, file] : styles) {
            CObject* child = nullptr;
            const CAttrMap a = attrs({{"is-font-style", isStyle ? "true" : "false"}, {"file", file}});
            if (CErrorTrace* err = out->createChild(child, CString("core:object"), CString(name), false, nullptr, &a))
                return err;
        }
        if (CErrorTrace* err = out->init()) return err;
        if (CErrorTrace* err = out->buildChilds()) return err;
        return out->initChilds();
    }

    CImageSetObject* buildSet(const char* name, const std::string& file) {
        // The folder stays in its first phase, as it is while the scheme loader builds its children.
        CObject* folder = root->findChild(CString("is"));
        if (folder == nullptr) {
            EXPECT_EQ(root->addChild(folder, CString("core:object"), CString("is"), false), nullptr);
        }
        CImageSetObject* object = nullptr;
        const CAttrMap a = attrs({{"file", file}});
        CErrorTrace* err = folder->createChild(object, CString("imageset"), CString(name), false, nullptr, &a);
        EXPECT_EQ(err, nullptr) << takeText(err);
        return object;
    }

    CObject* root = nullptr;
};

}  // namespace

TEST_F(CResourceObjects, OnlyRegularDefined) {
    CFontObject* font = nullptr;
    CErrorTrace* err = buildFont(font, {{"regular", true, saveFont("r.fnt", 11)}, {"notes", false, "nothing"}});
    ASSERT_EQ(err, nullptr) << takeText(err);
    ASSERT_EQ(font->fontCount, 5);
    for (int slot : {0, 1, 2, 4}) EXPECT_EQ(font->getFont(slot), nullptr);
    ASSERT_NE(font->getFont(CFontObject::kRegular), nullptr);
    EXPECT_EQ(font->getFont(CFontObject::kRegular)->ascent, 11);
}

TEST_F(CResourceObjects, EveryStyle) {
    CFontObject* font = nullptr;
    CErrorTrace* err = buildFont(font, {{"bold", true, saveFont("b.fnt", 1)},
                                        {"bold-italic", true, saveFont("bi.fnt", 2)},
                                        {"italic", true, saveFont("i.fnt", 3)},
                                        {"regular", true, saveFont("r1.fnt", 4)},
                                        {"superscript", true, saveFont("s.fnt", 5)}});
    ASSERT_EQ(err, nullptr) << takeText(err);
    const double expected[5] = {1, 2, 3, 4, 5};
    for (int slot = 0; slot < 5; ++slot) {
        ASSERT_NE(font->getFont(slot), nullptr) << slot;
        EXPECT_EQ(font->getFont(slot)->ascent, expected[slot]) << slot;
    }
}

TEST_F(CResourceObjects, UnknownAndMisspeltStyles) {
    for (const char* name : {"Bold", "heavy"}) {
        CFontObject* font = nullptr;
        CErrorTrace* err =
            buildFont(font, {{name, true, saveFont("x.fnt", 1)}, {"regular", true, saveFont("y.fnt", 2)}}, name);
        ASSERT_NE(err, nullptr);
        EXPECT_NE(takeText(err).find(std::string("Unknown font style '") + name + "'."), std::string::npos);
        EXPECT_EQ(font->getFont(CFontObject::kRegular), nullptr);  // children after it are not looked at
    }
}

TEST_F(CResourceObjects, FailedFontLoadKeepsThePartialFont) {
    CFontObject* font = nullptr;
    CErrorTrace* err = buildFont(font, {{"italic", true, tempFile("does-not-exist.fnt")}});
    ASSERT_NE(err, nullptr);
    freeErrorTrace(err);
    ASSERT_NE(font->getFont(CFontObject::kItalic), nullptr);
    EXPECT_EQ(font->getFont(CFontObject::kItalic)->imageCount, 0);
}

TEST_F(CResourceObjects, FileIsAppliedWhileTheTreeIsBuilt) {
    CImageSetObject* set = buildSet("button", saveSet("button.is"));
    ASSERT_NE(set, nullptr);
    ASSERT_NE(set->imageSet, nullptr);
    EXPECT_TRUE(set->isReadOnly);
    CImageSet* loaded = set->imageSet;
    EXPECT_EQ(set->setAttrString(CString("file"), CString(saveSet("other.is", false).c_str()), true), nullptr);
    EXPECT_EQ(set->imageSet, loaded);  // read-only: later values change nothing

    // In a tree that is not shared the object stays writable: an empty value changes nothing, a failing
    // load keeps the previous set, a good one replaces it.
    CObject* tree = createPlainObject();
    tree->setupRoot(nullptr);
    CImageSetObject* own = nullptr;
    const CAttrMap a = attrs({{"file", saveSet("own.is")}});
    ASSERT_EQ(tree->createChild(own, CString("imageset"), CString("own"), false, nullptr, &a), nullptr);
    CImageSet* first = own->imageSet;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(own->setAttrString(CString("file"), CString(""), true), nullptr);
    EXPECT_EQ(own->imageSet, first);
    CErrorTrace* err = own->setAttrString(CString("file"), CString(tempFile("missing.is").c_str()), true);
    ASSERT_NE(err, nullptr);
    freeErrorTrace(err);
    EXPECT_EQ(own->imageSet, first);
    EXPECT_EQ(own->setAttrString(CString("file"), CString(saveSet("own2.is", false).c_str()), true), nullptr);
    EXPECT_NE(own->imageSet, first);
    EXPECT_EQ(own->imageSet->getImage(0), nullptr);
    tree->destroy();
}

TEST_F(CResourceObjects, FindImageByPathAndRange) {
    buildSet("button", saveSet("find.is"));
    buildSet("holey", saveSet("holey.is", false));
    CCollectingConsole log;
    EXPECT_EQ(shadeOf(CImageSetObject::findImage(CString("is.button"), CString("Two"), false)), 12);
    EXPECT_EQ(shadeOf(CImageSetObject::findImage(CString("shared::is.button"), CString("Two"), false)), 12);
    EXPECT_EQ(shadeOf(CImageSetObject::findImage(CString("is.button"), CString(""), false)), 10);
    EXPECT_TRUE(log.lines.empty());

    // A range the set lacks: slot 0, with a log line.
    EXPECT_EQ(shadeOf(CImageSetObject::findImage(CString("is.button"), CString("Nope"), false)), 10);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Range not found <Nope>");
    EXPECT_EQ(CImageSetObject::findImage(CString("is.holey"), CString("Nope"), true), nullptr);  // slot 0 empty

    // A range whose first slot is empty: null, or slot 0 with the fall-back.
    EXPECT_EQ(CImageSetObject::findImage(CString("is.button"), CString("Hole"), false), nullptr);
    EXPECT_EQ(shadeOf(CImageSetObject::findImage(CString("is.button"), CString("Hole"), true)), 10);

    // Paths that name no loaded image set.
    EXPECT_EQ(CImageSetObject::findImage(CString("is.nothing"), CString(""), true), nullptr);
    EXPECT_EQ(CImageSetObject::findImage(CString("is"), CString(""), true), nullptr);
    EXPECT_EQ(CImageSetObject::findImage(CString(""), CString(""), true), nullptr);
}
