// The audio-side interface base seen from editors: parameter listening and changes, edit gestures, undo
// entries and the undo history, the audio-specific answers; requests are built field by field as the
// client sends them and run through the in-process transport.
#include <gtest/gtest.h>

#include "ChannelInstanceSupport.h"

namespace qel::testing {
namespace {

CParamInterfaceMessage& withInts(CParamInterfaceMessage& m, std::initializer_list<int32_t> values) {
    for (int32_t v : values) m.addInt(v);
    return m;
}

// "change-param" for elements [first, first + values) of a group of a numeric parameter.
void changeParam(CTestEditor& editor, int32_t listenId, int32_t undoId, int32_t group, int32_t first,
                 std::vector<double> values, int32_t elementSize = 1) {
    CParamInterfaceMessage m("change-param");
    withInts(m, {listenId, undoId});
    CAudioParamChange change;
    change.group = group;
    change.first = first;
    change.count = int32_t(values.size()) / elementSize;
    change.elementSize = elementSize;
    change.values = values.data();
    EXPECT_EQ(change.save(m.stream()), nullptr);
    EXPECT_TRUE(editor.request(m));
}

void listenParam(CTestEditor& editor, const char* name, int32_t listenId) {
    CParamInterfaceMessage m("listen-param");
    m.addString(CString(name));
    m.addInt(listenId);
    EXPECT_TRUE(editor.request(m));
}

void createUndo(CTestEditor& editor, int32_t undoId, const char* caption, int32_t merge = 0, int32_t key = 0) {
    CParamInterfaceMessage m("create-undo-data");
    m.addInt(undoId);
    m.addString(CString(caption));
    withInts(m, {merge, key});
    EXPECT_TRUE(editor.request(m));
}

void submitUndo(CTestEditor& editor, int32_t undoId, const char* caption) {
    CParamInterfaceMessage m("submit-undo-data");
    m.addInt(undoId);
    m.addString(CString(caption));
    EXPECT_TRUE(editor.request(m));
}

// The change record of an "update-param" (after its listen id).
struct CUpdate {
    int32_t listenId, group, first, count;
    std::vector<double> values;
};

CUpdate readUpdate(const CBytes& message) {
    CFieldReader fields(message);
    CUpdate u{fields.i32(), 0, 0, 0, {}};
    CAudioParamChangeBuffer buffer;
    CAudioParamChange change;
    EXPECT_EQ(CAudioParamChange::load(buffer, fields.stream(), change, nullptr), nullptr);
    u.group = change.group;
    u.first = change.first;
    u.count = change.count;
    if (change.values != nullptr) u.values.assign(change.values, change.values + change.count * change.elementSize);
    return u;
}

std::vector<std::string> undoLines(const CBytes& message, int32_t* position) {
    CFieldReader fields(message);
    *position = fields.i32();
    const int32_t n = fields.i32();
    std::vector<std::string> lines;
    for (int32_t i = 0; i < n; ++i) lines.push_back(fields.text());
    return lines;
}

TEST(CParamInterfaceBase, ListenAnswersInfoThenEveryGroup) {
    CChannelInstance instance;
    CAudioParam* p = instance.numericParam("plugin.gain", {0.5});
    setGroup(p, 0, {1.0, 2.0});
    setGroup(p, 2, {3.0});
    CTestEditor editor(&instance.root);
    listenParam(editor, "plugin.gain", 1);
    listenParam(editor, "plugin.gain", 1);  // already registered: nothing more
    listenParam(editor, "plugin.unknown", 2);
    editor.tick();
    EXPECT_EQ(editor.client->names(), std::vector<std::string>({"update-param-info", "update-param", "update-param",
                                                                "update-param", "update-param-info"}));
    CFieldReader info(editor.client->messages[0]);
    EXPECT_EQ(info.i32(), 1);
    EXPECT_EQ(info.i32(), 1);  // has info
    const CUpdate g0 = readUpdate(editor.client->messages[1]);
    const CUpdate g1 = readUpdate(editor.client->messages[2]);
    const CUpdate g2 = readUpdate(editor.client->messages[3]);
    EXPECT_EQ(g0.values, std::vector<double>({1.0, 2.0}));
    EXPECT_EQ(g1.group, 1);
    EXPECT_EQ(g1.count, 0);
    EXPECT_EQ(g2.values, std::vector<double>({3.0}));
    CFieldReader none(editor.client->messages[4]);
    EXPECT_EQ(none.i32(), 2);
    EXPECT_EQ(none.i32(), 0);
    EXPECT_EQ(none.i32(), 0);
    EXPECT_NE(instance.collector->params.find(CString("plugin.unknown")), nullptr);
}

TEST(CParamInterfaceBase, ChangesReachEveryListenerTheSenderIncluded) {
    CChannelInstance instance;
    instance.numericParam("plugin.gain", {0.0});
    CTestEditor a(&instance.root), b(&instance.root);
    listenParam(a, "plugin.gain", makeInterfaceId(0, a.clientId));
    listenParam(b, "plugin.gain", makeInterfaceId(0, b.clientId));
    a.tick();
    b.tick();
    a.client->messages.clear();
    b.client->messages.clear();
    changeParam(a, makeInterfaceId(0, a.clientId), 0, 0, 0, {0.25});
    changeParam(a, makeInterfaceId(0, a.clientId), 0, 0, 0, {0.5}, 2);  // wrong layout: dropped
    a.tick();
    b.tick();
    ASSERT_EQ(a.client->messages.size(), 1u);
    ASSERT_EQ(b.client->messages.size(), 1u);
    EXPECT_EQ(readUpdate(a.client->messages[0]).values, std::vector<double>({0.25}));
    EXPECT_EQ(readUpdate(b.client->messages[0]).listenId, 65537);
    CParamInterfaceMessage unlisten("unlisten-param");
    unlisten.addInt(65537);
    EXPECT_TRUE(b.request(unlisten));
    changeParam(a, 1, 0, 0, 0, {0.75});
    a.tick();
    b.tick();
    EXPECT_EQ(a.client->messages.size(), 2u);
    EXPECT_EQ(b.client->messages.size(), 1u);
}

TEST(CParamInterfaceBase, EditGesturesBeginOncePerElementAndEndOnSubmit) {
    CChannelInstance instance;
    instance.numericParam("plugin.band", {0.0});
    CTestEditor editor(&instance.root);
    listenParam(editor, "plugin.band", 1);
    createUndo(editor, 1, "Band edit");
    changeParam(editor, 1, 1, 1, 2, {1, 2, 3});
    changeParam(editor, 1, 1, 1, 3, {4, 5, 6});
    changeParam(editor, 1, 7, 1, 0, {9});  // no open entry under 7: applied, no gesture
    EXPECT_EQ(instance.provider.gestures,
              std::vector<std::string>({"begin 1,2", "begin 1,3", "begin 1,4", "begin 1,5"}));
    submitUndo(editor, 1, "Band drag");
    EXPECT_EQ(instance.provider.open, 0);
    EXPECT_EQ(instance.provider.gestures.size(), 8u);
    editor.tick();
    const auto histories = editor.client->take("update-undo-history");
    ASSERT_EQ(histories.size(), 1u);
    int32_t position = 0;
    const auto lines = undoLines(histories.back(), &position);
    EXPECT_EQ(position, 1);
    EXPECT_EQ(lines, std::vector<std::string>({"Undo history start", "Band drag"}));
}

TEST(CParamInterfaceBase, ReplacedRemovedAndAbandonedEntriesEndTheirGestures) {
    {
        CChannelInstance instance;
        instance.numericParam("plugin.gain", {0.0});
        CTestEditor editor(&instance.root);
        listenParam(editor, "plugin.gain", 1);
        createUndo(editor, 1, "A");
        changeParam(editor, 1, 1, 0, 0, {1});
        createUndo(editor, 1, "B");  // replaces the open entry
        EXPECT_EQ(instance.provider.open, 0);
        changeParam(editor, 1, 1, 0, 0, {2});
        CParamInterfaceMessage remove("remove-undo-data");
        remove.addInt(1);
        EXPECT_TRUE(editor.request(remove));
        EXPECT_EQ(instance.provider.open, 0);
        EXPECT_EQ(instance.collector->getParam(CString("plugin.gain"))->values.getGroupValues(0)[0], 2.0);
        createUndo(editor, 2, "C");
        changeParam(editor, 1, 2, 0, 0, {3});
        EXPECT_EQ(instance.provider.open, 1);
        editor.close();  // an editor closing leaves the entry to the base
        EXPECT_EQ(instance.provider.open, 1);
    }
}

TEST(CParamInterfaceBase, TeardownEndsGesturesOfOpenEntries) {
    int open = -1;
    {
        CChannelInstance instance;
        instance.numericParam("plugin.gain", {0.0});
        CTestEditor editor(&instance.root);
        listenParam(editor, "plugin.gain", 1);
        createUndo(editor, 1, "Open");
        changeParam(editor, 1, 1, 0, 0, {1});
        editor.close();
        instance.root->destroy();
        open = instance.provider.open;
        instance.root = createPlainObject();  // the fixture's own teardown destroys this one
        instance.root->setupRoot(nullptr);
    }
    EXPECT_EQ(open, 0);
}

TEST(CParamInterfaceBase, HistoryIsCappedAndBroadcast) {
    CChannelInstance instance("32");
    instance.numericParam("plugin.gain", {0.0});
    CTestEditor a(&instance.root), b(&instance.root);
    listenParam(a, "plugin.gain", 1);
    for (int32_t i = 0; i < 33; ++i) {
        createUndo(a, 1, ("Step " + std::to_string(i)).c_str());
        changeParam(a, 1, 1, 0, 0, {double(i + 1)});
        submitUndo(a, 1, "");
    }
    b.tick();
    const auto histories = b.client->take("update-undo-history");
    ASSERT_EQ(histories.size(), 33u);
    int32_t position = 0;
    const auto lines = undoLines(histories.back(), &position);
    EXPECT_EQ(lines.size(), 33u);
    EXPECT_EQ(position, 32);
    EXPECT_EQ(lines[1], "Step 1");
    EXPECT_EQ(lines[32], "Step 32");
    // Undo back to 10, then a new entry drops the redo tail.
    CParamInterfaceMessage pos("set-undo-history-pos");
    pos.addInt(10);
    EXPECT_TRUE(a.request(pos));
    EXPECT_EQ(instance.collector->getParam(CString("plugin.gain"))->values.getGroupValues(0)[0], 11.0);
    createUndo(a, 1, "New");
    changeParam(a, 1, 1, 0, 0, {100});
    submitUndo(a, 1, "");
    b.tick();
    const auto after = b.client->take("update-undo-history");
    const auto last = undoLines(after.back(), &position);
    EXPECT_EQ(last.size(), 12u);
    EXPECT_EQ(last.back(), "New");
    EXPECT_EQ(position, 11);
}

TEST(CParamInterfaceBase, UndoHistoryRequestGoesToTheAskingClientOnly) {
    CChannelInstance instance;
    CTestEditor a(&instance.root), b(&instance.root), c(&instance.root), d(&instance.root);
    CParamInterfaceMessage m("request-undo-history");
    m.addInt(3);
    EXPECT_TRUE(a.request(m));
    for (CTestEditor* e : {&a, &b, &c, &d}) e->tick();
    EXPECT_TRUE(a.client->messages.empty());
    ASSERT_EQ(d.client->names(), std::vector<std::string>({"update-undo-history"}));
    int32_t position = -1;
    EXPECT_EQ(undoLines(d.client->messages[0], &position), std::vector<std::string>({"Undo history start"}));
    EXPECT_EQ(position, 0);
}

TEST(CParamInterfaceBase, TruncatedMessagesChangeNothing) {
    CChannelInstance instance;
    CAudioParam* p = instance.numericParam("plugin.gain", {0.0});
    CTestEditor editor(&instance.root);
    listenParam(editor, "plugin.gain", 1);
    // A full change-param, then every shorter prefix of it.
    CParamInterfaceMessage full("change-param");
    withInts(full, {1, 0});
    double value = 5.0;
    CAudioParamChange change;
    change.count = 1;
    change.values = &value;
    EXPECT_EQ(change.save(full.stream()), nullptr);
    const CBytes bytes = bytesOf(full);
    for (size_t n = 0; n < bytes.size(); ++n) {
        CByteBuffer cut;
        cut.setSize(int32_t(n));
        if (n > 0) std::memcpy(cut.data(), bytes.data(), n);
        EXPECT_FALSE(editor.connector->sendClientData(cut)) << n;
    }
    EXPECT_EQ(p->values.getElementCount(0), 1);
    EXPECT_EQ(p->values.getGroupValues(0)[0], 0.0);
    CParamInterfaceMessage create("create-undo-data");
    withInts(create, {4});
    EXPECT_FALSE(editor.request(create));
    EXPECT_EQ(instance.base->openUndoEntries.count(), 0);
}

TEST(CAudioInterfaceBase, AnswersFromTheProviderOrTheDefaults) {
    CChannelInstance instance;
    CTestEditor editor(&instance.root);
    for (const char* name : {"request-internal-channel-count", "request-group-count", "request-io-channel-counts",
                             "request-sample-rate"}) {
        CParamInterfaceMessage m(name);
        m.addInt(editor.clientId);
        EXPECT_TRUE(editor.request(m));
    }
    instance.base->setDataProvider(nullptr);
    CParamInterfaceMessage io("request-io-channel-counts");
    io.addInt(0);
    EXPECT_TRUE(editor.request(io));
    instance.base->updateSampleRate(kAllInterfaceClients);
    instance.base->setDataProvider(&instance.provider);
    EXPECT_TRUE(editor.request(CParamInterfaceMessage("import-channel-labels")));
    EXPECT_EQ(instance.provider.imports, 1);
    editor.tick();
    const auto& m = editor.client->messages;
    ASSERT_EQ(m.size(), 6u);
    EXPECT_EQ(CFieldReader(m[0]).i32(), 2);
    EXPECT_EQ(CFieldReader(m[1]).i32(), 8);
    CFieldReader io1(m[2]);
    EXPECT_EQ(io1.i32(), 4);
    EXPECT_EQ(io1.i32(), 2);
    EXPECT_EQ(io1.i32(), 2);
    CFieldReader rate1(m[3]);
    EXPECT_EQ(rate1.i32(), 1);
    EXPECT_EQ(rate1.f64(), 96000.0);
    CFieldReader io2(m[4]);
    EXPECT_EQ(io2.i32(), 1);
    EXPECT_EQ(io2.i32(), 1);
    EXPECT_EQ(io2.i32(), 0);
    CFieldReader rate2(m[5]);
    EXPECT_EQ(rate2.i32(), 2);
    EXPECT_EQ(rate2.f64(), 44100.0);
}

TEST(CAudioInterfaceBase, NoticesAreFieldlessMessages) {
    CChannelInstance instance;
    CTestEditor a(&instance.root), b(&instance.root);
    instance.base->clearClient();
    instance.base->startViz(1);
    instance.base->stopViz(kAllInterfaceClients);
    a.tick();
    b.tick();
    EXPECT_EQ(a.client->names(), std::vector<std::string>({"clear-client", "stop-viz"}));
    EXPECT_EQ(b.client->names(), std::vector<std::string>({"clear-client", "start-viz", "stop-viz"}));
    EXPECT_EQ(b.client->messages[1].size(), 13u);
}

}  // namespace
}  // namespace qel::testing
