// CFontObject (tag "font"): one font family of the shared tree. Its children that carry
// is-font-style="true" name a style by their own name ("bold", "bold-italic", "italic", "regular",
// "superscript") and a font resource by their "file" attribute; initChilds loads one CFont per style.
//
// Built and loaded on the thread that builds the shared tree; afterwards the fonts are only read, from any
// thread. Costs: one font load per style child.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CObject.h"

namespace qel {

class CFont;

class CFontObject : public CObject {
public:
    // Style slots, in order.
    enum EStyle : int32_t { kBold = 0, kBoldItalic = 1, kItalic = 2, kRegular = 3, kSuperscript = 4 };
    static constexpr int32_t kStyleCount = 5;

    CFontObject() = default;
    ~CFontObject() override;

    // Sizes the style slots to exactly five, then loads the font of every style child in child order; an
    // unknown style name stops with an error, and a failed load leaves the partly read font in its slot.
    [[nodiscard]] CErrorTrace* initChilds() override;

    // The font of a style slot, or null when the style is not defined (users then take kRegular).
    CFont* getFont(int32_t style) const { return style >= 0 && style < fontCount ? fonts[style] : nullptr; }

    CPtrArray<CFont> fonts;
    int32_t fontCount = 0;
};

}  // namespace qel
