// Shared fixtures of the text wrapper tests: a synthetic five-style font with fixed advances, an image set
// "is.button" in a shared tree, and an owner that records what the wrapper asks of its view.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "../Core/CObjectTestSupport.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "Core/CObject.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"
#include "Other/CImageSetObject.h"
#include "UI/CTextWrapper.h"

namespace qel::texttest {

// One image with one layer of the given size and advance, at design scale 1.
inline CImage* makeImage(int width, int height, double advance, int offsetX = 0, int offsetY = 0) {
    const std::vector<uint8_t> raw(static_cast<size_t>(width * height), 255);
    auto* layer = new CImageLayer();
    layer->setup(0, width, height, offsetX, offsetY, 1.0, advance, 0, 0, 0, 1, 128, raw.data(), 8);
    layer->setPixels(raw.data(), 8);
    auto* image = new CImage();
    image->addLayer(layer);
    return image;
}

// A font holding codes 32..164 (165 images): every character advances `advance`, the space `spaceAdvance`
// and the stand-in glyph 164 advances 9. Metrics ascent 10, descent 2, height 8.
inline std::unique_ptr<CFont> makeFont(double advance, double spaceAdvance) {
    auto font = std::make_unique<CFont>();
    for (int code = 32; code < 164; ++code) font->setImage(code, makeImage(5, 8, code == 32 ? spaceAdvance : advance));
    font->setImage(164, makeImage(5, 8, 9.0));
    font->ascent = 10.0;
    font->descent = 2.0;
    font->height = 8.0;
    return font;
}

// Fonts by style: bold 7.5, bold-italic 7.25, italic 6.75, regular 6.5 (space 3.5), superscript 4.
struct CTestFonts {
    std::unique_ptr<CFont> fonts[5] = {makeFont(7.5, 3.5), makeFont(7.25, 3.5), makeFont(6.75, 3.5),
                                        makeFont(6.5, 3.5), makeFont(4.0, 2.0)};
    void install(CTextWrapper& wrapper) const {
        CFont* raw[5] = {fonts[0].get(), fonts[1].get(), fonts[2].get(), fonts[3].get(), fonts[4].get()};
        wrapper.setFonts(raw);
    }
};

// The shared tree's "is.button": slot 0 a tall 7 x 20 image ("Tall"), slot 1 the 30 x 4 rule ("HR").
class CTestImageTree {
public:
    CTestImageTree() {
        static const bool registered = [] {
            static const CClassTableEntry table[] = {
                {"imageset", &createObject<CImageSetObject>, &CImageSetObject::registerEvents},
                {"", nullptr, nullptr},
            };
            qel::testing::fillDefaultClassMeta();
            CErrorTrace* error = qel::testing::registerClassTableOnce(table);
            EXPECT_EQ(error, nullptr);
            freeErrorTrace(error);
            return true;
        }();
        (void)registered;
        root = createPlainObject();
        root->setupRoot(nullptr);
        CObject* is = nullptr;
        CObject* button = nullptr;
        // "core:object" belongs to the view tables (a tag registers once per process); an empty image-set
        // object serves as the folder.
        EXPECT_EQ(root->addChild(is, CString("imageset"), CString("is"), false), nullptr);
        EXPECT_EQ(is->addChild(button, CString("imageset"), CString("button"), false), nullptr);
        auto* set = new CImageSet();
        set->setImage(0, makeImage(7, 20, 0.0));
        set->setImage(1, makeImage(30, 4, 0.0));
        set->getOrAddRange(CString("Tall")).firstIndex = 0;
        set->getOrAddRange(CString("HR")).firstIndex = 1;
        static_cast<CImageSetObject*>(button)->imageSet = set;
        previousShared = getSharedObject();
        setSharedObject(root);
    }
    ~CTestImageTree() {
        setSharedObject(previousShared);
        root->destroy();
    }
    CImage* image(int slot) const {
        return static_cast<CImageSetObject*>(root->findObject(CString("is.button")))->imageSet->getImage(slot);
    }

    CObject* root = nullptr;
    CObject* previousShared = nullptr;  // other tests' shared tree (the shared converters live there)
};

// Records the wrapper's requests.
class CTestTextOwner : public CTextWrapperOwner {
public:
    double getTextScale() const override { return scale; }
    void repaintTextRect(const CRect& rect) override { rects.push_back(rect); }
    void repaintTextView() override { ++viewRepaints; }
    void requestTextGeometryUpdate() override { ++geometryRequests; }

    double scale = 1.0;
    std::vector<CRect> rects;
    int viewRepaints = 0;
    int geometryRequests = 0;
};

// "x<x> w<width> f<first> [textIndex...]" per line, lines joined with "; ".
inline std::string describeLines(CTextWrapper& wrapper, int paragraph) {
    wrapper.update();
    std::string out;
    const CTextParagraph* p = wrapper.getParagraph(paragraph);
    for (int j = 0; j < p->lineCount; ++j) {
        const CTextLine* line = p->lines[j];
        char head[96];
        std::snprintf(head, sizeof head, "%sx%g w%g f%d [", j > 0 ? "; " : "", line->x, line->width,
                      line->firstCharIndex);
        out += head;
        for (int k = 0; k < line->glyphCount; ++k) out += (k > 0 ? " " : "") + std::to_string(line->glyphs[k].textIndex);
        out += "]";
    }
    return out;
}

inline std::string narrow(const CString& text) {
    std::string out;
    for (int i = 0; i < text.length; ++i) out += static_cast<char>(text.unitAt(i));
    return out;
}

// Paragraph display texts joined with "|".
inline std::string paragraphTexts(CTextWrapper& wrapper) {
    std::string out;
    for (int i = 0; i < wrapper.getParagraphCount(); ++i) out += (i > 0 ? "|" : "") + narrow(wrapper.getParagraph(i)->text);
    return out;
}

}  // namespace qel::texttest
