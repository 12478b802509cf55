// CPluginFactory: the module's IPluginFactory3 as hosts query it: the factory record, the registered
// classes with their class records, and instance creation through each class's create function. The SDK
// package we build with does not carry this class, so it lives here, in the SDK's shape.
//
// The module keeps one factory at a time (gPluginFactory): the factory forgets itself when its last
// reference goes, so the next GetPluginFactory builds a new one.
//
// Threads: the host's main thread.
#pragma once
#include <vector>

#include "pluginterfaces/base/ipluginbase.h"

namespace Steinberg {

class CPluginFactory : public IPluginFactory3 {
public:
    // Creates one instance; returns its interface pointer with one reference, or null.
    using CreateFunction = FUnknown* (*)(void* context);

    explicit CPluginFactory(const PFactoryInfo& info);
    virtual ~CPluginFactory();

    bool registerClass(const PClassInfo2& info, CreateFunction create, void* context = nullptr);
    bool isClassRegistered(const FUID& cid) const;

    // --- FUnknown ---
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) SMTG_OVERRIDE;
    uint32 PLUGIN_API addRef() SMTG_OVERRIDE;
    uint32 PLUGIN_API release() SMTG_OVERRIDE;

    // --- IPluginFactory, 2, 3 ---
    tresult PLUGIN_API getFactoryInfo(PFactoryInfo* info) SMTG_OVERRIDE;
    int32 PLUGIN_API countClasses() SMTG_OVERRIDE;
    tresult PLUGIN_API getClassInfo(int32 index, PClassInfo* info) SMTG_OVERRIDE;
    tresult PLUGIN_API createInstance(FIDString cid, FIDString iid, void** obj) SMTG_OVERRIDE;
    tresult PLUGIN_API getClassInfo2(int32 index, PClassInfo2* info) SMTG_OVERRIDE;
    tresult PLUGIN_API getClassInfoUnicode(int32 index, PClassInfoW* info) SMTG_OVERRIDE;
    tresult PLUGIN_API setHostContext(FUnknown* context) SMTG_OVERRIDE;

protected:
    struct CClassEntry {
        PClassInfo2 info;
        CreateFunction create;
        void* context;
    };

    int32 refCount = 1;
    PFactoryInfo factoryInfo;
    std::vector<CClassEntry> classes;
    FUnknown* hostContext = nullptr;
};

// The module's factory while one exists.
extern CPluginFactory* gPluginFactory;

}  // namespace Steinberg
