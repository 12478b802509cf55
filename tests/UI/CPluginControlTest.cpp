// The plug-in control on real instances: A/B exchange and copy, "on-reset" as one "Master reset" step with
// the stored default preset in force, a default stored while two editors are open reaching both audio
// sides, and the cases in which nothing may be sent (no item, damaged item, no registry, no client).
#include <gtest/gtest.h>

#include <thread>

#include "PresetChannelTestSupport.h"
#include "UI/CPluginControl.h"

namespace qel {
namespace {

using namespace qel::testing;

class CPluginControlTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerResourceTable(gFactoryResourceTable); }
    static void TearDownTestSuite() { releaseResourceMap(); }
};

CPluginControl* makePluginControl(CPresetEditor& editor, const char* registry = "param-registry",
                                  const char* client = "interface-client") {
    return editor.make<CPluginControl>("ui:plugin-control", "plugin-control",
                                       {{"interface-client", client}, {"param-registry", registry}});
}

// A preset record of the instance's current state with "stereo" at v, as the "default-preset" item holds it.
std::string defaultPresetRecord(CPresetInstance& instance, double v) {
    const double before = instance.value("modWendarium.stereo");
    instance.set("modWendarium.stereo", v);
    CWriteSeqBuffer out;
    EXPECT_EQ(instance.master->acquirePreset(false, -1, -1, out), nullptr);
    instance.set("modWendarium.stereo", before);
    CByteBuffer bytes;
    out.getData(bytes);
    return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

void runControlEvent(CPluginControl* control, CPresetEditor& editor, const char* event) {
    ASSERT_EQ(control->runEvent(CString(event)), nullptr) << event;
    editor.pump();
}

TEST_F(CPluginControlTest, ABExchangeCopyAndResetReachTheAudioSide) {
    CTempAppData stores;
    CPresetInstance instance;
    storeItem(getAppDataLocal(), "default-preset", defaultPresetRecord(instance, 0.5), kAppDataTagPreset);
    CPresetEditor editor(instance);
    CPluginControl* control = makePluginControl(editor);
    editor.pump();
    EXPECT_TRUE(control->hasDefaultPreset);

    instance.set("modWendarium.stereo", 0.3);
    runControlEvent(control, editor, "on-copy");
    instance.set("modWendarium.stereo", 0.7);
    runControlEvent(control, editor, "on-ab");
    EXPECT_DOUBLE_EQ(instance.value("modWendarium.stereo"), 0.3);
    runControlEvent(control, editor, "on-ab");
    EXPECT_DOUBLE_EQ(instance.value("modWendarium.stereo"), 0.7);

    const std::vector<std::string> before = instance.undoCaptions();
    runControlEvent(control, editor, "on-reset");
    const std::vector<std::string> after = instance.undoCaptions();
    ASSERT_EQ(after.size(), before.size() + 1);
    EXPECT_EQ(after.back(), "Master reset");
    // The reset lands on the stored default preset, which reached the audio side at start-up.
    EXPECT_DOUBLE_EQ(instance.value("modWendarium.stereo"), 0.5);
}

TEST_F(CPluginControlTest, DefaultStoredLaterReachesEveryOpenEditorsInstance) {
    CTempAppData stores;
    CPresetInstance first, second;
    CPresetEditor firstEditor(first), secondEditor(second);
    CPluginControl* a = makePluginControl(firstEditor);
    CPluginControl* b = makePluginControl(secondEditor);
    firstEditor.pump();
    secondEditor.pump();
    EXPECT_FALSE(a->hasDefaultPreset);
    // Without a stored item the registry's own defaults stay: stereo 100 %.
    first.master->activateDefaultPreset();
    EXPECT_DOUBLE_EQ(first.value("modWendarium.stereo"), 1.0);

    const std::string record = defaultPresetRecord(first, 0.25);
    std::thread writer([&] { storeItem(getAppDataLocal(), "default-preset", record, kAppDataTagPreset); });
    writer.join();
    // The writer's thread only posted; the reload runs on the UI thread.
    EXPECT_FALSE(a->hasDefaultPreset);
    firstEditor.pump();
    secondEditor.pump();
    for (CPresetInstance* instance : {&first, &second}) {
        instance->master->activateDefaultPreset();
        EXPECT_DOUBLE_EQ(instance->value("modWendarium.stereo"), 0.25);
    }

    // A damaged item keeps the loaded preset; an emptied one too; the next update sends it again.
    storeItem(getAppDataLocal(), "default-preset", "\x05garbage", kAppDataTagPreset);
    firstEditor.pump();
    storeItem(getAppDataLocal(), "default-preset", "", kAppDataTagPreset);
    firstEditor.pump();
    EXPECT_TRUE(a->hasDefaultPreset);
    // The audio side is given another default behind the control's back; the update puts the held one back.
    const std::string other = defaultPresetRecord(first, 0.75);
    CMemoryReader otherReader(other.data(), int32_t(other.size()));
    first.master->setDefaultPreset(otherReader);
    first.master->activateDefaultPreset();
    ASSERT_DOUBLE_EQ(first.value("modWendarium.stereo"), 0.75);
    runControlEvent(a, firstEditor, "default-preset-update");
    first.master->activateDefaultPreset();
    EXPECT_DOUBLE_EQ(first.value("modWendarium.stereo"), 0.25);
    (void)b;
}

TEST_F(CPluginControlTest, WithoutRegistryOrClientEventsSendNothing) {
    CTempAppData stores;
    CPresetInstance instance;
    CCollectingConsole console;
    CPresetEditor editor(instance);
    struct Case {
        const char* registry;
        const char* client;
        size_t logLines;
    };
    const Case cases[] = {{"", "interface-client", 0}, {"param-registry", "no-client", 1}};
    for (const Case& c : cases) {
        console.lines.clear();
        CPluginControl* control = makePluginControl(editor, c.registry, c.client);
        EXPECT_EQ(control->listenId, -1);
        EXPECT_EQ(console.lines.size(), c.logLines) << c.client;
        const std::vector<std::string> before = instance.undoCaptions();
        instance.set("modWendarium.stereo", 0.3);
        for (const char* event : {"on-copy", "on-ab", "on-reset", "default-preset-update"})
            runControlEvent(control, editor, event);
        EXPECT_DOUBLE_EQ(instance.value("modWendarium.stereo"), 0.3) << c.client;
        EXPECT_EQ(instance.undoCaptions(), before);
        control->destroy();
    }
}

}  // namespace
}  // namespace qel
