// The zip streams, checked against zlib's own one-shot functions (compress2 / uncompress) as the oracle.
#include <gtest/gtest.h>

#include <zlib.h>

#include "Core/CMemoryReader.h"
#include "Core/CZipStream.h"
#include "Core/StreamTestSupport.h"

using namespace qel;
using namespace qel::test;

namespace {

// Half compressible text, half noise, so that every level produces several deflate blocks.
std::vector<uint8_t> sample(size_t n) {
    std::vector<uint8_t> out(n);
    uint32_t seed = 12345;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        out[i] = (i / 4096) % 2 == 0 ? uint8_t("wendarium spatial "[i % 18]) : uint8_t(seed >> 24);
    }
    return out;
}

std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& data, int level) {
    uLongf size = compressBound(uLong(data.size()));
    std::vector<uint8_t> out(size);
    EXPECT_EQ(compress2(out.data(), &size, data.data(), uLong(data.size()), level), Z_OK);
    out.resize(size);
    return out;
}

std::vector<uint8_t> zlibUncompress(const std::vector<uint8_t>& packed, size_t expectedSize) {
    uLongf size = uLongf(expectedSize);
    std::vector<uint8_t> out(expectedSize + 1);
    EXPECT_EQ(uncompress(out.data(), &size, packed.data(), uLong(packed.size())), Z_OK);
    out.resize(size);
    return out;
}

std::vector<uint8_t> compressWithStream(const std::vector<uint8_t>& data, int level, CRecordingOutput& out) {
    COutputZipStream zip;
    EXPECT_EQ(takeMessage(zip.open(out, level)), "<success>");
    EXPECT_EQ(takeMessage(zip.write(data.data(), int32_t(data.size()))), "<success>");
    EXPECT_EQ(takeMessage(zip.close()), "<success>");
    return out.bytes;
}

// An input stream over a vector whose counted read hands out at most `piece` bytes and counts its calls.
class CPieceInput : public CInputStream {
public:
    CPieceInput(std::vector<uint8_t> data, int32_t piece) : data(std::move(data)), piece(piece) {}
    using CInputStream::read;
    [[nodiscard]] CErrorTrace* read(void* out, int32_t count) override {
        int32_t n = count;
        CErrorTrace* err = read(out, &n);
        return err != nullptr || n == count ? err : addErrorContext(nullptr, CString("t"), 1, gEmptyString,
                                                                    CString("@qelstr_T Short."));
    }
    [[nodiscard]] CErrorTrace* read(void* out, int32_t* count) override {
        ++calls;
        int32_t n = *count < piece ? *count : piece;
        if (size_t(n) > data.size() - position) n = int32_t(data.size() - position);
        if (n > 0) std::memcpy(out, data.data() + position, size_t(n));
        position += size_t(n);
        *count = n;
        return nullptr;
    }
    std::vector<uint8_t> data;
    int32_t piece;
    size_t position = 0;
    int calls = 0;
};

}  // namespace

TEST(COutputZipStream, ProducesZlibStreamsThatZlibReads) {
    for (int level : {0, 1, 5, 9}) {
        for (size_t n : {size_t(0), size_t(1), size_t(100000)}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", " + std::to_string(n) + " bytes");
            const std::vector<uint8_t> data = sample(n);
            CRecordingOutput out;
            const std::vector<uint8_t> packed = compressWithStream(data, level, out);
            ASSERT_GE(packed.size(), 6u);
            EXPECT_EQ(packed[0], 0x78);
            EXPECT_EQ((packed[0] * 256 + packed[1]) % 31, 0);
            const uint32_t adler = uint32_t(adler32(1, data.data(), uInt(n)));
            const size_t e = packed.size();
            EXPECT_EQ(uint32_t(packed[e - 4]) << 24 | uint32_t(packed[e - 3]) << 16 | uint32_t(packed[e - 2]) << 8 |
                          packed[e - 1],
                      adler);
            EXPECT_EQ(zlibUncompress(packed, n), data);
        }
    }
}

TEST(COutputZipStream, CloseRightAfterOpenWritesAnEmptyStream) {
    CRecordingOutput out;
    COutputZipStream zip;
    ASSERT_EQ(zip.open(out, 5), nullptr);
    ASSERT_EQ(zip.close(), nullptr);
    EXPECT_EQ(out.bytes, fromHex("785e030000000001"));
    EXPECT_EQ(takeMessage(zip.close()), "<success>");
    EXPECT_EQ(takeMessage(zip.write("x", 1)), "Output stream not specified.");
    EXPECT_EQ(takeMessage(zip.write("x", 0)), "Output stream not specified.");
}

TEST(COutputZipStream, HandsOverOnlyFullBuffersUntilClose) {
    const std::vector<uint8_t> noise = sample(300000);
    CRecordingOutput out;
    COutputZipStream zip;
    ASSERT_EQ(zip.open(out, 1), nullptr);
    for (size_t at = 0; at < noise.size(); at += 10000) ASSERT_EQ(zip.write(noise.data() + at, 10000), nullptr);
    ASSERT_FALSE(out.writes.empty());
    for (const auto& w : out.writes) EXPECT_EQ(w.size(), 32768u);
    const size_t before = out.writes.size();
    ASSERT_EQ(zip.close(), nullptr);
    ASSERT_GT(out.writes.size(), before);
    for (size_t i = before; i + 1 < out.writes.size(); ++i) EXPECT_EQ(out.writes[i].size(), 32768u);
    EXPECT_EQ(zlibUncompress(out.bytes, noise.size()), noise);
}

TEST(COutputZipStream, ReopeningOrDestroyingFinishesTheOldStream) {
    CRecordingOutput first, second, third;
    {
        COutputZipStream zip;
        ASSERT_EQ(zip.open(first, 6), nullptr);
        ASSERT_EQ(zip.write("first", 5), nullptr);
        ASSERT_EQ(zip.open(second, 6), nullptr);
        ASSERT_EQ(zip.write("second", 6), nullptr);
    }
    EXPECT_EQ(zlibUncompress(first.bytes, 5), fromHex("6669727374"));
    EXPECT_EQ(zlibUncompress(second.bytes, 6), fromHex("7365636f6e64"));
    {
        COutputZipStream zip;
        third.failAt = 0;
        ASSERT_EQ(zip.open(third, 6), nullptr);
        ASSERT_EQ(zip.write("x", 1), nullptr);
        EXPECT_EQ(takeMessage(zip.close()), "Refused.");
        EXPECT_EQ(takeMessage(zip.write("x", 1)), "Output stream not specified.");
    }
}

TEST(COutputZipStream, BadLevelFailsToOpenAndCloseIsHarmless) {
    CRecordingOutput out;
    COutputZipStream zip;
    EXPECT_EQ(takeMessage(zip.open(out, 42)), "zlib deflateInit error -2 ().");
    EXPECT_EQ(takeMessage(zip.close()), "<success>");
    EXPECT_TRUE(out.bytes.empty());
}

TEST(CInputZipStream, ReadsWhatZlibWrote) {
    const std::vector<uint8_t> data = sample(200000);
    for (int level : {1, 6, 9}) {
        for (int32_t piece : {1, 7, 32768}) {
            SCOPED_TRACE("level " + std::to_string(level) + ", pieces of " + std::to_string(piece));
            CPieceInput input(zlibCompress(data, level), piece);
            CInputZipStream zip;
            ASSERT_EQ(zip.open(input), nullptr);
            std::vector<uint8_t> back(data.size());
            size_t at = 0;
            for (int32_t n : {0, 1, 999, 50000}) {
                ASSERT_EQ(zip.read(back.data() + at, n), nullptr);
                at += size_t(n);
            }
            ASSERT_EQ(zip.read(back.data() + at, int32_t(back.size() - at)), nullptr);
            EXPECT_EQ(back, data);
            EXPECT_EQ(takeMessage(zip.expectEnd()), "<success>");
            EXPECT_EQ(zip.close(), nullptr);
        }
    }
}

TEST(CInputZipStream, ZeroCountAndClosedStream) {
    CPieceInput input(zlibCompress(sample(10), 6), 32768);
    CInputZipStream zip;
    uint8_t out[16];
    EXPECT_EQ(takeMessage(zip.read(out, 0)), "Input stream not specified.");
    ASSERT_EQ(zip.open(input), nullptr);
    const int callsAfterOpen = input.calls;
    EXPECT_EQ(zip.read(out, 0), nullptr);
    EXPECT_EQ(input.calls, callsAfterOpen);
    ASSERT_EQ(zip.close(), nullptr);
    EXPECT_EQ(takeMessage(zip.read(out, 1)), "Input stream not specified.");
}

TEST(CInputZipStream, EmptyInnerStreamFailsAtTheFirstRead) {
    CPieceInput input({}, 32768);
    CInputZipStream zip;
    ASSERT_EQ(zip.open(input), nullptr);
    uint8_t out[4];
    EXPECT_EQ(takeMessage(zip.read(out, 1)), "Premature end of file.");
}

TEST(CInputZipStream, DamagedOrShortStreamsFail) {
    const std::vector<uint8_t> data = sample(5000);
    const std::vector<uint8_t> packed = zlibCompress(data, 6);
    struct Case {
        std::string name;
        std::vector<uint8_t> input;
        std::string message;
    };
    std::vector<uint8_t> badHeader = packed;
    badHeader[1] ^= 1;
    std::vector<uint8_t> badTrailer = packed;
    badTrailer.back() ^= 1;
    std::vector<uint8_t> withTail = zlibCompress(std::vector<uint8_t>(10, 'a'), 6);
    withTail.insert(withTail.end(), 100, 0x55);
    std::vector<uint8_t> rawDeflate(packed.begin() + 2, packed.end());
    const Case cases[] = {
        {"cut short", std::vector<uint8_t>(packed.begin(), packed.begin() + long(packed.size() / 2)),
         "Premature end of file."},
        {"header check", badHeader, "zlib inflate error -3 (incorrect header check)."},
        {"raw deflate", rawDeflate, "zlib inflate error -3 (incorrect header check)."},
        // The compressed stream ends before 5000 bytes while unused input remains: no endless loop.
        {"ends early", withTail, "Premature end of file."},
        {"check value", badTrailer, "zlib inflate error -3 (incorrect data check)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPieceInput input(c.input, 32768);
        CInputZipStream zip;
        ASSERT_EQ(zip.open(input), nullptr);
        std::vector<uint8_t> back(data.size());
        // A damaged check value shows in the read or, when the read stops before it, in expectEnd.
        CErrorTrace* err = zip.read(back.data(), int32_t(back.size()));
        if (err == nullptr) err = zip.expectEnd();
        EXPECT_EQ(takeMessage(err), c.message);
    }
}

TEST(CInputZipStream, ExpectEndRefusesLongerStreams) {
    const std::vector<uint8_t> data = sample(1000);
    CPieceInput input(zlibCompress(data, 6), 32768);
    CInputZipStream zip;
    ASSERT_EQ(zip.open(input), nullptr);
    std::vector<uint8_t> back(999);
    ASSERT_EQ(zip.read(back.data(), 999), nullptr);
    EXPECT_EQ(takeMessage(zip.expectEnd()), "Compressed data continues beyond the expected size.");
}

TEST(CInputZipStream, OpenPassesTheInnerFailureOn) {
    CExactOnlyInput input(std::vector<uint8_t>(10, 0));  // its counted read wants all 32768 bytes
    CInputZipStream zip;
    EXPECT_EQ(takeMessage(zip.open(input)), "End.");
    uint8_t out[4];
    EXPECT_NE(takeMessage(zip.read(out, 1)), "<success>");
    EXPECT_EQ(zip.close(), nullptr);
}
