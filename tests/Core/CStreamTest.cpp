// The stream interfaces' defaults and serialised forms, and the memory readers.
#include <gtest/gtest.h>

#include <climits>

#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/StreamTestSupport.h"
#include "MemoryLimitSupport.h"

using namespace qel;
using namespace qel::test;

namespace {

std::vector<uint8_t> serialise(const CString& s) {
    CRecordingOutput out;
    EXPECT_EQ(takeMessage(out.writeString(s)), "<success>");
    return out.bytes;
}

CString wideOf(std::u32string text) {
    CString s;
    s.makeWide(0);
    s.resize(int(text.size()), false);
    for (size_t i = 0; i < text.size(); ++i) s.wideText()[i] = text[i];
    return s;
}

std::vector<uint8_t> lengthPrefixed(int32_t length, const std::vector<uint8_t>& body) {
    std::vector<uint8_t> out(4 + body.size());
    std::memcpy(out.data(), &length, 4);
    std::copy(body.begin(), body.end(), out.begin() + 4);
    return out;
}

}  // namespace

// --- memory readers ---

TEST(CMemoryReader, ReadsToTheEndAndRefusesBeyondIt) {
    const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    CMemoryReader reader(data, 10);
    uint8_t out[16] = {};
    EXPECT_EQ(takeMessage(reader.read(out, 10)), "<success>");
    EXPECT_EQ(out[9], 9);
    EXPECT_EQ(takeMessage(reader.read(out, 1)),
              "Premature end of memory resource while reading (pos 10, count 1, size 10).");
    int32_t count = 5;
    EXPECT_EQ(takeMessage(reader.read(out, &count)), "<success>");
    EXPECT_EQ(count, 0);
    EXPECT_EQ(takeMessage(reader.read(out, 0)), "<success>");
    EXPECT_EQ(takeMessage(reader.setPosition(10)), "<success>");
    EXPECT_EQ(takeMessage(reader.setPosition(11)), "Positioning beyond memory resource end (newpos 11, size 10).");
    int64_t position = -1;
    EXPECT_EQ(reader.getPosition(position), nullptr);
    EXPECT_EQ(position, 10);
}

// Requests that would leave the block, including ones whose 32-bit sum wraps, fail without moving.
TEST(CMemoryReader, RefusesEveryRequestOutsideTheBlock) {
    const uint8_t data[10] = {};
    struct Case {
        int64_t start;
        const char* op;
        int64_t amount;
        const char* message;
    };
    const Case cases[] = {
        {5, "read", INT32_MAX, "Premature end of memory resource while reading (pos 5, count 2147483647, size 10)."},
        {5, "read", -1, "Premature end of memory resource while reading (pos 5, count -1, size 10)."},
        {5, "read", 6, "Premature end of memory resource while reading (pos 5, count 6, size 10)."},
        {5, "skip", INT32_MAX, "Premature end of memory resource while skipping (pos 5, count 2147483647, size 10)."},
        {5, "skip", -6, "Premature end of memory resource while skipping (pos 5, count -6, size 10)."},
        {5, "skip", 6, "Premature end of memory resource while skipping (pos 5, count 6, size 10)."},
        {5, "seek", -1, "Positioning beyond memory resource end (newpos -1, size 10)."},
        {5, "seek", (int64_t(1) << 32) + 3, "Positioning beyond memory resource end (newpos 4294967299, size 10)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.amount));
        CMemoryReader reader(data, 10);
        ASSERT_EQ(reader.setPosition(c.start), nullptr);
        uint8_t out[16];
        CErrorTrace* err = std::string(c.op) == "read"   ? reader.read(out, int32_t(c.amount))
                           : std::string(c.op) == "skip" ? reader.skip(int32_t(c.amount))
                                                         : reader.setPosition(c.amount);
        EXPECT_EQ(takeMessage(err), c.message);
        int64_t position = -1;
        EXPECT_EQ(reader.getPosition(position), nullptr);
        EXPECT_EQ(position, c.start);
    }
}

TEST(CMemoryReader, CountedReadShrinksToWhatIsLeft) {
    const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    CMemoryReader reader(data, 10);
    ASSERT_EQ(reader.skip(7), nullptr);
    uint8_t out[16] = {};
    int32_t count = INT32_MAX;
    EXPECT_EQ(reader.read(out, &count), nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(out[0], 7);
    ASSERT_EQ(reader.setPosition(2), nullptr);
    count = -4;
    EXPECT_EQ(reader.read(out, &count), nullptr);
    EXPECT_EQ(count, 0);
    int64_t position = -1, size = -1;
    EXPECT_EQ(reader.getPosition(position), nullptr);
    EXPECT_EQ(reader.getSize(size), nullptr);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(size, 10);
}

TEST(CMemoryReader, OnlyTheStaticFormOffersDirectData) {
    const uint8_t data[4] = {1, 2, 3, 4};
    CMemoryReader plain(data, 4);
    CMemoryReaderStatic embedded(data, 4);
    EXPECT_EQ(plain.getDirectData(), nullptr);
    EXPECT_EQ(embedded.getDirectData(), data);
    ASSERT_EQ(embedded.skip(3), nullptr);
    EXPECT_EQ(embedded.getDirectData(), data + 3);
    ASSERT_EQ(embedded.skip(1), nullptr);
    EXPECT_EQ(embedded.getDirectData(), nullptr);
}

// --- serialised strings ---

TEST(CStreamString, WritesLengthAndUtf8) {
    EXPECT_EQ(serialise(CString("")), fromHex("00000000"));
    EXPECT_EQ(serialise(CString("\xE9")), fromHex("02000000c3a9"));
    EXPECT_EQ(serialise(CString("Ab")), fromHex("020000004162"));
    EXPECT_EQ(serialise(wideOf(U"\U0001F600")), fromHex("04000000f09f9880"));
    EXPECT_EQ(serialise(wideOf(U"\x20AC")), fromHex("03000000e282ac"));
    // Units UTF-8 cannot hold are written as U+FFFD, as the decoder reads such sequences.
    EXPECT_EQ(serialise(wideOf(U"\xD800")), fromHex("03000000efbfbd"));
    EXPECT_EQ(serialise(wideOf(U"a\x110000" U"b")), fromHex("0500000061efbfbd62"));
}

TEST(CStreamString, ReadsBackWithTheNarrowestWidth) {
    struct Case {
        std::vector<uint8_t> utf8;
        bool wide;
        std::u32string text;
    };
    const Case cases[] = {
        {fromHex("c3a9"), false, U"\xE9"},
        {fromHex("4162"), false, U"Ab"},
        {fromHex("c480"), true, U"\x100"},
        {fromHex("f09f9880"), true, U"\U0001F600"},
    };
    for (const Case& c : cases) {
        const std::vector<uint8_t> block = lengthPrefixed(int32_t(c.utf8.size()), c.utf8);
        CMemoryReader reader(block.data(), int32_t(block.size()));
        CString s("stale");
        ASSERT_EQ(reader.readString(s), nullptr);
        EXPECT_EQ(bool(s.isWide), c.wide);
        ASSERT_EQ(size_t(s.length), c.text.size());
        for (size_t i = 0; i < c.text.size(); ++i) EXPECT_EQ(s.unitAt(int(i)), c.text[i]);
    }
}

TEST(CStreamString, LengthLimits) {
    for (int32_t length : {0, -1, INT32_MIN}) {
        const std::vector<uint8_t> block = lengthPrefixed(length, {});
        CMemoryReader reader(block.data(), int32_t(block.size()));
        CString s("stale");
        EXPECT_EQ(reader.readString(s), nullptr);
        EXPECT_TRUE(s.isEmpty());
    }
    std::vector<uint8_t> longest = lengthPrefixed(61440, std::vector<uint8_t>(61440, 'x'));
    CMemoryReader accepted(longest.data(), int32_t(longest.size()));
    CString s;
    EXPECT_EQ(accepted.readString(s), nullptr);
    EXPECT_EQ(s.length, 61440);

    std::vector<uint8_t> tooLong = lengthPrefixed(61441, std::vector<uint8_t>(61441, 'x'));
    CMemoryReader refused(tooLong.data(), int32_t(tooLong.size()));
    EXPECT_EQ(takeMessage(refused.readString(s)), "String length 61441 too long in readString().");
    EXPECT_TRUE(s.isEmpty());
    int64_t position = 0;
    EXPECT_EQ(refused.getPosition(position), nullptr);
    EXPECT_EQ(position, 4);
}

TEST(CStreamString, TruncatedTextLeavesTheStringEmpty) {
    const std::vector<uint8_t> block = lengthPrefixed(5, fromHex("4142"));
    CMemoryReader reader(block.data(), int32_t(block.size()));
    CString s("stale");
    EXPECT_EQ(takeMessage(reader.readString(s)),
              "Premature end of memory resource while reading (pos 4, count 5, size 6).");
    EXPECT_TRUE(s.isEmpty());
}

TEST(CStreamString, RoundTripsThroughTheWriteBuffer) {
    const CString texts[] = {CString(""), CString("preset name"), CString("caf\xE9"), wideOf(U"\x4E2D\x6587 \U0001F3B5"),
                             CString(std::string(3000, 'z').c_str())};
    CWriteSeqBuffer buffer;
    for (const CString& t : texts) ASSERT_EQ(buffer.writeString(t), nullptr);
    CByteBuffer bytes;
    buffer.getData(bytes);
    CMemoryReader reader(bytes.data(), bytes.size());
    for (const CString& t : texts) {
        CString back;
        ASSERT_EQ(reader.readString(back), nullptr);
        EXPECT_EQ(back.compare(t), 0);
    }
    int64_t position = 0;
    EXPECT_EQ(reader.getPosition(position), nullptr);
    EXPECT_EQ(position, bytes.size());
}

TEST(CStreamString, FixedStringStopsAtTheFirstZero) {
    const uint8_t data[] = {'a', 'b', 0, 'c', 'd', 'e'};
    CMemoryReader reader(data, 6);
    CString s;
    ASSERT_EQ(reader.readFixedString(5, s), nullptr);
    EXPECT_EQ(toStd(s), "ab");
    int64_t position = 0;
    EXPECT_EQ(reader.getPosition(position), nullptr);
    EXPECT_EQ(position, 5);
}

// --- byte buffers ---

TEST(CStreamByteBuffer, EmptyBufferIsFourZeroBytes) {
    CRecordingOutput out;
    CByteBuffer empty;
    ASSERT_EQ(out.writeByteBuffer(empty), nullptr);
    EXPECT_EQ(out.bytes, fromHex("00000000"));
    CMemoryReader reader(out.bytes.data(), 4);
    CByteBuffer back;
    fill(back, std::vector<uint8_t>(100, 7));
    ASSERT_EQ(reader.readByteBuffer(back), nullptr);
    EXPECT_EQ(back.size(), 0);
}

TEST(CStreamByteBuffer, RoundTripsAndSkips) {
    for (int32_t n : {1, 64, 65, 4080, 4081, 70000}) {
        std::vector<uint8_t> content(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i) content[size_t(i)] = uint8_t(i * 31 + 7);
        CByteBuffer source;
        fill(source, content);
        CRecordingOutput out;
        ASSERT_EQ(out.writeByteBuffer(source), nullptr);
        out.bytes.push_back(0xAB);
        CMemoryReader reader(out.bytes.data(), int32_t(out.bytes.size()));
        CByteBuffer back;
        ASSERT_EQ(reader.readByteBuffer(back), nullptr);
        EXPECT_EQ(bytesOf(back), content);
        CMemoryReader skipper(out.bytes.data(), int32_t(out.bytes.size()));
        ASSERT_EQ(skipper.skipByteBuffer(), nullptr);
        uint8_t last = 0;
        ASSERT_EQ(skipper.read(&last, 1), nullptr);
        EXPECT_EQ(last, 0xAB);
    }
}

TEST(CStreamByteBuffer, NegativeSizeIsRefused) {
    const std::vector<uint8_t> block = fromHex("ffffffff00000000");
    CMemoryReader reader(block.data(), int32_t(block.size()));
    CByteBuffer back;
    EXPECT_EQ(takeMessage(reader.readByteBuffer(back)), "Invalid byte buffer size -1.");
    CExactOnlyInput input(block);
    EXPECT_EQ(takeMessage(input.skipByteBuffer()), "Invalid byte buffer size -1.");
}

// A size read from stored data is not believed before the bytes are there: a stream that knows what is left
// refuses a larger size before anything is allocated (a host with 400 MB to spare survives the record).
TEST(CStreamByteBuffer, SizeBeyondTheBytesLeftIsRefusedBeforeAllocating) {
    const std::vector<uint8_t> block = fromHex("ffffff7f0102030405060708");  // 2^31 - 1 announced, 8 present
    CMemoryReader reader(block.data(), int32_t(block.size()));
    CByteBuffer back;
    EXPECT_EQ(takeMessage(reader.readByteBuffer(back)), "Stored size 2147483647 is larger than the 8 bytes left.");
    EXPECT_EQ(back.size(), 0);
    int64_t position = -1;
    ASSERT_EQ(reader.getPosition(position), nullptr);
    EXPECT_EQ(position, 4);
    QEL_EXPECT_WITHIN_MEMORY(400ll << 20, {
        CMemoryReader r(block.data(), int32_t(block.size()));
        CByteBuffer b;
        return takeMessage(r.readByteBuffer(b)) != "<success>";
    });
}

// A stream that cannot tell what is left delivers a buffer in pieces of at most 1 MiB, so a damaged size
// costs no more memory than the bytes that really arrive; a real large buffer still arrives whole.
TEST(CStreamByteBuffer, StreamsThatCannotTellWhatIsLeftReadInBoundedPieces) {
    CExactOnlyInput damaged(fromHex("ffffff7f0102030405060708"));
    CByteBuffer back;
    EXPECT_EQ(takeMessage(damaged.readByteBuffer(back)), "End.");
    for (int32_t n : damaged.reads) EXPECT_LE(n, 1 << 20);

    std::vector<uint8_t> content(size_t(3 << 20) + 5);
    for (size_t i = 0; i < content.size(); ++i) content[i] = uint8_t(i * 131 + (i >> 13));
    CByteBuffer source;
    fill(source, content);
    CRecordingOutput out;
    ASSERT_EQ(out.writeByteBuffer(source), nullptr);
    CExactOnlyInput input(out.bytes);
    ASSERT_EQ(input.readByteBuffer(back), nullptr);
    EXPECT_EQ(bytesOf(back), content);
    for (int32_t n : input.reads) EXPECT_LE(n, 1 << 20);
    QEL_EXPECT_WITHIN_MEMORY(400ll << 20, {
        CExactOnlyInput d(fromHex("ffffff7f0102030405060708"));
        CByteBuffer b;
        return takeMessage(d.readByteBuffer(b)) != "<success>";
    });
}

// --- defaults of the interfaces ---

TEST(CInputStreamDefaults, SkipReadsInPiecesOfAtMost32K) {
    CExactOnlyInput input(std::vector<uint8_t>(100001, 1));
    ASSERT_EQ(input.skip(100000), nullptr);
    EXPECT_EQ(input.reads, (std::vector<int32_t>{32768, 32768, 32768, 1696}));
    input.reads.clear();
    EXPECT_EQ(input.skip(0), nullptr);
    EXPECT_EQ(input.skip(-5), nullptr);
    EXPECT_TRUE(input.reads.empty());
    EXPECT_NE(takeMessage(input.skip(2)), "<success>");
}

TEST(CInputStreamDefaults, CountedReadDeliversAllOrFails) {
    CExactOnlyInput input(std::vector<uint8_t>(10, 3));
    uint8_t out[16];
    int32_t count = 8;
    EXPECT_EQ(input.read(out, &count), nullptr);
    EXPECT_EQ(count, 8);
    EXPECT_NE(takeMessage(input.read(out, &count)), "<success>");
}

namespace {
class CSizedStream : public CPosStream {
public:
    explicit CSizedStream(int64_t value) : value(value) {}
    [[nodiscard]] CErrorTrace* getPosition(int64_t& p) override {
        p = value;
        return nullptr;
    }
    [[nodiscard]] CErrorTrace* setPosition(int64_t) override { return nullptr; }
    [[nodiscard]] CErrorTrace* getSize(int64_t& s) override {
        s = value;
        return nullptr;
    }
    int64_t value;
};
}  // namespace

TEST(CPosStream, IntFormsStopAt2GB) {
    for (int64_t value : {int64_t(0), int64_t(INT32_MAX)}) {
        CSizedStream stream(value);
        int32_t size = -7, position = -7;
        EXPECT_EQ(stream.getSizeInt(size), nullptr);
        EXPECT_EQ(stream.getPositionInt(position), nullptr);
        EXPECT_EQ(size, value);
        EXPECT_EQ(position, value);
    }
    for (int64_t value : {int64_t(INT32_MAX) + 1, int64_t(-1)}) {
        CSizedStream stream(value);
        int32_t size = -7, position = -7;
        EXPECT_EQ(takeMessage(stream.getSizeInt(size)), "The size of the stream is above allowed 2 GB.");
        EXPECT_EQ(takeMessage(stream.getPositionInt(position)), "The size of the stream is above allowed 2 GB.");
        EXPECT_EQ(size, -7);
        EXPECT_EQ(position, -7);
    }
}

// The default text writers stage at most 512 bytes and never split a character across writes.
TEST(COutputStreamDefaults, TextIsStagedIn512ByteBlocks) {
    struct Case {
        std::string narrow;
        std::u32string wide;
        bool terminator;
        std::vector<size_t> writes;
    };
    const Case cases[] = {
        {"", {}, false, {}},
        {"", {}, true, {1}},
        {std::string(600, 'a'), {}, false, {512, 88}},
        {std::string(512, 'a'), {}, true, {512, 1}},
        {std::string(510, 'a') + "\xE9", {}, false, {512}},
        {std::string(511, 'a') + "\xE9", {}, false, {511, 2}},
        {{}, std::u32string(508, U'a') + U"\x20AC", false, {511}},
        {{}, std::u32string(509, U'a') + U"\x20AC", false, {509, 3}},
        {{}, std::u32string(509, U'a') + U"\xD800" + U"b", false, {509, 4}},
    };
    for (const Case& c : cases) {
        CRecordingOutput out;
        CWriteSeqBuffer reference;
        if (c.wide.empty()) {
            ASSERT_EQ(out.writeTextNarrow(c.narrow.c_str(), c.terminator), nullptr);
            EXPECT_EQ(reference.writeTextNarrow(c.narrow.c_str(), c.terminator), nullptr);
        } else {
            ASSERT_EQ(out.writeTextWide(c.wide.c_str(), c.terminator), nullptr);
            EXPECT_EQ(reference.writeTextWide(c.wide.c_str(), c.terminator), nullptr);
        }
        std::vector<size_t> sizes;
        for (const auto& w : out.writes) sizes.push_back(w.size());
        EXPECT_EQ(sizes, c.writes);
        std::vector<uint8_t> expected(size_t(reference.getSize()));
        reference.copyTo(expected.data());
        EXPECT_EQ(out.bytes, expected);
    }
}

TEST(COutputStreamDefaults, FailingWriteEndsTheText) {
    CRecordingOutput out;
    out.failAt = 0;
    EXPECT_EQ(takeMessage(out.writeTextNarrow(std::string(1000, 'a').c_str(), false)), "Refused.");
    EXPECT_EQ(takeMessage(out.writeString(CString("abc"))), "Refused.");
}
