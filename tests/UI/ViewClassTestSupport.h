// Helpers for the view-class tests: the view classes and the window stand-ins registered under their tags,
// a painting view ("test:painted-view") that fills its total record with its colour and journals the
// events it gets, and a tree with an event hub and a bridge owner ("ui"), built from a scheme written as XML
// and compiled by the product's scheme compiler, as the editor builds its windows.
#pragma once
#include <unistd.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "../Core/CEventTestSupport.h"
#include "Core/CClassRegistry.h"
#include "Core/CEventHub.h"
#include "Core/CEventParams.h"
#include "UI/CDynamicPalette.h"
#include "UI/CRenderTile.h"
#include "UI/CSectorMap.h"
#include "UI/CView.h"
#include "UI/CViewChildren.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace qel::testing {

// Fills its total record with colour variant 0 of the pass's colour state; journals its pointer events.
class CPaintedView : public CView {
public:
    static CObject* create() { return createObject<CPaintedView>(); }
    void paint(CRenderTile* tile) override { fillClipRect(tile, 1, getPaintColor(tile, 0), 255); }
    [[nodiscard]] CErrorTrace* onMouseMove(CEventParams* params) override {
        journal().add(fullName(this) + ":mouse-move " + str(readAttrString(findAttrValue(*params, "x"))));
        return CView::onMouseMove(params);
    }
};

// A window renderer that lives outside any view (under "ui.main-window"), as view tests need it: no
// platform window, no scale or registry; it records the window events views run on it.
class CDetachedWindowRenderer : public CWindowRenderer {
public:
    static CObject* create() { return createObject<CDetachedWindowRenderer>(); }
    [[nodiscard]] CErrorTrace* init() override { return CObject::init(); }
    [[nodiscard]] CErrorTrace* buildChilds() override { return CObject::buildChilds(); }
    [[nodiscard]] CErrorTrace* initChilds() override { return CObject::initChilds(); }
    void detach() override { CObject::detach(); }
    [[nodiscard]] CErrorTrace* onContentReady() override {
        requests.emplace_back("content-ready");
        isWindowCreated = true;
        return nullptr;
    }
    [[nodiscard]] CErrorTrace* onUpdateWindowBounds(CEventParams*) override {
        requests.emplace_back("update-window-bounds");
        return nullptr;
    }
    [[nodiscard]] CErrorTrace* onUpdateWindowOrigin() override {
        requests.emplace_back("update-window-origin");
        return nullptr;
    }
    [[nodiscard]] CErrorTrace* onCloseWindow() override {
        requests.emplace_back("close-window");
        isWindowCreated = false;
        return nullptr;
    }
};

// The palette of the view trees: colours set by name (a linear ramp ending in the colour) answered ahead of
// the real palette's own, and a count of lookups so that tests see when a table resolves. View trees have
// no colour list, so the second phase leaves the list out.
class CTestPalette : public CDynamicPalette {
public:
    static CObject* create() { return createObject<CTestPalette>(); }
    [[nodiscard]] CErrorTrace* initChilds() override { return CObject::initChilds(); }
    CColor* findColor(const CString& name, double position) override {
        ++findCount;
        auto it = fixedColors.find(str(name));
        return it != fixedColors.end() ? &it->second : CDynamicPalette::findColor(name, position);
    }
    void setColor(const char* name, int r, int g, int b, double opacity = 1.0) {
        CColor& color = fixedColors[name];
        color.buildLinearTable(r, g, b);
        color.opacity = opacity;
    }
    [[nodiscard]] CErrorTrace* announceUpdate() { return fireEvent(CString("dynamic-palette-updated"), false); }

    std::map<std::string, CColor> fixedColors;
    std::atomic<int32_t> findCount{0};
};

// The views and window stand-ins of the view-class trees (CUiTree).
inline const CClassTableEntry kViewTreeClassTable[] = {
    {"core:object", &createPlainObject, &CObject::registerEvents},
    {"ui:param-data", &createPlainObject, &CObject::registerEvents},
    {"ui:view", &CView::create, &CView::registerEvents},
    {"ui:view-color-slot", &CViewColorSlot::create, &CObject::registerEvents},
    {"ui:view-command", &CViewCommand::create, &CObject::registerEvents},
    {"ui:view-state", &CViewState::create, &CObject::registerEvents},
    {"ui:window-shared-data", &CWindowSharedData::create, &CWindowSharedData::registerEvents},
    {"ui:dynamic-palette", &CTestPalette::create, &CDynamicPalette::registerEvents},
    {"ui:window-renderer", &CWindowRenderer::create, &CWindowRenderer::registerEvents},
    {"test:detached-window-renderer", &CDetachedWindowRenderer::create, &CWindowRenderer::registerEvents},
    {"test:painted-view", &CPaintedView::create, &CView::registerEvents},
    {nullptr, nullptr, nullptr},
};

inline void registerViewClassTables() {
    static const bool registered = [] {
        fillDefaultClassMeta();
        registerTestEventClasses();
        CErrorTrace* error = qel::testing::registerClassTableOnce(kViewTreeClassTable);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return true;
    }();
    (void)registered;
}

// Compiles scheme XML text with the product's compiler; returns the compiled file's path.
inline std::string compileSchemeText(const std::string& xml, const std::string& name) {
    const std::string source = ::testing::TempDir() + std::to_string(getpid()) + "_" + name + ".xml";
    const std::string out = ::testing::TempDir() + std::to_string(getpid()) + "_" + name + ".compiled";
    std::ofstream(source) << xml;
    const std::string command = std::string(QEL_SCHEMEC) + " '" + source + "' '" + out + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
}

// The window parts every view tree needs, inside "ui": shared data, palette and one window renderer.
inline const char* const kWindowParts =
    R"(<ui:window-shared-data name="window-shared-data"/>
    <ui:dynamic-palette name="palette"/>
    <core:object name="main-window"><test:detached-window-renderer name="window-renderer"/></core:object>
)";

// A tree whose root owns a hub and whose "ui" owns a bridge on this thread, with the window parts and a
// journalling listener "ui.watch"; `before` runs then (to subscribe the listener), and `body`, the views,
// is loaded into "ui" afterwards. A load failure is kept in `error`.
class CUiTree {
public:
    explicit CUiTree(const std::string& body, const char* name = "tree",
                     const std::function<void(CUiTree&)>& before = nullptr) {
        registerViewClassTables();
        // The UI clock stays where the tests put it (frame()), from 0 on.
        savedClock = std::exchange(CWindowSharedData::clockNanos, []() -> uint64_t { return 0; });
        journal().take();
        root = createPlainObject();
        root->setupRoot(new CEventHub());
        const std::string parts = std::string("<?xml version=\"1.0\"?>\n<scheme>\n  <test:bridge name=\"ui\">\n    ") +
                                  kWindowParts + "<test:listener name=\"watch\"/>\n  </test:bridge>\n</scheme>\n";
        error = root->loadXMLData(CString(compileSchemeText(parts, std::string(name) + "-parts").c_str()), true);
        EXPECT_EQ(error, nullptr) << takeText(error);
        ui = root->findObject(CString("ui"));
        watch = dynamic_cast<CTestListener*>(root->findObject(CString("ui.watch")));
        shared = dynamic_cast<CWindowSharedData*>(root->findObject(CString("ui.window-shared-data")));
        palette = dynamic_cast<CTestPalette*>(root->findObject(CString("ui.palette")));
        renderer = dynamic_cast<CWindowRenderer*>(root->findObject(CString("ui.main-window.window-renderer")));
        if (before) before(*this);
        const std::string views = "<?xml version=\"1.0\"?>\n<ui>\n" + body + "\n</ui>\n";
        error = ui->loadXMLData(CString(compileSchemeText(views, name).c_str()), false);
    }
    ~CUiTree() {
        root->destroy();
        CPostedCallQueue::ofCurrentThread()->drain();
        journal().take();
        CWindowSharedData::clockNanos = savedClock;
    }
    CUiTree(const CUiTree&) = delete;
    CUiTree& operator=(const CUiTree&) = delete;

    // Makes "ui.watch" journal "<event> <sender>" whenever the object named `sender` raises `event`.
    void watchEvent(const char* sender, const char* event) {
        watch->action = [](CTestListener*, CEventParams* p) -> CErrorTrace* {
            journal().add(str(p->getString("event-name")) + " " + str(p->getString("sender")));
            return nullptr;
        };
        watch->listenObject(CString(sender), CString(event), CString("on-note"));
    }
    // The journal without the listener's own "ui.watch:on-note" lines.
    static std::vector<std::string> events() {
        std::vector<std::string> out;
        for (std::string& line : journal().take())
            if (line != "ui.watch:on-note") out.push_back(line);
        return out;
    }
    CView* view(const char* path) { return dynamic_cast<CView*>(root->findObject(CString(path))); }
    // Runs one frame on the virtual clock: time stamped, "render" raised.
    void frame(double time) {
        shared->uiClock = time;
        CErrorTrace* e = renderer->renderFrame();
        EXPECT_EQ(e, nullptr) << takeText(e);
    }

    CObject* root = nullptr;
    CObject* ui = nullptr;
    CTestListener* watch = nullptr;
    CErrorTrace* error = nullptr;
    CWindowSharedData* shared = nullptr;
    CTestPalette* palette = nullptr;
    CWindowRenderer* renderer = nullptr;

private:
    uint64_t (*savedClock)() = nullptr;  // the UI clock before this tree stopped it
};

inline std::vector<std::string> takeRequests(CWindowRenderer* renderer) {
    std::vector<std::string> out;
    out.swap(renderer->requests);
    return out;
}

}  // namespace qel::testing
