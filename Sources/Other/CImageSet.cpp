// Image sets: stored form inside an MRPK block, slots and named ranges.
#include "Other/CImageSet.h"

#include "Core/CErrorTrace.h"
#include "Core/CMemoryReader.h"
#include "Core/CStream.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CImage.h"

namespace qel {

namespace {

constexpr uint32_t kImageSetTypeID = uint32_t('i') | uint32_t('m') << 8 | uint32_t('g') << 16 | uint32_t('s') << 24;

// Smallest stored range (empty name and two indices) and image (slot and a layer count of 0).
constexpr int64_t kMinRangeBytes = 12;
constexpr int64_t kMinImageBytes = 6;

[[nodiscard]] CErrorTrace* invalidCount(int32_t line, const char* what, int32_t count) {
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), line, gEmptyString,
                           CString("@qelstr_CImageSet_read_InvalidCount Invalid %1 count %2 in image set data."),
                           CString(what), CString(count));
}

}  // namespace

CImageSet::~CImageSet() {
    clear();
    payload.setSize(0);
}

uint32_t CImageSet::getTypeID() const { return kImageSetTypeID; }

void CImageSet::clear() {
    for (int32_t i = imageCount - 1; i >= 0; --i) delete images[i];
    imageCount = 0;
    ranges.clear();
}

void CImageSet::setImage(int32_t index, CImage* image) {
    if (index < 0 || index > kMaxImageSlot) {
        delete image;
        return;
    }
    if (index >= imageCount) {
        images.growToHold(index + 1);
        // Slots passed over stay empty; the new last one is taken directly.
        for (int32_t i = imageCount; i < index; ++i) images[i] = nullptr;
        imageCount = index + 1;
    } else {
        delete images[index];
    }
    images[index] = image;
}

CImageSetRange& CImageSet::getOrAddRange(const CString& name) { return ranges.getOrAdd(name)->value; }

int32_t CImageSet::findRange(const CString& name) const {
    if (auto* node = ranges.find(name)) return node->value.firstIndex;
    if (!name.isEmpty()) {
        const CByteArray utf8 = name.narrowed().toUtf8();
        writeLogLinef("Range not found <%s>", reinterpret_cast<const char*>(utf8.items()));
    }
    return 0;
}

CErrorTrace* CImageSet::read(CInputStream& stream) {
    clear();
    payload.setSize(0);
    uint32_t version;
    if (CErrorTrace* err = stream.read(&version, 4)) return QEL_PASS(err);
    if (version != kVersion)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                               CString("@qelstr_CImageSet_read_UnknownVersion Unknown image set version %1."),
                               CString(int32_t(version)));
    if (CErrorTrace* err = stream.readCompressedDataMRPK(payload, 0)) return QEL_PASS(err);

    // Layers refer into the payload in place, which the set keeps until its images are gone.
    CMemoryReaderStatic reader(payload.data(), payload.size());
    int32_t rangeCount;
    if (CErrorTrace* err = reader.read(&rangeCount, 4)) return QEL_PASS(err);
    if (rangeCount < 0 || rangeCount > reader.getRemaining() / kMinRangeBytes)
        return invalidCount(__LINE__, "range", rangeCount);
    for (int32_t i = 0; i < rangeCount; ++i) {
        CString name;
        int32_t indices[2];
        if (CErrorTrace* err = reader.readString(name)) return QEL_PASS(err);
        if (CErrorTrace* err = reader.read(indices, 8)) return QEL_PASS(err);
        CImageSetRange& range = getOrAddRange(name);
        range.firstIndex = indices[0];
        range.lastIndex = indices[1];
    }

    int32_t count;
    if (CErrorTrace* err = reader.read(&count, 4)) return QEL_PASS(err);
    if (count < 0 || count > reader.getRemaining() / kMinImageBytes)
        return invalidCount(__LINE__, "image", count);
    // Stored slots ascend, so a set holds at least `count` of them: one allocation instead of a growth per
    // step (a damaged count costs no more than the payload it claims to fill).
    images.growToHold(count);
    for (int32_t i = 0; i < count; ++i) {
        int32_t slot;
        if (CErrorTrace* err = reader.read(&slot, 4)) return QEL_PASS(err);
        if (slot < 0 || slot > kMaxImageSlot)
            return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, gEmptyString,
                                   CString("@qelstr_CImageSet_read_InvalidSlot Invalid image slot %1 in image set "
                                           "data."),
                                   CString(slot));
        CImage* image = new CImage();
        if (CErrorTrace* err = image->read(reader)) {
            delete image;
            return QEL_PASS(err);
        }
        setImage(slot, image);
    }
    return nullptr;
}

CErrorTrace* CImageSet::write(COutputStream& stream) {
    const uint32_t version = kVersion;
    if (CErrorTrace* err = stream.write(&version, 4)) return QEL_PASS(err);
    CWriteSeqBuffer buffer;
    const int32_t rangeCount = ranges.count();
    if (CErrorTrace* err = buffer.write(&rangeCount, 4)) return QEL_PASS(err);
    for (const auto& node : ranges) {
        if (CErrorTrace* err = buffer.writeString(node.key)) return QEL_PASS(err);
        if (CErrorTrace* err = buffer.write(&node.value.firstIndex, 4)) return QEL_PASS(err);
        if (CErrorTrace* err = buffer.write(&node.value.lastIndex, 4)) return QEL_PASS(err);
    }
    int32_t filled = 0;
    for (int32_t i = 0; i < imageCount; ++i) filled += images[i] != nullptr;
    if (CErrorTrace* err = buffer.write(&filled, 4)) return QEL_PASS(err);
    for (int32_t i = 0; i < imageCount; ++i) {
        if (images[i] == nullptr) continue;
        if (CErrorTrace* err = buffer.write(&i, 4)) return QEL_PASS(err);
        if (CErrorTrace* err = images[i]->write(buffer)) return QEL_PASS(err);
    }
    CByteBuffer content;
    buffer.getData(content);
    if (CErrorTrace* err = stream.writeCompressedDataMRPK(content, 0)) return QEL_PASS(err);
    return nullptr;
}

}  // namespace qel
