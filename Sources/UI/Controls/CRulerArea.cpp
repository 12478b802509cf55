/*
 * Keeps the captions its ruler adds and removes, lays each one out before a frame and paints them
 * in list order. Init binds colour slot 0 to the "text-color" attribute, so every caption draws in
 * that colour.
 */
#include "UI/Controls/CRulerArea.h"

#include "Core/CErrorTraceMacros.h"

namespace qel {

CErrorTrace* CRulerArea::init() {
    if (CErrorTrace* error = CView::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (colorTable != nullptr) {
        const CString& name = getAttrString("text-color");
        // Slot 0 is renamed only when it is missing or differs, so repeated inits leave the table
        // as it is.
        if (colorTable->slotNames.count() == 0 || colorTable->slotNames[0].compare(name) != 0)
            colorTable->setSlotName(0, name);
        // Captions draw with colour 0 of the table; it is the text colour, named absolutely so that the
        // area's own base colour does not prefix it.
        if (!name.isEmpty() && colorTable->variantNames.count() > 0) {
            const CString absolute = CString("/") + name;
            // The table is marked dirty only on a real change.
            if (colorTable->variantNames[0].compare(absolute) != 0) {
                colorTable->variantNames[0] = absolute;
                colorTable->isDirty = true;
            }
        }
    }
    return nullptr;
}

bool CRulerArea::preparePaint() {
    for (const auto& caption : captions)
        if (!caption->layout()) return false;
    return true;
}

void CRulerArea::paint(CRenderTile* tile) {
    for (const auto& caption : captions) caption->paint(tile);
}

CCaptionLayout* CRulerArea::addCaption() {
    // The area owns each caption; the returned pointer stays valid until removeCaption erases it
    // or the area is destroyed.
    captions.push_back(std::make_unique<CCaptionLayout>(this));
    return captions.back().get();
}

// An out-of-range index does nothing; later captions move down one index.
void CRulerArea::removeCaption(int32_t index) {
    if (index >= 0 && index < int32_t(captions.size())) captions.erase(captions.begin() + index);
}

}  // namespace qel
