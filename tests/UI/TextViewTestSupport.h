// Shared fixtures of the text view tests: the classes a text view tree needs, and a tree with a font
// object "ui.font" (the synthetic fonts of TextWrapperTestSupport.h installed after loading), a value list
// "ui.list" and the given views inside a 64 x 48 root view "ui.main".
#pragma once
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "Core/ClassTableTestSupport.h"
#include "Other/CFontObject.h"
#include "TextWrapperTestSupport.h"
#include "UI/CTextView.h"
#include "UI/CValueList.h"
#include "UI/CWindowInputClasses.h"
#include "ViewClassTestSupport.h"

namespace qel::testing {

inline void registerTextViewClasses() {
    static const bool registered = [] {
        registerViewClassTables();
        static const CClassTableEntry table[] = {
            {"ui:textview", &CTextView::create, &CTextView::registerEvents},
            {"ui:textview-p", &createPlainObject, &CObject::registerEvents},
            {"test:tv-list", &createObject<CValueList>, &CValueList::registerEvents},
            {"test:tv-font", &createObject<CFontObject>, &CObject::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = ::qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        // The global settings may come with the window input tables of another test of the program.
        freeErrorTrace(::qel::testing::registerClassTableOnce(gWindowInputClassTable));
        return true;
    }();
    (void)registered;
}

// The run-time templates of the product's editor scheme ("ui:editbox-popup", the keyboards ...).
inline std::string productEditorTemplates() {
    std::ifstream in(std::string(QEL_PROJECT_DIR) + "/UserInterface.xml");
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::string out;
    for (size_t at = text.find("<template "); at != std::string::npos; at = text.find("<template ", at)) {
        const size_t end = text.find("</template>", at) + std::string("</template>").size();
        out += text.substr(at, end - at) + "\n";
        at = end;
    }
    return out;
}

inline std::string texts(CTextView* view) { return texttest::paragraphTexts(*view->wrapper); }

// A tree with a font "ui.font" (the synthetic fonts, installed before the views load, so views may name it
// in the scheme), a value list "ui.list", the objects of `outside` (templates, targets) and the given views
// inside the root view "ui.main". The root view's window is registered with the shared data, so that key
// focus changes reach the views as "focus" and "blur".
class CTextViewTree {
public:
    explicit CTextViewTree(const std::string& views, const std::string& outside = "",
                           const char* rootSize = R"(width="64" height="48")", const char* name = "textview") {
        registerTextViewClasses();
        tree = std::make_unique<CUiTree>(
            R"(<test:tv-list name="list"/>)" + outside +
                R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" )" + rootSize + ">" +
                views + "</ui:view>",
            name, [this](CUiTree& t) {
                CObject* object = nullptr;
                EXPECT_EQ(t.ui->addChild(object, CString("test:tv-font"), CString("font"), false), nullptr);
                font = dynamic_cast<CFontObject*>(object);
                for (int i = 0; i < CFontObject::kStyleCount; ++i) font->fonts.add(font->fontCount, nullptr);
                font->fonts[CFontObject::kRegular] = fonts.fonts[3].release();
            });
        EXPECT_EQ(tree->error, nullptr) << takeText(tree->error);
        if (CView* main = tree->view("ui.main")) {
            tree->renderer->rootView = main;
            tree->renderer->isWindowCreated = true;
            tree->shared->windowRegistry.push_back(tree->renderer->getFullName());
        }
    }
    CTextView* view(const char* name) { return dynamic_cast<CTextView*>(tree->root->findObject(CString(name))); }
    CValueList* list() { return dynamic_cast<CValueList*>(tree->root->findObject(CString("ui.list"))); }

    texttest::CTestFonts fonts;
    std::unique_ptr<CUiTree> tree;
    CFontObject* font = nullptr;
};

}  // namespace qel::testing
