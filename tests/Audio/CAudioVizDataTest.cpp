// Visualisation data records: bodies and frames byte for byte, bit-exact round trips (NaN payloads and
// negative zeros), the reader's skipping of unknown kinds and its refusal of unsafe counts, copies.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "Audio/CAudioVizData.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/TextTestSupport.h"

namespace qel::testing {
namespace {

std::vector<uint8_t> framed(CAudioVizData& record) {
    CWriteSeqBuffer out;
    EXPECT_EQ(CAudioVizData::writeFramed(out, record), nullptr);
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    return bytes;
}

uint64_t bitsOf(double v) {
    uint64_t b;
    std::memcpy(&b, &v, 8);
    return b;
}

double doubleOf(uint64_t b) {
    double v;
    std::memcpy(&v, &b, 8);
    return v;
}

TEST(CAudioVizData, MeterFrameIs48BytesAndRoundTripsBitExact) {
    CAudioVizDataMeter meter;
    meter.channel = 1;
    meter.group = 7;
    meter.stackIndex = 3;
    meter.time = -0.0;
    meter.slot = -1;
    meter.level = doubleOf(0x7FF8000000000123ull);  // a NaN with a payload
    meter.peak = doubleOf(0xFFF0000000000001ull);   // a signalling NaN
    const std::vector<uint8_t> bytes = framed(meter);
    ASSERT_EQ(bytes.size(), 48u);
    int32_t head[2];
    std::memcpy(head, bytes.data(), 8);
    EXPECT_EQ(head[0], kVizKindMeter);
    EXPECT_EQ(head[1], 40);
    int32_t base[3];
    std::memcpy(base, bytes.data() + 8, 12);
    EXPECT_EQ(base[0], 1);
    EXPECT_EQ(base[1], 7);
    EXPECT_EQ(base[2], 3);
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    CAudioVizData* read = nullptr;
    ASSERT_EQ(CAudioVizData::readFromStream(reader, read), nullptr);
    std::unique_ptr<CAudioVizData> owned(read);
    auto* back = dynamic_cast<CAudioVizDataMeter*>(read);
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(bitsOf(back->time), bitsOf(-0.0));
    EXPECT_EQ(bitsOf(back->level), 0x7FF8000000000123ull);
    EXPECT_EQ(bitsOf(back->peak), bitsOf(meter.peak));
    EXPECT_EQ(back->slot, -1);
    EXPECT_EQ(back->refCount, 1);
    EXPECT_EQ(framed(*back), bytes);
}

TEST(CAudioVizData, EveryKindRoundTripsAndHasItsBodySize) {
    CAudioVizDataInfo info;
    info.text = CString("hello");
    info.value = -5;
    CAudioVizDataSpectrum spectrum;
    spectrum.setValueCount(10);  // more than live inside the record
    for (int32_t i = 0; i < 10; ++i) spectrum.values[i] = i * 0.5 - 1.0;
    spectrum.sampleRate = 48000.0;
    spectrum.fftSize = 18;
    spectrum.mode = 3;
    spectrum.timeSpan = 0.125;
    spectrum.aux = -9;
    CAudioVizDataSpectrum emptySpectrum;
    CAudioVizDataVScope grid;
    grid.setCellCount(5);
    for (int32_t i = 0; i < 5; ++i) grid.cells[i] = 0xA0000000u + uint32_t(i);
    const int32_t sizes[] = {2, 1};
    grid.setGridSizes(sizes, 2);
    grid.layoutGrids();
    struct CCase {
        CAudioVizData* record;
        size_t body;
    };
    for (const CCase& c : {CCase{&info, 32 + 5}, CCase{&spectrum, 56 + 80}, CCase{&emptySpectrum, 56},
                           CCase{&grid, 32 + 20 + 8}}) {
        c.record->time = 1.5;
        const std::vector<uint8_t> bytes = framed(*c.record);
        EXPECT_EQ(bytes.size(), c.body + 8) << c.record->kind;
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        CAudioVizData* read = nullptr;
        ASSERT_EQ(CAudioVizData::readFromStream(reader, read), nullptr);
        std::unique_ptr<CAudioVizData> owned(read);
        ASSERT_NE(read, nullptr);
        EXPECT_EQ(read->kind, c.record->kind);
        EXPECT_EQ(framed(*read), bytes);
        std::unique_ptr<CAudioVizData> copy(read->clone());
        EXPECT_EQ(framed(*copy), bytes);
    }
}

TEST(CAudioVizData, CloneKeepsTimeAndSlotAndLaysItsOwnGrids) {
    CAudioVizDataVScope grid;
    grid.setCellCount(20);
    const int32_t sizes[] = {3, 2, 1};
    grid.setGridSizes(sizes, 3);
    grid.layoutGrids();
    grid.time = 2.25;
    grid.slot = 5;
    grid.refCount = 4;
    std::unique_ptr<CAudioVizData> copy(grid.clone());
    auto* g = dynamic_cast<CAudioVizDataVScope*>(copy.get());
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->time, 2.25);
    EXPECT_EQ(g->slot, 5);
    EXPECT_EQ(g->refCount, 1);
    EXPECT_EQ(g->gridStarts[0], g->cells.items());
    EXPECT_EQ(g->gridStarts[1], g->cells.items() + 9);
    EXPECT_EQ(g->gridStarts[2], g->cells.items() + 13);
    CAudioVizData plain;
    std::unique_ptr<CAudioVizData> plainCopy(plain.clone());
    EXPECT_EQ(plainCopy->kind, kVizKindBase);
}

TEST(CAudioVizData, UnknownKindsAreSkippedByTheirSize) {
    for (int32_t kind : {2, 5, -1}) {
        std::vector<uint8_t> bytes(8 + 12 + 4, 0xEE);
        const int32_t head[2] = {kind, 12};
        std::memcpy(bytes.data(), head, 8);
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        CAudioVizData* out = new CAudioVizDataMeter();
        ASSERT_EQ(CAudioVizData::readFromStream(reader, out), nullptr);
        EXPECT_EQ(out, nullptr);
        int64_t position = 0;
        EXPECT_EQ(reader.getPosition(position), nullptr);
        EXPECT_EQ(position, 20);
    }
}

TEST(CAudioVizData, UnsafeOrCutRecordsAreRefusedAndLeaveTheCallersRecord) {
    auto spectrumWithCount = [](int32_t n) {
        std::vector<uint8_t> bytes(8 + 24 + 4, 0);
        const int32_t head[2] = {kVizKindSpectrum, 28};
        std::memcpy(bytes.data(), head, 8);
        std::memcpy(bytes.data() + 32, &n, 4);
        return bytes;
    };
    auto gridWith = [](int32_t cells, int32_t edge) {
        CWriteSeqBuffer body;
        const int32_t head[5] = {0, 0, 0, 0, 0};
        EXPECT_EQ(body.write(head, 12), nullptr);
        const double t = 0;
        EXPECT_EQ(body.write(&t, 8), nullptr);
        EXPECT_EQ(body.write(head, 4), nullptr);
        EXPECT_EQ(body.write(&cells, 4), nullptr);
        for (int32_t i = 0; i < cells; ++i) EXPECT_EQ(body.write(head, 4), nullptr);
        const int32_t one = 1;
        EXPECT_EQ(body.write(&one, 4), nullptr);
        EXPECT_EQ(body.write(&edge, 4), nullptr);
        std::vector<uint8_t> bytes(8 + size_t(body.getSize()));
        const int32_t frame[2] = {kVizKindVScope, body.getSize()};
        std::memcpy(bytes.data(), frame, 8);
        body.copyTo(bytes.data() + 8);
        return bytes;
    };
    CAudioVizDataMeter meter;
    std::vector<uint8_t> cut = framed(meter);
    cut.resize(30);
    const std::vector<std::vector<uint8_t>> cases = {spectrumWithCount(-1), spectrumWithCount(kMaxVizValues + 1),
                                                     spectrumWithCount(1000), gridWith(3, 2), gridWith(4, -2), cut};
    for (const auto& bytes : cases) {
        CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
        CAudioVizData* keep = new CAudioVizDataMeter();
        CAudioVizData* out = keep;
        CErrorTrace* error = CAudioVizData::readFromStream(reader, out);
        EXPECT_NE(error, nullptr);
        freeErrorTrace(error);
        EXPECT_EQ(out, keep);
        delete keep;
    }
    std::vector<uint8_t> fits = gridWith(4, 2);
    CMemoryReader reader(fits.data(), int32_t(fits.size()));
    CAudioVizData* out = nullptr;
    EXPECT_EQ(CAudioVizData::readFromStream(reader, out), nullptr);
    delete out;
}

}  // namespace
}  // namespace qel::testing
