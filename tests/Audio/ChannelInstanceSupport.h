// An instance tree for the audio-UI channel tests: environment and parameter collector (CTestInstance), the
// base connector, the visualisation collector and the audio interface base, built by their tags as the
// plug-in template builds them, with a data provider that records the edit gestures. Editors come from
// CTestEditor (tests/Other/ChannelTestSupport.h).
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "Audio/CAudioChannelClasses.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CVizExchange.h"
#include "Other/ChannelTestSupport.h"
#include "ParamRuntimeTestSupport.h"

namespace qel::testing {

inline void registerChannelClassesOnce() {
    static const bool registered = [] {
        registerRuntimeClassesOnce();
        registerChannelTestClassesOnce();
        CErrorTrace* error = qel::testing::registerClassTableOnce(gAudioChannelClassTable);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        // The shared definition that every "-enable" parameter takes.
        CObject* audio = CSharedConverters::get().root->findChild(CString("audio"));
        error = buildChild(audio, "audio:param", "param-enable-viz",
                           {{"element-size", "1"}, {"is-global", "true"}, {"is-single-group", "true"},
                            {"is-single-element", "true"}, {"converter", "shared::audio.paramcvt.enum-enable"},
                            {"min-values", "0"}, {"max-values", "1"}, {"def-values", "0"}});
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return true;
    }();
    (void)registered;
}

// The wrapper's side as the base sees it: fixed answers, recorded gestures.
class CTestDataProvider : public CAudioInterfaceDataProvider {
public:
    int32_t getIntChannelCount() override { return intChannels; }
    int32_t getGroupCount() override { return groups; }
    int32_t getInputChannelCount() override { return inputs; }
    int32_t getOutputChannelCount() override { return outputs; }
    int32_t getSidechainChannelCount() override { return sidechains; }
    double getSampleRate() override { return 96000.0; }
    void beginParamEdit(CAudioParam*, int32_t group, int32_t element) override {
        gestures.push_back("begin " + std::to_string(group) + "," + std::to_string(element));
        ++open;
    }
    void endParamEdit(CAudioParam*, int32_t group, int32_t element) override {
        gestures.push_back("end " + std::to_string(group) + "," + std::to_string(element));
        --open;
    }
    void importChannelLabels() override { ++imports; }

    // The instance's channel configuration (a test may change it before an editor asks).
    int32_t intChannels = 2;
    int32_t groups = 8;
    int32_t inputs = 4;
    int32_t outputs = 2;
    int32_t sidechains = 2;
    std::vector<std::string> gestures;
    int open = 0;
    int imports = 0;
};

// Held in a base before the tree, so the provider outlives the tree's teardown (which ends open gestures).
struct CProviderHolder {
    CTestDataProvider provider;
    std::vector<std::unique_ptr<CAudioParamInfo>> infos;
};

class CChannelInstance : public CProviderHolder, public CTestInstance {
public:
    explicit CChannelInstance(const char* undoCountMax = "32", const char* exportSlotParam = "") {
        registerChannelClassesOnce();
        CObject* object = nullptr;
        EXPECT_EQ(buildChild(root, "other:param-interface-base-connector-uni", "interface-base-connector", {}, &object),
                  nullptr);
        connector = dynamic_cast<CParamInterfaceBaseConnectorUni*>(object);
        CErrorTrace* error = buildChild(root, "audio:viz-collector", "viz-collector",
                                        {{"env", "^audio-env"}, {"param-collector", "^param-collector"},
                                         {"export-slot-param", exportSlotParam}},
                                        &object);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        viz = dynamic_cast<CAudioVizCollector*>(object);
        error = buildChild(root, "audio:interface-base", "interface-base",
                           {{"base-connector", "^interface-base-connector"},
                            {"param-collector", "^param-collector"},
                            {"viz-collector", "^viz-collector"},
                            {"undo-count-max", undoCountMax}},
                           &object);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        base = dynamic_cast<CAudioInterfaceBase*>(object);
        base->setDataProvider(&provider);
    }

    // A numeric parameter with an info and the given default elements.
    CAudioParam* numericParam(const char* name, std::vector<double> defaults) {
        infos.push_back(makeInfo(name, std::move(defaults), -1000.0, 1000.0));
        CAudioParam* p = collector->getParam(CString(name));
        CAudioParamChangeContext context;
        p->setInfo(infos.back().get(), nullptr, context);
        return p;
    }

    CParamInterfaceBaseConnectorUni* connector = nullptr;
    CAudioVizCollector* viz = nullptr;
    CAudioInterfaceBase* base = nullptr;
};

}  // namespace qel::testing

namespace qel::testing {

// An editor with the real audio interface client (and, on request, a visualisation exchange whose timer
// is a plain object: the test raises its "tick").
class CAudioEditor : public CTestEditor {
public:
    CAudioEditor(CChannelInstance& instance, const char* groupNamesParam = "", bool withExchange = false)
        : CTestEditor(&instance.root, "test:client-connector", "interface-base-connector", false) {
        registerChannelClassesOnce();
        CObject* object = nullptr;
        CErrorTrace* error = buildTestChild(root, "audio:interface-client", "interface-client",
                                            {{"client-connector", "^interface-client-connector"},
                                             {"group-names-param", groupNamesParam}},
                                            &object);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        audio = dynamic_cast<CAudioInterfaceClient*>(object);
        clientId = audio->getClientId();
        if (!withExchange) return;
        error = buildTestChild(root, "ui:viz-exchange", "viz-exchange",
                               {{"timer-tag", "core:object"}, {"fps", "40"}, {"inactive-timeout", "1.0"},
                                {"interface-client", "^interface-client"}},
                               &object);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        exchange = dynamic_cast<CVizExchange*>(object);
    }

    CAudioInterfaceClient* audio = nullptr;
    CVizExchange* exchange = nullptr;
};

}  // namespace qel::testing
