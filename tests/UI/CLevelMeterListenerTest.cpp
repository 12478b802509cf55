// Level meter listeners under a recording owner: channel positions, bands, combination modes, groups,
// freezing, expiry on a virtual clock and bad records.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "ParamBindingTestSupport.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CLevelMeterListenerOwner.h"

namespace qel::testing {
namespace {

uint64_t gMeterNow = 1000000000;
uint64_t meterClock() { return gMeterNow; }

// An owner that records its hooks as text.
class CMeterOwnerProbe : public CObject, public CLevelMeterListenerOwner {
public:
    static CObject* create() { return createObject<CMeterOwnerProbe>(); }
    CErrorTrace* initChilds() override {
        if (CErrorTrace* error = CObject::initChilds()) return error;
        return initOwner(this);
    }
    CErrorTrace* onListenerUpdate() override {
        calls.push_back("update");
        return nullptr;
    }
    void onBandUpdate(int32_t index, int32_t band, double time) override {
        calls.push_back("band " + std::to_string(index) + " " + std::to_string(band) + " " + std::to_string(int(time)));
    }
    void onChannelUpdate(int32_t index, int32_t position, double time) override {
        calls.push_back("channel " + std::to_string(index) + " " + std::to_string(position) + " " +
                        std::to_string(int(time)));
    }
    void onRawData(int32_t index, int32_t position, double time, double level, double peak) override {
        raw.push_back({double(index), double(position), time, level, peak});
    }
    bool isRawData() override { return rawData; }
    std::vector<std::string> calls;
    std::vector<std::vector<double>> raw;
    bool rawData = false;
};

void registerMeterProbe() {
    static const bool done = [] {
        static const CClassTableEntry table[] = {
            {"test:meter-owner", &CMeterOwnerProbe::create, &CObject::registerEvents},
            {"test:viz-exchange", &createObject<CVizExchange>, &CVizExchange::registerEvents},
            {"", nullptr, nullptr},
        };
        EXPECT_EQ(qel::testing::registerClassTableOnce(table), nullptr);
        return true;
    }();
    (void)done;
}

CErrorTrace* addOwner(CObject* parent, CBindingTree::Rows attrs, CObject** out);

struct CMeterFixture {
    CMeterFixture() {
        registerMeterProbe();
        exchange = tree.build<CVizExchange>(tree.ui, "test:viz-exchange", "viz-exchange", {});
    }
    // An owner with one listener; returns the listener.
    CLevelMeterListener* make(CBindingTree::Rows ownerAttrs, CBindingTree::Rows listenerAttrs) {
        CObject* o = nullptr;
        EXPECT_EQ(addOwner(tree.ui, ownerAttrs, &o), nullptr);
        owner = dynamic_cast<CMeterOwnerProbe*>(o);
        CObject* l = nullptr;
        EXPECT_EQ(buildChild(owner, "ui:level-meter-listener", "listener", listenerAttrs, &l), nullptr);
        listener = dynamic_cast<CLevelMeterListener*>(l);
        listener->clock = &meterClock;
        EXPECT_EQ(owner->initChilds(), nullptr);
        owner->calls.clear();
        return listener;
    }
    void send(int32_t channel, int32_t band, double level, double peak, int32_t group = 0, double time = 7) {
        CAudioVizDataMeter r;
        r.channel = channel;
        r.stackIndex = band;
        r.level = level;
        r.peak = peak;
        r.group = group;
        r.time = time;
        listener->onVizDataArrived(CString("meter"), r);
    }
    CBindingTree tree;
    CVizExchange* exchange = nullptr;
    CMeterOwnerProbe* owner = nullptr;
    CLevelMeterListener* listener = nullptr;
};

// Adds and initialises an owner without its initChilds, which the test runs once its listeners exist.
CErrorTrace* addOwner(CObject* parent, CBindingTree::Rows attrs, CObject** out) {
    CObject* child = nullptr;
    if (CErrorTrace* error = parent->addChild(child, CString("test:meter-owner"), CString("meter"), false)) return error;
    *out = child;
    for (const auto& [key, value] : attrs)
        if (CErrorTrace* error = child->setAttrString(CString(key), CString(value), false)) return error;
    return child->init();
}

const CBindingTree::Rows kSumMax = {{"combo-mode", "sum"}, {"combo-mode-peak", "max"}};

}  // namespace

TEST(CLevelMeterListener, CombinesWithEachMode) {
    const double xs[] = {2, -1, 3};
    const std::pair<const char*, double> cases[] = {
        {"sum", 4}, {"max", 3}, {"min", -1}, {"avg", 4.0 / 3.0}, {"rms", std::sqrt(14.0 / 3.0)}};
    for (const auto& [word, expected] : cases) {
        const int32_t mode = CLevelMeterListenerOwner::comboModeOf(CString(word));
        double out = 0;
        ASSERT_TRUE(CLevelMeterListenerOwner::combine(mode, xs, 3, out)) << word;
        EXPECT_DOUBLE_EQ(out, expected) << word;
        EXPECT_FALSE(CLevelMeterListenerOwner::combine(mode, xs, 0, out));
    }
    EXPECT_EQ(CLevelMeterListenerOwner::comboModeOf(CString("RMS")), -1);
    EXPECT_EQ(CLevelMeterListener::toDb(0.0), 8.685889638065037 * std::log(1e-15));
    EXPECT_NEAR(CLevelMeterListener::toDb(0.5), -6.0206, 1e-4);
}

TEST(CLevelMeterListener, OwnerInitFailsOnBadModesAndIndexesListenersInChildOrder) {
    struct Case {
        const char* mode;
        const char* peakMode;
        const char* message;
    };
    const Case cases[] = {{"RMS", "max", "Invalid combo mode."},
                          {"rms", nullptr, "Invalid peak combo mode."},
                          {"rms", "min", ""}};
    for (const Case& c : cases) {
        CMeterFixture f;
        CObject* o = nullptr;
        if (c.peakMode != nullptr)
            ASSERT_EQ(addOwner(f.tree.ui, {{"combo-mode", c.mode}, {"combo-mode-peak", c.peakMode}}, &o), nullptr);
        else
            ASSERT_EQ(addOwner(f.tree.ui, {{"combo-mode", c.mode}}, &o), nullptr);
        auto* owner = dynamic_cast<CMeterOwnerProbe*>(o);
        CObject* child = nullptr;
        ASSERT_EQ(buildChild(owner, "ui:value-list-manual", "list", {}, &child), nullptr);
        ASSERT_EQ(buildChild(owner, "ui:level-meter-listener", "a", {{"viz-name", "meter"}}, &child), nullptr);
        ASSERT_EQ(buildChild(owner, "core:object", "caption", {}, &child), nullptr);
        ASSERT_EQ(buildChild(owner, "ui:level-meter-listener", "b", {{"viz-name", "meter"}}, &child), nullptr);
        const std::string message = takeMessage(owner->initChilds());
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        if (*c.message) continue;
        ASSERT_EQ(owner->listeners.size(), 2u);
        EXPECT_EQ(owner->listeners[1]->listenerIndex, 1);
        EXPECT_EQ(owner->comboMode, CLevelMeterListenerOwner::kComboRms);
        EXPECT_EQ(owner->peakComboMode, CLevelMeterListenerOwner::kComboMin);
    }
}

TEST(CLevelMeterListener, InitNeedsAStreamNameAndMakesATimerAboveTenMilliseconds) {
    CMeterFixture f;
    CObject* o = nullptr;
    ASSERT_EQ(addOwner(f.tree.ui, kSumMax, &o), nullptr);
    CObject* l = nullptr;
    EXPECT_NE(takeMessage(buildChild(o, "ui:level-meter-listener", "x", {}, &l)).find("Visual object name is not defined."),
              std::string::npos);
    for (const auto& [timeout, hasTimer] : {std::pair{"0.01", false}, std::pair{"0.011", true}}) {
        CMeterFixture g;
        CLevelMeterListener* listener =
            g.make(kSumMax, {{"viz-name", "meter"}, {"inactive-timeout", timeout}, {"interval-timer-tag", "ui:interval-timer"}});
        EXPECT_EQ(listener->updateTimer != nullptr, hasTimer) << timeout;
        if (hasTimer) EXPECT_DOUBLE_EQ(listener->updateTimer->getAttrDouble("interval"), 0.011);
    }
}

TEST(CLevelMeterListener, StoresRecordsByChannelAndBand) {
    CMeterFixture f;
    CLevelMeterListener* l = f.make(kSumMax, {{"viz-name", "meter"}});
    f.send(2, 0, 0.5, 0.9);
    EXPECT_EQ(l->channelCount(), 3);
    double db = 0;
    EXPECT_FALSE(l->getChannelDb(0, false, db));
    EXPECT_EQ(db, -300.0);
    EXPECT_FALSE(l->getChannelDb(1, true, db));
    EXPECT_EQ(db, -300.0);
    f.send(2, 1, 0.25, 0.6);
    EXPECT_TRUE(l->getChannelDb(2, false, db));
    EXPECT_DOUBLE_EQ(db, CLevelMeterListener::toDb(0.75));
    EXPECT_TRUE(l->getChannelDb(2, true, db));
    EXPECT_DOUBLE_EQ(db, CLevelMeterListener::toDb(0.9));
    EXPECT_EQ(l->bandCount(), 2);
    EXPECT_EQ(f.owner->calls, (std::vector<std::string>{"channel 0 2 7", "band 0 0 7", "update", "channel 0 2 7",
                                                          "band 0 1 7", "update"}));
    // A stream of another name and other record kinds are ignored.
    CAudioVizDataMeter other;
    l->onVizDataArrived(CString("meter2"), other);
    EXPECT_EQ(f.owner->calls.size(), 6u);

    CMeterFixture raw;
    CLevelMeterListener* r = raw.make(kSumMax, {{"viz-name", "meter"}});
    raw.owner->rawData = true;
    raw.send(0, 0, 0.5, 0.9);
    raw.send(0, 1, 0.25, 0.6);
    EXPECT_DOUBLE_EQ(r->channelValueDb[0], 0.75);
    EXPECT_DOUBLE_EQ(r->channelPeakDb[0], 0.9);
}

TEST(CLevelMeterListener, BadRecordsAreDroppedOrSilent) {
    CMeterFixture f;
    CLevelMeterListener* l = f.make(kSumMax, {{"viz-name", "meter"}});
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    f.send(-1, 0, 0.5, 0.5);
    f.send(256, 0, 0.5, 0.5);
    f.send(0x7fffffff, 0, 0.5, 0.5);
    f.send(0, -3, 0.5, 0.5);
    f.send(0, 1024, 0.5, 0.5);
    EXPECT_EQ(l->channelCount(), 0);
    EXPECT_EQ(l->bandCount(), 0);
    EXPECT_TRUE(f.owner->calls.empty());
    f.send(255, 1023, nan, inf);
    EXPECT_EQ(l->channelCount(), 256);
    EXPECT_EQ(l->bandCount(), 1024);
    double db = 0;
    EXPECT_TRUE(l->getChannelDb(255, false, db));
    EXPECT_EQ(db, CLevelMeterListener::toDb(0.0));
    EXPECT_TRUE(l->getChannelDb(255, true, db));
    EXPECT_EQ(db, CLevelMeterListener::toDb(0.0));
}

TEST(CLevelMeterListener, AcceptedBandFixedBandCountAndGroups) {
    CMeterFixture f;
    CLevelMeterListener* l = f.make(kSumMax, {{"viz-name", "meter"}});
    f.owner->acceptedBand = 3;
    f.send(0, 2, 0.5, 0.5);
    EXPECT_EQ(l->bandCount(), 0);
    f.send(0, 3, 0.5, 0.5);
    EXPECT_EQ(l->bandCount(), 1);
    f.owner->acceptedBand = -1;

    l->setBandCount(4, true);
    f.send(0, 5, 0.5, 0.5);
    EXPECT_EQ(l->bandCount(), 4);
    l->reset();
    EXPECT_EQ(l->bandCount(), 4);
    f.send(0, 5, 0.5, 0.5);
    EXPECT_EQ(l->bandCount(), 6);

    const size_t before = f.owner->calls.size();
    f.send(1, 0, 0.5, 0.5, 1);  // another group: dropped unless all channels show
    EXPECT_EQ(f.owner->calls.size(), before);
    f.owner->showAllChannels = true;
    f.send(1, 0, 0.5, 0.5, 1);
    EXPECT_GT(f.owner->calls.size(), before);

    CMeterFixture g;
    CLevelMeterListener* ignoring = g.make(kSumMax, {{"viz-name", "meter"}, {"is-ignore-all-channel-meters", "true"}});
    g.owner->showAllChannels = true;
    g.send(1, 0, 0.5, 0.5, 1);
    EXPECT_EQ(ignoring->channelCount(), 0);
}

TEST(CLevelMeterListener, FreezingIgnoresRecordsAndUnfreezingResets) {
    CMeterFixture f;
    CLevelMeterListener* l = f.make(kSumMax, {{"viz-name", "meter"}});
    l->setFrozen(true);
    f.send(0, 0, 0.5, 0.5);
    EXPECT_EQ(l->channelCount(), 0);
    EXPECT_EQ(l->onAudioChannelsListUpdate(), nullptr);
    EXPECT_TRUE(f.owner->calls.empty());
    l->setFrozen(false);
    EXPECT_EQ(f.owner->calls, (std::vector<std::string>{"channel 0 -1 0", "band 0 -1 -1", "update"}));
}

TEST(CLevelMeterListener, ChannelCodesMapRecordsToListPositions) {
    CMeterFixture f;
    CObject* o = nullptr;
    ASSERT_EQ(addOwner(f.tree.ui,
                         {{"combo-mode", "sum"}, {"combo-mode-peak", "max"}, {"use-channel-routing", "true"},
                          {"audio-channels-list", "^channels"}},
                         &o),
              nullptr);
    auto* list = f.tree.build<CValueList>(f.tree.ui, "ui:value-list-manual", "channels", {});
    CStringArray codes;
    codes.add("1");
    codes.add("3");
    ASSERT_EQ(list->setValues(codes), nullptr);
    CObject* l = nullptr;
    ASSERT_EQ(buildChild(o, "ui:level-meter-listener", "listener", {{"viz-name", "meter"}}, &l), nullptr);
    f.owner = dynamic_cast<CMeterOwnerProbe*>(o);
    f.listener = dynamic_cast<CLevelMeterListener*>(l);
    ASSERT_EQ(o->initChilds(), nullptr);
    EXPECT_EQ(f.listener->channelCount(), 2);
    f.send(2, 0, 0.5, 0.5);
    f.send(1, 0, 0.5, 0.5);
    EXPECT_EQ(f.listener->channelHasData, (std::vector<uint8_t>{0, 1}));
}

TEST(CLevelMeterListener, GroupPerChannelListSkipsNonNumbers) {
    CMeterFixture f;
    CLevelMeterListener* l = f.make(kSumMax, {{"viz-name", "meter"}});
    auto* list = f.tree.build<CValueList>(l, "ui:value-list-manual", "group-per-channel-values", {});
    CStringArray items;
    for (const char* item : {"0", "1", "x", "1"}) items.add(item);
    ASSERT_EQ(list->setValues(items), nullptr);
    ASSERT_EQ(l->onGroupPerChannelListUpdate(), nullptr);
    EXPECT_EQ(l->groupPerChannel, (std::vector<int32_t>{0, 1, 1}));
}

TEST(CLevelMeterListener, ExpiresOnlyFromTheTimerWhileTheExchangeRuns) {
    CMeterFixture f;
    CLevelMeterListener* l = f.make(kSumMax, {{"viz-name", "meter"}, {"inactive-timeout", "0.35"}, {"interval-timer-tag", "ui:interval-timer"}});
    f.send(0, 0, 0.5, 0.5);
    gMeterNow += 200000000;
    f.send(0, 1, 0.5, 0.5);
    f.owner->calls.clear();
    gMeterNow += 200000000;  // band 0 is 0.4 s old, band 1 0.2 s
    ASSERT_EQ(l->onUpdateTimer(), nullptr);
    EXPECT_EQ(l->bandHasData, (std::vector<uint8_t>{0, 1}));
    EXPECT_TRUE(f.owner->calls.empty());
    f.exchange->onStopViz();
    gMeterNow += 1000000000;
    ASSERT_EQ(l->onUpdateTimer(), nullptr);
    EXPECT_EQ(l->bandHasData, (std::vector<uint8_t>{0, 1}));
    f.exchange->onStartViz();
    ASSERT_EQ(l->onUpdateTimer(), nullptr);
    EXPECT_EQ(f.owner->calls, (std::vector<std::string>{"band 0 -1 -1", "update", "channel 0 -1 0", "band 0 -1 -1",
                                                          "update"}));
}

}  // namespace qel::testing
