// CColorSwatch ("ui:color-swatch"): a numbered list of dynamic colour names. A view that colours things by
// number looks the name up here and asks the palette for the colour, so a swatch follows every palette
// change without holding colours. Entries are the children with "is-color" true ("index", "color"); a later
// child replaces an earlier one of the same index. Filled once in initChilds, then only read (UI thread).
#pragma once
#include <cstdint>
#include <map>

#include "Core/CObject.h"

namespace qel {

class CColorSwatch : public CObject {
public:
    CColorSwatch() = default;
    ~CColorSwatch() override = default;

    static CObject* create();

    [[nodiscard]] CErrorTrace* initChilds() override;
    // The name of an index, or null when the index has no entry.
    const CString* findName(int32_t index) const;

    std::map<int32_t, CString> colorNames;
};

}  // namespace qel
