// Stand-ins the controls tests build their trees with: a palette and a window renderer that build and
// detach as plain objects (no colour list, no platform window).
#pragma once
#include <map>
#include <string>

#include "Core/TextTestSupport.h"
#include "UI/CDynamicPalette.h"
#include "UI/CWindowRenderer.h"

namespace qel::testing {

// A palette without a colour list: its colours are the ones its views ask for, unset.
class CStandInPalette : public CDynamicPalette {
public:
    [[nodiscard]] CErrorTrace* initChilds() override { return CObject::initChilds(); }
};

// A stand-in palette whose colours set by name are answered ahead of the palette's own.
class CNamedColorPalette : public CStandInPalette {
public:
    CColor* findColor(const CString& name, double position) override {
        auto it = colors.find(str(name));
        return it != colors.end() ? &it->second : CDynamicPalette::findColor(name, position);
    }
    void set(const char* name, int r, int g, int b) { colors[name].buildLinearTable(r, g, b); }
    std::map<std::string, CColor> colors;
};

// A window renderer without a platform window: placing it on the screen does nothing.
class CStandInWindow : public CWindowRenderer {
public:
    [[nodiscard]] CErrorTrace* init() override { return CObject::init(); }
    [[nodiscard]] CErrorTrace* buildChilds() override { return CObject::buildChilds(); }
    [[nodiscard]] CErrorTrace* initChilds() override { return CObject::initChilds(); }
    void detach() override { CObject::detach(); }
    [[nodiscard]] CErrorTrace* onUpdateWindowOrigin() override { return nullptr; }
};

}  // namespace qel::testing
