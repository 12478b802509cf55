#include "UI/CDynamicPalette.h"

#include "Core/CClassRegistry.h"

namespace qel {

CObject* CDynamicPalette::create() {
    auto* palette = static_cast<CDynamicPalette*>(createObject<CDynamicPalette>());
    palette->fallbackColor.buildLinearTable(255, 0, 255);
    return palette;
}

void CDynamicPalette::registerEvents(CClassMeta* meta) { CObject::registerEvents(meta); }

CColor* CDynamicPalette::findColor(const CString& name, double) {
    ++findCount;
    const CString narrow = name.narrowed();
    auto it = colors.find(std::string(narrow.narrowText()));
    if (it != colors.end()) return &it->second;
    writeLogLinef("Color not found: %s", narrow.narrowText());
    return &fallbackColor;
}

void CDynamicPalette::setColor(const char* name, int r, int g, int b, double opacity) {
    CColor& color = colors[name];
    color.buildLinearTable(r, g, b);
    color.opacity = opacity;
}

CErrorTrace* CDynamicPalette::announceUpdate() {
    return passErrorContext(fireEvent(CString("dynamic-palette-updated"), false), QEL_SOURCE_PATH, __LINE__,
                            getFullName());
}

}  // namespace qel
