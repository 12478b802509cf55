#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamStorage.h"
#include "AudioParamTestSupport.h"
#include "Core/CByteBuffer.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

namespace qel {
namespace {

using testing::dumpStore;
using testing::saveBytes;
using testing::takeMessage;

// A change that owns its values and items.
struct OwnedChange {
    CAudioParamChange change;
    std::vector<double> values;
    CAudioParamData data;

    OwnedChange(int32_t group, int32_t first, int32_t count, bool replacing, int32_t elementSize = 1,
                int32_t dataType = kParamDataFloat) {
        change.group = group;
        change.first = first;
        change.count = count;
        change.isReplacing = replacing;
        change.elementSize = elementSize;
        change.dataType = dataType;
        values.resize(static_cast<size_t>(count * elementSize));
        if (dataType != kParamDataFloat) change.data = &data;
        point();
    }
    void point() { change.values = values.empty() ? nullptr : values.data(); }
};

auto* const kParamA = reinterpret_cast<CAudioParam*>(0x1000);
auto* const kParamB = reinterpret_cast<CAudioParam*>(0x2000);

// --- Folding: the folded entry must act on a store exactly as its parts did one after the other ---

struct RandomChanges {
    std::mt19937 rng;
    int valueCounter = 0;
    explicit RandomChanges(uint32_t seed) : rng(seed) {}
    int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); }

    // Mostly changes of the store's own layout, some of another element size (ignored by the store and never
    // folded), some layout changes.
    OwnedChange* make(int32_t dataType) {
        const int kind = pick(0, 19);
        const int32_t group = kind == 0 ? kParamLayoutGroup : pick(0, 2);
        const int32_t elementSize = dataType == kParamDataFloat && kind == 1 ? 2 : 1;
        auto* c = new OwnedChange(group, pick(0, 7), pick(0, 4), pick(0, 2) == 0, elementSize, dataType);
        for (double& v : c->values) {
            ++valueCounter;
            v = dataType == kParamDataFloat ? valueCounter : c->data.addString(CString(valueCounter));
        }
        return c;
    }
};

void seedStore(CAudioParamStorage& store, int32_t dataType) {
    store.reset(1, dataType, false, false);
    CAudioParamData source;
    double defaults[2];
    if (dataType == kParamDataFloat) {
        defaults[0] = -1;
        defaults[1] = -2;
    } else {
        defaults[0] = source.addString("d1");
        defaults[1] = source.addString("d2");
    }
    store.setDefaults(defaults, 2, &source);
}

TEST(CAudioParamChangeFolding, FoldedEntryEqualsApplyingBothChanges) {
    for (int32_t dataType : {kParamDataFloat, kParamDataString}) {
        RandomChanges gen(7 + dataType);
        int folded = 0;
        for (int trial = 0; trial < 4000; ++trial) {
            std::unique_ptr<OwnedChange> first(gen.make(dataType));
            std::unique_ptr<OwnedChange> later(gen.make(dataType));
            first->change.group = later->change.group = gen.pick(0, 1);
            CAudioParamStorage start;
            seedStore(start, dataType);
            OwnedChange base(0, 0, 3, false, 1, dataType);
            for (double& v : base.values)
                v = dataType == kParamDataFloat ? 100 + gen.pick(0, 9) : base.data.addString("b");
            start.applyChange(base.change);

            CAudioParamStorage oneByOne;
            oneByOne.copyFrom(start);
            oneByOne.applyChange(first->change);
            oneByOne.applyChange(later->change);

            CAudioParamChangeEntry entry(kParamA, first->change);
            if (!entry.merge(later->change)) continue;
            ++folded;
            CAudioParamStorage viaEntry;
            viaEntry.copyFrom(start);
            viaEntry.applyChange(entry.change);
            ASSERT_EQ(dumpStore(viaEntry), dumpStore(oneByOne)) << "trial " << trial;
            // The entry holds exactly the items its values refer to.
            if (dataType != kParamDataFloat) {
                EXPECT_EQ(entry.data.getItemCount(), entry.change.count);
            }
        }
        EXPECT_GT(folded, 1000);
    }
}

TEST(CAudioParamChangeFolding, PendingListsActLikeTheSequencesTheyHold) {
    for (int32_t dataType : {kParamDataFloat, kParamDataString}) {
        RandomChanges gen(99 + dataType);
        for (int trial = 0; trial < 500; ++trial) {
            std::vector<std::unique_ptr<OwnedChange>> changes;
            std::vector<CAudioParam*> owners;
            const int n = gen.pick(1, 12);
            for (int k = 0; k < n; ++k) {
                changes.emplace_back(gen.make(dataType));
                owners.push_back(gen.pick(0, 3) == 0 ? kParamB : kParamA);
            }
            // The reference: each parameter's changes applied one by one to its own store.
            CAudioParamStorage expectA, expectB;
            seedStore(expectA, dataType);
            seedStore(expectB, dataType);
            for (int k = 0; k < n; ++k) (owners[k] == kParamA ? expectA : expectB).applyChange(changes[k]->change);

            // Folded as they arrive, and folded as two lists merged.
            CAudioParamChangeList arriving, head, tail;
            const int split = gen.pick(0, n);
            for (int k = 0; k < n; ++k) {
                arriving.addOrMerge(owners[k], changes[k]->change);
                (k < split ? head : tail).addOrMerge(owners[k], changes[k]->change);
            }
            head.mergeList(tail);
            EXPECT_TRUE(tail.isEmpty());
            EXPECT_LE(arriving.countEntries(), n);
            for (CAudioParamChangeList* list : {&arriving, &head}) {
                CAudioParamStorage gotA, gotB;
                seedStore(gotA, dataType);
                seedStore(gotB, dataType);
                for (CAudioParamChangeEntry* e = list->firstEntry; e != nullptr; e = e->next)
                    (e->param == kParamA ? gotA : gotB).applyChange(e->change);
                ASSERT_EQ(dumpStore(gotA), dumpStore(expectA)) << "trial " << trial;
                ASSERT_EQ(dumpStore(gotB), dumpStore(expectB)) << "trial " << trial;
            }
        }
    }
}

struct FoldCase {
    const char* what;
    int32_t firstFrom, firstCount;
    int32_t laterFrom, laterCount;
    bool laterReplacing;
    bool folds;
    int32_t resultFirst, resultCount;
    bool resultReplacing;
};

TEST(CAudioParamChangeFolding, RangesThatFoldAndRangesThatDoNot) {
    const FoldCase cases[] = {
        {"overlap 0-3 then 2-5", 0, 4, 2, 4, false, true, 0, 6, false},
        {"adjacent 0-2 then 3-4", 0, 3, 3, 2, false, true, 0, 5, false},
        {"gap 0-2 then 5-6", 0, 3, 5, 2, false, false, 0, 3, false},
        {"gap 2-3 then 0", 2, 2, 0, 1, false, false, 2, 2, false},
        {"2-3 then replacing 0", 2, 2, 0, 1, true, true, 0, 1, true},
        {"0-7 then replacing 0", 0, 8, 0, 1, true, true, 0, 1, true},
        {"2-5 then 1-2 keeps the tail", 2, 4, 1, 2, false, true, 1, 5, false},
    };
    for (const FoldCase& c : cases) {
        OwnedChange first(0, c.firstFrom, c.firstCount, false);
        OwnedChange later(0, c.laterFrom, c.laterCount, c.laterReplacing);
        CAudioParamChangeEntry entry(kParamA, first.change);
        EXPECT_EQ(entry.merge(later.change), c.folds) << c.what;
        EXPECT_EQ(entry.change.first, c.resultFirst) << c.what;
        EXPECT_EQ(entry.change.count, c.resultCount) << c.what;
        EXPECT_EQ(entry.change.isReplacing, c.resultReplacing) << c.what;
    }
}

TEST(CAudioParamChangeFolding, CandidatesAreTheLastEntryOfTheSameParameterAndGroup) {
    OwnedChange g1(1, 0, 2, false), g2(2, 0, 2, false), layout(kParamLayoutGroup, 0, 1, false);
    OwnedChange otherSize(1, 0, 2, false, 2), stringData(1, 0, 2, false, 1, kParamDataString);
    int originatorA = 0, originatorB = 0;
    g1.change.originator = &originatorA;
    CAudioParamChangeList list;
    list.add(kParamA, g1.change);
    EXPECT_FALSE(list.tryMerge(kParamA, g2.change));
    EXPECT_FALSE(list.tryMerge(kParamB, g1.change));
    EXPECT_FALSE(list.tryMerge(kParamA, otherSize.change));
    EXPECT_FALSE(list.tryMerge(kParamA, stringData.change));
    OwnedChange again(1, 1, 2, false);
    again.change.originator = &originatorB;
    EXPECT_TRUE(list.tryMerge(kParamA, again.change));
    EXPECT_EQ(list.firstEntry->change.originator, &originatorA);  // the first originator stays
    EXPECT_EQ(list.firstEntry->change.count, 3);
    EXPECT_FALSE(list.tryMerge(kParamA, layout.change));
    list.add(kParamA, layout.change);
    EXPECT_FALSE(list.tryMerge(kParamA, again.change));  // a layout entry stands between
    EXPECT_EQ(list.countEntries(), 2);
}

// --- Stream form ---

TEST(CAudioParamChangeStream, StringValuesAreSavedOneItemPerValue) {
    OwnedChange c(3, 1, 2, true, 1, kParamDataString);
    const int32_t id = c.data.addString("same");
    c.values = {double(id), double(id)};
    c.point();
    const CByteBuffer bytes = saveBytes(c.change);
    int32_t words[13];
    ASSERT_EQ(bytes.size(), 32 + 8 + 4 + 2 * (4 + 4 + 4 + 4));
    std::memcpy(words, bytes.data(), 13 * 4);
    const int32_t head[] = {3, 1, 2, 1, 1, 1, 0, 0, 1, 2, 2, 1, 1};  // ..., ids 1 and 2, count 2, id 1, type 1
    for (int k = 0; k < 13; ++k) EXPECT_EQ(words[k], head[k]) << k;

    CAudioParamChangeBuffer buffer;
    CAudioParamChange loaded;
    int origin = 0;
    CMemoryReader in(bytes.data(), bytes.size());
    ASSERT_EQ(CAudioParamChange::load(buffer, in, loaded, &origin), nullptr);
    EXPECT_EQ(loaded.originator, &origin);
    EXPECT_TRUE(loaded.isReplacing);
    ASSERT_EQ(loaded.count, 2);
    EXPECT_EQ(testing::str(loaded.data->getString(paramValueToId(loaded.values[0]))), "same");
    EXPECT_EQ(testing::str(loaded.data->getString(paramValueToId(loaded.values[1]))), "same");
}

TEST(CAudioParamChangeStream, EmptyChangesAndFlagValues) {
    OwnedChange numeric(0, 0, 0, false);
    EXPECT_EQ(saveBytes(numeric.change).size(), 32);
    OwnedChange text(0, 0, 0, false, 1, kParamDataString);
    EXPECT_EQ(saveBytes(text.change).size(), 36);

    const int32_t words[] = {0, 2, 1, 7, 2, 0, 5, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    std::vector<uint8_t> bytes(sizeof(words));
    std::memcpy(bytes.data(), words, sizeof(words));
    double values[2] = {1.25, -3};
    std::memcpy(bytes.data() + 32, values, 16);
    CAudioParamChangeBuffer buffer;
    CAudioParamChange loaded;
    CMemoryReader in(bytes.data(), 48);
    ASSERT_EQ(CAudioParamChange::load(buffer, in, loaded, nullptr), nullptr);
    EXPECT_TRUE(loaded.isReplacing);
    EXPECT_TRUE(loaded.isSingleGroup);
    EXPECT_FALSE(loaded.isSingleElement);
    EXPECT_EQ(loaded.first, 2);
    EXPECT_EQ(loaded.values[0], 1.25);
    EXPECT_EQ(loaded.values[1], -3);
}

TEST(CAudioParamChangeStream, LoadedChangesActLikeTheSavedOnes) {
    for (int32_t dataType : {kParamDataFloat, kParamDataString}) {
        RandomChanges gen(5 + dataType);
        CAudioParamStorage direct, viaStream;
        seedStore(direct, dataType);
        seedStore(viaStream, dataType);
        CAudioParamChangeBuffer buffer;  // reused for every record, as a message reader does
        for (int trial = 0; trial < 300; ++trial) {
            std::unique_ptr<OwnedChange> c(gen.make(dataType));
            direct.applyChange(c->change);
            const CByteBuffer bytes = saveBytes(c->change);
            CAudioParamChange loaded;
            CMemoryReader in(bytes.data(), bytes.size());
            ASSERT_EQ(CAudioParamChange::load(buffer, in, loaded, nullptr), nullptr);
            viaStream.applyChange(loaded);
            ASSERT_EQ(dumpStore(viaStream), dumpStore(direct)) << "trial " << trial;
        }
    }
}

TEST(CAudioParamChangeStream, DamagedRecordsAreRefusedBeforeAllocating) {
    const std::vector<int32_t> cases[] = {
        {0, 0, 100000000, 0, 1, 0, 0, 0},   // far more values than the record holds
        {0, 0, 1, 0, 0, 0, 0, 0},           // element size 0
        {0, 0, 1, 0, 2, 1, 0, 0},           // string data with element size 2
        {0, -1, 1, 0, 1, 0, 0, 0},          // negative first element
        {-5, 0, 1, 0, 1, 0, 0, 0},          // negative group
        {0, 0, 1, 0, 1, 9, 0, 0},           // unknown data type
        {0, 0, 2, 0, 1, 0, 0, 0, 0, 0},     // two doubles announced, one present
        {0, 0, 0x7FFFFFFF, 0, 0x7FFFFFFF, 0, 0, 0},  // count x element size x 8 beyond 64 bits
        {0, 0, 0x7FFFFFFF, 0, 1, 2, 0, 0},           // as many raw items
    };
    for (const auto& words : cases) {
        CAudioParamChangeBuffer buffer;
        CAudioParamChange loaded;
        CMemoryReader in(words.data(), static_cast<int32_t>(words.size() * 4));
        CErrorTrace* error = CAudioParamChange::load(buffer, in, loaded, nullptr);
        EXPECT_NE(error, nullptr);
        freeErrorTrace(error);
        EXPECT_LE(buffer.values.capacity(), 8);
    }
}

}  // namespace
}  // namespace qel
