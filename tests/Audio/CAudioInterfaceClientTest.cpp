// The editor-side client on a real base: ids, two clients side by side, routing of answers, undo through
// the client, edit gestures kept balanced, channel counts and sample rate, group names.
#include <gtest/gtest.h>

#include "ChannelInstanceSupport.h"

namespace qel::testing {
namespace {

// Records what a parameter listen hears.
class CRecordingParamListener : public CParamInterfaceParamListener {
public:
    [[nodiscard]] CErrorTrace* onParamInfo(CInputStream& in) override {
        int32_t hasInfo = 0;
        if (CErrorTrace* error = in.read(&hasInfo, 4)) return error;
        infos.push_back(hasInfo);
        if (hasInfo == 0) return nullptr;
        CAudioParamInfo* info = nullptr;
        CErrorTrace* error = loadParamInfo(info, in);
        delete info;
        return error;
    }
    void onParamChange(const CAudioParamChange& change) override {
        std::vector<double> v;
        if (change.values != nullptr) v.assign(change.values, change.values + change.count * change.elementSize);
        changes.push_back({change.group, v});
    }
    std::vector<int32_t> infos;
    std::vector<std::pair<int32_t, std::vector<double>>> changes;
};

CAudioParamChange numericChange(int32_t group, int32_t first, std::vector<double>& values) {
    CAudioParamChange change;
    change.group = group;
    change.first = first;
    change.count = int32_t(values.size());
    change.values = values.data();
    return change;
}

TEST(CAudioInterfaceClient, IdsCountPerKindAndCarryTheClient) {
    CChannelInstance instance;
    CAudioEditor first(instance), second(instance);
    CRecordingParamListener listener;
    EXPECT_EQ(first.audio->listenParam(CString("plugin.a"), &listener), 1);
    EXPECT_EQ(first.audio->listenParam(CString("plugin.b"), &listener), 2);
    EXPECT_EQ(first.audio->createUndoData(CString("x"), false, 0), 1);
    EXPECT_EQ(first.audio->listenViz(-1, CString("s")), 1);
    EXPECT_EQ(second.audio->listenParam(CString("plugin.a"), &listener), 65537);
    EXPECT_EQ(second.audio->listenViz(-1, CString("s")), 65537);
}

TEST(CAudioInterfaceClient, TwoClientsListenChangeAndUndoOnOneBase) {
    CChannelInstance instance;
    instance.numericParam("plugin.gain", {0.0});
    CAudioEditor a(instance), b(instance);
    CRecordingParamListener la, lb;
    const int32_t ida = a.audio->listenParam(CString("plugin.gain"), &la);
    const int32_t idb = b.audio->listenParam(CString("plugin.gain"), &lb);
    a.tick();
    b.tick();
    EXPECT_EQ(la.infos, std::vector<int32_t>({1}));
    EXPECT_EQ(lb.changes.size(), 1u);  // group 0's values after the info
    const int32_t undo = a.audio->createUndoData(CString("Gain"), false, 0);
    std::vector<double> v1 = {0.5}, v2 = {0.75};
    a.audio->changeParam(ida, numericChange(0, 0, v1), undo);
    EXPECT_EQ(instance.provider.open, 1);
    a.audio->changeParam(ida, numericChange(0, 0, v2), undo);
    a.audio->submitUndoData(undo, CString());
    EXPECT_EQ(instance.provider.gestures, std::vector<std::string>({"begin 0,0", "end 0,0"}));
    a.tick();
    b.tick();
    // Both hear both changes in order; both histories show the entry under its creation caption.
    ASSERT_EQ(lb.changes.size(), 3u);
    EXPECT_EQ(lb.changes[1].second, std::vector<double>({0.5}));
    EXPECT_EQ(lb.changes[2].second, std::vector<double>({0.75}));
    EXPECT_EQ(la.changes.size(), 3u);
    for (CAudioEditor* e : {&a, &b}) {
        ASSERT_EQ(e->audio->undoHistory.count(), 2);
        EXPECT_EQ(str(e->audio->undoHistory[1]), "Gain");
        EXPECT_EQ(e->audio->undoHistoryPos, 1);
    }
    b.audio->setUndoHistoryPos(0);
    a.tick();
    EXPECT_EQ(la.changes.back().second, std::vector<double>({0.0}));
    EXPECT_EQ(a.audio->undoHistoryPos, 0);
    b.audio->unlistenParam(idb);
    b.audio->unlistenParam(idb);  // not listened any more: nothing sent
    EXPECT_EQ(instance.base->paramListeners.count(), 1);
}

TEST(CAudioInterfaceClient, TeardownUnlistensEverythingInIdOrder) {
    CChannelInstance instance;
    CRecordingParamListener listener;
    {
        CAudioEditor editor(instance);
        editor.audio->listenParam(CString("plugin.a"), &listener);
        editor.audio->listenParam(CString("plugin.b"), &listener);
        editor.audio->listenViz(-1, CString("plugin.modMain.modMeterOut"));
        EXPECT_EQ(instance.base->paramListeners.count(), 2);
        EXPECT_EQ(instance.base->vizListens.count(), 1);
    }
    EXPECT_EQ(instance.base->paramListeners.count(), 0);
    EXPECT_EQ(instance.base->vizListens.count(), 0);
    EXPECT_EQ(instance.connector->clientCount(), 0);
}

TEST(CAudioInterfaceClient, ChannelCountsStartAtTwoAndFollowTheBase) {
    CChannelInstance instance;
    instance.base->setDataProvider(nullptr);
    CAudioEditor editor(instance);
    CAudioInterfaceClient* c = editor.audio;
    EXPECT_EQ(std::vector<int32_t>({c->getIntChannelCount(), c->getGroupCount(), c->getInputChannelCount(),
                                    c->getOutputChannelCount(), c->getSidechainChannelCount()}),
              std::vector<int32_t>({2, 2, 2, 2, 0}));
    editor.tick();
    EXPECT_EQ(std::vector<int32_t>({c->getIntChannelCount(), c->getGroupCount(), c->getInputChannelCount(),
                                    c->getOutputChannelCount(), c->getSidechainChannelCount()}),
              std::vector<int32_t>({1, 1, 1, 1, 0}));
    EXPECT_EQ(c->getSampleRate(), 44100.0);
    instance.base->setDataProvider(&instance.provider);
    instance.base->updateIOChannelCounts(kAllInterfaceClients);
    editor.tick();
    EXPECT_EQ(c->getInputChannelCount(), 4);
    EXPECT_EQ(c->getSidechainChannelCount(), 2);
}

// Runs one hand-built base message on the client.
[[nodiscard]] CErrorTrace* runOnClient(CAudioEditor& editor, CParamInterfaceMessage& message) {
    const CBytes bytes = bytesOf(message);
    std::lock_guard<std::recursive_mutex> guard(editor.audio->dispatchMutex);
    return editor.audio->runMessage(bytes.data(), int32_t(bytes.size()), 0);
}

TEST(CAudioInterfaceClient, StaleSampleRatesAndShortCountsAreIgnored) {
    CChannelInstance instance;
    CAudioEditor editor(instance);
    struct CCase {
        int32_t counter;
        double rate;
        double expected;
    };
    for (const CCase& c : {CCase{3, 48000.0, 48000.0}, CCase{2, 22050.0, 48000.0}, CCase{3, 96000.0, 96000.0}}) {
        CParamInterfaceMessage m("update-sample-rate");
        m.addInt(c.counter);
        m.addDouble(c.rate);
        EXPECT_EQ(runOnClient(editor, m), nullptr);
        EXPECT_EQ(editor.audio->getSampleRate(), c.expected);
    }
    CParamInterfaceMessage shortCounts("update-io-channel-counts");
    shortCounts.addInt(6);
    shortCounts.addInt(6);
    CErrorTrace* error = runOnClient(editor, shortCounts);
    EXPECT_NE(error, nullptr);
    freeErrorTrace(error);
    EXPECT_EQ(editor.audio->getInputChannelCount(), 2);
    EXPECT_EQ(editor.audio->getOutputChannelCount(), 2);
}

TEST(CAudioInterfaceClient, ACutUndoHistoryLeavesTheOldOne) {
    CChannelInstance instance;
    CAudioEditor editor(instance);
    editor.tick();
    ASSERT_EQ(editor.audio->undoHistory.count(), 1);
    CParamInterfaceMessage full("update-undo-history");
    full.addInt(2);
    full.addInt(3);
    for (const char* caption : {"Undo history start", "A", "B"}) full.addString(CString(caption));
    CBytes bytes = bytesOf(full);
    bytes.resize(bytes.size() - 2);
    std::lock_guard<std::recursive_mutex> guard(editor.audio->dispatchMutex);
    CErrorTrace* error = editor.audio->runMessage(bytes.data(), int32_t(bytes.size()), 0);
    EXPECT_NE(error, nullptr);
    freeErrorTrace(error);
    EXPECT_EQ(editor.audio->undoHistory.count(), 1);
    EXPECT_EQ(editor.audio->undoHistoryPos, 0);
    EXPECT_EQ(runOnClient(editor, full), nullptr);
    EXPECT_EQ(editor.audio->undoHistory.count(), 3);
    EXPECT_EQ(editor.audio->undoHistoryPos, 2);
}

TEST(CAudioInterfaceClient, GroupNamesComeFromTheParameterOrTheNumbers) {
    CChannelInstance instance;
    CAudioEditor bare(instance);
    CString name;
    bare.audio->getGroupName(name, 0);
    EXPECT_EQ(str(name), "1");
    bare.audio->getGroupName(name, 11);
    EXPECT_EQ(str(name), "12");
    auto info = makeStringInfo("plugin.modMain.io-params.group-names", "Main");
    info->converterNames.add(CString("shared::audio.paramcvt.text"));  // what the editor side resolves
    CAudioParam* p = instance.collector->getParam(CString("plugin.modMain.io-params.group-names"));
    CAudioParamChangeContext context;
    p->setInfo(info.get(), nullptr, context);
    p->setString(0, 1, CString("Side"), nullptr, nullptr, context);
    CAudioEditor named(instance, "plugin.modMain.io-params.group-names");
    named.tick();
    named.audio->getGroupName(name, 1);
    EXPECT_EQ(str(name), "Side");
    named.audio->getGroupName(name, 9);  // beyond the values and the defaults: the first default
    EXPECT_EQ(str(name), "Main");
    instance.root->destroy();
    instance.root = createPlainObject();
    instance.root->setupRoot(nullptr);
}

}  // namespace
}  // namespace qel::testing
