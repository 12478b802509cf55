// The binding on the real audio-UI channel: a UI parameter's gesture reaches the audio parameter under one
// named undo record, and a change made elsewhere comes back to the owner as a parameter change.
#include <gtest/gtest.h>

#include "../Audio/ChannelInstanceSupport.h"
#include "ParamBindingTestSupport.h"

namespace qel {
namespace {

using namespace qel::testing;

TEST(CParamBridgeChannel, GestureReachesTheAudioParamAndOtherChangesComeBack) {
    CChannelInstance instance;
    CAudioParam* gain = instance.numericParam("plugin.gain", {0.0});
    // The editor resolves converters by name, and the title names the undo record.
    instance.infos.back()->converterNames[0] = CString("shared::audio.paramcvt.real");
    instance.infos.back()->visualName = CString("Gain");
    CAudioEditor editor(instance), other(instance);
    registerBindingClasses();
    CObject* object = nullptr;
    ASSERT_EQ(buildChild(editor.root, "ui:param-bridge", "gain-bridge",
                         {{"interface-client", "interface-client"}, {"param", "plugin.gain"}}, &object),
              nullptr);
    auto* bridge = dynamic_cast<CParamBridge*>(object);
    EXPECT_EQ(bridge->listenId, 1);
    editor.tick();
    ASSERT_TRUE(bridge->hasInfo());
    ASSERT_EQ(buildChild(editor.root, "test:owner", "knob", {}, &object), nullptr);
    auto* owner = dynamic_cast<CTestOwner*>(object);
    ASSERT_EQ(buildChild(owner, "ui:ui-param", "value", {{"bridge", "gain-bridge"}}, &object), nullptr);
    auto* param = dynamic_cast<CUIParam*>(object);
    ASSERT_TRUE(param->isActive());

    CUIParamValue value;
    value[0] = 0.5;
    param->beginChange(false, -1, nullptr, false);
    param->setValue(0, -1, value);
    value[0] = 0.75;
    param->setValue(0, -1, value);
    param->endChange(false);
    editor.tick();
    EXPECT_EQ(gain->values.getGroupValues(0)[0], 0.75);
    ASSERT_GE(editor.audio->undoHistory.count(), 2);
    const std::string caption = editor.audio->undoHistory[editor.audio->undoHistory.count() - 1].narrowed().narrowText();
    EXPECT_EQ(caption, "Gain change (1)");
    EXPECT_EQ(instance.provider.open, 0);

    // The other editor changes the value: this editor's owner hears it through "param-change".
    struct : CParamInterfaceParamListener {
        [[nodiscard]] CErrorTrace* onParamInfo(CInputStream& in) override { return in.skip(0); }
        void onParamChange(const CAudioParamChange&) override {}
    } otherListener;
    const int32_t otherId = other.audio->listenParam(CString("plugin.gain"), &otherListener);
    other.tick();
    owner->heard.clear();
    std::vector<double> v = {0.25};
    CAudioParamChange change;
    change.count = 1;
    change.values = v.data();
    other.audio->changeParam(otherId, change, -1);
    editor.tick();
    EXPECT_EQ(param->getValue(0, -1)[0], 0.25);
    EXPECT_EQ(owner->heard, (std::vector<std::string>{"changed 0 1 value"}));
}

}  // namespace
}  // namespace qel
