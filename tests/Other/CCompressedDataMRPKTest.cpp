// MRPK blocks: the exact bytes of small blocks, bound(n), decoder results for damaged streams, and a
// round-trip property over many kinds of input, cross-checked by an independent Python decoder.
#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CErrorTrace.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CCompressedDataMRPK.h"
#include "Other/CMRPKCodec.h"
#include "MRPKOracleSupport.h"
#include "MemoryLimitSupport.h"

using namespace qel;
using Bytes = std::vector<uint8_t>;

namespace {

CByteBuffer toBuffer(const Bytes& bytes) {
    CByteBuffer b;
    b.setSize(int32_t(bytes.size()));
    if (!bytes.empty()) std::memcpy(b.data(), bytes.data(), bytes.size());
    return b;
}

Bytes toBytes(const uint8_t* p, size_t n) { return Bytes(p, p + n); }

Bytes writeBlock(const Bytes& content, uint32_t tag = 0) {
    CWriteSeqBuffer w;
    CErrorTrace* err = w.writeCompressedDataMRPK(toBuffer(content), tag);
    EXPECT_EQ(err, nullptr) << getErrorTraceText(err).narrowText();
    freeErrorTrace(err);
    CByteBuffer out;
    w.getData(out);
    return toBytes(out.data(), size_t(out.size()));
}

Bytes compress(const Bytes& in) {
    Bytes out(size_t(mrpkBound(int64_t(in.size()))));
    const int32_t n = mrpkCompress(in.data(), int32_t(in.size()), out.data());
    EXPECT_GE(n, 0);
    out.resize(size_t(n));
    return out;
}

// Reads a block; returns the error text (empty on success) and the content.
std::string readBlock(const Bytes& block, Bytes& content, bool inPlace, uint32_t tag = 0) {
    CByteBuffer out;
    CErrorTrace* err;
    if (inPlace) {
        CMemoryReaderStatic r(block.data(), int32_t(block.size()));
        err = r.readCompressedDataMRPK(out, tag);
    } else {
        CMemoryReader r(block.data(), int32_t(block.size()));
        err = r.readCompressedDataMRPK(out, tag);
    }
    content = toBytes(out.data(), size_t(out.size()));
    return takeErrorTraceText(&err).narrowText();
}

Bytes randomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// Inputs of many shapes: random, runs, text-like, repeats at the distance limits.
std::vector<Bytes> propertyInputs() {
    std::vector<Bytes> inputs;
    std::mt19937 rng(1234);
    for (size_t n = 0; n <= 600; n += (n < 40 ? 1 : 7)) {
        Bytes b(n);
        const int kind = int(n % 4);
        for (size_t i = 0; i < n; ++i)
            b[i] = kind == 0   ? uint8_t(rng())
                   : kind == 1 ? uint8_t('a' + rng() % 3)
                   : kind == 2 ? uint8_t(i / 50)
                               : uint8_t("abcdefgh"[i % 8]);
        inputs.push_back(b);
    }
    // Long runs of one value, and runs between random bytes.
    inputs.push_back(Bytes(100000, 0x55));
    {
        Bytes b = randomBytes(300000, 7);
        for (size_t i = 1000; i < 300000; i += 20000) std::memset(&b[i], int(i & 255), 9000);
        inputs.push_back(b);
    }
    // Repeats at distances 7, 8 and around 262144 and 8388607.
    for (size_t d : {7u, 8u, 9u, 262143u, 262144u, 262145u}) {
        Bytes b = randomBytes(d + 4000, uint32_t(d));
        for (size_t i = d; i < b.size(); i += 97)
            for (size_t j = 0; j < 40 && i + j < b.size(); ++j) b[i + j] = b[i + j - d];
        inputs.push_back(b);
    }
    // A few megabytes of mixed text-like data with long-distance repeats.
    {
        Bytes b(3 * 1024 * 1024 + 17);
        for (size_t i = 0; i < b.size(); ++i) {
            const uint32_t r = rng();
            if (i > 300000 && r % 11 == 0) {
                b[i] = b[i - 262144 - (r % 5)];
            } else if (i > 16 && r % 3 == 0) {
                b[i] = b[i - 8 - (r % 9)];
            } else {
                b[i] = uint8_t(" etaoinshrdlu"[r % 13]);
            }
        }
        inputs.push_back(b);
    }
    inputs.push_back(randomBytes(2 * 1024 * 1024, 99));
    return inputs;
}

}  // namespace

TEST(CCompressedDataMRPK, EmptyContentIsHeaderOnly) {
    const Bytes block = writeBlock({}, 0);
    EXPECT_EQ(block, (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x00, 0x08, 0x00}));
    Bytes content{1, 2, 3};
    EXPECT_EQ(readBlock(block, content, true), "");
    EXPECT_TRUE(content.empty());
}

TEST(CCompressedDataMRPK, ThreeLettersGiveTheDocumentedBlock) {
    const Bytes block = writeBlock({'a', 'b', 'c'}, 0);
    EXPECT_EQ(block, (Bytes{0x00, 0x00, 0x00, 0x00, 0x03, 0x00, 0x00, 0x00, 0x08, 0x00, 0x00, 0x00, 0x0C, 0x00,
                            0x40, 0x00, 0x25, 0x03, 0x61, 0x62, 0x63, 0x00, 0x00, 0x00}));
    for (bool inPlace : {true, false}) {
        Bytes content;
        EXPECT_EQ(readBlock(block, content, inPlace), "");
        EXPECT_EQ(content, (Bytes{'a', 'b', 'c'}));
    }
}

TEST(CCompressedDataMRPK, ShortInputsAreOneLiteralBlock) {
    for (int n = 1; n <= 15; ++n) {
        const Bytes in = randomBytes(size_t(n), uint32_t(n));
        Bytes expected{0x25, uint8_t(n)};
        expected.insert(expected.end(), in.begin(), in.end());
        while (expected.size() < 8) expected.push_back(0);
        EXPECT_EQ(compress(in), expected) << n;
    }
}

TEST(CCompressedDataMRPK, InputWithoutRepeatsIsOneLongLiteralBlock) {
    // Consecutive 16-bit counters: no five bytes repeat anywhere.
    for (size_t n : {16u, 300u}) {
        Bytes in(n);
        for (size_t i = 0; i < n; ++i) in[i] = uint8_t(i % 2 ? (i / 2) >> 8 : (i / 2) & 255);
        Bytes expected{0x25, 0x00};
        if (n == 300) expected.insert(expected.end(), {0x9C, 0x02});
        else expected.push_back(0x00);
        expected.insert(expected.end(), in.begin(), in.end());
        const Bytes out = compress(in);
        EXPECT_EQ(out, expected) << n;
    }
    EXPECT_EQ(compress(Bytes(300, 0)).size() < 300, true);
}

TEST(CCompressedDataMRPK, BoundFormula) {
    const std::pair<int64_t, int64_t> cases[] = {{-5, 16}, {0, 16}, {1, 19}, {15, 33},  {16, 34},
                                                 {21, 38}, {300, 332}, {1000000, 1047637}};
    for (auto [n, bound] : cases) EXPECT_EQ(mrpkBound(n), bound) << n;
}

TEST(CCompressedDataMRPK, RoundTripPropertyWithinBound) {
    for (const Bytes& in : propertyInputs()) {
        const Bytes packed = compress(in);
        ASSERT_LE(int64_t(packed.size()), mrpkBound(int64_t(in.size()))) << in.size();
        Bytes out(in.size());
        ASSERT_EQ(mrpkDecode(packed.data(), int32_t(packed.size()), out.data(), int32_t(in.size())),
                  int32_t(in.size()))
            << in.size();
        ASSERT_EQ(out, in) << in.size();
        for (auto [distance, length] : mrpkReferences(packed)) {
            ASSERT_GE(distance, 8);
            ASSERT_LE(length, distance);
            ASSERT_LE(length, kMRPKMaxMatch);
        }
    }
}

// A raised minimum reference length: up to 5 the format's own parse byte for byte; above, no shorter
// reference, fewer blocks, still a round trip within the bound; beyond the longest match, one literal block.
TEST(CCompressedDataMRPK, MinimumReferenceLengthTradesSizeForBlocks) {
    // Glyph-like rows: short ink runs in zeros, with repeats of every length from 5 up.
    Bytes glyphs(60000);
    std::mt19937 rng(77);
    for (size_t i = 0; i < glyphs.size(); ++i) glyphs[i] = rng() % 5 == 0 ? uint8_t(rng()) : 0;
    std::vector<Bytes> inputs = {glyphs};
    for (const Bytes& in : propertyInputs())
        if (in.size() >= 16 && in.size() <= 400000) inputs.push_back(in);
    for (const Bytes& in : inputs) {
        SCOPED_TRACE(in.size());
        const int32_t n = int32_t(in.size());
        Bytes plain(size_t(mrpkBound(n)));
        plain.resize(size_t(mrpkCompress(in.data(), n, plain.data())));
        size_t previousBlocks = SIZE_MAX;
        for (int32_t minimum : {0, 5, 6, 16, 64, 530}) {
            SCOPED_TRACE(minimum);
            Bytes packed(size_t(mrpkBound(n)));
            const int32_t p = mrpkCompress(in.data(), n, packed.data(), minimum);
            ASSERT_GT(p, 0);
            ASSERT_LE(p, mrpkBound(n));
            packed.resize(size_t(p));
            if (minimum <= 5) EXPECT_EQ(packed, plain);
            Bytes out(in.size());
            ASSERT_EQ(mrpkDecode(packed.data(), p, out.data(), n), n);
            ASSERT_EQ(out, in);
            size_t literals = 0;
            const auto refs = mrpkReferences(packed, &literals);
            for (auto [distance, length] : refs) ASSERT_GE(length, minimum);
            const size_t count = refs.size() + literals;
            EXPECT_LE(count, previousBlocks);
            previousBlocks = count;
            if (minimum > kMRPKMaxMatch) EXPECT_EQ(count, 1u);
        }
    }
}

// The block writer passes its process-wide minimum on; the reader needs nothing to know of it.
TEST(CCompressedDataMRPK, WriterMinimumReferenceLength) {
    Bytes in(5000);
    for (size_t i = 0; i < in.size(); ++i) in[i] = uint8_t(i % 80 < 7 ? i * 13 : i % 80 < 20 ? i % 3 : 0);
    struct CRestore {
        ~CRestore() { setMRPKWriterMinReference(0); }
    } restore;
    for (int32_t minimum : {0, kMRPKResourceMinReference}) {
        setMRPKWriterMinReference(minimum);
        const Bytes block = writeBlock(in);
        const auto refs = mrpkReferences(Bytes(block.begin() + 16, block.end()));
        ASSERT_FALSE(refs.empty());
        int64_t shortest = INT64_MAX;
        for (auto [distance, length] : refs) shortest = std::min(shortest, length);
        if (minimum == 0) EXPECT_LT(shortest, kMRPKResourceMinReference);
        else EXPECT_GE(shortest, minimum);
        Bytes content;
        EXPECT_EQ(readBlock(block, content, true), "");
        EXPECT_EQ(content, in);
    }
}

TEST(CCompressedDataMRPK, RunsUseReferencesNoLongerThanTheirDistance) {
    const Bytes packed = compress(Bytes(5000, 'x'));
    const auto refs = mrpkReferences(packed);
    ASSERT_FALSE(refs.empty());
    EXPECT_LT(packed.size(), 100u);
    for (auto [distance, length] : refs) {
        EXPECT_GE(distance, 8);
        EXPECT_LE(length, distance);
    }
}

TEST(CCompressedDataMRPK, DistanceLimits) {
    auto refsWithDistance = [](const Bytes& in, int64_t d) {
        int count = 0;
        for (auto r : mrpkReferences(compress(in))) count += r.first == d;
        return count;
    };
    // Seven bytes repeated at distance 7 and nowhere else: never a reference.
    Bytes b = randomBytes(200, 5);
    std::memcpy(&b[107], &b[100], 7);
    EXPECT_EQ(mrpkReferences(compress(b)).size(), 0u);
    std::memcpy(&b[108], &b[100], 8);  // eight bytes at distance 8 are used
    EXPECT_EQ(refsWithDistance(b, 8), 1);

    // Random islands in zeros: the zero run only ever fills its own bucket, so the early positions stay
    // in the table until the far end is scanned.
    const size_t far = 262144;
    Bytes c(far + 600, 0);
    // The tail runs to the end, so no later match can outbid the planted one.
    const Bytes head = randomBytes(300, 11), tail = randomBytes(450, 12);
    std::memcpy(&c[150], head.data(), 300);
    std::memcpy(&c[far + 150], tail.data(), 450);
    auto plant = [&](size_t from, size_t to, size_t n) {
        std::memcpy(&c[to], &c[from], n);
        c[to + n] = uint8_t(c[from + n] ^ 1);
        c[to - 1] = uint8_t(c[from - 1] ^ 1);
    };
    plant(200, far + 200, 5);
    EXPECT_EQ(refsWithDistance(c, far), 0);  // five bytes are not enough that far back
    plant(400, far + 400, 6);
    EXPECT_EQ(refsWithDistance(c, far), 1);
    plant(300, far + 300 - 1, 5);  // distance 262143: five bytes suffice
    EXPECT_EQ(refsWithDistance(c, far - 1), 1);
}

TEST(CCompressedDataMRPK, DecoderResults) {
    uint8_t dst[64] = {};
    const uint8_t lit[] = {0x25, 0x03, 'a', 'b', 'c', 0, 0, 0};
    struct Case {
        const char* what;
        Bytes stream;
        int32_t raw;
        int32_t result;
    };
    const Case cases[] = {
        {"good", {0x25, 0x03, 'a', 'b', 'c', 0, 0, 0}, 3, 3},
        {"too short", {0x25, 0x03, 'a', 'b', 'c', 0, 0}, 3, kMRPKTruncated},
        {"literal past the end", {0x25, 0x00, 0x05, 'a', 'b', 'c', 0, 0, 0, 0}, 21, kMRPKTruncated},
        {"five-byte LEB128", {0x25, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0}, 3, kMRPKTruncated},
        {"LEB128 at its maximum", {0x25, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0}, 60, kMRPKTruncated},
        {"literal beyond raw size", {0x25, 0x03, 'a', 'b', 'c', 0, 0, 0}, 2, kMRPKOutputOverrun},
        {"offset beyond output", {0x25, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x11, 0x05, 0, 0, 0, 0, 0, 0}, 13,
         kMRPKBadReference},
        {"length beyond offset", {0x25, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x51, 0x00, 0, 0, 0, 0, 0, 0}, 13,
         kMRPKBadReference},
        {"reference", {0x25, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x91, 0x00, 0, 0, 0, 0, 0, 0}, 13, 13},
        {"reference beyond raw size", {0x25, 0x08, 1, 2, 3, 4, 5, 6, 7, 8, 0x91, 0x00, 0, 0, 0, 0, 0, 0},
         12, kMRPKOutputOverrun},
        {"size mismatch", {0x25, 0x03, 'a', 'b', 'c', 0, 0, 0}, 4, kMRPKSizeMismatch},
        {"format 3", {0x35, 0x03, 'a', 'b', 'c', 0, 0, 0}, 3, kMRPKBadFormat},
        {"format 1 too short", {0x15, 0x01, 'a', 0, 0, 0}, 1, kMRPKTruncated},
        {"format 1", {0x15, 0x08, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 0x91, 0x00, 0, 0, 0, 0}, 13, 13},
    };
    for (const Case& c : cases) {
        std::memset(dst, 0xEE, sizeof dst);
        // Decode from an exact-size heap copy so that ASan sees any read past the stream.
        std::unique_ptr<uint8_t[]> src(new uint8_t[c.stream.size()]);
        std::memcpy(src.get(), c.stream.data(), c.stream.size());
        EXPECT_EQ(mrpkDecode(src.get(), int32_t(c.stream.size()), dst, c.raw), c.result) << c.what;
        EXPECT_EQ(dst[c.raw], 0xEE) << c.what << ": wrote past the raw size";
    }
    EXPECT_EQ(std::memcmp(dst, "abcdefghabcde", 13), 0);
    EXPECT_EQ(mrpkDecode(lit, -1, dst, 3), kMRPKBadArguments);
    EXPECT_EQ(mrpkDecode(lit, 0, dst, 3), kMRPKBadArguments);
    EXPECT_EQ(mrpkDecode(lit, 0, dst, 0), 0);
    EXPECT_EQ(mrpkDecode(lit, 8, nullptr, 3), kMRPKBadArguments);
    EXPECT_EQ(mrpkDecode(lit, 8, dst, 0), kMRPKBadArguments);
    uint8_t same[16] = {0x25, 0x03, 'a', 'b', 'c'};
    EXPECT_EQ(mrpkDecode(same, 8, same + 4, 3), kMRPKBadArguments);
}

// Literal blocks lend offset bits to the next reference, two more each, without limit: a bit lent after
// twenty literal blocks in a row (at a shift of 40 or more) lies beyond every possible output, so the
// reference fails, while the same stream lending only zero bits there decodes.
TEST(CCompressedDataMRPK, OffsetBitsLentAfterManyLiteralBlocks) {
    for (int literals : {19, 20, 21, 22, 30}) {
        for (uint8_t lastLends : {0, 1, 2, 3}) {
            SCOPED_TRACE(::testing::Message() << literals << " literal blocks, the last lending " << int(lastLends));
            Bytes stream{0x25};
            for (int i = 0; i < literals; ++i) {
                // The second block lends 2 at shift 2 (an offset of 8), the last one lastLends.
                const uint8_t lends = i == 1 ? 2 : i == literals - 1 ? lastLends : 0;
                stream.push_back(uint8_t(lends << 6 | 1));
                stream.push_back(uint8_t('a' + i));
            }
            stream.insert(stream.end(), {0x11, 0x00, 0, 0, 0, 0, 0, 0});  // reference: field 0, length 5
            const int32_t raw = literals + 5;
            const int32_t expected = lastLends == 0 ? raw : kMRPKBadReference;
            Bytes wide(static_cast<size_t>(raw)), narrow(static_cast<size_t>(raw));
            EXPECT_EQ(mrpkDecodeFormat2(stream.data(), int32_t(stream.size()), wide.data(), raw), expected);
            EXPECT_EQ(mrpkDecodeFormat2Narrow(stream.data(), int32_t(stream.size()), narrow.data(), raw), expected);
        }
    }
}

TEST(CCompressedDataMRPK, ReaderFailures) {
    Bytes content(5000);
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t((i * i) >> 7);
    const Bytes block = writeBlock(content, 7);
    Bytes out;
    EXPECT_EQ(readBlock(block, out, true, 7), "");
    EXPECT_EQ(out, content);
    EXPECT_NE(readBlock(block, out, true, 8).find("Invalid ID encountered when reading compressed data (expected 8, "
                                                  "read 7)."),
              std::string::npos);

    Bytes badCheck = block;
    badCheck[12] ^= 1;
    EXPECT_NE(readBlock(badCheck, out, true, 7).find("Invalid CRC"), std::string::npos);

    // Format 3 stream, with a valid header.
    Bytes format3 = block;
    format3[16] = 0x35;
    const std::string text = readBlock(format3, out, true, 7);
    EXPECT_NE(text.find("Invalid uncompressed data (expected " + std::to_string(block.size() - 16) + " bytes, read "
                        "5000)."),
              std::string::npos)
        << text;

    // A packed size claiming more bytes than the source holds: the source's own failure, both paths.
    for (bool inPlace : {true, false}) {
        Bytes cut(block.begin(), block.end() - 1);
        EXPECT_NE(readBlock(cut, out, inPlace, 7), "");
    }

    // Sizes that cannot belong together are refused before the destination is sized.
    auto withSizes = [&](uint32_t raw, uint32_t packed) {
        Bytes b = block;
        std::memcpy(&b[4], &raw, 4);
        std::memcpy(&b[8], &packed, 4);
        const uint32_t check = uint32_t(adler32(1, &b[4], 8));
        std::memcpy(&b[12], &check, 4);
        return b;
    };
    for (auto [raw, packed] : {std::pair<uint32_t, uint32_t>{2000000000u, 100u}, {5000u, 0u}, {0u, 10u},
                               {5000u, 0xFFFFFFF0u}, {0xFFFFFFF0u, 100u}}) {
        EXPECT_NE(readBlock(withSizes(raw, packed), out, true, 7).find("Invalid uncompressed data"), std::string::npos)
            << raw << " " << packed;
    }
}

// Sizes from a header are believed only once the packed bytes are known to be there: neither path sizes a
// scratch block from the packed size, nor the destination from the raw size, before that. A 44-byte block
// claiming 2^31 - 1 packed bytes, or 256 MiB of content from 2 MiB of packing, costs nothing.
TEST(CCompressedDataMRPK, SizesBeyondTheSourceAreRefusedBeforeAllocating) {
    auto hugeBlock = [](uint32_t raw, uint32_t packed) {
        Bytes b(44, 0x25);
        const uint32_t tag = 7;
        std::memcpy(&b[0], &tag, 4);
        std::memcpy(&b[4], &raw, 4);
        std::memcpy(&b[8], &packed, 4);
        const uint32_t check = uint32_t(adler32(1, &b[4], 8));
        std::memcpy(&b[12], &check, 4);
        return b;
    };
    for (auto [raw, packed] : {std::pair<uint32_t, uint32_t>{0x10000000u, 0x7FFFFFFFu}, {0x10000000u, 2u << 20}}) {
        const Bytes block = hugeBlock(raw, packed);
        Bytes out;
        EXPECT_NE(readBlock(block, out, false, 7)
                      .find("Stored size " + std::to_string(packed) + " is larger than the 28 bytes left."),
                  std::string::npos);
        EXPECT_NE(readBlock(block, out, true, 7), "");
        QEL_EXPECT_WITHIN_MEMORY(200ll << 20, {
            Bytes content;
            return readBlock(block, content, false, 7) != "" && readBlock(block, content, true, 7) != "";
        });
    }
}

TEST(CCompressedDataMRPK, DamagedStreamsFailWithoutStrayAccess) {
    Bytes content = randomBytes(3000, 3);
    for (size_t i = 0; i < content.size(); ++i)
        if (i % 5) content[i] = content[i / 3];
    const Bytes block = writeBlock(content, 0);
    // Flip each stream byte in turn; then cut the stream at every length (with a matching header).
    for (size_t i = 16; i < block.size(); ++i) {
        for (uint8_t mask : {0x01, 0x30, 0xC0, 0xFF}) {
            Bytes b = block;
            b[i] ^= mask;
            std::unique_ptr<uint8_t[]> exact(new uint8_t[b.size()]);
            std::memcpy(exact.get(), b.data(), b.size());
            CMemoryReaderStatic r(exact.get(), int32_t(b.size()));
            CByteBuffer out;
            CErrorTrace* err = r.readCompressedDataMRPK(out, 0);
            if (err == nullptr) {
                EXPECT_EQ(out.size(), 3000);
            }
            freeErrorTrace(err);
        }
    }
    const int32_t packed = int32_t(block.size()) - 16;
    for (int32_t cut = 0; cut < packed; cut += 3) {
        std::unique_ptr<uint8_t[]> s(new uint8_t[size_t(cut) + 1]);
        std::memcpy(s.get(), &block[16], size_t(cut));
        std::unique_ptr<uint8_t[]> d(new uint8_t[3000]);
        EXPECT_LT(mrpkDecode(s.get(), cut, d.get(), 3000), 0) << cut;
    }
}

// The decoder takes 32-byte copy steps where the processor has AVX and 16-byte ones elsewhere: on intact
// streams (long runs, references ending at every distance from the output's end) and damaged ones (flipped
// and cut) both widths give the same result, and the same bytes whenever they succeed.
TEST(CCompressedDataMRPK, CopyStepWidthsAgree) {
    std::vector<Bytes> contents;
    for (int32_t n : {1, 15, 16, 17, 31, 32, 33, 63, 64, 65, 127, 128, 129, 200, 529, 530, 1100}) {
        Bytes b(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) b[size_t(i)] = uint8_t(i % 7 == 0 ? i : i % 3);
        contents.push_back(b);
    }
    Bytes runs = randomBytes(20000, 21);
    for (size_t i = 0; i < runs.size(); ++i)
        if ((i / 600) % 2) runs[i] = runs[i % 600];
    contents.push_back(runs);
    auto check = [](const Bytes& stream, int32_t raw) {
        std::unique_ptr<uint8_t[]> src(new uint8_t[stream.size()]);
        std::memcpy(src.get(), stream.data(), stream.size());
        std::unique_ptr<uint8_t[]> wide(new uint8_t[size_t(raw)]), narrow(new uint8_t[size_t(raw)]);
        const int32_t packed = int32_t(stream.size());
        const int32_t a = mrpkDecodeFormat2(src.get(), packed, wide.get(), raw);
        const int32_t b = mrpkDecodeFormat2Narrow(src.get(), packed, narrow.get(), raw);
        EXPECT_EQ(a, b);
        if (a == raw && b == raw) {
            EXPECT_EQ(std::memcmp(wide.get(), narrow.get(), size_t(raw)), 0);
        }
        return a;
    };
    for (const Bytes& content : contents) {
        SCOPED_TRACE(content.size());
        const int32_t n = int32_t(content.size());
        Bytes packed(size_t(mrpkBound(n)));
        packed.resize(size_t(mrpkCompress(content.data(), n, packed.data())));
        EXPECT_EQ(check(packed, n), n);
        for (size_t i = 1; i < packed.size(); i += 1 + packed.size() / 200)
            for (uint8_t mask : {0x01, 0x0F, 0x30, 0xC0}) {
                Bytes b = packed;
                b[i] ^= mask;
                check(b, n);
            }
        for (size_t cut = 8; cut < packed.size(); cut += 1 + packed.size() / 100)
            EXPECT_LT(check(Bytes(packed.begin(), packed.begin() + ptrdiff_t(cut)), n), 0);
    }
}

TEST(CCompressedDataMRPK, IndependentPythonDecoderAgrees) {
    std::vector<std::pair<Bytes, Bytes>> records;
    for (const Bytes& in : propertyInputs()) {
        if (in.size() > 400000) continue;  // keep the interpreted decoder quick
        records.emplace_back(in, writeBlock(in, 0));
    }
    const std::string answer = independentMRPKCheck(records);
    if (answer == "no python3") GTEST_SKIP() << "python3 not available";
    EXPECT_EQ(answer, "ok " + std::to_string(records.size()) + "\n");
}
