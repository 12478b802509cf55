// The spectrum view off-screen on a virtual UI clock, fed records directly as the exchange hands them over:
// the stream-name rules of init, group and export modes with their index caps, expiry, freezing, the
// settings parameters, the drawing records, and stored spectra moving through data items.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "Other/CSpectrumData.h"
#include "Other/CWaveFile.h"
#include "UI/Controls/SpectrumTestSupport.h"

namespace qel::testing {
namespace {

// Adds a "ui:spectrum" child named "spectrum" under the tree's main object. When `failure` is
// given, the build error's message goes there so a test can check a refused build; otherwise any
// error fails the test. The result is null when the build made no CSpectrum.
CSpectrum* buildSpectrum(CSpectrumTree& t, CBindingTree::Rows attrs, std::string* failure = nullptr) {
    CObject* out = nullptr;
    CErrorTrace* error = buildChild(t.main, "ui:spectrum", "spectrum", attrs, &out);
    if (failure != nullptr) *failure = takeMessage(error);
    else EXPECT_EQ(error, nullptr) << takeMessage(error);
    return dynamic_cast<CSpectrum*>(out);
}

// Attributes of a live view on stream "spec": colour 1 of the swatch, and the level and frequency
// ranges taken from the tree's "ui.levels" and "ui.freqs" objects.
const CBindingTree::Rows kLiveAttrs = {{"viz-name", "spec"}, {"color-swatch", "ui.swatch"}, {"color-index", "1"},
                                       {"min-max", "ui.levels"}, {"min-max-freq", "ui.freqs"}};

// Makes a UI parameter child of `owner` as a simple attribute limited to -100 .. 100 with `value`
// as its start value. The tests then read what the view took from it on curve 0.
CUIParam* simpleParam(CSpectrumTree& t, CObject* owner, const char* name, const char* value) {
    return t.tree.param(owner, name,
                        {{"is-simple-attr", "true"}, {"simple-min-value", "-100"}, {"simple-max-value", "100"},
                         {"shared-attribute-value", value}});
}

// Copies curve 0's per-channel data flags into a vector of int, so that one EXPECT_EQ compares
// every channel and prints both sides.
std::vector<int> flags(CSpectrum* s) { return {s->curves[0]->hasData.begin(), s->curves[0]->hasData.end()}; }

}  // namespace

// Two name rules: a static view must not name a stream, and a live view must name one. The two
// builds without a message must succeed.
TEST(CSpectrum, InitChecksTheStreamNameAgainstTheKind) {
    struct Case {
        CBindingTree::Rows attrs;
        const char* message;
    };
    const Case cases[] = {
        {{{"is-static", "true"}, {"viz-name", "spec"}}, "Visual object name is defined for static spectrum."},
        {{{"color-swatch", "ui.swatch"}}, "Visual object name is not defined."},
        {{{"is-static", "true"}, {"color-swatch", "ui.swatch"}}, ""},
        {{{"viz-name", "spec"}}, ""},
    };
    for (const Case& c : cases) {
        CSpectrumTree t;
        std::string failure;
        CSpectrum* s = buildSpectrum(t, c.attrs, &failure);
        EXPECT_NE(failure.find(c.message), std::string::npos) << failure;
        if (*c.message == 0) {
            EXPECT_TRUE(failure.empty()) << failure;
            // "export-slot" absent is export slot 0, not group mode.
            EXPECT_EQ(s->exportSlot, 0);
        }
    }
}

// In group mode (export slot -1), each record's channel is matched against the texts of
// "audio-channel-list", and only records of the current group are taken.
TEST(CSpectrum, GroupModeMatchesDecimalChannelNumbersOfTheCurrentGroup) {
    CSpectrumTree t;
    CBindingTree::Rows attrs = {{"viz-name", "spec"}, {"export-slot", "-1"}, {"group-selector", "ui.groups"},
                                {"color-swatch", "ui.swatch"}, {"min-max", "ui.levels"}, {"min-max-freq", "ui.freqs"}};
    CObject* out = nullptr;
    // Builds the view step by step rather than through buildSpectrum. This lets the channel list
    // "1", "3", "10" be attached after buildChilds and before initChilds, and the view then
    // reports three channels.
    ASSERT_EQ(t.main->addChild(out, CString("ui:spectrum"), CString("spectrum"), false), nullptr);
    for (const auto& [k, v] : attrs) ASSERT_EQ(out->setAttrString(CString(k), CString(v), false), nullptr);
    ASSERT_EQ(out->init(), nullptr);
    ASSERT_EQ(out->buildChilds(), nullptr);
    t.list(out, "audio-channel-list", {"1", "3", "10"});
    ASSERT_EQ(out->initChilds(), nullptr);
    auto* s = dynamic_cast<CSpectrum*>(out);
    ASSERT_EQ(s->getChannelCount(), 3);
    struct Case {
        int32_t channel, group;
        std::vector<int> flags;
    };
    // The flags build up from row to row because nothing is cleared in between. A record for
    // channel n lands on the item whose text is n + 1 in decimal: channel 0 is item "1" (index 0),
    // channel 2 is "3" (index 1), and channel 9 is "10" (index 2).
    const Case cases[] = {
        {2, 0, {0, 1, 0}},   // channel 2 is item "3"
        {9, 0, {0, 1, 1}},   // channel 9 is item "10", not ":"
        {1, 0, {0, 1, 1}},   // no item "2": dropped
        {0, 1, {0, 1, 1}},   // another group: dropped
        {-1, 0, {0, 1, 1}},  // indexes outside the records' range are ignored
        {1 << 30, 0, {0, 1, 1}},
        {0, 0, {1, 1, 1}},
    };
    for (const Case& c : cases) {
        s->onVizDataArrived(CString("spec"), *spectrumRecord(c.channel, 9, 0.5, c.group));
        EXPECT_EQ(flags(s), c.flags) << "channel " << c.channel << " group " << c.group;
    }
    // Another stream name or another record kind is ignored.
    s->clearData();
    // After clearData the three slots remain with their flags at 0. A record under another stream
    // name, and a meter record under the right name, must both leave them at 0.
    s->onVizDataArrived(CString("other"), *spectrumRecord(0, 9, 0.5));
    CAudioVizDataMeter meter;
    s->onVizDataArrived(CString("spec"), meter);
    EXPECT_EQ(flags(s), (std::vector<int>{0, 0, 0}));
}

TEST(CSpectrum, ExportModeTakesItsSlotAndGrowsWithinTheCap) {
    struct Case {
        const char* exportSlot;
        int32_t recordSlot, channel, stream;
        int32_t channels;  // after the record
        size_t streams;
    };
    // The record is taken only when its slot equals the view's export slot, and only for channel
    // and stream indexes below kMaxChannels and kMaxStreams. A taken record grows the channels to
    // channel + 1 (channel 2 gives 3) and the stream times to stream + 1 (stream 3 gives 4).
    const Case cases[] = {
        {"0", 0, 2, 0, 3, 1},
        {"0", 1, 2, 0, 0, 0},                       // another export slot
        {"2", 2, 0, 3, 1, 4},                       // stream times grow to the record's stream
        {"-2", -2, 0, 0, 0, 0},                     // below -1: every record ignored
        {"0", 0, CSpectrum::kMaxChannels, 0, 0, 0},  // beyond the channel cap
        {"0", 0, 0, CSpectrum::kMaxStreams, 0, 0},   // beyond the stream cap
    };
    for (const Case& c : cases) {
        CSpectrumTree t;
        CBindingTree::Rows attrs = {{"viz-name", "spec"}, {"export-slot", c.exportSlot}, {"color-swatch", "ui.swatch"}};
        CSpectrum* s = buildSpectrum(t, attrs);
        ASSERT_NE(s, nullptr);
        t.setTime(4.0);
        s->onVizDataArrived(CString("spec"), *spectrumRecord(c.channel, 9, 0.5, 0, c.recordSlot, c.stream));
        EXPECT_EQ(s->getChannelCount(), c.channels) << c.exportSlot << " " << c.channel;
        EXPECT_EQ(s->streamTimes.size(), c.streams);
        if (c.channels > 0) {
            EXPECT_EQ(s->curves[0]->hasData[size_t(c.channel)], 1);
            EXPECT_EQ(s->channelTimes[size_t(c.channel)], 4.0);
        }
    }
}

// The inactive timeout also sets the update timer's interval. On each "update-timer" event,
// channels older than the timeout lose their data while the exchange is active.
TEST(CSpectrum, ExpiryDropsStaleChannelsAndClearsWhenNoneIsLeft) {
    CSpectrumTree t;
    CBindingTree::Rows attrs = {{"viz-name", "spec"}, {"inactive-timeout", "0.5"},
                                {"interval-timer-tag", "ui:interval-timer"}, {"color-swatch", "ui.swatch"},
                                {"min-max", "ui.levels"}, {"min-max-freq", "ui.freqs"}};
    CSpectrum* s = buildSpectrum(t, attrs);
    ASSERT_NE(s->updateTimer, nullptr);
    EXPECT_DOUBLE_EQ(s->updateTimer->getAttrDouble("interval"), 0.5);
    // Channel 0 is stamped at 10.0 only, and channel 1 at 10.0 and again at 10.4. So at 10.95
    // channel 1 is 0.55 s old and expires too.
    t.setTime(10.0);
    s->onVizDataArrived(CString("spec"), *spectrumRecord(0, 9, 0.5));
    s->onVizDataArrived(CString("spec"), *spectrumRecord(1, 9, 0.5));
    t.setTime(10.4);
    s->onVizDataArrived(CString("spec"), *spectrumRecord(1, 9, 0.5));
    struct Step {
        double time;
        bool running;
        std::vector<int> flags;
        int32_t channels;
    };
    const Step steps[] = {
        {10.45, true, {1, 1}, 2},   // nothing older than 0.5 s
        {10.6, false, {1, 1}, 2},   // the exchange is stopped: nothing expires
        {10.6, true, {0, 1}, 2},    // channel 0 is 0.6 s old
        {10.95, true, {0, 0}, 2},   // the last one expires: cleared, slots kept
    };
    for (const Step& step : steps) {
        t.setTime(step.time);
        // Sets whether the exchange is active before each update; the 10.6 row shows that an
        // inactive exchange expires nothing.
        t.exchange->vizActive = step.running;
        ASSERT_EQ(s->runEvent(CString("update-timer")), nullptr);
        EXPECT_EQ(flags(s), step.flags) << step.time;
        EXPECT_EQ(s->getChannelCount(), step.channels);
    }
    EXPECT_FALSE(s->hasData());
    // A timeout of 0.01 s makes no timer.
    CSpectrumTree u;
    // Same attributes as above but with a 0.01 s timeout.
    CSpectrum* quiet = buildSpectrum(u, {{"viz-name", "spec"}, {"inactive-timeout", "0.01"},
                                         {"interval-timer-tag", "ui:interval-timer"}});
    EXPECT_EQ(quiet->updateTimer, nullptr);
}

// A frozen view takes no records, and puts off the clear requested by a channel-list update until
// it resumes.
TEST(CSpectrum, FrozenViewIgnoresRecordsAndDefersItsClear) {
    CSpectrumTree t;
    CView* button = t.tree.build<CView>(t.main, "ui:view", "freeze-button", {{"is-active", "1"}});
    CSpectrum* s = buildSpectrum(t, kLiveAttrs);
    s->onVizDataArrived(CString("spec"), *spectrumRecord(0, 9, 0.5));
    auto freeze = [&](const char* source, bool state) {
        CEventParams p;
        p.getOrAdd("source")->value.setString(CString(source));
        p.getOrAdd("state")->value.setBool(state);
        return takeMessage(s->runEvent(CString("freeze"), p));
    };
    // An unknown source fails the event and leaves the view live.
    EXPECT_NE(freeze("ui.nothing", false).find("Unable to find object 'ui.nothing'"), std::string::npos);
    EXPECT_FALSE(s->frozen);
    EXPECT_EQ(freeze("ui.main.freeze-button", false), "");
    EXPECT_TRUE(s->frozen);
    // While frozen, the record for channel 1 adds no channel, so the count stays at 1.
    s->onVizDataArrived(CString("spec"), *spectrumRecord(1, 9, 0.5));
    EXPECT_EQ(s->getChannelCount(), 1);
    // A channel-list update while frozen only sets pendingClear; channel 0 keeps its data.
    ASSERT_EQ(s->runEvent(CString("audio-channel-list-update")), nullptr);
    EXPECT_TRUE(s->pendingClear);
    EXPECT_EQ(flags(s), std::vector<int>{1});
    // Resuming carries out the clear that was put off, so pendingClear drops and channel 0's flag
    // goes to 0.
    EXPECT_EQ(freeze("ui.main.freeze-button", true), "");
    EXPECT_FALSE(s->frozen);
    EXPECT_FALSE(s->pendingClear);
    EXPECT_EQ(flags(s), std::vector<int>{0});
    // A group change resumes and switches the freeze button off.
    EXPECT_EQ(freeze("ui.main.freeze-button", false), "");
    // The button starts with "is-active" 1, and the group change sets it to 0.
    ASSERT_EQ(s->runEvent(CString("group-change")), nullptr);
    EXPECT_FALSE(s->frozen);
    EXPECT_EQ(button->getAttrInt("is-active"), 0);
}

TEST(CSpectrum, SettingParametersReachCurveZero) {
    CSpectrumTree t;
    CSpectrum* s = buildSpectrum(t, kLiveAttrs);
    // 2.5 gives smoothing index 3 and -2.5 gives -3: halves are rounded away from zero. Offset 1.5
    // giving offset mode 2 follows the same rule.
    CUIParam* smoothing = simpleParam(t, s, "ui-param-smoothing", "2.5");
    EXPECT_EQ(s->curves[0]->smoothingIndex, 3);
    ASSERT_EQ(smoothing->setAttrString(CString("shared-attribute-value"), CString("-2.5"), true), nullptr);
    EXPECT_EQ(s->curves[0]->smoothingIndex, -3);
    simpleParam(t, s, "ui-param-slope", "4.5");
    simpleParam(t, s, "ui-param-offset", "1.5");
    // 0.5 turns align-to-0 dB on while 0.49 leaves antialiasing off, so the switch point lies
    // between those two values.
    simpleParam(t, s, "ui-param-align0db", "0.5");
    simpleParam(t, s, "ui-param-antialias", "0.49");
    EXPECT_EQ(s->curves[0]->slope, 4.5);
    EXPECT_EQ(s->curves[0]->offsetMode, 2);
    EXPECT_TRUE(s->curves[0]->alignTo0dB);
    EXPECT_FALSE(s->antialias);
    // Text that is not a number sets the gain shift to 0, and the numeric -6 that follows is taken
    // as it is.
    ASSERT_EQ(s->setAttrString(CString("gain-shift"), CString("loud"), true), nullptr);
    EXPECT_EQ(s->curves[0]->gainShift, 0.0);
    ASSERT_EQ(s->setAttrDouble(CString("gain-shift"), -6.0, true), nullptr);
    EXPECT_EQ(s->curves[0]->gainShift, -6.0);
    // The fill parameter is ignored while the view shows imported data.
    CSpectrumTree u;
    // This view is imported and has "is-filled" set, while its fill parameter below is 0. The two
    // sources disagree, so each check shows which one is in force.
    CBindingTree::Rows imported = {{"viz-name", "spec"}, {"is-imported", "true"}, {"is-filled", "true"}};
    CSpectrum* i = buildSpectrum(u, imported);
    simpleParam(u, i, "ui-param-filled-display", "0");
    ASSERT_EQ(i->setAttrInt(CString("is-filled"), 1, true), nullptr);
    EXPECT_TRUE(i->filled);
    ASSERT_EQ(i->setAttrInt(CString("is-imported"), 0, true), nullptr);
    EXPECT_FALSE(i->filled);  // from "ui-param-filled-display"
    ASSERT_EQ(i->setAttrInt(CString("is-imported"), 1, true), nullptr);
    EXPECT_TRUE(i->filled);   // from "is-filled"
}

// Each "*-bridge" attribute makes a setting child of the "ui-param-tag" kind, tied to the named
// bridge object. "group-selector-base" becomes that child's "group-selector".
TEST(CSpectrum, BridgeAttributesMakeTheSettingChildren) {
    CSpectrumTree t;
    t.numberBridge("smooth", {2.4});
    t.numberBridge("tilt", {-3.0});
    CSpectrum* s = buildSpectrum(t, {{"viz-name", "spec"}, {"smoothing-bridge", "ui.smooth"},
                                     {"slope-bridge", "ui.tilt"}, {"ui-param-tag", "ui:ui-param"},
                                     {"group-selector-base", "0"}});
    ASSERT_NE(s, nullptr);
    ASSERT_NE(s->paramSmoothing, nullptr);
    EXPECT_EQ(str(s->paramSmoothing->getShortName()), "ui-param-smoothing");
    EXPECT_EQ(str(s->paramSmoothing->getAttrString("group-selector")), "0");
    // The bridge's 2.4 rounds to smoothing index 2, and the tilt bridge's -3.0 reaches the slope
    // unchanged.
    EXPECT_EQ(s->curves[0]->smoothingIndex, 2);
    EXPECT_EQ(s->curves[0]->slope, -3.0);
    EXPECT_EQ(s->paramOffset, nullptr);  // no "offset-bridge": no child
    // A bridge that does not exist fails the view.
    CSpectrumTree u;
    std::string failure;
    // "ui.none" names no object, so the build has to report an error.
    buildSpectrum(u, {{"viz-name", "spec"}, {"offset-bridge", "ui.none"}}, &failure);
    EXPECT_NE(failure, "");
}

TEST(CSpectrum, DrawingRecordsFollowFillSecondaryAndPointCount) {
    struct Case {
        const char* label;
        bool secondary, filled;
        double width;
        int32_t records;
        double fillOpacity, lineOpacity;
    };
    // One record draws the curve's line. Filling adds a fill record in front of it, at half the
    // line's opacity: 0.5 for a line of 1.0, and 0.125 for a secondary line of 0.25. A view one
    // column wide gets no records, and preparePaint returns false.
    const Case cases[] = {
        {"line", false, false, 300, 1, 0, 1.0},
        {"filled", false, true, 300, 2, 0.5, 1.0},
        {"secondary filled", true, true, 300, 2, 0.125, 0.25},
        {"one column", false, true, 1, 0, 0, 0},
    };
    for (const Case& c : cases) {
        CSpectrumTree t;
        CBindingTree::Rows attrs = {{"viz-name", "spec"}, {"color-swatch", "ui.swatch"}, {"color-index", "1"},
                                    {"min-max", "ui.levels"}, {"min-max-freq", "ui.freqs"},
                                    {"is-secondary", c.secondary ? "true" : "false"}};
        CSpectrum* s = buildSpectrum(t, attrs);
        simpleParam(t, s, "ui-param-filled-display", c.filled ? "1" : "0");
        CSpectrumTree::place(s, 0, 0, c.width, 100);
        // 1025 levels of 0.01 each, which is 20·log10(0.01) = -40 dB. On a 100-row view spanning
        // -100 .. 0 dB, that is the level read back at column 150.
        s->onVizDataArrived(CString("spec"), *spectrumRecord(0, 1025, 0.01));
        EXPECT_EQ(s->preparePaint(), c.records > 0) << c.label;
        ASSERT_EQ(s->recordCount, c.records) << c.label;
        if (c.records == 0) continue;
        // The last record is always the line, so its routine and opacity are checked whether or
        // not a fill record comes first.
        const CBitmapEffect& line = s->records[c.records - 1];
        EXPECT_DOUBLE_EQ(line.opacity, c.lineOpacity) << c.label;
        // Colour index 1 of "ui.swatch" resolves to the palette's "Red".
        EXPECT_EQ(line.color, t.palette->findColor(CString("Red"), 0.0));
        EXPECT_EQ(line.routine, &CLinearBitmap::drawColumnCurve) << c.label;
        if (c.filled) {
            EXPECT_DOUBLE_EQ(s->records[0].opacity, c.fillOpacity) << c.label;
            EXPECT_EQ(s->records[0].routine, &CLinearBitmap::drawFilledCurve) << c.label;
        }
        // -40 dB on a -100 .. 0 range over rows 0 .. 99 (block size 2048: no level correction).
        EXPECT_NEAR(s->levelAtColumn(150), -40.0, 1e-9) << c.label;
        // Columns outside 0 .. width - 1 read -300; for the 300-wide cases, column 300 is already
        // outside.
        EXPECT_EQ(s->levelAtColumn(-1), -300.0);
        EXPECT_EQ(s->levelAtColumn(int32_t(c.width)), -300.0);
    }
}

TEST(CSpectrum, HasDataFollowsMergeAndClear) {
    CSpectrumTree t;
    CSpectrum* s = buildSpectrum(t, kLiveAttrs);
    CSpectrumTree::place(s, 0, 0, 200, 80);
    EXPECT_FALSE(s->hasData());
    s->onVizDataArrived(CString("spec"), *spectrumRecord(0, 65, 0.1));
    // preparePaint runs between the record and the question; only after it does hasData report
    // true.
    s->preparePaint();
    EXPECT_TRUE(s->hasData());
    s->clearData();
    EXPECT_FALSE(s->hasData());
}

// storeSpectrum packs the view's merged channels into a data item of a bridge-backed parameter,
// and loadStaticSpectrum puts such an item into a static view as one channel.
TEST(CSpectrum, StoredSpectraMoveThroughDataItems) {
    CSpectrumTree t;
    CSpectrum* live = buildSpectrum(t, kLiveAttrs);
    CSpectrumTree::place(live, 0, 0, 200, 80);
    // Data bridge "store" with two elements, reached through the parameter "ui-param-store".
    t.dataBridge("store", 2);
    CObject* owner = t.tree.build<CObject>(t.tree.ui, "test:owner", "owner", {});
    CUIParam* store = t.tree.param(owner, "ui-param-store", {{"bridge", "ui.store"}});
    ASSERT_NE(store, nullptr);
    ASSERT_TRUE(store->isActive());
    ASSERT_EQ(store->getElementCount(-1), 2);
    ASSERT_NE(store->getDataItem(1, 0), nullptr);
    // Nothing merged yet: nothing stored, no failure.
    EXPECT_EQ(CSpectrum::storeSpectrum(live, store, 1), nullptr);
    EXPECT_EQ(store->getDataItem(1, 0)->size(), 0);

    // Channel names "L" and "R" and the group name are set as lists, and their update events are
    // run so the view picks them up before storing.
    t.list(live, "audio-channel-names", {"L", "R"});
    t.list(live, "audio-group-name", {"Group 1"});
    ASSERT_EQ(live->runEvent(CString("audio-channel-names-update")), nullptr);
    ASSERT_EQ(live->runEvent(CString("audio-group-name-update")), nullptr);
    // Two channels with 17 levels each, at 0.5 and 0.25. The stored spectrum is their mean, (0.5 +
    // 0.25) / 2 = 0.375, named "L" and "R" joined by "+", and titled with the group name.
    live->onVizDataArrived(CString("spec"), *spectrumRecord(0, 17, 0.5));
    live->onVizDataArrived(CString("spec"), *spectrumRecord(1, 17, 0.25));
    live->preparePaint();
    ASSERT_EQ(CSpectrum::storeSpectrum(live, store, 1), nullptr);
    const CByteBuffer* item = store->getDataItem(1, 0);
    ASSERT_NE(item, nullptr);
    CSpectrumData data;
    ASSERT_EQ(data.readFromBuffer(*item), nullptr);
    std::vector<double> levels(size_t(data.getLevelCount()));
    CSpectrumData::CAnalysis a;
    CString title, name;
    data.getSpectrum(a, levels.data(), title, name);
    EXPECT_EQ(str(title), "Group 1");
    EXPECT_EQ(str(name), "L+R");
    ASSERT_EQ(levels.size(), 17u);
    EXPECT_NEAR(20 * std::log10(levels[4]), 20 * std::log10(0.375), 0.04);  // the mean, within a code step
    // 17 levels go with a block size of 32, since 32 / 2 + 1 = 17.
    EXPECT_EQ(a.blockSize, 32);

    // A static view takes it as its only channel; an empty item leaves it without data.
    CObject* out = nullptr;
    ASSERT_EQ(buildChild(t.main, "ui:spectrum", "static", {{"is-static", "true"}, {"color-swatch", "ui.swatch"}}, &out),
              nullptr);
    auto* shown = dynamic_cast<CSpectrum*>(out);
    EXPECT_FALSE(shown->hasData());
    // The stored "L+R" becomes the static view's channel-names text.
    ASSERT_EQ(CSpectrum::loadStaticSpectrum(shown, store, 1), nullptr);
    EXPECT_EQ(shown->getChannelCount(), 1);
    EXPECT_EQ(flags(shown), std::vector<int>{1});
    EXPECT_EQ(str(shown->channelNamesText), "L+R");
    // Element 0 was never filled, so loading it clears the view's one channel without an error.
    ASSERT_EQ(CSpectrum::loadStaticSpectrum(shown, store, 0), nullptr);
    EXPECT_EQ(flags(shown), std::vector<int>{0});
    // Damage is refused and keeps the slot as it was.
    ASSERT_EQ(CSpectrum::loadStaticSpectrum(shown, store, 1), nullptr);
    // A record cut short in its packed levels.
    const CByteBuffer whole = *store->getDataItem(1, 0);
    // Copies the stored item without its last 6 bytes and writes the copy into element 0.
    CByteBuffer damaged;
    damaged.setSize(whole.size() - 6);
    std::memcpy(damaged.data(), whole.data(), size_t(damaged.size()));
    store->setDataItem(0, 0, damaged);
    // The cut item fails to load, and the static view keeps the channel it loaded from element 1.
    EXPECT_NE(takeMessage(CSpectrum::loadStaticSpectrum(shown, store, 0)), "");
    EXPECT_EQ(flags(shown), std::vector<int>{1});
}

}  // namespace qel::testing

namespace qel::testing {

// updateCurveRange maps the visible part (clip) of the whole width (total) onto the frequency
// range. A point at fraction f across the total has frequency min·(max/min)^f on a log scale, and
// min + (max − min)·f^(1/power) otherwise.
TEST(CSpectrum, CurveRangeFollowsTheGeometryAndTheFrequencyRange) {
    struct Case {
        const char* label;
        const char* minimum;
        const char* maximum;
        bool isLog;
        const char* power;
        double clipX, clipWidth;  // of a total 0 .. 200
        double low, high;
        int32_t points;
    };
    // Worked rows. The right half on log is 20·1000^0.5 ≈ 632 Hz. Linear 50 .. 150.4 of 200 gives
    // 250 .. 752 Hz over 100 points. Power 2 over 50 .. 100 gives 1000·√0.25 and 1000·√0.5. Powers
    // of 0 or below act as 1. A clip reaching past 200 clamps the high frequency to 1000, while
    // the point count stays at the clip's 100.
    const Case cases[] = {
        {"log, whole", "20", "20000", true, "1", 0, 200, 20, 20000, 200},
        {"log, right half", "20", "20000", true, "1", 100, 100, 20 * std::sqrt(1000.0), 20000, 100},
        {"linear, middle", "0", "1000", false, "1", 50, 100.4, 250, 752, 100},
        {"power 2", "0", "1000", false, "2", 50, 50, 1000 * std::sqrt(0.25), 1000 * std::sqrt(0.5), 50},
        {"power 0 counts as 1", "0", "1000", false, "0", 50, 50, 250, 500, 50},
        {"negative power counts as 1", "0", "1000", false, "-2", 50, 50, 250, 500, 50},
        {"log with a bound at 0 gives its minimum", "0", "1000", true, "1", 50, 50, 0, 0, 50},
        {"clip beyond the total is clamped", "0", "1000", false, "1", 150, 100, 750, 1000, 100},
    };
    for (const Case& c : cases) {
        CSpectrumTree t;
        ASSERT_EQ(t.freqs->setAttrString(CString("min"), CString(c.minimum), true), nullptr);
        ASSERT_EQ(t.freqs->setAttrString(CString("max"), CString(c.maximum), true), nullptr);
        ASSERT_EQ(t.freqs->setAttrString(CString("scale-power"), CString(c.power), true), nullptr);
        t.freqs->isLog = c.isLog;
        CSpectrum* s = buildSpectrum(t, kLiveAttrs);
        // The fields are x, y, width, height. The curve spans rows 10 .. 59 (10 + 50 − 1), and its
        // dB minimum is -100 from "ui.levels".
        s->area->totalRect = CRect{0, 10, 200, 50};
        s->area->clipRect = CRect{c.clipX, 10, c.clipWidth, 50};
        CSpectrumCurve& curve = *s->curves[0];
        s->updateCurveRange(curve);
        // The tolerance scales with the high frequency; in the log row with a bound at 0, both
        // frequencies must be exactly 0.
        EXPECT_NEAR(curve.lowFrequency, c.low, 1e-9 * c.high) << c.label;
        EXPECT_NEAR(curve.highFrequency, c.high, 1e-9 * c.high) << c.label;
        EXPECT_EQ(curve.pointCount, c.points) << c.label;
        // The curve's x origin is the clip's x even when the clip reaches past the total.
        EXPECT_EQ(curve.xOrigin, c.clipX);
        EXPECT_EQ(curve.yTop, 10.0);
        EXPECT_EQ(curve.yBottom, 59.0);
        EXPECT_EQ(curve.dBMinimum, -100.0);
        // Too narrow a view has no points.
        s->area->totalRect.width = 0.5;
        s->updateCurveRange(curve);
        EXPECT_EQ(curve.pointCount, 0);
    }
}

// Streams 0 and 2 get records at 1.0 and stream 1 at 1.4, with three curves present at that time.
// At 1.7, streams 0 and 2 are 0.7 s old and stream 1 is 0.3 s old. The update leaves two curves,
// neither of them null.
TEST(CSpectrum, ExpiredFurtherCurvesLeaveNoGap) {
    CSpectrumTree t;
    CSpectrum* s = buildSpectrum(t, {{"viz-name", "spec"}, {"inactive-timeout", "0.5"},
                                     {"interval-timer-tag", "ui:interval-timer"}, {"color-swatch", "ui.swatch"},
                                     {"min-max", "ui.levels"}, {"min-max-freq", "ui.freqs"}});
    CSpectrumTree::place(s, 0, 0, 100, 40);
    t.setTime(1.0);
    s->onVizDataArrived(CString("spec"), *spectrumRecord(0, 9, 0.5, 0, 0, 0));
    s->onVizDataArrived(CString("spec"), *spectrumRecord(0, 9, 0.5, 0, 0, 2));
    // A product's further curves: one per stream.
    s->curves.push_back(std::make_unique<CSpectrumCurve>());
    // Two further curves make three in all, one for each of streams 0, 1 and 2.
    s->curves.push_back(std::make_unique<CSpectrumCurve>());
    t.setTime(1.4);
    s->onVizDataArrived(CString("spec"), *spectrumRecord(0, 9, 0.5, 0, 0, 1));
    t.setTime(1.7);
    ASSERT_EQ(s->runEvent(CString("update-timer")), nullptr);
    ASSERT_EQ(s->curves.size(), 2u);
    for (const auto& curve : s->curves) EXPECT_NE(curve, nullptr);
    // The next frame recomputes every curve that is left.
    EXPECT_TRUE(s->preparePaint());
}

TEST(CSpectrum, FileEntryPointsStoreIntoDataItemsOrNothing) {
    // Temporary file names carry the process id, so concurrent runs of the test program use
    // separate files.
    const std::string base = ::testing::TempDir() + std::to_string(getpid()) + "_spectrum_view_";
    CSpectrumTree t;
    t.dataBridge("items", 3);
    CObject* owner = t.tree.build<CObject>(t.tree.ui, "test:owner", "owner", {});
    CUIParam* items = t.tree.param(owner, "ui-param-items", {{"bridge", "ui.items"}});
    // CSV: 20 levels of -20 dB, then a refused short file.
    std::string csv;
    for (int i = 0; i < 20; ++i) csv += "-20\n";
    std::ofstream(base + "levels.csv") << csv;
    std::ofstream(base + "short.csv") << "-20\n-20\n";
    ASSERT_EQ(CSpectrum::readFromCSVFile(owner, CString((base + "levels.csv").c_str()), items, 0), nullptr);
    const std::string message = takeMessage(CSpectrum::readFromCSVFile(owner, CString((base + "short.csv").c_str()), items, 1));
    EXPECT_NE(message.find("The CSV file is too short."), std::string::npos) << message;
    EXPECT_EQ(items->getDataItem(1, 0)->size(), 0);

    // A static view shows it, writes it to a spectrum file, and the file reads back into another element.
    CObject* out = nullptr;
    // A static view whose first channel is loaded from element 0 and then written out as a
    // spectrum file. That file is read back into element 2 with its 20 levels.
    ASSERT_EQ(buildChild(t.main, "ui:spectrum", "shown", {{"is-static", "true"}}, &out), nullptr);
    auto* shown = dynamic_cast<CSpectrum*>(out);
    ASSERT_EQ(CSpectrum::loadStaticSpectrum(shown, items, 0), nullptr);
    ASSERT_EQ(shown->curves[0]->channelSpectra[0]->valueCount, 20);
    EXPECT_NEAR(shown->curves[0]->channelSpectra[0]->values[7], 0.1, 0.1 * 0.01);
    ASSERT_EQ(CSpectrum::writeToFile(shown, CString((base + "saved.aspc").c_str())), nullptr);
    ASSERT_EQ(CSpectrum::readFromFile(owner, CString((base + "saved.aspc").c_str()), items, 2), nullptr);
    CSpectrumData back;
    ASSERT_EQ(back.readFromBuffer(*items->getDataItem(2, 0)), nullptr);
    EXPECT_EQ(back.getLevelCount(), 20);
    // A foreign file stores nothing.
    EXPECT_NE(takeMessage(CSpectrum::readFromFile(owner, CString((base + "levels.csv").c_str()), items, 1)), "");
    EXPECT_EQ(items->getDataItem(1, 0)->size(), 0);
    for (const char* name : {"levels.csv", "short.csv", "saved.aspc"}) std::remove((base + name).c_str());
}

}  // namespace qel::testing

namespace qel::testing {

TEST(CSpectrum, AnalysisEntryPointStoresOnlyAFinishedSpectrum) {
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_spectrum_view_dc.wav";
    {
        // A two-channel, 48 kHz, 64-bit float wave file with 2048 frames: 0.25 on the left and 0.5
        // on the right. Its block align of 16 is 2 channels times 8 bytes.
        CWaveFile f;
        f.channelCount = 2;
        f.sampleRate = 48000.0;
        f.physicalBits = 64;
        f.realBits = 64;
        f.isFloat = true;
        f.blockAlign = 16;
        ASSERT_EQ(takeMessage(f.createFile(CString(path.c_str()))), "");
        std::vector<double> left(2048, 0.25), right(2048, 0.5);
        const double* planes[] = {left.data(), right.data()};
        ASSERT_EQ(takeMessage(f.writeSamples(planes, 2048)), "");
        ASSERT_EQ(takeMessage(f.finishFile()), "");
    }
    CSpectrumTree t;
    t.dataBridge("items", 3);
    CObject* owner = t.tree.build<CObject>(t.tree.ui, "test:owner", "owner", {});
    CUIParam* items = t.tree.param(owner, "ui-param-items", {{"bridge", "ui.items"}});
    struct Case {
        int32_t element, blockSize;
        bool cancel;
        bool stored;
        bool fails;
    };
    // A block size of 256 stores a spectrum. A set cancel flag returns null and stores nothing. A
    // block size of 300 is refused with an error and stores nothing.
    const Case cases[] = {
        {0, 256, false, true, false},
        {1, 256, true, false, false},   // cancelled: null, nothing stored
        {2, 300, false, false, true},   // not a power of two: refused
    };
    for (const Case& c : cases) {
        CWaveFile file;
        // Each case opens its own CWaveFile on the same path before analysing it.
        ASSERT_EQ(takeMessage(file.open(CString(path.c_str()))), "");
        const bool cancel = c.cancel;
        const std::string message = takeMessage(
            CSpectrum::analyzeAudioFile(owner, file, nullptr, 0, c.blockSize, 0, 0.5, items, c.element, &cancel));
        EXPECT_EQ(message.empty(), !c.fails) << message;
        EXPECT_EQ(items->getDataItem(c.element, 0)->size() > 0, c.stored) << c.element;
    }
    CSpectrumData data;
    ASSERT_EQ(data.readFromBuffer(*items->getDataItem(0, 0)), nullptr);
    std::vector<double> levels(size_t(data.getLevelCount()));
    CSpectrumData::CAnalysis a;
    CString title, name;
    data.getSpectrum(a, levels.data(), title, name);
    // The stored title is "Stereo" and the name "L+R". 129 levels match the block size of 256 (256
    // / 2 + 1).
    EXPECT_EQ(str(title), "Stereo");
    EXPECT_EQ(str(name), "L+R");
    EXPECT_EQ(levels.size(), 129u);
    EXPECT_EQ(a.blockSize, 256);
    std::remove(path.c_str());
}

}  // namespace qel::testing
