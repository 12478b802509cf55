// Helpers for the view tests: a small view class over the placement base (it records what reaches its two
// pure operations and answers "mouse-exit"), the class table that registers it with the window shared data,
// and view trees built the way the scheme loader builds them: attributes stored with their handlers queued,
// then init, the queued handlers and initChilds.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "../Core/CObjectTestSupport.h"
#include "Core/CClassRegistry.h"
#include "UI/CViewBasePlacement.h"
#include "UI/CWindowSharedData.h"

namespace qel::testing {

class CTestView : public CViewBasePlacement {
public:
    static CObject* create() { return createObject<CTestView>(); }
    static void registerEvents(CClassMeta* meta) {
        CViewBasePlacement::registerEvents(meta);
        meta->addEventHandler(CString("mouse-exit"), &onMouseExitThunk);
    }
    QEL_EVENT_HANDLER(CTestView, onMouseExit)

    void removeFromSectorMap(const CRect& rect, CViewBasePlacement* view) override {
        removed.emplace_back(rect, view);
    }
    [[nodiscard]] CErrorTrace* updateLayoutAndHover() override {
        ++layoutUpdates;
        return updateLayout();
    }
    [[nodiscard]] CErrorTrace* onDisabledChanged() override {
        ++disabledChanges;
        return CViewBasePlacement::onDisabledChanged();
    }

    std::vector<std::pair<CRect, CViewBasePlacement*>> removed;
    int layoutUpdates = 0;
    int mouseExits = 0;
    int disabledChanges = 0;
};

[[nodiscard]] inline CErrorTrace* CTestView::onMouseExit() {
    ++mouseExits;
    return nullptr;
}

// Registers "test:view", "ui:window-shared-data" and "core:object" once per process.
inline void registerViewClasses() {
    static const bool registered = [] {
        static const CClassTableEntry table[] = {
            {"core:object", &createPlainObject, &CObject::registerEvents},
            {"test:view", &CTestView::create, &CTestView::registerEvents},
            {"ui:window-shared-data", &CWindowSharedData::create, &CWindowSharedData::registerEvents},
            {"", nullptr, nullptr},
        };
        fillDefaultClassMeta();
        CErrorTrace* error = qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << takeText(error);
        return true;
    }();
    (void)registered;
}

using Attrs = std::vector<std::pair<std::string, std::string>>;

// A tree root holding "ui" with its "window-shared-data".
class CViewTree {
public:
    CViewTree() {
        registerViewClasses();
        ui = add(holder.root, "ui");
        add(ui, "window-shared-data", "ui:window-shared-data");
    }

    // Creates and initialises a view; expects success.
    CTestView* view(CObject* parent, const char* name, const Attrs& attrs = {}) {
        CTestView* v = nullptr;
        CErrorTrace* error = makeView(parent, name, attrs, v);
        EXPECT_EQ(error, nullptr) << takeText(error);
        return v;
    }
    CTestView* rootView(const Attrs& attrs = {}) {
        Attrs all = attrs;
        all.emplace_back("is-root-view", "true");
        return view(ui, "main", all);
    }
    // The same, returning the failure of the phases.
    [[nodiscard]] static CErrorTrace* makeView(CObject* parent, const char* name, const Attrs& attrs, CTestView*& out) {
        CObject* child = nullptr;
        if (CErrorTrace* error = parent->addChild(child, CString("test:view"), CString(name), false)) return error;
        out = dynamic_cast<CTestView*>(child);
        for (const auto& [key, value] : attrs)
            if (CErrorTrace* error = child->setAttrString(CString(key.c_str()), CString(value.c_str()), false))
                return error;
        if (CErrorTrace* error = child->init()) return error;
        if (CErrorTrace* error = child->buildChilds()) return error;
        return child->initChilds();
    }
    // Sets an attribute with its handler run now; returns the handler's message ("" on success).
    static std::string set(CObject* v, const char* name, const char* value) {
        return takeMessage(v->setAttrString(CString(name), CString(value), true));
    }

    CTestRoot holder;
    CObject* ui = nullptr;
};

}  // namespace qel::testing
