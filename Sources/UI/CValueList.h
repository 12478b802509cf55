// CValueList ("ui:value-list-manual"): a non-visual list of text items that views read by path (selector
// rows, pop-up lists, the group selector's active groups...). Every item exists as its full text (`values`)
// and as its title (`titles`: the full text cut before the last occurrence of "separator-char"). Items come
// from the "---" empty item, the manual items written as child objects, and collectValues, which the audio
// value list overrides; "values-changed" tells listeners the arrays changed.
//
// Threads: UI thread only; listeners run inside the firing and see the new arrays.
#pragma once
#include <cstdint>

#include "Core/CObject.h"
#include "Core/CStringArray.h"

namespace qel {

class CValueList : public CObject {
public:
    CValueList() = default;
    ~CValueList() override = default;

    [[nodiscard]] CErrorTrace* init() override;
    [[nodiscard]] CErrorTrace* initChilds() override;
    QEL_ATTR_HANDLER(CValueList, attrMaxCapacity)
    QEL_EVENT_HANDLER(CValueList, onUpdateValues)
    // Appends the list's computed items; the base appends the manual items unless they lead the list already.
    [[nodiscard]] virtual CErrorTrace* collectValues(CStringArray& out);

    static void registerEvents(CClassMeta* meta);

    // Recomputes both arrays; fires "values-changed" when they changed.
    [[nodiscard]] CErrorTrace* updateValues();
    // Replaces both arrays by the texts as they are and always fires "values-changed".
    [[nodiscard]] CErrorTrace* setValues(const CStringArray& texts);
    // The texts written under an object as "content", "ui:textview-br" and "ui:textview-p" children.
    static void collectManualItems(CObject* object, CStringArray& out);

    int32_t prefixCount = 0;
    bool isAddEmptyValue = false;
    bool isAddManualItems = false;
    int32_t maxCapacity = 0;
    CString separator;
    CStringArray titles;
    CStringArray values;
};

}  // namespace qel
