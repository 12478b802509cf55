// CImageSet: the editor's unit of artwork: images by slot index (slots may be empty; indices may be
// sparse) plus named ranges that mark where a group of images begins. Views look an image up by range name
// and an index within the range. CFont is an image set whose slots are glyphs.
//
// Stored form ("imgs"; little-endian): u32 version 1, then one MRPK block with tag 0 holding the payload:
// int32 R, R x {name (u32 byte count + UTF-8), int32 firstIndex, int32 lastIndex}; int32 N,
// N x {int32 slot, image record (CImage)}. Ranges go in name order, images in ascending slot order with
// empty slots skipped.
//
// The set keeps the unpacked payload of its last read, because layers refer to their pixels in it; images
// are always destroyed before the payload is released. `read` trusts nothing: an unknown version, counts
// that the payload cannot hold, a negative slot or one beyond kMaxImageSlot, and every damaged layer fail
// with an error record.
//
// A set belongs to its owner and is read-only once shared (drawing threads only read images and ask layers
// for copies). Costs: one unpack per read; layers are not copied.
#pragma once
#include <cstdint>

#include "Core/CArray.h"
#include "Core/CByteBuffer.h"
#include "Core/CNameMap.h"
#include "Other/CDataSet.h"

namespace qel {

class CImage;

// A named range: the slot of its first image and, stored and written back, its last (inclusive).
struct CImageSetRange {
    int32_t firstIndex = 0;
    int32_t lastIndex = -1;
};

class CImageSet : public CDataSet {
public:
    static constexpr uint32_t kVersion = 1;
    // Highest slot a stored set may fill (fonts reach 8710; the whole Basic Multilingual Plane fits).
    static constexpr int32_t kMaxImageSlot = 65535;

    CImageSet() = default;
    ~CImageSet() override;
    CImageSet(const CImageSet&) = delete;
    CImageSet& operator=(const CImageSet&) = delete;

    uint32_t getTypeID() const override;
    [[nodiscard]] CErrorTrace* read(CInputStream& stream) override;
    [[nodiscard]] CErrorTrace* write(COutputStream& stream) override;

    // Destroys every image (last slot first), sets the count to 0 and frees the ranges; the payload and
    // the array storage stay.
    void clear();
    // Puts an owned image into a slot (0 .. kMaxImageSlot), growing the slots with empty ones and destroying
    // an image already there. An index outside that range destroys the image instead.
    void setImage(int32_t index, CImage* image);
    // The image in a slot, or null (empty or out of range).
    CImage* getImage(int32_t index) const {
        return index >= 0 && index < imageCount ? images[index] : nullptr;
    }
    // The range of that name, inserted as {0, -1} when absent.
    CImageSetRange& getOrAddRange(const CString& name);
    // firstIndex of the named range (the empty name too); 0 for a name not in the map, with the log line
    // "Range not found <name>" unless the name is empty.
    int32_t findRange(const CString& name) const;

    CPtrArray<CImage> images;
    int32_t imageCount = 0;
    CNameMap<CImageSetRange> ranges;
    CByteBuffer payload;
};

}  // namespace qel
