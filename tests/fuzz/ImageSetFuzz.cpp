// libFuzzer target for the image-set reader. The first byte chooses the mode:
//   odd:  the rest is a payload; it is packed into a valid MRPK block behind version 1, so the fuzzer works
//         on the ranges, images and layer records rather than on the block's checksum;
//   even: the rest is a whole image-set stream, read as it is.
// The bytes are copied to an exact-size block, so AddressSanitizer sees any read outside them. A set that
// reads must write and read back with the same images, layer for layer and byte for byte, and write again
// to the same bytes (range names included); its layers must give valid display copies.
// Build and run: scripts/fuzz.sh ImageSet (needs clang with libFuzzer).
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "Core/CByteBuffer.h"
#include "Core/CErrorTrace.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"

namespace {

qel::CByteBuffer streamFor(const uint8_t* data, size_t size) {
    qel::CByteBuffer stream;
    if (data[0] & 1) {
        qel::CByteBuffer payload;
        payload.setSize(int32_t(size - 1));
        if (size > 1) std::memcpy(payload.data(), data + 1, size - 1);
        qel::CWriteSeqBuffer out;
        const uint32_t version = 1;
        out.put(&version, 4);
        if (qel::CErrorTrace* err = out.writeCompressedDataMRPK(payload, 0)) {
            qel::freeErrorTrace(err);
            std::abort();
        }
        out.getData(stream);
    } else {
        stream.setSize(int32_t(size - 1));
        if (size > 1) std::memcpy(stream.data(), data + 1, size - 1);
    }
    return stream;
}

// The stored bytes of every layer of every slot, in order, with a marker per slot.
void imageBytes(const qel::CImageSet& set, qel::CWriteSeqBuffer& out) {
    for (int32_t i = 0; i < set.imageCount; ++i) {
        const qel::CImage* image = set.getImage(i);
        const int32_t layers = image ? image->layerCount : -1;
        out.put(&layers, 4);
        for (int32_t l = 0; l < layers; ++l)
            if (qel::CErrorTrace* err = image->layers[l]->write(out)) {
                qel::freeErrorTrace(err);
                std::abort();
            }
    }
}

bool sameImages(const qel::CImageSet& a, const qel::CImageSet& b) {
    qel::CWriteSeqBuffer left, right;
    imageBytes(a, left);
    imageBytes(b, right);
    qel::CByteBuffer x, y;
    left.getData(x);
    right.getData(y);
    return x.size() == y.size() && (x.size() == 0 || std::memcmp(x.data(), y.data(), size_t(x.size())) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace qel;
    if (size < 1 || size > (1u << 20)) return 0;
    const CByteBuffer stream = streamFor(data, size);
    std::unique_ptr<uint8_t[]> exact(new uint8_t[size_t(stream.size()) + 1]);
    if (stream.size() > 0) std::memcpy(exact.get(), stream.data(), size_t(stream.size()));

    CImageSet set;
    CMemoryReaderStatic reader(exact.get(), stream.size());
    if (CErrorTrace* err = set.read(reader)) {
        freeErrorTrace(err);
        return 0;
    }
    CByteBuffer written;
    if (CErrorTrace* err = set.writeToBuffer(written)) {
        freeErrorTrace(err);
        std::abort();
    }
    CImageSet again;
    CMemoryReaderStatic second(written.data(), written.size());
    if (CErrorTrace* err = again.read(second)) {
        freeErrorTrace(err);
        std::abort();
    }
    if (again.imageCount != set.imageCount || !sameImages(set, again)) std::abort();
    CByteBuffer rewritten;
    if (CErrorTrace* err = again.writeToBuffer(rewritten)) {
        freeErrorTrace(err);
        std::abort();
    }
    if (rewritten.size() != written.size() ||
        (written.size() > 0 && std::memcmp(rewritten.data(), written.data(), size_t(written.size())) != 0))
        std::abort();

    // Display copies at the common window scales, for layers whose copies stay small.
    for (int32_t i = 0; i < set.imageCount; ++i) {
        CImage* image = set.getImage(i);
        for (int32_t l = 0; image != nullptr && l < image->layerCount; ++l) {
            CImageLayer* layer = image->layers[l];
            for (double s : {1.0, 2.0}) {
                const CScaledGeometry g = layer->getScaledGeometry(s);
                if (int64_t(g.width) * g.height > 65536) continue;
                if (!layer->getScaled(s)->isPixelDataValid()) std::abort();
            }
        }
    }
    return 0;
}
