#include "UI/Controls/CRulerArea.h"

#include "Core/CErrorTraceMacros.h"

namespace qel {

CErrorTrace* CRulerArea::init() {
    if (CErrorTrace* error = CView::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (colorTable != nullptr) {
        const CString& name = getAttrString("text-color");
        if (colorTable->slotNames.count() == 0 || colorTable->slotNames[0].compare(name) != 0)
            colorTable->setSlotName(0, name);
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
    captions.push_back(std::make_unique<CCaptionLayout>(this));
    return captions.back().get();
}

void CRulerArea::removeCaption(int32_t index) {
    if (index >= 0 && index < int32_t(captions.size())) captions.erase(captions.begin() + index);
}

}  // namespace qel
