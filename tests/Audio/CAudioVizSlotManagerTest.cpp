// Export slots on their own: ownership, pending listens, posting, reading by expected readers, expiry,
// titles and the "export-slot-names" body. Each test uses its own manager.
#include <gtest/gtest.h>

#include <memory>

#include "Audio/CAudioVizSlotManager.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Core/TextTestSupport.h"

namespace qel::testing {
namespace {

CAudioVizData* meter(double level) {
    auto* m = new CAudioVizDataMeter();
    m->level = level;
    return m;
}

std::vector<double> collect(CAudioVizSlot* slot, const char* name, int32_t reader) {
    CArrayStorage<CAudioVizCollected> out;
    int32_t count = 0;
    CAudioVizSlotManager::collectItems(slot, CString(name), reader, out, count);
    std::vector<double> levels;
    for (int32_t i = 0; i < count; ++i) {
        levels.push_back(static_cast<CAudioVizDataMeter*>(out[i].record)->level);
        CAudioVizSlotManager::releaseRecord(out[i].slot, out[i].record);
    }
    return levels;
}

TEST(CAudioVizSlotManager, OneOwnerPerSlotAndIndicesAreChecked) {
    auto manager = std::make_unique<CAudioVizSlotManager>();
    CAudioVizSlot* slot = manager->acquireSlot(3, 1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(manager->acquireSlot(3, 2), nullptr);
    EXPECT_EQ(manager->acquireSlot(3, 1), nullptr);  // not handed out twice
    manager->releaseSlot(3, 2);                       // not the owner: nothing
    EXPECT_EQ(slot->owner, 1);
    manager->releaseSlot(3, 1);
    EXPECT_EQ(manager->acquireSlot(3, 2), slot);
    for (int32_t bad : {-1, 48, 1000}) {
        EXPECT_EQ(manager->acquireSlot(bad, 1), nullptr);
        manager->listenSlot(bad, CString("s"));
        manager->releaseSlot(bad, 1);
    }
}

TEST(CAudioVizSlotManager, ListenAndUnlistenBeforeTheOwnerLooksLeaveNoTrace) {
    auto manager = std::make_unique<CAudioVizSlotManager>();
    manager->listenSlot(5, CString("s"));
    manager->unlistenSlot(5, CString("s"));
    EXPECT_EQ(manager->getSlot(5)->pendingListens->count(), 0);
    manager->listenSlot(5, CString("s"));
    manager->listenSlot(5, CString("s"));
    EXPECT_EQ(manager->getSlot(5)->pendingListens->find(CString("s"))->value, 2);
}

TEST(CAudioVizSlotManager, EachExpectedReaderTakesARecordOnce) {
    auto manager = std::make_unique<CAudioVizSlotManager>();
    CAudioVizSlot* slot = manager->acquireSlot(0, 1);
    CAudioVizSlotManager::postItem(slot, CString("s"), meter(1), 2, 0.0);
    CAudioVizSlotManager::postItem(slot, CString("s"), meter(2), 2, 0.1);
    EXPECT_EQ(collect(slot, "s", 7), std::vector<double>({2, 1}));  // newest first
    EXPECT_EQ(collect(slot, "s", 7), std::vector<double>());
    CAudioVizSlotManager::postItem(slot, CString("s"), meter(3), 2, 0.2);
    EXPECT_EQ(collect(slot, "s", 7), std::vector<double>({3}));
    EXPECT_EQ(collect(slot, "s", 8), std::vector<double>({3, 2, 1}));  // the last reader: items leave
    EXPECT_EQ(slot->items->find(CString("s"))->value.first, nullptr);
}

TEST(CAudioVizSlotManager, ItemsExpireThreeQuartersOfASecondAfterPosting) {
    auto manager = std::make_unique<CAudioVizSlotManager>();
    CAudioVizSlot* slot = manager->acquireSlot(1, 1);
    for (double t : {1.0, 1.5, 2.0}) CAudioVizSlotManager::postItem(slot, CString("s"), meter(t), 1, t);
    CAudioVizSlotManager::expireItems(slot, 2.6);
    EXPECT_EQ(collect(slot, "s", 9), std::vector<double>({2.0}));
}

TEST(CAudioVizSlotManager, TheFirstPublishedTitleIsShown) {
    auto manager = std::make_unique<CAudioVizSlotManager>();
    auto titles = [&](int32_t instance, std::initializer_list<std::pair<int32_t, const char*>> rows) {
        CIntMap<CString> map;
        for (const auto& [slot, text] : rows) map.getOrAdd(slot)->value = CString(text);
        manager->setSlotTitles(map, instance);
        return manager->getChangeCounter();
    };
    EXPECT_EQ(titles(1, {{3, "one"}}), 1);
    EXPECT_EQ(titles(2, {{3, "two"}, {0, "zero"}}), 2);
    EXPECT_EQ(titles(1, {{3, "one!"}}), 3);
    EXPECT_EQ(titles(2, {{3, "two!"}, {0, "zero"}}), 3);  // not the shown title of slot 3
    CWriteSeqBuffer out;
    ASSERT_EQ(manager->writeSlotNames(out), nullptr);
    std::vector<uint8_t> bytes(size_t(out.getSize()));
    out.copyTo(bytes.data());
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    int32_t n = 0, slot = 0;
    CString text;
    EXPECT_EQ(reader.read(&n, 4), nullptr);
    EXPECT_EQ(n, 2);
    EXPECT_EQ(reader.read(&slot, 4), nullptr);
    EXPECT_EQ(reader.readString(text), nullptr);
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(str(text), "zero");
    EXPECT_EQ(reader.read(&slot, 4), nullptr);
    EXPECT_EQ(reader.readString(text), nullptr);
    EXPECT_EQ(slot, 3);
    EXPECT_EQ(str(text), "one!");
    // The first publisher leaves: the second's title is shown.
    CAudioVizSlot* owned = manager->acquireSlot(3, 1);
    ASSERT_NE(owned, nullptr);
    manager->releaseSlot(3, 1);
    EXPECT_EQ(manager->getChangeCounter(), 4);
    EXPECT_EQ(str(owned->titles[0]->title), "two!");
}

}  // namespace
}  // namespace qel::testing
