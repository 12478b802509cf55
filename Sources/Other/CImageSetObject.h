// CImageSetObject (tag "imageset"): one image set of the shared tree, loaded from the resource (or file)
// named by its "file" attribute while the tree is built; later changes of "file" are ignored, because the
// object is read-only by then. findImage looks an image up by object path and range name for views that
// name images in text.
//
// Loaded on the thread that builds the shared tree; afterwards the set is only read, from any thread.
// Costs: one image-set load per "file" value; findImage is a path lookup and a range lookup.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CImage;
class CImageSet;

class CImageSetObject : public CObject {
public:
    CImageSetObject() = default;
    ~CImageSetObject() override;

    // The CObject handlers plus "file".
    static void registerEvents(CClassMeta* meta);

    // Loads the named image set into a new set; on success it replaces the previous one, on failure the
    // previous one stays. Read-only objects and an empty value change nothing.
    QEL_ATTR_HANDLER(CImageSetObject, attrFile)

    // The image of the named range in the image-set object at `path` (from the shared tree's root, with or
    // without "shared::"); with `fallBackToFirst` the set's slot-0 image when that slot is empty or out of
    // range. Null when the path names no loaded image set. Never fails.
    static CImage* findImage(const CString& path, const CString& rangeName, bool fallBackToFirst);

    CImageSet* imageSet = nullptr;
};

}  // namespace qel
