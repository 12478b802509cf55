// An editor on a real plug-in instance for the objects that read the audio side through bridges (audio value
// lists, state switches): the instance's audio parameters (numbers or texts), an editor tree with "ui", its
// real interface client "ui.interface-client" on the audio-UI channel, bridges under "ui", and the
// "ui:ui-param" template that lists and switches make their parameters from. tick() delivers what the audio
// side sent.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "../Audio/ChannelInstanceSupport.h"
#include "Core/CObjectTemplate.h"
#include "ParamBindingTestSupport.h"
#include "ViewClassTestSupport.h"
#include "UI/CStateSwitch.h"
#include "UI/CValueListAudio.h"

namespace qel::testing {

inline std::vector<std::string> itemTexts(const CStringArray& array) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < array.count(); ++i) out.push_back(array[i].narrowed().narrowText());
    return out;
}

// Declares a run-time template without body under `parent`: instances take the root tag's class.
inline void declareTemplate(CObject* parent, const char* tag) {
    CObject* t = nullptr;
    ASSERT_EQ(parent->addChild(t, CString("template"), CString(tag), false), nullptr);
    auto* data = new CObjectTemplateData();
    data->rootTag = tag;
    t->setTemplateData(data);
    parent->registerTemplate(t);
}

class CAudioListRig {
public:
    using Rows = std::initializer_list<std::pair<const char*, const char*>>;

    CAudioListRig() {
        registerChannelClassesOnce();
        registerBindingClasses();
    }

    // --- The audio side (before open) ---
    CAudioParam* numbers(const char* name, std::vector<double> values) {
        CAudioParam* p = instance.numericParam(name, std::move(values));
        instance.infos.back()->converterNames[0] = CString("shared::audio.paramcvt.real");
        return p;
    }
    CAudioParam* texts(const char* name, const std::vector<const char*>& items) {
        instance.infos.push_back(makeStringInfo(name, items.empty() ? "" : items[0]));
        CAudioParamInfo* info = instance.infos.back().get();
        info->converterNames.add(CString("shared::audio.paramcvt.text"));
        CAudioParam* p = instance.collector->getParam(CString(name));
        CAudioParamChangeContext context;
        p->setInfo(info, nullptr, context);
        CAudioParamData data;
        std::vector<double> ids;
        for (const char* item : items) ids.push_back(data.addString(CString(item)));
        CAudioParamChange change = makeParamChange(p->values, 0, 0, int32_t(ids.size()), true, nullptr, ids.data(),
                                                   &data);
        p->setValues(change, nullptr, context);
        return p;
    }

    // --- The editor ---
    void open() {
        editor = std::make_unique<CTestEditor>(&instance.root, "test:client-connector", "interface-base-connector",
                                               false);
        declareTemplate(editor->root, "ui:ui-param");
        ui = make<CObject>(editor->root, "core:object", "ui", {});
        client = make<CAudioInterfaceClient>(ui, "audio:interface-client", "interface-client",
                                             {{"client-connector", "^^interface-client-connector"}});
        tick();
    }
    CParamBridge* bridge(const char* name, const char* param) {
        return make<CParamBridge>(ui, "ui:param-bridge", name, {{"interface-client", "ui.interface-client"}, {"param", param}});
    }
    template <class T>
    T* make(CObject* parent, const char* tag, const char* name, Rows attrs) {
        return buildExpected<T>(parent, tag, name, attrs);
    }
    // Builds and returns the error text ("" on success).
    std::string tryMake(CObject* parent, const char* tag, const char* name, Rows attrs) {
        return takeMessage(buildChild(parent, tag, name, attrs));
    }
    // Loads scheme objects written as XML into "ui"; returns the whole error text ("" on success).
    std::string load(const std::string& body, const char* name = "rig") {
        const std::string xml = "<?xml version=\"1.0\"?>\n<ui>\n" + body + "\n</ui>\n";
        return takeText(ui->loadXMLData(CString(compileSchemeText(xml, name).c_str()), false));
    }
    // The object at a path below "ui".
    template <class T>
    T* find(const char* path) {
        return dynamic_cast<T*>(ui->findObject(CString((std::string(".") + path).c_str())));
    }
    void tick() {
        editor->tick();
        editor->tick();
    }

    CChannelInstance instance;
    std::unique_ptr<CTestEditor> editor;
    CObject* ui = nullptr;
    CAudioInterfaceClient* client = nullptr;
};

}  // namespace qel::testing
