// CDynamicPalette (found at "ui.palette"): the editor's named colours. Views resolve colour names through
// findColor; a name the palette lacks logs "Color not found" and yields the fallback colour. When its
// colours change the palette raises "dynamic-palette-updated" to its listeners.
//
// Stand-in of the palette of the text-and-style layer: colours are set by name (setColor) and never depend
// on the gradient position; the real palette adds swatches, gradients and the stored user palettes behind
// the same three operations. `findCount` counts lookups so that tests can see when a table resolves.
// UI thread, except that findColor may be called while a worker waits for nothing else.
#pragma once
#include <atomic>
#include <cstdint>
#include <map>
#include <string>

#include "Core/CObject.h"
#include "Other/CColor.h"

namespace qel {

class CDynamicPalette : public CObject {
public:
    static CObject* create();
    static void registerEvents(CClassMeta* meta);

    // The colour of a name at a gradient position (0..1), or the fallback colour.
    virtual CColor* findColor(const CString& name, double position);
    // Adds or replaces a colour built as a linear ramp ending in r, g, b.
    void setColor(const char* name, int r, int g, int b, double opacity = 1.0);
    // Raises "dynamic-palette-updated".
    [[nodiscard]] CErrorTrace* announceUpdate();

    CColor fallbackColor;
    std::map<std::string, CColor> colors;
    std::atomic<int32_t> findCount{0};
};

}  // namespace qel
