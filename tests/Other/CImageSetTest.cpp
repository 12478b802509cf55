// Image sets: the stored form (hand-built payloads and sets made by the image-set builder), pixels kept
// across read -> write -> read, sparse slots, ranges and their lookup, and refusal of damaged input.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "Core/CErrorTrace.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/TextTestSupport.h"
#include "MemoryLimitSupport.h"
#include "DataSetTestSupport.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageSet.h"

using namespace qel;
using qel::testing::Bytes;
using qel::testing::CCollectingConsole;
using qel::testing::layerRecord;
using qel::testing::readData;
using qel::testing::takeText;
using qel::testing::writeData;

namespace {

// Little-endian payload writer.
struct CPayload {
    CWriteSeqBuffer out;
    // Each writer appends the value's bytes in host order and returns the payload, so fields
    // chain.
    CPayload& i32(int32_t v) { out.put(&v, 4); return *this; }
    CPayload& i16(int16_t v) { out.put(&v, 2); return *this; }
    CPayload& u8(uint8_t v) { out.put(&v, 1); return *this; }
    CPayload& f64(double v) { out.put(&v, 8); return *this; }
    // Strings use the buffer's own writeString coding, and the call must succeed.
    CPayload& str(const char* s) { EXPECT_EQ(out.writeString(CString(s)), nullptr); return *this; }
    // One one-channel raw layer of w x h pixels, all alpha a, at scale 2.
    CPayload& layer(int16_t slot, int16_t w, int16_t h, uint8_t a, int16_t channels = 1) {
        // Field order of a layer record: slot, scale 2.0, width, height, five zero int16s, 255, a
        // zero double, channels and a zero byte.
        i16(slot).f64(2.0).i16(w).i16(h).i16(0).i16(0).i16(0).i16(0).i16(0).i16(255).f64(0).i16(channels).u8(0);
        // Then comes the 32-bit pixel byte count and that many bytes of a. A channel count of 0 or
        // below counts one byte per pixel.
        const int32_t n = int32_t(w) * h * (channels > 0 ? channels : 1);
        i32(n);
        for (int32_t k = 0; k < n; ++k) u8(a);
        return *this;
    }
};

// An image-set stream: version, then the payload in an MRPK block with the given tag.
Bytes setBytes(CPayload& payload, uint32_t version = 1, uint32_t tag = 0) {
    // The stream is a 32-bit version followed by the payload in an MRPK block; tag is the block's
    // tag.
    CByteBuffer content;
    payload.out.getData(content);
    CWriteSeqBuffer out;
    EXPECT_EQ(out.write(&version, 4), nullptr);
    EXPECT_EQ(out.writeCompressedDataMRPK(content, tag), nullptr);
    CByteBuffer all;
    out.getData(all);
    return Bytes(all.data(), all.data() + all.size());
}

// Every layer record of every slot, in slot order (empty slots as empty entries).
std::vector<std::vector<Bytes>> contents(const CImageSet& set) {
    // One entry per slot, so empty slots still compare as empty lists.
    std::vector<std::vector<Bytes>> all(size_t(set.imageCount));
    for (int32_t i = 0; i < set.imageCount; ++i)
        if (CImage* image = set.getImage(i))
            for (int32_t l = 0; l < image->layerCount; ++l) all[size_t(i)].push_back(layerRecord(*image->layers[l]));
    return all;
}

// The drawn pixels of a coded layer at their places in the image (the layer's offsets added), each as its
// run type and payload bytes; transparent pixels are left out. An independent reading of the run coding.
std::map<std::pair<int32_t, int32_t>, Bytes> drawnPixels(const CImageLayer& coded) {
    std::map<std::pair<int32_t, int32_t>, Bytes> pixels;
    const uint8_t* block = coded.getPixelData();
    const size_t size = size_t(coded.getPixelDataSize());
    // Type 2 runs carry opaque bytes per pixel: 4 for four channels, otherwise channels - 1.
    const int32_t channels = coded.channels, opaque = channels == 4 ? 4 : channels - 1;
    // A coded block needs two leading bytes plus one 32-bit row offset per row.
    if (coded.isCoded == 0 || size < 2 + 4 * size_t(coded.height)) {
        ADD_FAILURE() << "not a coded block";
        return pixels;
    }
    for (int32_t y = 0; y < coded.height; ++y) {
        uint32_t at;
        std::memcpy(&at, block + 2 + 4 * y, 4);
        // Offset 0 leaves the row empty. Otherwise runs are read until the row's width is covered.
        for (int32_t x = 0; at != 0 && x < coded.width;) {
            if (at >= size || at + (block[at] & 4 ? 2 : 1) > size) {
                ADD_FAILURE() << "run beyond the block";
                return pixels;
            }
            // Bit 2 of the first byte selects a two-byte little-endian head; for example, bytes
            // 0x0C 0x01 give head 268.
            const uint32_t head = block[at] & 4 ? uint32_t(block[at] | block[at + 1] << 8) : block[at];
            at += head & 4 ? 2 : 1;
            // The count is in bits 3 and up and the type in bits 0-1. Head 0x1A gives 3 pixels of
            // type 2; head 268 gives 33 pixels of type 0.
            const int32_t n = int32_t(head >> 3), type = int32_t(head & 3);
            // Type 1 stores all channels per pixel and type 2 the opaque bytes per pixel. Type 0
            // stores nothing, and type 3 stores one pixel's opaque bytes for the whole run.
            const int32_t each = type == 1 ? channels : type == 2 ? opaque : 0;
            const size_t payload = type == 3 ? size_t(opaque) : size_t(n) * size_t(each);
            // A run must be nonempty, stay within the width and keep its payload inside the block.
            if (n < 1 || x + n > coded.width || at + payload > size) {
                ADD_FAILURE() << "bad run in row " << y;
                return pixels;
            }
            for (int32_t i = 0; type != 0 && i < n; ++i) {
                const uint8_t* p = block + at + (type == 3 ? 0 : size_t(i) * size_t(each));
                // Each pixel is keyed by its place with offsets added and stores its run type
                // first, so equal bytes coded as different run types still differ.
                Bytes pixel{uint8_t(type)};
                pixel.insert(pixel.end(), p, p + (type == 3 ? opaque : each));
                pixels[{coded.offsetX + x + i, coded.offsetY + y}] = pixel;
            }
            at += uint32_t(payload);
            x += n;
        }
    }
    return pixels;
}

}  // namespace

TEST(CImageSet, TypeAndEmptyState) {
    CImageSet set;
    EXPECT_EQ(set.getTypeID(), 1936158057u);
    EXPECT_EQ(set.imageCount, 0);
    EXPECT_EQ(set.ranges.count(), 0);
    EXPECT_EQ(set.payload.size(), 0);
}

#if defined(QEL_TEST_IMAGESET)
TEST(CImageSet, BuiltSetHoldsThePicturesPixels) {
    CImageSet set;
    // The test exists only when QEL_TEST_IMAGESET names a built set to load.
    ASSERT_EQ(set.loadResource(CString(QEL_TEST_IMAGESET)), nullptr);
    ASSERT_EQ(set.imageCount, 6);
    // Six slots with three filled (0, 1, 5); slots 2..4 are gaps.
    for (int i : {2, 3, 4}) EXPECT_EQ(set.getImage(i), nullptr);
    // Range "" covers 1..2 and "Pushed" starts at 5.
    EXPECT_EQ(set.findRange(CString("")), 1);
    EXPECT_EQ(set.findRange(CString("Pushed")), 5);
    EXPECT_EQ(set.ranges.find(CString(""))->value.lastIndex, 2);

    // gradient.png (6 x 4 RGBA) was written with R = 10x + y, G = 60y, B = 40x and the alphas below.
    const uint8_t alphas[6] = {0, 2, 100, 255, 254, 128};
    const CImageLayer& picture = *set.getImage(0)->layers[0];
    EXPECT_EQ(picture.channels, 4);
    EXPECT_EQ(picture.isCoded, 0);
    EXPECT_EQ(picture.scale, 2.0);
    EXPECT_EQ(picture.colorSlot, 2);
    EXPECT_EQ(picture.offsetX, -1);
    EXPECT_EQ(picture.offsetY, 3);
    EXPECT_EQ(picture.shadeIndex, 40);
    ASSERT_EQ(picture.width, 6);
    ASSERT_EQ(picture.height, 4);
    const uint8_t* p = picture.getPixelData();
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) {
            const uint8_t* px = p + (y * 6 + x) * 4;
            // The stored byte order is blue, green, red, alpha: byte 0 holds 40x and byte 2 holds
            // 10x + y.
            EXPECT_EQ(px[0], 40 * x);
            EXPECT_EQ(px[1], 60 * y);
            EXPECT_EQ(px[2], 10 * x + y);
            EXPECT_EQ(px[3], alphas[x]);
        }
    // Slot 5 is a one-channel layer at scale 1 whose bytes repeat the alpha row.
    const CImageLayer& mask = *set.getImage(5)->layers[0];
    EXPECT_EQ(mask.channels, 1);
    EXPECT_EQ(mask.scale, 1.0);
    EXPECT_EQ(mask.alignFlags, 10u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(mask.getPixelData()[y * 6 + x], alphas[x]);
    ASSERT_EQ(set.getImage(1)->layerCount, 2);
    EXPECT_EQ(set.getImage(1)->layers[0]->getPixelData()[0], 200);

    // Read -> write -> read keeps every layer record, pixels included, though the layers refer into the
    // first set's payload.
    const Bytes written = writeData(set);
    CImageSet again;
    ASSERT_EQ(readData(again, written), nullptr);
    EXPECT_EQ(contents(again), contents(set));
    EXPECT_EQ(again.ranges.count(), 2);
    EXPECT_EQ(again.findRange(CString("Pushed")), 5);

    // The payload stores exactly the filled slots 0, 1 and 5.
    CMemoryReader reader(again.payload.data(), again.payload.size());
    int32_t ranges = 0, images = 0, slot = 0;
    ASSERT_EQ(reader.read(&ranges, 4), nullptr);
    for (int i = 0; i < ranges; ++i) {
        CString name;
        ASSERT_EQ(reader.readString(name), nullptr);
        ASSERT_EQ(reader.skip(8), nullptr);
    }
    ASSERT_EQ(reader.read(&images, 4), nullptr);
    // Only filled slots are stored: 3 records for 6 slots.
    EXPECT_EQ(images, 3);
    ASSERT_EQ(reader.read(&slot, 4), nullptr);
    EXPECT_EQ(slot, 0);

    // Display copies of the design layers work from the in-place pixels.
    CImageLayer* copy = set.getImage(0)->layers[0]->getScaled(1.0);
    EXPECT_EQ(copy->width, 4);  // offset -1 at scale 2 starts the copy one layer pixel early: ceil(7 / 2)
    EXPECT_TRUE(copy->isPixelDataValid());
}
#endif

#if defined(QEL_TEST_KNOBSET)
TEST(CImageSet, KnobShapedSet) {
    CImageSet set;
    ASSERT_EQ(set.loadResource(CString(QEL_TEST_KNOBSET)), nullptr);
    EXPECT_EQ(set.imageCount, 248);
    for (int i = 0; i < 248; ++i) EXPECT_NE(set.getImage(i), nullptr) << i;
    EXPECT_EQ(set.findRange(CString("Indicator")), 6);
    // Indicator covers slots 6..126 and LED covers 127..247.
    EXPECT_EQ(set.ranges.find(CString("Indicator"))->value.lastIndex, 126);
    EXPECT_EQ(set.findRange(CString("LED")), 127);
    EXPECT_EQ(set.ranges.find(CString("LED"))->value.lastIndex, 247);
    // The LED sweep runs from dark to full: the last disc's centre is opaque, the first one's empty.
    const CImageLayer& dark = *set.getImage(127)->layers[0];
    const CImageLayer& lit = *set.getImage(247)->layers[0];
    EXPECT_EQ(dark.getPixelData()[4 * 8 + 4], 0);
    EXPECT_EQ(lit.getPixelData()[4 * 8 + 4], 255);
}
#endif

#if defined(QEL_TEST_TRIMSET) && defined(QEL_TEST_WHOLESET)
// The builder's "trim": a layer keeps only the part of its canvas that it draws, and draws the same at every
// window scale (its display copies hold the same pixels at the same places) with the same nominal size. A
// clear canvas, a canvas drawn to its edges and an aligned piece stay whole.
TEST(CImageSet, TrimmedLayersDrawAsTheWholeCanvas) {
    CImageSet trimmed, whole;
    ASSERT_EQ(trimmed.loadResource(CString(QEL_TEST_TRIMSET)), nullptr);
    ASSERT_EQ(whole.loadResource(CString(QEL_TEST_WHOLESET)), nullptr);
    ASSERT_EQ(whole.imageCount, 16);
    ASSERT_EQ(trimmed.imageCount, 16);
    int64_t wholeArea = 0, trimmedArea = 0;
    for (int32_t i = 0; i < 16; ++i) {
        const CImage* a = whole.getImage(i);
        const CImage* b = trimmed.getImage(i);
        ASSERT_TRUE(a != nullptr && b != nullptr) << i;
        // Both sets must hold the same images with the same layer counts; only the boxes may
        // differ.
        ASSERT_EQ(a->layerCount, b->layerCount) << i;
        for (int32_t l = 0; l < a->layerCount; ++l) {
            SCOPED_TRACE(::testing::Message() << "image " << i << " layer " << l);
            CImageLayer& la = *a->layers[l];
            CImageLayer& lb = *b->layers[l];
            // The nominal size, box plus extras, must agree between trimmed and whole layers.
            EXPECT_EQ(la.width + la.extraWidth, lb.width + lb.extraWidth);
            EXPECT_EQ(la.height + la.extraHeight, lb.height + lb.extraHeight);
            EXPECT_EQ(la.colorSlot, lb.colorSlot);
            EXPECT_EQ(la.channels, lb.channels);
            EXPECT_EQ(la.shadeIndex, lb.shadeIndex);
            EXPECT_EQ(la.alignFlags, lb.alignFlags);
            // Box areas are summed for the final size check.
            wholeArea += int64_t(la.width) * la.height;
            trimmedArea += int64_t(lb.width) * lb.height;
            for (double scale : {0.5, 0.8, 1.0, 1.1, 1.25, 1.5, 1.75, 2.0, 3.0}) {
                // At every scale the coded display copies must draw the same pixels at the same
                // places.
                const auto drawn = drawnPixels(*la.getScaled(scale));
                EXPECT_EQ(drawn, drawnPixels(*lb.getScaled(scale))) << scale;
                // From image 4 on, each layer must draw something at every scale.
                if (i >= 4) EXPECT_FALSE(drawn.empty()) << scale;
            }
        }
    }
    EXPECT_EQ(trimmed.getImage(0)->layers[0]->width, 90);
    EXPECT_LT(trimmed.getImage(0)->layers[1]->width, 90);
    EXPECT_LT(trimmed.getImage(1)->layers[0]->height, 70);  // two channels: the clear pixel keeps its tone
    EXPECT_EQ(trimmed.getImage(2)->layers[0]->width * trimmed.getImage(2)->layers[0]->height, 30 * 20);
    EXPECT_EQ(trimmed.getImage(3)->layers[0]->height, 30);
    // Trimming must cut the summed box area below two thirds: 3 * trimmed < 2 * whole.
    EXPECT_LT(trimmedArea * 3, wholeArea * 2);
}
#endif

TEST(CImageSet, SparseSlotsAndWriteOrder) {
    CPayload payload;
    // No ranges and three images, stored out of order as slots 5, 0, 1. Each has one 2 x 1 layer
    // of bytes 10 + slot, with its slot as colour slot.
    payload.i32(0).i32(3);
    for (int32_t slot : {5, 0, 1}) payload.i32(slot).i16(1).layer(int16_t(slot), 2, 1, uint8_t(10 + slot));
    CImageSet set;
    ASSERT_EQ(readData(set, setBytes(payload)), nullptr);
    // The image count is the highest slot plus one.
    ASSERT_EQ(set.imageCount, 6);
    for (int i : {2, 3, 4}) EXPECT_EQ(set.getImage(i), nullptr);
    EXPECT_EQ(set.getImage(5)->layers[0]->getPixelData()[0], 15);

    // Writing stores the three records in ascending order.
    CPayload expected;
    expected.i32(0).i32(3);
    for (int32_t slot : {0, 1, 5}) expected.i32(slot).i16(1).layer(int16_t(slot), 2, 1, uint8_t(10 + slot));
    // The written stream must equal, byte for byte, one built from the sorted payload.
    EXPECT_EQ(writeData(set), setBytes(expected));
}

TEST(CImageSet, SecondReadReplacesEverything) {
    CPayload first;
    // One range A (3..4) and one image in slot 3.
    first.i32(1).str("A").i32(3).i32(4).i32(1).i32(3).i16(1).layer(0, 1, 1, 9);
    CPayload second;
    // One range B and one image in slot 0 with no layers.
    second.i32(1).str("B").i32(0).i32(0).i32(1).i32(0).i16(0);
    CImageSet set;
    ASSERT_EQ(readData(set, setBytes(first)), nullptr);
    ASSERT_EQ(set.imageCount, 4);
    ASSERT_EQ(readData(set, setBytes(second)), nullptr);
    // The second read replaces the first's slots and ranges instead of merging; an image with no
    // layers still fills slot 0.
    EXPECT_EQ(set.imageCount, 1);
    EXPECT_EQ(set.ranges.find(CString("A")), nullptr);
    EXPECT_NE(set.ranges.find(CString("B")), nullptr);
    EXPECT_EQ(set.getImage(0)->layerCount, 0);
}

TEST(CImageSet, RepeatedRangeNameKeepsLastValues) {
    CPayload payload;
    // Two ranges both named Tick, then no images.
    payload.i32(2).str("Tick").i32(1).i32(2).str("Tick").i32(7).i32(9).i32(0);
    CImageSet set;
    ASSERT_EQ(readData(set, setBytes(payload)), nullptr);
    ASSERT_EQ(set.ranges.count(), 1);
    // The later record overwrites the earlier one, leaving one entry at 7..9.
    EXPECT_EQ(set.ranges.find(CString("Tick"))->value.firstIndex, 7);
    EXPECT_EQ(set.ranges.find(CString("Tick"))->value.lastIndex, 9);
}

TEST(CImageSet, FindRangeAndItsLogLine) {
    CImageSet set;
    CCollectingConsole log;
    // A missing empty name returns 0 without logging. Any other missing name returns 0 and logs
    // one line.
    EXPECT_EQ(set.findRange(CString("")), 0);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(set.findRange(CString("Active")), 0);
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_EQ(log.lines[0], "Range not found <Active>");
    // getOrAddRange returns a writable entry; setting firstIndex makes findRange return it.
    set.getOrAddRange(CString("")).firstIndex = 4;
    EXPECT_EQ(set.findRange(CString("")), 4);
    // A new range's lastIndex starts at -1.
    EXPECT_EQ(set.getOrAddRange(CString("New")).lastIndex, -1);
    EXPECT_EQ(set.findRange(CString("new")), 0);  // case-sensitive
    EXPECT_EQ(log.lines.size(), 2u);
}

TEST(CImageSet, SetImageGrowsAndReplaces) {
    CImageSet set;
    // Filling slot 3 of an empty set grows it to four slots.
    set.setImage(3, new CImage());
    EXPECT_EQ(set.imageCount, 4);
    auto* replacement = new CImage();
    set.setImage(3, replacement);
    EXPECT_EQ(set.getImage(3), replacement);
    set.setImage(-1, new CImage());  // refused and destroyed
    // Slots below 0 or above kMaxImageSlot are refused without growing the set.
    set.setImage(CImageSet::kMaxImageSlot + 1, new CImage());
    EXPECT_EQ(set.imageCount, 4);
    set.clear();
    EXPECT_EQ(set.imageCount, 0);
}

TEST(CImageSet, DamagedInputIsRefused) {
    struct Case {
        const char* name;
        Bytes bytes;
        const char* message;
    };
    // Builds a stream from a payload filler, with an optional version and block tag.
    auto make = [](auto fill, uint32_t version = 1, uint32_t tag = 0) {
        CPayload p;
        fill(p);
        return setBytes(p, version, tag);
    };
    // A well-formed stream: range R at 0..0 and one image in slot 0 holding a 3 x 2 layer. The cut
    // cases are taken from it, and it must read at the end.
    const Bytes good = make([](CPayload& p) { p.i32(1).str("R").i32(0).i32(0).i32(1).i32(0).i16(1).layer(0, 3, 2, 7); });
    std::vector<Case> cases = {
        {"version 2", make([](CPayload& p) { p.i32(0).i32(0); }, 2), "Unknown image set version 2"},
        {"version 0", make([](CPayload& p) { p.i32(0).i32(0); }, 0), "Unknown image set version 0"},
        {"block tag", make([](CPayload& p) { p.i32(0).i32(0); }, 1, 7), "Invalid ID"},
        {"negative ranges", make([](CPayload& p) { p.i32(-1).i32(0); }), "Invalid range count -1"},
        {"huge ranges", make([](CPayload& p) { p.i32(1 << 30).i32(0); }), "Invalid range count"},
        {"negative images", make([](CPayload& p) { p.i32(0).i32(-5); }), "Invalid image count -5"},
        {"huge images", make([](CPayload& p) { p.i32(0).i32(0x7FFFFFFF); }), "Invalid image count"},
        {"negative slot", make([](CPayload& p) { p.i32(0).i32(1).i32(-2).i16(0); }), "Invalid image slot -2"},
        {"slot too high", make([](CPayload& p) { p.i32(0).i32(1).i32(0x7FFFFFF0).i16(0); }), "Invalid image slot"},
        {"three channels", make([](CPayload& p) { p.i32(0).i32(1).i32(0).i16(1).layer(0, 2, 2, 1, 3); }),
         "Invalid pixel data"},
        {"short pixels",
         make([](CPayload& p) {
             // A 4 x 4 one-channel layer whose pixel count says 3 bytes instead of 16, followed by
             // those 3 bytes.
             p.i32(0).i32(1).i32(0).i16(1).i16(0).f64(2.0).i16(4).i16(4);
             for (int k = 0; k < 6; ++k) p.i16(0);
             p.f64(0).i16(1).u8(0).i32(3).u8(1).u8(1).u8(1);
         }),
         "Invalid pixel data"},
        {"cut payload", make([](CPayload& p) { p.i32(0).i32(1).i32(0).i16(2).layer(0, 2, 2, 1); }), ""},
        {"cut stream", Bytes(good.begin(), good.end() - 3), ""},
        {"no block", Bytes(good.begin(), good.begin() + 4), ""},
        {"empty", Bytes(), ""},
    };
    for (const Case& c : cases) {
        CImageSet set;
        CErrorTrace* err = readData(set, c.bytes);
        ASSERT_NE(err, nullptr) << c.name;
        const std::string text = takeText(err);
        // An empty message matches any text, so those cases only require an error.
        EXPECT_NE(text.find(c.message), std::string::npos) << c.name << ": " << text;
    }
    CImageSet ok;
    ASSERT_EQ(readData(ok, good), nullptr);
    EXPECT_EQ(ok.imageCount, 1);
}

TEST(CImageSet, FailedReadKeepsWhatCameBefore) {
    CPayload payload;
    // Range R covers 2..3. Then two images: slot 0 reads, but slot 1 holds a three-channel layer
    // that fails.
    payload.i32(1).str("R").i32(2).i32(3).i32(2).i32(0).i16(1).layer(0, 1, 1, 5).i32(1).i16(1).layer(0, 2, 2, 1, 3);
    CImageSet set;
    CErrorTrace* err = readData(set, setBytes(payload));
    ASSERT_NE(err, nullptr);
    freeErrorTrace(err);
    // The range and the image read before the failure stay in the set.
    EXPECT_EQ(set.findRange(CString("R")), 2);
    EXPECT_EQ(set.imageCount, 1);  // the image being read is not inserted
}

// A 67-byte input (found by fuzzing) whose layer asks for a shrink by hundreds of times: its display copies
// are made with a weight table of the few sets they use, not one of every fraction.
TEST(CImageSet, HugeShrinkOfATinySetStaysSmall) {
    static const uint8_t kInput[] = {
        0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x13, 0x00, 0x00, 0x5b,
        0x00, 0x00, 0x00, 0x01, 0xa3, 0x40, 0x02, 0x00, 0x01, 0x00, 0xff, 0xff, 0xff, 0x01, 0x01, 0x00, 0x00, 0x00,
        0x01, 0x00, 0x00, 0x00, 0x00, 0x60, 0x70, 0x00, 0x00, 0x00, 0x00, 0xa5, 0x04, 0x00, 0x00, 0x0b, 0x00, 0x00,
        0x00, 0x2a, 0xff, 0xff, 0xff, 0xff, 0x1d, 0x01, 0x02, 0x03, 0x04, 0x3f};
    CPayload payload;
    // The bytes become the payload, and setBytes wraps them in a version-1 MRPK stream.
    payload.out.put(kInput, sizeof kInput);
    const Bytes bytes = setBytes(payload);
    // 24 << 20 bytes is 24 MiB; the block returns false on any failure.
    QEL_EXPECT_WITHIN_MEMORY(24 << 20, {
        CImageSet set;
        if (CErrorTrace* err = readData(set, bytes)) {
            freeErrorTrace(err);
            return false;
        }
        int32_t copies = 0;
        for (int32_t i = 0; i < set.imageCount; ++i) {
            CImage* image = set.getImage(i);
            for (int32_t l = 0; image != nullptr && l < image->layerCount; ++l)
                for (double s : {1.0, 2.0}) {
                    const CScaledGeometry g = image->layers[l]->getScaledGeometry(s);
                    // Copies above 65536 pixels (256 x 256) are skipped; only smaller ones are
                    // made and checked.
                    if (int64_t(g.width) * g.height > 65536) continue;
                    if (!image->layers[l]->getScaled(s)->isPixelDataValid()) return false;
                    ++copies;
                }
        }
        return copies > 0;
    });
}
