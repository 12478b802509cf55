// The sample-rate monitor: the effective rate from the client's rate and the two quality settings, when it
// says "update", and the rates it keeps when the inputs cannot be used.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "FilterResponseTestSupport.h"

namespace qel::testing {
namespace {

// A client "ui.rate-client" and a monitor "ui.monitor" over it with the quality parameters given as
// simple attributes ("" leaves a parameter out), and a counter of the monitor's "update".
struct CMonitorRig {
    CMonitorRig(const char* quality, const char* hostQuality, const char* client = "ui.rate-client") {
        registerResponseTestClasses();
        rateClient = tree.build<CTestRateClient>(tree.ui, "test:rate-client", "rate-client", {});
        CObject* m = nullptr;
        EXPECT_EQ(tree.ui->addChild(m, CString("ui:sample-rate-monitor"), CString("monitor"), false), nullptr);
        monitor = dynamic_cast<CSampleRateMonitor*>(m);
        EXPECT_EQ(m->setAttrString(CString("interface-client"), CString(client), false), nullptr);
        EXPECT_EQ(takeMessage(m->init()), "");
        EXPECT_EQ(m->buildChilds(), nullptr);
        if (*quality != 0) this->quality = simple("quality-param", quality);
        if (*hostQuality != 0) host = simple("host-quality-param", hostQuality);
        EXPECT_EQ(takeMessage(m->initChilds()), "");
        counter = tree.build<CEventCounter>(tree.ui, "test:counter", "counter", {});
        counter->listenObject(CString("ui.monitor"), CString("update"), CString("count"));
    }
    CUIParam* simple(const char* name, const char* value) {
        return tree.param(monitor, name, {{"is-simple-attr", "true"}, {"simple-min-value", "-100"},
                                          {"simple-max-value", "100"}, {"shared-attribute-value", value}});
    }
    void set(CUIParam* p, const char* value) {
        EXPECT_EQ(p->setAttrString(CString("shared-attribute-value"), CString(value), true), nullptr);
    }
    CBindingTree tree;
    CTestRateClient* rateClient = nullptr;
    CSampleRateMonitor* monitor = nullptr;
    CUIParam* quality = nullptr;
    CUIParam* host = nullptr;
    CEventCounter* counter = nullptr;
};

}  // namespace

TEST(CSampleRateMonitor, EffectiveRateFollowsTheQualitySettings) {
    struct Case {
        const char* name;
        double base;
        const char* quality;  // "" = no parameter
        const char* host;
        double effective;
    };
    const Case cases[] = {
        {"quality 0 follows the host", 48000, "0", "1", 96000},
        {"quality 3 without host oversampling", 44100, "3", "0", 4 * 44100.0},
        {"a negative host quality wins", 48000, "2", "-2", 4 * 48000.0},
        {"quality 1 is the base rate", 48000, "1", "3", 48000},
        {"rounded half away from zero", 48000, "2.5", "0", 4 * 48000.0},
        {"host -0.5 rounds to -1", 48000, "3", "-0.5", 96000},
        {"negative quality", 48000, "-3", "0", 48000},
        {"no quality parameter", 48000, "", "2", 48000},
        {"no host parameter", 48000, "3", "", 48000},
        {"exponent 8", 44100, "9", "0", 256 * 44100.0},
    };
    for (const Case& c : cases) {
        CMonitorRig rig(c.quality, c.host);
        rig.rateClient->announce(c.base);
        EXPECT_EQ(rig.monitor->baseRate, c.base) << c.name;
        EXPECT_EQ(rig.monitor->effectiveRate, c.effective) << c.name;
    }
}

TEST(CSampleRateMonitor, SaysUpdateOnlyWhenARateChanged) {
    CMonitorRig rig("0", "0");
    EXPECT_EQ(rig.monitor->baseRate, 44100.0);  // the client's rate before any update
    struct Step {
        const char* name;
        double rate;           // announced when > 0
        const char* host;      // set when not empty
        bool raised;
        double effective;
    };
    const Step steps[] = {
        {"new rate", 48000, "", true, 48000},
        {"same rate again", 48000, "", false, 48000},
        {"rate within the tolerance", 48000 * (1 + 1e-16), "", false, 48000},
        {"host oversampling", 0, "1", true, 96000},
        {"same host value", 0, "1.2", false, 96000},
        {"base rate changes", 96000, "", true, 192000},
    };
    for (const Step& s : steps) {
        rig.counter->heard.clear();
        if (s.rate > 0) rig.rateClient->announce(s.rate);
        if (*s.host != 0) rig.set(rig.host, s.host);
        EXPECT_EQ(!rig.counter->heard.empty(), s.raised) << s.name;
        EXPECT_EQ(rig.monitor->effectiveRate, s.effective) << s.name;
    }
}

TEST(CSampleRateMonitor, KeepsItsRatesWhenTheInputsCannotBeUsed) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        double base;
        const char* quality;
        bool logged;
    };
    const Case cases[] = {
        {"exponent above 8", 48000, "10", true},
        {"huge quality", 48000, "1e300", true},
        {"rate zero", 0, "1", true},
        {"negative rate", -48000, "1", true},
        {"rate not a number", nan, "1", true},
        {"infinite rate", std::numeric_limits<double>::infinity(), "1", true},
    };
    for (const Case& c : cases) {
        CMonitorRig rig("1", "0");
        rig.rateClient->announce(44100);
        CCollectingConsole console;
        rig.counter->heard.clear();
        if (std::string(c.quality) != "1") rig.set(rig.quality, c.quality);
        else rig.rateClient->announce(c.base);
        EXPECT_EQ(rig.monitor->baseRate, 44100.0) << c.name;
        EXPECT_EQ(rig.monitor->effectiveRate, 44100.0) << c.name;
        EXPECT_TRUE(rig.counter->heard.empty()) << c.name;
        EXPECT_EQ(indexOf(console, "Sample rate not updated") >= 0, c.logged) << c.name;
    }
    // Without a client nothing is known.
    CCollectingConsole console;
    CMonitorRig lonely("0", "0", "ui.nobody");
    EXPECT_EQ(lonely.monitor->baseRate, -1.0);
    EXPECT_EQ(lonely.monitor->effectiveRate, -1.0);
    EXPECT_GE(indexOf(console, "Target object not found: ui.nobody (attr: interface-client)"), 0);
}

TEST(CSampleRateMonitor, FilterResponseComputesAtTheEffectiveRate) {
    CResponseRig rig;
    ASSERT_EQ(rig.make({}, {{"freq", {1000}}, {"gain", {6}}, {"q", {1}}}, {0}), "");
    rig.response->setRange(16, 20, 20000);
    rig.rateClient->announce(48000);
    ASSERT_NE(rig.response->getCurve(0), nullptr);
    EXPECT_EQ(rig.journal().back().sampleRate, 48000.0);
}

}  // namespace qel::testing
