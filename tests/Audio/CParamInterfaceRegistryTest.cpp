// The registry messages of the interface base: program lists, presets and banks on request, the error
// answer of a failed capture, registry errors, and a host thread changing programs while editors listen,
// ask and leave (run under ThreadSanitizer: the undo and registry mutexes are taken in one order only).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ChannelInstanceSupport.h"
#include "RegistryTestSupport.h"

namespace qel::testing {
namespace {

class CRegistryChannel : public CTempAppData, public CChannelInstance {
public:
    CRegistryChannel() {
        registerRegistryClassesOnce();
        sharedModMain();
        for (const CDefRow& row : productDefs()) {
            CAudioParamChangeContext context;
            collector->getParam(CString(("plugin.modMain." + std::string(row.path)).c_str()))
                ->setInfo(defInfo(row.path), nullptr, context);
        }
        CErrorTrace* error = nullptr;
        master = addTestRegistry(root, "param-registry",
                                 {{"hierarchy", "plugin.modMain"}, {"id", "hei8"}, {"is-master", "true"},
                                  {"preset-naming", "Master preset"},
                                  {"preset-name-param", "plugin.modMain.preset-name"}, {"file", "FactoryROM.cbf"}},
                                 error);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        routing = addTestRegistry(root, "param-registry-io",
                                  {{"hierarchy", "plugin.modMain.io-params"}, {"id", "QLIO"},
                                   {"preset-naming", "Routing preset"}},
                                  error);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        collector->bindAllParams();
    }

    // Runs a request on the base and returns its error text ("" for success).
    std::string run(CParamInterfaceMessage& message) {
        const CBytes bytes = bytesOf(message);
        std::lock_guard<std::recursive_mutex> guard(base->dispatchMutex);
        return takeMessage(base->runMessage(bytes.data(), int32_t(bytes.size()), 0));
    }

    CAudioParamRegistry* master = nullptr;
    CAudioParamRegistry* routing = nullptr;
};

// The embedded factory bank is there for the whole suite.
class CParamInterfaceRegistry : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerResourceTable(gFactoryResourceTable); }
    static void TearDownTestSuite() { releaseResourceMap(); }
};

void listenRegistry(CTestEditor& editor, const char* name, int32_t listenId) {
    CParamInterfaceMessage m("listen-registry");
    m.addString(CString(name));
    m.addInt(listenId);
    EXPECT_TRUE(editor.request(m));
}

struct CRegistryUpdate {
    int32_t listenId, bankKind;
    std::string id;
    int32_t current;
    std::vector<std::string> names;
};

CRegistryUpdate readRegistryUpdate(const CBytes& message) {
    CFieldReader f(message);
    CRegistryUpdate u{f.i32(), f.i32(), f.text(), f.i32(), {}};
    for (int32_t n = f.i32(); n > 0; --n) u.names.push_back(f.text());
    return u;
}

TEST_F(CParamInterfaceRegistry, ListeningSendsTheProgramAndFactoryLists) {
    CRegistryChannel instance;
    instance.master->setCurrentProgram(1, nullptr);
    CTestEditor editor(&instance.root);
    listenRegistry(editor, "param-registry", 1);
    listenRegistry(editor, "param-registry-io", 2);
    listenRegistry(editor, "no-such-registry", 5);
    editor.tick();
    const auto updates = editor.client->take("update-registry");
    ASSERT_EQ(updates.size(), 3u);
    const CRegistryUpdate session = readRegistryUpdate(updates[0]);
    const CRegistryUpdate factory = readRegistryUpdate(updates[1]);
    const CRegistryUpdate io = readRegistryUpdate(updates[2]);
    EXPECT_EQ(session.bankKind, 0);
    EXPECT_EQ(session.id, "hei8");
    EXPECT_EQ(session.current, 1);
    EXPECT_EQ(int32_t(session.names.size()), instance.master->sessionBank->getCount());
    EXPECT_EQ(factory.bankKind, 1);
    EXPECT_EQ(factory.current, -1);
    EXPECT_EQ(int32_t(factory.names.size()), instance.master->getFactoryPresetCount());
    EXPECT_EQ(io.listenId, 2);
    EXPECT_EQ(io.current, -1);
    EXPECT_TRUE(io.names.empty());

    CParamInterfaceMessage none("activate-default-preset");
    none.addInt(5);
    EXPECT_EQ(instance.run(none), "Param registry object '5' is NULL.");
    CParamInterfaceMessage unknown("rename-preset");
    unknown.addInt(7);
    unknown.addInt(0);
    unknown.addString(CString("x"));
    EXPECT_EQ(instance.run(unknown), "No param registry object '7' found.");

    // A program change made by the host reaches the listening editor.
    instance.master->setCurrentProgram(2, nullptr);
    editor.tick();
    const auto later = editor.client->take("update-registry");
    ASSERT_GT(later.size(), updates.size());
    EXPECT_EQ(readRegistryUpdate(later.back()).current, 2);
}

TEST_F(CParamInterfaceRegistry, RequestsAnswerWithRecordsOrWithTheReason) {
    CRegistryChannel instance;
    CTestEditor editor(&instance.root);
    listenRegistry(editor, "param-registry", 1);
    listenRegistry(editor, "param-registry-io", 2);
    struct CCase {
        const char* name;
        std::vector<int32_t> fields;
        int32_t kind;
    };
    for (const CCase& c : {CCase{"request-preset", {1, 42, 1, 0, -1}, 1}, CCase{"request-bank", {1, 43, 0}, 0},
                           CCase{"request-preset", {1, 44, 1, 100000, -1}, kRegistryDataFailed},
                           CCase{"request-bank", {2, 45, 0}, kRegistryDataFailed}}) {
        CParamInterfaceMessage m(c.name);
        for (int32_t f : c.fields) m.addInt(f);
        EXPECT_EQ(instance.run(m), "");
        editor.tick();
        const auto answers = editor.client->take("registry-data");
        ASSERT_FALSE(answers.empty());
        CFieldReader f(answers.back());
        EXPECT_EQ(f.i32(), c.fields[0]);
        EXPECT_EQ(f.i32(), c.fields[1]);
        EXPECT_EQ(f.i32(), c.kind);
        if (c.kind == 1) {
            CAudioPreset preset;
            EXPECT_EQ(preset.load(f.stream()), nullptr);
        } else if (c.kind == 0) {
            CAudioPresetBank bank;
            EXPECT_EQ(bank.load(f.stream()), nullptr);
        } else {
            EXPECT_FALSE(f.text().empty());
        }
    }
}

TEST_F(CParamInterfaceRegistry, TheClientHandsListsAndPresetsToItsListener) {
    class CListener : public CParamInterfaceRegistryListener {
    public:
        void onRegistryListen() override { ++listens; }
        void onRegistryUpdate(bool factory, const CString&, const CStringArray&, int32_t current) override {
            updates.push_back({factory, current});
        }
        [[nodiscard]] CErrorTrace* onPresetData(uint32_t tag, CAudioPreset&) override {
            tags.push_back(tag);
            return nullptr;
        }
        int listens = 0;
        std::vector<std::pair<bool, int32_t>> updates;
        std::vector<uint32_t> tags;
    };
    CRegistryChannel instance;
    CAudioEditor editor(instance);
    CListener listener;
    int32_t id = 0;
    editor.audio->listenRegistry(CString("param-registry"), &listener, id);
    EXPECT_EQ(id, 1);
    EXPECT_EQ(listener.listens, 1);
    editor.audio->requestPreset(id, 42, false, -1, -1);
    editor.tick();
    EXPECT_EQ(listener.updates, (std::vector<std::pair<bool, int32_t>>{{false, 0}, {true, -1}}));
    EXPECT_EQ(listener.tags, std::vector<uint32_t>({42}));
    CAudioPreset preset;
    instance.master->capturePreset(preset, -1);
    EXPECT_TRUE(editor.audio->activatePreset(id, preset, -1));
    editor.audio->unlistenRegistry(id);
    EXPECT_FALSE(editor.audio->activatePreset(id, preset, -1));
}

// A host thread switches programs (the registry announces under its own mutex) while an editor listens,
// asks and leaves on the UI thread.
TEST_F(CParamInterfaceRegistry, HostProgramChangesWhileEditorsComeAndGo) {
    CRegistryChannel instance;
    std::atomic<bool> stop{false};
    std::thread host([&] {
        for (int32_t i = 0; !stop.load(); ++i) instance.master->setCurrentProgram(i % 3, nullptr);
    });
    for (int32_t round = 0; round < 30; ++round) {
        CTestEditor editor(&instance.root);
        listenRegistry(editor, "param-registry", makeInterfaceId(0, editor.clientId));
        CParamInterfaceMessage request("request-preset");
        for (int32_t f : {makeInterfaceId(0, editor.clientId), round, 0, -1, -1}) request.addInt(f);
        EXPECT_TRUE(editor.request(request));
        editor.tick();
        EXPECT_FALSE(editor.client->take("registry-data").empty());
        CParamInterfaceMessage unlisten("unlisten-registry");
        unlisten.addInt(makeInterfaceId(0, editor.clientId));
        EXPECT_TRUE(editor.request(unlisten));
    }
    stop = true;
    host.join();
}

}  // namespace
}  // namespace qel::testing
