// Helpers for the tests of parameters, the collector, undo and filters: an instance tree with its audio
// environment and collector, infos built by hand, a listener that records announced changes and a host
// bridge that records notifications.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Core/ClassTableTestSupport.h"
#include "AudioParamTestSupport.h"
#include "Audio/CAudioEnv.h"
#include "Audio/CAudioParam.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamRuntimeClasses.h"

namespace qel::testing {

inline void registerRuntimeClassesOnce() {
    static const bool registered = [] {
        registerAudioParamClassesOnce();
        CErrorTrace* error = qel::testing::registerClassTableOnce(gAudioParamRuntimeClassTable);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return true;
    }();
    (void)registered;
}

// One plug-in instance's tree: "audio-env" and "param-collector" (env="^audio-env").
class CTestInstance {
public:
    CTestInstance() {
        CSharedConverters::get();
        registerRuntimeClassesOnce();
        root = createPlainObject();
        root->setupRoot(nullptr);
        CObject* object = nullptr;
        EXPECT_EQ(buildChild(root, "audio:audio-env", "audio-env", {}, &object), nullptr);
        env = dynamic_cast<CAudioEnv*>(object);
        EXPECT_EQ(buildChild(root, "audio:param-collector", "param-collector", {{"env", "^audio-env"}}, &object),
                  nullptr);
        collector = dynamic_cast<CAudioParamCollector*>(object);
    }
    ~CTestInstance() { root->destroy(); }
    CTestInstance(const CTestInstance&) = delete;
    CTestInstance& operator=(const CTestInstance&) = delete;

    // Delivers the pending changes as the audio thread does once per block; returns how many entries.
    int deliver() {
        CAudioParamChangeList* list = collector->takePendingChanges();
        if (list == nullptr) return 0;
        const int n = list->countEntries();
        collector->deliverChanges(*list);
        delete list;
        return n;
    }

    CObject* root = nullptr;
    CAudioEnv* env = nullptr;
    CAudioParamCollector* collector = nullptr;
};

// A numeric info of element size 1 with group 0 (and the default elements) set to `defaults`.
inline std::unique_ptr<CAudioParamInfo> makeInfo(const char* name, std::vector<double> defaults, double minValue,
                                                 double maxValue, bool storable = true,
                                                 const char* converter = "real") {
    auto info = std::make_unique<CAudioParamInfo>();
    setupInfo(*info, CSharedConverters::get().converter(converter), minValue, maxValue);
    info->name = CString(name);
    info->isStorable = storable;
    info->defaults.reset(1, kParamDataFloat, false, false);
    CAudioParamChange change;
    change.group = kParamLayoutGroup;
    change.count = int32_t(defaults.size());
    change.isReplacing = true;
    change.values = defaults.empty() ? nullptr : defaults.data();
    info->defaults.applyChange(change);
    return info;
}

// A string info whose one default element is `text`.
inline std::unique_ptr<CAudioParamInfo> makeStringInfo(const char* name, const char* text, bool storable = true) {
    auto info = std::make_unique<CAudioParamInfo>();
    info->elementSize = 1;
    info->dataType = kParamDataString;
    info->name = CString(name);
    info->isStorable = storable;
    info->converters.add(info->converterCount, CSharedConverters::get().converter("text"));
    info->minValues.add(0.0);
    info->maxValues.add(kParamMaxItemId);
    info->defaults.reset(1, kParamDataString, false, false);
    CAudioParamData data;
    double id = data.addString(CString(text));
    CAudioParamChange change;
    change.group = kParamLayoutGroup;
    change.count = 1;
    change.isReplacing = true;
    change.dataType = kParamDataString;
    change.values = &id;
    change.data = &data;
    info->defaults.applyChange(change);
    return info;
}

inline std::vector<double> groupValues(const CAudioParamStorage& s, int32_t g) {
    const int32_t n = s.getElementCount(g) * s.elementSize;
    const double* v = s.getGroupValues(g);
    return n > 0 ? std::vector<double>(v, v + n) : std::vector<double>();
}

// Sets a group to the values given (replacing) through setValues.
inline void setGroup(CAudioParam* param, int32_t group, std::vector<double> values,
                     CAudioParamChangeContext context = {}, int32_t first = 0, bool replacing = true) {
    CAudioParamChange change = makeParamChange(param->values, group, first, int32_t(values.size()), replacing,
                                               nullptr, values.data(), nullptr);
    param->setValues(change, nullptr, context);
}

// One announced change as a listener heard it.
struct CHeardChange {
    void* originator;
    CAudioParam* param;
    int32_t group, first, count;
    bool replacing;
    std::vector<double> values;
};

class CChangeRecorder : public CUpdateListener {
public:
    CChangeRecorder(CAudioParamCollector* collector, CAudioParam* param) { listenTo(collector, param); }
    ~CChangeRecorder() override { listenTo(nullptr, nullptr); }
    void handleUpdate(const CUpdateItem* item) override {
        const auto* u = static_cast<const CAudioParamUpdate*>(item->payload);
        const CAudioParamChange& c = *u->change;
        std::vector<double> v;
        if (c.values != nullptr) v.assign(c.values, c.values + c.count * c.elementSize);
        heard.push_back({u->originator, u->param, c.group, c.first, c.count, c.isReplacing, v});
    }
    std::vector<CHeardChange> heard;
};

class CRecordingHostBridge : public CAudioExtParamHostBridge {
public:
    void notifyHostParamChange(int32_t index, double value) override { calls.push_back({index, value}); }
    std::vector<std::pair<int32_t, double>> calls;
};

}  // namespace qel::testing
