// Undo history: recording through parameter changes, the entry limit, dropping redo entries, merging,
// moving through the history, and restoring group shapes.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Audio/CAudioParamUndo.h"
#include "ParamRuntimeTestSupport.h"

using namespace qel;
using namespace qel::testing;

namespace {

class CCountingUndo : public CAudioParamUndo {
public:
    // Counts onHistoryChange calls, so tests can tell which operations report a changed history.
    void onHistoryChange() override { ++changes; }
    int changes = 0;
};

class CUndoTest : public ::testing::Test {
protected:
    void SetUp() override { undo = makeUndo("32"); }
    void TearDown() override { undo.reset(); }

    std::unique_ptr<CCountingUndo> makeUndo(const char* max) {
        // Built through the class factory. undo-count-max is set before init, and a null max
        // leaves it unset.
        std::unique_ptr<CCountingUndo> u(static_cast<CCountingUndo*>(createObject<CCountingUndo>()));
        if (max != nullptr) {
            EXPECT_EQ(u->setAttrString(CString("undo-count-max"), CString(max), false), nullptr);
        }
        EXPECT_EQ(u->init(), nullptr);
        // The collector is attached after init, pointing the undo object at the fixture's
        // parameters.
        u->collector = instance.collector;
        return u;
    }
    CAudioParam* bound(const char* name, std::vector<double> defaults, bool storable = true) {
        // storable false gives a parameter whose changes the undo history ignores, as
        // AnEntryThatRecordedNothingIsDiscarded shows.
        infos.push_back(makeInfo(name, defaults, -1000, 1000, storable));
        CAudioParam* p = instance.collector->getParam(CString(name));
        CAudioParamChangeContext context;
        p->setInfo(infos.back().get(), nullptr, context);
        instance.deliver();
        return p;
    }
    // One operation: sets each (parameter, group, values) with an open entry, then submits it.
    struct CEdit {
        CAudioParam* param;
        int32_t group;
        std::vector<double> values;
    };
    CAudioParamUndoData* record(const char* caption, std::vector<CEdit> edits, bool mergeable = false,
                                int32_t kind = -1) {
        // A heap entry that this fixture never deletes. It is passed in the context so each
        // setGroup records into it, and submit then hands it to the undo object.
        auto* entry = new CAudioParamUndoData();
        entry->caption = CString(caption);
        entry->mergeable = mergeable;
        entry->mergeKind = kind;
        CAudioParamChangeContext context{entry, nullptr, false};
        for (const CEdit& e : edits) setGroup(e.param, e.group, e.values, context);
        return entry;
    }
    void submit(const char* caption, std::vector<CEdit> edits, bool mergeable = false, int32_t kind = -1) {
        undo->submitUndoData(record(caption, std::move(edits), mergeable, kind));
    }
    std::vector<std::string> lines(int32_t* position = nullptr) {
        CStringArray out;
        // pos starts at -5 so a test can see that getUndoHistory wrote it.
        int32_t pos = -5;
        undo->getUndoHistory(out, pos);
        if (position != nullptr) *position = pos;
        std::vector<std::string> result;
        // The first line is "Undo history start", followed by one caption per entry.
        for (int32_t i = 0; i < out.count(); ++i) result.push_back(str(out[i]));
        return result;
    }
    // Both helpers report 0 while no history exists yet.
    int32_t count() { return undo->history != nullptr ? undo->history->count : 0; }
    int32_t position() { return undo->history != nullptr ? undo->history->position : 0; }

    CTestInstance instance;
    std::vector<std::unique_ptr<CAudioParamInfo>> infos;
    std::unique_ptr<CCountingUndo> undo;
};

}  // namespace

TEST_F(CUndoTest, CountLimitFromTheScheme) {
    const struct {
        const char* text;
        int32_t max;
    } rows[] = {{nullptr, 4}, {"0", 4}, {"3", 4}, {"4", 4}, {"5", 5}, {"32", 32}};
    for (const auto& row : rows) EXPECT_EQ(makeUndo(row.text)->undoCountMax, row.max) << (row.text ? row.text : "-");
}

TEST_F(CUndoTest, TheOldestEntryGoesAtTheLimit) {
    CAudioParam* p = bound("u.p", {0});
    // Thirty-two entries fill the limit, and with nothing undone the position equals the count.
    for (int i = 1; i <= 32; ++i) submit(std::to_string(i).c_str(), {{p, 0, {double(i)}}});
    EXPECT_EQ(count(), 32);
    EXPECT_EQ(position(), 32);
    // The 33rd entry pushes out entry 1, so the line after the start line now reads "2".
    submit("33", {{p, 0, {33}}});
    EXPECT_EQ(count(), 32);
    EXPECT_EQ(position(), 32);
    const auto l = lines();
    EXPECT_EQ(l[1], "2");
    EXPECT_EQ(l.back(), "33");
    // Undoing everything now ends at the value before entry 2.
    undo->setUndoHistoryPos(0, true);
    EXPECT_EQ(groupValues(p->values, 0), std::vector<double>{1});
}

TEST_F(CUndoTest, SubmittingAfterUndoDropsTheRedoEntries) {
    CAudioParam* p = bound("u.p", {0});
    for (int i = 1; i <= 5; ++i) submit(std::to_string(i).c_str(), {{p, 0, {double(i)}}});
    // Position 3 undoes entries 4 and 5, leaving the value 3.
    undo->setUndoHistoryPos(3, true);
    EXPECT_EQ(groupValues(p->values, 0), std::vector<double>{3});
    // The new entry replaces entries 4 and 5, so the count becomes 4.
    submit("new", {{p, 0, {9}}});
    EXPECT_EQ(count(), 4);
    EXPECT_EQ(position(), 4);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Undo history start", "1", "2", "3", "new"}));
}

TEST_F(CUndoTest, AnEntryThatRecordedNothingIsDiscarded) {
    CAudioParam* global = bound("u.global", {0}, false);  // neither storable nor persistent: never recorded
    submit("1", {{bound("u.p", {0}), 0, {1}}});
    const int before = undo->changes;
    // An empty entry, and one that only touched the non-recorded parameter, are both dropped
    // without a call to onHistoryChange.
    submit("nothing", {});
    submit("global only", {{global, 0, {5}}});
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(position(), 1);
    EXPECT_EQ(undo->changes, before);
}

TEST_F(CUndoTest, ConsecutiveMergeableEntriesOfOneKindBecomeOne) {
    CAudioParam* p = bound("u.p", {0});
    // The mergeable kind-7 entries that follow fold into this one, which keeps the caption "drag".
    submit("drag", {{p, 0, {1}}}, true, 7);
    const int before = undo->changes;
    submit("drag more", {{p, 0, {2}}}, true, 7);
    submit("drag most", {{p, 0, {3}}}, true, 7);
    EXPECT_EQ(lines(), (std::vector<std::string>{"Undo history start", "drag"}));
    EXPECT_EQ(undo->changes, before);  // a merge calls no onHistoryChange
    // The merged entry spans the whole drag: undo returns to 0, and redo restores the last value
    // 3.
    undo->setUndoHistoryPos(0, true);
    EXPECT_EQ(groupValues(p->values, 0), std::vector<double>{0});
    undo->setUndoHistoryPos(1, true);
    EXPECT_EQ(groupValues(p->values, 0), std::vector<double>{3});
}

TEST_F(CUndoTest, EntriesThatDoNotMatchAreAppended) {
    CAudioParam* p = bound("u.p", {0});
    CAudioParam* q = bound("u.q", {0});
    // Each submission differs from the one before it, in kind, mergeability, the set of parameters
    // or the length of a group. Nothing merges, so all five stay.
    submit("a", {{p, 0, {1}}}, true, 7);
    submit("other kind", {{p, 0, {2}}}, true, 8);
    submit("not mergeable", {{p, 0, {3}}}, false, 8);
    submit("more parameters", {{p, 0, {4}}, {q, 0, {4}}}, true, 8);
    submit("longer group", {{p, 0, {5, 5}}, {q, 0, {5}}}, true, 8);
    EXPECT_EQ(count(), 5);
}

TEST_F(CUndoTest, AMergeAfterUndoDropsTheRedoTail) {
    CAudioParam* p = bound("u.p", {0});
    submit("a", {{p, 0, {1}}}, true, 7);
    submit("b", {{p, 0, {2}}}, false);
    // Undoing "b" leaves "a" on top. The next kind-7 entry merges into "a" and drops "b".
    undo->setUndoHistoryPos(1, true);
    submit("a again", {{p, 0, {5}}}, true, 7);
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(position(), 1);
    // The merged entry undoes to the value before "a" and redoes to 5.
    undo->setUndoHistoryPos(0, true);
    EXPECT_EQ(groupValues(p->values, 0), std::vector<double>{0});
    undo->setUndoHistoryPos(1, true);
    EXPECT_EQ(groupValues(p->values, 0), std::vector<double>{5});
}

TEST_F(CUndoTest, MovingThroughTheHistory) {
    CAudioParam* p = bound("u.p", {0});
    CAudioParam* q = bound("u.q", {0});
    submit("1", {{p, 0, {1}}});
    submit("2", {{q, 0, {2}}});
    submit("3", {{p, 0, {3}}, {q, 0, {3}}});
    CChangeRecorder heardP(instance.collector, p);
    const int before = undo->changes;
    // Positions outside 0..3 are ignored: no value changes and no history change is reported.
    for (int32_t ignored : {-1, 4}) undo->setUndoHistoryPos(ignored, true);
    EXPECT_EQ(undo->changes, before);
    EXPECT_TRUE(heardP.heard.empty());
    undo->setUndoHistoryPos(0, true);
    EXPECT_EQ(groupValues(p->values, 0), std::vector<double>{0});
    EXPECT_EQ(groupValues(q->values, 0), std::vector<double>{0});
    // p was restored by entry 3 (to 1), then entry 1 (to 0); the originator is the entry.
    ASSERT_EQ(heardP.heard.size(), 2u);
    EXPECT_EQ(heardP.heard[0].values, std::vector<double>{1});
    EXPECT_EQ(heardP.heard[1].values, std::vector<double>{0});
    EXPECT_EQ(heardP.heard[1].originator, undo->history->entries[0]);
    EXPECT_EQ(undo->changes, before + 1);
    // Redoing to position 3 with the flag false restores the values but reports no history change.
    undo->setUndoHistoryPos(3, false);
    EXPECT_EQ(groupValues(p->values, 0), std::vector<double>{3});
    EXPECT_EQ(groupValues(q->values, 0), std::vector<double>{3});
    EXPECT_EQ(undo->changes, before + 1);
    // The changes reach the audio copies through the pending list.
    instance.deliver();
    EXPECT_EQ(groupValues(p->audioValues, 0), std::vector<double>{3});
    int32_t pos = -1;
    lines(&pos);
    // The position reported through getUndoHistory follows the moves.
    EXPECT_EQ(pos, 3);
}

TEST_F(CUndoTest, GroupShapesAreRestored) {
    CAudioParam* p = bound("u.p", {1, 2, 3});
    // Group 0 grows from 3 to 5 elements, and group 2 is created by the same operation.
    submit("grow", {{p, 0, {4, 5, 6, 7, 8}}, {p, 2, {9}}});
    undo->setUndoHistoryPos(0, true);
    EXPECT_EQ(groupValues(p->values, 0), (std::vector<double>{1, 2, 3}));
    EXPECT_EQ(p->values.getElementCount(2), 0);  // created by the operation: empty on undo
    undo->setUndoHistoryPos(1, true);
    EXPECT_EQ(groupValues(p->values, 0), (std::vector<double>{4, 5, 6, 7, 8}));
    EXPECT_EQ(groupValues(p->values, 2), std::vector<double>{9});
}

TEST_F(CUndoTest, StringItemsAreCopiedIntoTheEntry) {
    auto info = makeStringInfo("audio.s", "one");
    CAudioParam* s = instance.collector->getParam(CString("u.s"));
    CAudioParamChangeContext plain;
    s->setInfo(info.get(), nullptr, plain);
    auto* entry = new CAudioParamUndoData();
    CAudioParamChangeContext context{entry, nullptr, false};
    s->setString(0, 0, CString("two"), nullptr, nullptr, context);
    // Two string changes go into one entry. Undo restores the state before the first, and redo the
    // state after the last.
    s->setString(0, 0, CString("three"), nullptr, nullptr, context);
    undo->submitUndoData(entry);
    undo->setUndoHistoryPos(0, true);
    CString text;
    s->getString(text, 0, 0);
    EXPECT_EQ(str(text), "one");
    undo->setUndoHistoryPos(1, true);
    s->getString(text, 0, 0);
    EXPECT_EQ(str(text), "three");
}

TEST_F(CUndoTest, EmptyHistory) {
    int32_t pos = -1;
    // Even without a history the list holds the start line, with position 0.
    EXPECT_EQ(lines(&pos), std::vector<std::string>{"Undo history start"});
    EXPECT_EQ(pos, 0);
    undo->setUndoHistoryPos(0, true);  // no history: ignored
    EXPECT_EQ(undo->changes, 0);
}
