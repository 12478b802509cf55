// The spectrum container over parameter bridges: its edge cases as one table (import slots and their names,
// re-creation, underlay colours, static slots and labels, reference and snapshot stores, freezing), the
// reference curves against the published weighting tables and their formulas, and the dB delta of the
// read-out on a filled container.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "Other/CSpectrumData.h"
#include "UI/Controls/SpectrumTestSupport.h"

namespace qel::testing {
namespace {

// Templates of the spectra and labels, and the two label lists.
const char* const kContainerParts = R"(<?xml version="1.0"?>
<ui>
  <template name="spec-tpl"><ui:spectrum viz-name="spec" group-selector="ui.groups" color-swatch="ui.swatch"
    min-max="ui.levels" min-max-freq="ui.freqs"/></template>
  <template name="label-tpl"><core:object/></template>
  <core:object name="import-labels"/>
  <core:object name="static-labels"/>
</ui>
)";

// Builds one spectrum container under the tree's main object. The compiled template parts are
// loaded first, so the template names and label lists that the attributes refer to already exist.
// The base rows are applied before the case's extra rows, and then init, buildChilds and
// initChilds run in that order.
struct CContainerFixture {
    explicit CContainerFixture(CBindingTree::Rows extra = {}) {
        CErrorTrace* error =
            t.tree.ui->loadXMLData(CString(compileSchemeText(kContainerParts, "spectrum-container").c_str()), false);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        CObject* out = nullptr;
        EXPECT_EQ(t.main->addChild(out, CString("ui:spectrum-container"), CString("box"), false), nullptr);
        // If the created object is not a CSpectrumContainer, container stays null; every case
        // asserts it is non-null before running its check.
        container = dynamic_cast<CSpectrumContainer*>(out);
        CBindingTree::Rows base = {{"color-swatch", "ui.swatch"}, {"spectrum-tag", "spec-tpl"},
                                   {"export-label-tag", "label-tpl"}, {"export-specimport-list", "ui.import-labels"},
                                   {"export-specstatic-list", "ui.static-labels"}, {"viz-name-extra", "side"}};
        // Applies the base rows first and the extra rows second, so a case's rows are set after
        // the shared ones.
        for (const auto& rows : {base, extra})
            for (const auto& [k, v] : rows) EXPECT_EQ(out->setAttrString(CString(k), CString(v), false), nullptr);
        EXPECT_EQ(out->init(), nullptr);
        EXPECT_EQ(out->buildChilds(), nullptr);
        error = out->initChilds();
        EXPECT_EQ(error, nullptr) << takeMessage(error);
    }
    // Adds a ui-param child to the container whose values come from the named bridge path.
    CUIParam* param(const char* name, const char* bridge) {
        return t.tree.param(container, name, {{"bridge", bridge}});
    }
    // Adds a ui-param child that holds its value as a shared attribute string instead of reading
    // it from a bridge.
    CUIParam* simple(const char* name, const char* value) {
        return t.tree.param(container, name, {{"is-simple-attr", "true"}, {"shared-attribute-value", value}});
    }
    // Writes v into the first component of the given element, passing -1 as the second index, as
    // getValue(0, -1) does elsewhere.
    void setValue(CUIParam* p, int32_t element, double v) {
        CUIParamValue value;
        value[0] = v;
        p->setValue(element, -1, value);
    }
    // The five static parameters over two static slots.
    void addStaticParams(double enable0, double enable1, const char* shift) {
        // Holds one colour value per static slot, in the same order as the two enable values.
        t.numberBridge("st-color", {1, 2});
        t.dataBridge("st-data", 2);
        t.numberBridge("st-enable", {enable0, enable1});
        param("ui-param-static-color", "ui.st-color");
        param("ui-param-static-data", "ui.st-data");
        param("ui-param-static-enable", "ui.st-enable");
        simple("ui-param-static-name", "Reference");
        simple("ui-param-static-shift", shift);
    }
    // Looks the list up by path and counts its children; the list is expected to exist because the
    // fixture's scheme declares both lists.
    int32_t labelCount(const char* list) { return t.tree.ui->findObject(CString(list))->childCount; }
    // Runs the calls posted to this thread. The cases drain before reading label titles or
    // counting the container's children, so those checks see the state after the posted calls.
    void drain() { CPostedCallQueue::ofCurrentThread()->drain(); }

    // Holds the tree and its bridges, exchange and client, which each case drives directly.
    CSpectrumTree t;
    CSpectrumContainer* container = nullptr;
};

}  // namespace

// Runs a table of cases. Each case gets a fresh fixture built with its own attribute rows, so no
// state carries over from one case to the next.
TEST(CSpectrumContainer, EdgeCases) {
    struct Case {
        const char* label;
        CBindingTree::Rows attrs;
        std::function<void(CContainerFixture&)> check;
    };
    const Case cases[] = {
        {"import slots 3, 0, 1", {},
         [](CContainerFixture& f) {
             // Sets three import slot values. Each value n selects export slot n-1, and 0 turns
             // the slot off.
             f.t.numberBridge("imp", {3, 0, 1});
             f.t.numberBridge("col", {1, 2});
             f.param("ui-param-import-slots", "ui.imp");
             f.param("ui-param-import-color", "ui.col");
             ASSERT_EQ(f.container->importSlots.size(), 3u);
             // Traced: 3 becomes export slot 2, 0 becomes -1 (disabled, no primary or secondary
             // spectrum), and 1 becomes export slot 0.
             const int32_t exportSlots[] = {2, -1, 0};
             const bool enabled[] = {true, false, true};
             for (int i = 0; i < 3; ++i) {
                 const CSpectrumSlot& s = *f.container->importSlots[size_t(i)];
                 EXPECT_EQ(s.exportSlot, exportSlots[i]) << i;
                 EXPECT_EQ(s.enabled, enabled[i]) << i;
                 EXPECT_EQ(s.primary != nullptr, enabled[i]) << i;
                 EXPECT_EQ(s.secondary != nullptr, enabled[i]) << i;
             }
             CSpectrum* imported = f.container->importSlots[0]->primary;
             EXPECT_EQ(imported->getAttrInt("export-slot"), 2);
             // Imported spectra get a z-index of "1 ^" while the live primary gets "100 ^", a
             // higher value than any import.
             EXPECT_EQ(str(imported->getAttrString("z-index")), "1 ^");
             EXPECT_EQ(str(f.container->liveSlot.primary->getAttrString("z-index")), "100 ^");
             EXPECT_EQ(str(f.container->liveSlot.secondary->vizName), "side");
             EXPECT_TRUE(f.container->liveSlot.secondary->secondary);
             EXPECT_EQ(f.container->liveSlot.primary->getAttrInt("color-index"), 1);
             // There is one label per enabled import slot, so two labels for slots 0 and 2.
             EXPECT_EQ(f.labelCount("ui.import-labels"), 2);
         }},
        {"slot names with and without options", {},
         [](CContainerFixture& f) {
             // Options follow the name after backticks. Here opt1=4 becomes colorIndex 4 and
             // opt2=1 marks the slot filled, while "Bass" has no options and keeps colorIndex 0,
             // unfilled.
             f.t.exchange->exportSlotNames.getOrAdd(2)->value = CString("Guitar`opt1=4`opt2=1");
             f.t.exchange->exportSlotNames.getOrAdd(0)->value = CString("Bass");
             // Import value 3 reads export slot 2 (Guitar) and value 1 reads export slot 0 (Bass).
             f.t.numberBridge("imp", {3, 1});
             f.t.numberBridge("col", {1, 2});
             f.param("ui-param-import-slots", "ui.imp");
             f.param("ui-param-import-color", "ui.col");
             const CSpectrumSlot& guitar = *f.container->importSlots[0];
             const CSpectrumSlot& bass = *f.container->importSlots[1];
             EXPECT_EQ(guitar.colorIndex, 4);
             EXPECT_TRUE(guitar.filled);
             EXPECT_EQ(bass.colorIndex, 0);
             EXPECT_FALSE(bass.filled);
             EXPECT_TRUE(guitar.primary->filled);  // imported and in its imported state
             f.drain();
             CObject* list = f.t.tree.ui->findObject(CString("ui.import-labels"));
             ASSERT_EQ(list->childCount, 2);
             // The label title is the name without its option suffix.
             EXPECT_EQ(str(list->children[0]->getAttrString("title")), "Guitar");
             EXPECT_EQ(list->children[1]->getAttrInt("is-filled"), 1);
             EXPECT_EQ(str(list->children[1]->getAttrString("title")), "Bass");
         }},
        {"a new export slot re-creates, a new colour updates in place", {},
         [](CContainerFixture& f) {
             // A single import slot reading export slot 0.
             f.t.numberBridge("imp", {1});
             f.t.numberBridge("col", {1, 2});
             CUIParam* slots = f.param("ui-param-import-slots", "ui.imp");
             f.param("ui-param-import-color", "ui.col");
             CSpectrum* before = f.container->importSlots[0]->primary;
             // Renames export slot 0 and gives it opt1=2. Only the colour changes, so the existing
             // spectrum is kept and recoloured.
             f.t.exchange->exportSlotNames.getOrAdd(0)->value = CString("Keys`opt1=2");
             ASSERT_EQ(f.container->runEvent(CString("update-slot-names")), nullptr);
             EXPECT_EQ(f.container->importSlots[0]->primary, before);
             EXPECT_EQ(before->getAttrInt("color-index"), 2);
             // Changing the slot value to 2 points the slot at export slot 1, which replaces the
             // spectrum object instead of updating it.
             f.setValue(slots, 0, 2);
             CSpectrum* after = f.container->importSlots[0]->primary;
             EXPECT_NE(after, before);
             EXPECT_EQ(after->getAttrInt("export-slot"), 1);
             // After the drain, the replaced spectrum pair is no longer among the children,
             // leaving four spectra.
             f.drain();
             int32_t spectra = 0;
             for (int32_t i = 0; i < f.container->childCount; ++i)
                 spectra += dynamic_cast<CSpectrum*>(f.container->children[i]) != nullptr;
             EXPECT_EQ(spectra, 4);  // live and import, each with its secondary
         }},
        {"underlay colour from the underlay group", {{"use-underlay", "true"}, {"group-selector-extra", "ui.groups"}},
         [](CContainerFixture& f) {
             // Answers the col bridge with values {1, 2}, then pushes {7, 8} to every subscription
             // whose path is col.
             CParamBridge* b = f.t.tree.bridge("col", "col");
             CAudioParamInfo info;
             makeBridgeInfo(info, "col", "real", 0, 100, false, {1, 2});
             f.t.tree.client->answer("col", info, {1, 2});
             for (const auto& [id, path] : f.t.tree.client->paths)
                 if (path == "col") f.t.tree.client->update(id, 2, 0, {7, 8}, true);
             (void)b;
             // Without the underlay group parameter the colour change fails and updates nothing.
             CObject* colour = nullptr;
             // Building the import colour parameter before the underlay group parameter exists
             // fails with this message.
             EXPECT_NE(takeMessage(buildChild(f.container, "ui:ui-param", "ui-param-import-color",
                                              {{"bridge", "ui.col"}}, &colour))
                           .find("Unable to find underlay group UI parameter."),
                       std::string::npos);
             // The underlay group bridge starts at 0, which leaves the underlay colour index at 0.
             f.t.numberBridge("ug", {0});
             CUIParam* group = f.param("ui-param-spec-underlay-group", "ui.ug");
             EXPECT_EQ(f.container->underlaySlot.colorIndex, 0);
             // Once the group value is set to 3, the underlay takes colour 7 while the live slot
             // keeps colour 1. The extra spectrum shows the underlay's colour.
             f.setValue(group, 0, 3);
             EXPECT_EQ(f.container->underlaySlot.colorIndex, 7);
             EXPECT_EQ(f.container->liveSlot.colorIndex, 1);
             ASSERT_NE(f.container->getExtraSpectrum(), nullptr);
             EXPECT_EQ(f.container->getExtraSpectrum()->getAttrInt("color-index"), 7);
         }},
        {"static enable, shift and labels", {{"static-spectrum-count-max", "2"}},
         [](CContainerFixture& f) {
             // Uses enable values 0.49 and 0.5 for the two slots and a shift of "3.5".
             f.addStaticParams(0.49, 0.5, "3.5");
             ASSERT_EQ(f.container->loadReferenceSpectrum(0, 0), nullptr);
             ASSERT_EQ(f.container->loadReferenceSpectrum(1, 0), nullptr);
             CSpectrum* first = f.container->getStaticSpectrum(0);
             CSpectrum* second = f.container->getStaticSpectrum(1);
             ASSERT_NE(first, nullptr);
             EXPECT_EQ(first->getAttrInt("is-hidden"), 0);  // the reference store enables both
             // Writing 0.49 to slot 0 hides the first spectrum, so 0.49 counts as off.
             f.setValue(f.container->paramStaticEnable, 0, 0.49);
             EXPECT_EQ(first->getAttrInt("is-hidden"), 1);
             EXPECT_EQ(second->getAttrInt("is-hidden"), 0);
             // The shift string "3.5" becomes a gain shift of 3.5 on the static curve.
             EXPECT_EQ(second->curves[0]->gainShift, 3.5);
             // Only the shown slot keeps a label, so there is one label.
             EXPECT_EQ(f.labelCount("ui.static-labels"), 1);
             CObject* label = f.t.tree.ui->findObject(CString("ui.static-labels"))->children[0];
             EXPECT_EQ(str(label->getAttrString("title")), "Reference");
             EXPECT_EQ(str(label->getAttrString("color")), "Blue");
             // A shift that does not parse as a number, such as "abc", falls back to a gain shift
             // of 0.
             ASSERT_EQ(f.container->paramStaticShift->setAttrString(CString("shared-attribute-value"), CString("abc"),
                                                                    true),
                       nullptr);
             EXPECT_EQ(second->curves[0]->gainShift, 0.0);
             // With a maximum of 2 static spectra, index -1 and index 2 both return null.
             EXPECT_EQ(f.container->getStaticSpectrum(-1), nullptr);
             EXPECT_EQ(f.container->getStaticSpectrum(2), nullptr);
         }},
        {"reference curves 0 and 8", {{"static-spectrum-count-max", "1"}},
         [](CContainerFixture& f) {
             f.t.numberBridge("st-color", {1});
             f.t.dataBridge("st-data", 1);
             CUIParam* data = f.param("ui-param-static-data", "ui.st-data");
             // Curve 8 is outside 0..7 and stores an empty data item.
             ASSERT_EQ(f.container->loadReferenceSpectrum(0, 8), nullptr);
             EXPECT_EQ(data->getDataItem(0, 0)->size(), 0);
             ASSERT_EQ(f.container->loadReferenceSpectrum(0, 0), nullptr);
             CSpectrumData record;
             ASSERT_EQ(record.readFromBuffer(*data->getDataItem(0, 0)), nullptr);
             // The record has 2049 levels, which is 4096 / 2 + 1 bins, at the block size and
             // sample rate checked below.
             ASSERT_EQ(record.getLevelCount(), 2049);
             std::vector<double> levels(2049);
             CSpectrumData::CAnalysis a;
             CString title, name;
             record.getSpectrum(a, levels.data(), title, name);
             EXPECT_EQ(a.sampleRate, 44100.0);
             EXPECT_EQ(a.blockSize, 4096);
             EXPECT_EQ(str(title), "1");
             EXPECT_EQ(str(name), "C");
             // Curve 0 is flat at -45 dB. The tolerance is one code step, 320 dB spread over 4095
             // steps.
             for (double v : levels) EXPECT_NEAR(20 * std::log10(v), -45.0, 320.0 / 4095);
         }},
        {"live snapshots and freezing", {{"static-spectrum-count-max", "1"}},
         [](CContainerFixture& f) {
             f.t.numberBridge("st-color", {1});
             f.t.dataBridge("st-data", 1);
             f.t.numberBridge("st-enable", {0});
             CUIParam* data = f.param("ui-param-static-data", "ui.st-data");
             CUIParam* enable = f.param("ui-param-static-enable", "ui.st-enable");
             f.param("ui-param-static-color", "ui.st-color");
             f.simple("ui-param-static-name", "Snapshot");
             f.simple("ui-param-static-shift", "0");
             // No live data exists before anything arrives, and index 2 has none either.
             EXPECT_FALSE(f.container->hasLiveData(0));
             EXPECT_FALSE(f.container->hasLiveData(2));
             // Storing with no live data still succeeds. It leaves the data item empty but sets
             // the slot's enable value to 1.
             ASSERT_EQ(f.container->storeLiveSpectrum(0, 0), nullptr);  // nothing to store, still enabled
             EXPECT_EQ(data->getDataItem(0, 0)->size(), 0);
             EXPECT_EQ(enable->getValue(0, -1)[0], 1.0);
             // The live spectrum follows the channels of the current group.
             CSpectrum* live = f.container->getFirstSpectrum();
             // The live spectrum needs a channel list and a size before preparePaint turns the
             // arrived record into data.
             f.t.list(live, "audio-channel-list", {"1"});
             CSpectrumTree::place(live, 0, 0, 100, 50);
             // Feeds 9 levels at a linear value of 0.5.
             live->onVizDataArrived(CString("spec"), *spectrumRecord(0, 9, 0.5));
             live->preparePaint();
             EXPECT_TRUE(f.container->hasLiveData(0));
             ASSERT_EQ(f.container->storeLiveSpectrum(0, 0), nullptr);
             EXPECT_GT(data->getDataItem(0, 0)->size(), 0);
             // Creates the button so that ui.main.button exists as the source of the freeze event.
             f.t.tree.build<CView>(f.t.main, "ui:view", "button", {});
             CEventParams p;
             p.getOrAdd("source")->value.setString(CString("ui.main.button"));
             p.getOrAdd("state")->value.setBool(false);
             // Freezing affects the first and second spectra and leaves the static spectrum
             // unfrozen.
             ASSERT_EQ(f.container->runEvent(CString("freeze"), p), nullptr);
             EXPECT_TRUE(f.container->getFirstSpectrum()->frozen);
             EXPECT_TRUE(f.container->getSecondSpectrum()->frozen);
             EXPECT_FALSE(f.container->getStaticSpectrum(0)->frozen);
         }},
    };
    // SCOPED_TRACE labels each failure with the name of the case that produced it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        CContainerFixture f(c.attrs);
        ASSERT_NE(f.container, nullptr);
        c.check(f);
    }
}

}  // namespace qel::testing

namespace qel::testing {
namespace {

// The weighting responses written out in long double, normalised to 0 dB at 1 kHz by the response itself.
long double weightingDb(int32_t curve, long double f) {
    // r is the linear magnitude of the analogue A (4), B (5) or C (6) weighting pole formula,
    // before any 1 kHz offset. At 1 kHz, A comes out near -2.0 dB, so subtracting 43 in the oracle
    // gives -45.
    const long double f2 = f * f, k2 = 12200.0L * 12200.0L, p1 = f2 + 20.6L * 20.6L;
    long double r = 0;
    if (curve == 4) r = k2 * f2 * f2 / (p1 * std::sqrt((f2 + 107.7L * 107.7L) * (f2 + 737.9L * 737.9L)) * (f2 + k2));
    if (curve == 5) r = k2 * f2 * f / (p1 * std::sqrt(f2 + 158.5L * 158.5L) * (f2 + k2));
    if (curve == 6) r = k2 * f2 / (p1 * (f2 + k2));
    return 20.0L * std::log10(r);
}

// Curves 0 to 3 fall at 0, 3, 6 and 4.5 dB per octave from -45 dB at 1 kHz. For example, curve 2
// at 100 Hz gives -45 - 6 × log2(0.1), about -25.07. Any other curve index takes the default
// branch.
long double referenceOracle(int32_t curve, long double f) {
    const long double octaves = std::log2(f / 1000.0L);
    switch (curve) {
    case 0: return -45.0L;
    case 1: return -45.0L - 3.0L * octaves;
    case 2: return -45.0L - 6.0L * octaves;
    case 3: return -45.0L - 4.5L * octaves;
    case 4: return weightingDb(4, f) - 43.0L;
    case 5: return weightingDb(5, f) - 44.83L;
    case 6: return weightingDb(6, f) - 44.94L;
    default: {
        // Combines a -4.5 dB per octave slope with a band shape that has corner terms 1600 (a 40
        // Hz corner, since 40² = 1600) and 11500 Hz. The result is offset by -44.94 dB.
        const long double f2 = f * f, b2 = 11500.0L * 11500.0L;
        return -4.5L * octaves + 20.0L * std::log10(b2 * f2 / ((f2 + b2) * (f2 + 1600.0L))) - 44.94L;
    }
    }
}

}  // namespace

TEST(CSpectrumContainer, ReferenceCurvesMatchTheirFormulasAndTheWeightingTables) {
    // Published A, B and C weightings (dB, rounded to 0.1) at 100 Hz, 1 kHz and 10 kHz: the curves put
    // 1 kHz at -45 dB.
    struct Row {
        int32_t curve;
        double table[3];
    };
    // The published values minus 45 must match within 0.1 dB.
    const Row weighting[] = {{4, {-19.1, 0.0, -2.5}}, {5, {-5.6, 0.0, -4.3}}, {6, {-0.3, 0.0, -4.4}}};
    const double frequencies[] = {100.0, 1000.0, 10000.0};
    for (const Row& row : weighting)
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(CSpectrumContainer::referenceLevel(row.curve, frequencies[i]), row.table[i] - 45.0, 0.1)
                << row.curve << " at " << frequencies[i];
    // All eight curves must match the long double oracle to 1e-9 at each of the three frequencies.
    for (int32_t curve = 0; curve < 8; ++curve)
        for (double f : frequencies)
            EXPECT_NEAR(CSpectrumContainer::referenceLevel(curve, f), double(referenceOracle(curve, f)), 1e-9)
                << curve << " at " << f;

    // Stored: each bin near the three frequencies within half a code step of the formula at the bin.
    CContainerFixture fixture({{"static-spectrum-count-max", "1"}});
    // A single static slot takes the data of each loaded curve in turn.
    fixture.t.dataBridge("st-data", 1);
    CUIParam* data = fixture.param("ui-param-static-data", "ui.st-data");
    for (int32_t curve = 0; curve < 8; ++curve) {
        ASSERT_EQ(fixture.container->loadReferenceSpectrum(0, curve), nullptr);
        CSpectrumData record;
        ASSERT_EQ(record.readFromBuffer(*data->getDataItem(0, 0)), nullptr);
        std::vector<double> levels(size_t(record.getLevelCount()));
        CSpectrumData::CAnalysis a;
        CString title, name;
        record.getSpectrum(a, levels.data(), title, name);
        for (double f : frequencies) {
            // Picks the bin nearest each frequency: 100 Hz gives bin 9 (9.29 rounded), 1 kHz gives
            // bin 93, and 10 kHz gives bin 929. The expected level is taken at the bin's own
            // frequency, for example 9 × 44100 / 4096, about 96.9 Hz.
            const int32_t bin = int32_t(std::lround(f * 4096 / 44100));
            const long double expected = referenceOracle(curve, bin * 44100.0L / 4096.0L);
            EXPECT_NEAR(20 * std::log10(levels[size_t(bin)]), double(expected), 0.5 * 320.0 / 4095 + 1e-9)
                << curve << " bin " << bin;
        }
        // The DC bin holds the same level as bin 1. The formulas cannot be evaluated at 0 Hz,
        // where log2 of 0 is minus infinity.
        EXPECT_EQ(levels[0], levels[1]);
    }
}

TEST(CSpectrumContainer, DbDeltaComparesExtraOrSecondWithFirst) {
    // The extra group selector gives the container an extra spectrum beside the first and second.
    CContainerFixture f({{"group-selector-extra", "ui.groups"}});
    CSpectrum* first = f.container->getFirstSpectrum();
    CSpectrum* second = f.container->getSecondSpectrum();
    CSpectrum* extra = f.container->getExtraSpectrum();
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    ASSERT_NE(extra, nullptr);
    EXPECT_EQ(str(second->vizName), "side");
    // Each feed gives the spectrum a channel, a 100×50 placement and 513 equal levels, then
    // prepares it for painting.
    auto feed = [&f](CSpectrum* s, const char* stream, double linear) {
        f.t.list(s, "audio-channel-list", {"1"});
        CSpectrumTree::place(s, 0, 0, 100, 50);
        s->onVizDataArrived(CString(stream), *spectrumRecord(0, 513, linear));
        s->preparePaint();
    };
    double delta = 0;
    // Without data on both sides, dbDeltaAt returns false.
    EXPECT_FALSE(f.container->dbDeltaAt(50, delta));
    feed(first, "spec", 0.01);  // -40 dB
    EXPECT_FALSE(f.container->dbDeltaAt(50, delta));
    feed(second, "side", 0.1);  // -20 dB
    // The delta is the compared spectrum minus the first: -20 - (-40) = 20 dB.
    ASSERT_TRUE(f.container->dbDeltaAt(50, delta));
    EXPECT_NEAR(delta, 20.0, 1e-9);
    feed(extra, "spec", 0.001);  // -60 dB: the extra spectrum wins while it has data
    ASSERT_TRUE(f.container->dbDeltaAt(50, delta));
    // With data in the extra spectrum, the extra is compared instead of the second: -60 - (-40) =
    // -20 dB.
    EXPECT_NEAR(delta, -20.0, 1e-9);
    // Outside the curve a level reads -300 dB on both sides.
    ASSERT_TRUE(f.container->dbDeltaAt(100, delta));
    // At x = 100, both sides read -300 dB, so the delta is exactly 0.
    EXPECT_EQ(delta, 0.0);
}

}  // namespace qel::testing
