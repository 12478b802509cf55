// Font objects: the style slots of one font family.
#include "Other/CFontObject.h"

#include "Core/CErrorTrace.h"
#include "Other/CFont.h"

namespace qel {

namespace {

const char* const kStyleNames[CFontObject::kStyleCount] = {"bold", "bold-italic", "italic", "regular",
                                                            "superscript"};

int32_t findStyle(const CString& name) {
    for (int32_t i = 0; i < CFontObject::kStyleCount; ++i)
        if (name == kStyleNames[i]) return i;
    return -1;
}

}  // namespace

CFontObject::~CFontObject() {
    for (int32_t i = fontCount - 1; i >= 0; --i) delete fonts[i];
    fontCount = 0;
}

CErrorTrace* CFontObject::initChilds() {
    if (CErrorTrace* err = CObject::initChilds())
        return passErrorContext(err, QEL_SOURCE_PATH, __LINE__, getFullName());
    for (int32_t i = fontCount - 1; i >= kStyleCount; --i) delete fonts[i];
    fonts.growToHold(kStyleCount);
    for (int32_t i = fontCount; i < kStyleCount; ++i) fonts[i] = nullptr;
    fontCount = kStyleCount;

    for (int32_t c = 0; c < childCount; ++c) {
        CObject* child = children[c];
        if (!child->getAttrBool("is-font-style")) continue;
        const CString style = child->getShortName();
        const int32_t slot = findStyle(style);
        if (slot < 0)
            return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                                   CString("@qelstr_CFontObject_initChilds_UnknownFontStyle Unknown font style "
                                           "'%1'."),
                                   style);
        CFont* font = new CFont();
        delete fonts[slot];
        fonts[slot] = font;
        if (CErrorTrace* err = font->loadResource(child->getAttrString("file")))
            return passErrorContext(err, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return nullptr;
}

}  // namespace qel
