// Image-set objects: loading by "file" and the image lookup by path.
#include "Other/CImageSetObject.h"

#include "Core/CErrorTrace.h"
#include "Other/CImage.h"
#include "Other/CImageSet.h"

namespace qel {

CImageSetObject::~CImageSetObject() {
    delete imageSet;
    imageSet = nullptr;
}

void CImageSetObject::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addAttrHandler(CString("file"), &attrFileThunk);
}

CErrorTrace* CImageSetObject::attrFile(CAttrValue* value) {
    if (isReadOnly || value == nullptr) return nullptr;
    const CString name = value->getString();
    if (name.isEmpty()) return nullptr;
    CImageSet* loaded = new CImageSet();
    if (CErrorTrace* err = loaded->loadResource(name)) {
        delete loaded;
        return passErrorContext(err, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    delete imageSet;
    imageSet = loaded;
    return nullptr;
}

CImage* CImageSetObject::findImage(const CString& path, const CString& rangeName, bool fallBackToFirst) {
    CObject* shared = getSharedObject();
    if (shared == nullptr) return nullptr;
    auto* object = dynamic_cast<CImageSetObject*>(shared->findObject(path));
    if (object == nullptr || object->imageSet == nullptr) return nullptr;
    const CImageSet& set = *object->imageSet;
    if (CImage* image = set.getImage(set.findRange(rangeName))) return image;
    if (fallBackToFirst && set.imageCount > 0) return set.images[0];
    return nullptr;
}

}  // namespace qel
