#include "UI/CPluginControl.h"

#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "Core/CMemoryReader.h"
#include "UI/CAudioPresetBankArray.h"
#include "UI/CStoredItemFault.h"
#include "UI/CView.h"

namespace qel {

namespace {
const char* const kDefaultPresetItem = "default-preset";

const CString& defaultPresetItemName() {
    static const CString name(kDefaultPresetItem);
    return name;
}

const CStoredItemWords kDefaultPresetWords = {
    "the default preset", "The plug-in starts from its factory settings until a new default preset is set.",
    "The plug-in starts from its factory settings meanwhile.", "no new default preset"};
}  // namespace

void CPluginControlDefPresetListener::handleUpdate(const CUpdateItem* /*item*/) {
    CPluginControl* control = owner;
    if (control == nullptr) return;
    CEventParams params;
    control->runEventBridged(gEmptyString, CString("default-preset-update"), params);
}

CPluginControl::~CPluginControl() {
    // No notification may reach this object once its own parts start going.
    listener.listenTo(nullptr, nullptr);
    delete defaultPreset;
}

void CPluginControl::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addEventHandler(CString("on-ab"), &onOnAbThunk);
    meta->addEventHandler(CString("on-copy"), &onOnCopyThunk);
    meta->addEventHandler(CString("on-reset"), &onOnResetThunk);
    meta->addEventHandler(CString("default-preset-update"), &onDefaultPresetUpdateThunk);
    meta->addEventParamHandler(CString("show-stored-item-fault"), &onShowStoredItemFaultThunk);
    meta->addEventHandler(CString("tell-settings-faults"), &onTellSettingsFaultsThunk);
}

CErrorTrace* CPluginControl::init() {
    if (CErrorTrace* error = CObject::init()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    interfaceClient.bind(this, gEmptyString, gEmptyString, nullptr, CString("interface-client"));
    delete defaultPreset;
    defaultPreset = new CAudioPreset();
    hasDefaultPreset = false;
    // From disk: what another process stored, or damaged, since this process last read it is found now,
    // when the editor opens.
    loadDefaultPreset(true);
    checkStoredList();
    // After the tree stands: the readers of its own items (the preset lists) tell theirs in their own words.
    CEventParams params;
    runEventBridged(gEmptyString, CString("tell-settings-faults"), params);
    const CString& registry = getAttrString("param-registry");
    if (!registry.isEmpty()) {
        if (CAudioInterfaceClient* client = interfaceClient.resolve()) {
            client->listenRegistry(registry, this, listenId);
        } else {
            writeLogLinef("Plug-in control %s: no interface client '%s', default preset and A/B stay unsent",
                          getFullName().narrowed().narrowText(),
                          interfaceClient.getTargetName().narrowed().narrowText());
        }
    }
    return nullptr;
}

CErrorTrace* CPluginControl::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    listener.owner = this;
    listener.listenTo(getAppDataLocal(), &defaultPresetItemName());
    return nullptr;
}

void CPluginControl::unlistenAll() {
    listener.listenTo(nullptr, nullptr);
    if (listenId != -1) {
        if (CAudioInterfaceClient* client = interfaceClient.resolve()) client->unlistenRegistry(listenId);
    }
    CObject::unlistenAll();
}

void CPluginControl::loadDefaultPreset(bool fromDisk) {
    CAppData* store = getAppDataLocal();
    if (store == nullptr) return;
    CByteBuffer bytes;
    const CAppData::EReadResult result = store->readItem(defaultPresetItemName(), bytes, kAppDataTagPreset, fromDisk);
    if (result == CAppData::EReadResult::damaged || result == CAppData::EReadResult::unreadable)
        tellStoredItemFault(CStoredItemFault::describeRead(store, defaultPresetItemName(), kAppDataTagPreset, result,
                                                           nullptr, kDefaultPresetWords));
    if (bytes.size() == 0) return;
    auto* loaded = new CAudioPreset();
    CMemoryReader reader(bytes.data(), bytes.size());
    if (CErrorTrace* error = loaded->load(reader)) {
        // A damaged item leaves the preset in force that the audio side already has.
        freeErrorTrace(error);
        delete loaded;
        tellStoredItemFault(CStoredItemFault::describeRead(store, defaultPresetItemName(), kAppDataTagPreset, result,
                                                           &bytes, kDefaultPresetWords));
        return;
    }
    delete defaultPreset;
    defaultPreset = loaded;
    hasDefaultPreset = true;
}

void CPluginControl::checkStoredList() {
    CString item = getAttrString("stored-list");
    if (item.isEmpty()) return;
    CAppData* store = getAppDataLocal();
    if (item.unitAt(0) == U'/') {
        item.replace(0, 1, CString());
        store = getAppDataGlobal();
    }
    if (store == nullptr || item.isEmpty()) return;
    const std::string holds = getAttrString("stored-list-holds").narrowed().narrowText();
    const CStoredListWords words(holds.c_str(), holds.c_str());
    const CStoredItemWords itemWords = words.item();
    CAudioPresetBankArray scratch;
    CErrorTrace* damage = nullptr;
    CStoredItemFault::readBankList(store, item, true, scratch, &itemWords,
                                   [this](const CString& message) { tellStoredItemFault(message); }, damage);
    freeErrorTrace(damage);
}

void CPluginControl::tellStoredItemFault(const CString& message) { CStoredItemFault::post(this, "Plug-in control", message); }

CErrorTrace* CPluginControl::onShowStoredItemFault(CEventParams* params) {
    if (params == nullptr) return nullptr;
    const CString& path = getAttrString("message-view");
    auto* view = path.isEmpty() ? nullptr : dynamic_cast<CView*>(findObject(path));
    if (view == nullptr) {
        writeLogLinef("Plug-in control %s: no message view '%s'", getFullName().narrowed().narrowText(),
                      path.narrowed().narrowText());
        return nullptr;
    }
    view->openErrorPopup(params->getString("message"), gEmptyString, false);
    return nullptr;
}

CErrorTrace* CPluginControl::onTellSettingsFaults() {
    CString told;
    for (CAppData* store : {getAppDataGlobal(), getAppDataGroup(), getAppDataLocal()}) {
        const CString message = CStoredItemFault::describeStoreItems(store);
        if (message.isEmpty()) continue;
        if (!told.isEmpty()) told.append(CString("\n\n"));
        told.append(message);
    }
    tellStoredItemFault(told);
    return nullptr;
}

void CPluginControl::sendDefaultPreset() {
    if (listenId == -1 || !hasDefaultPreset) return;
    if (CAudioInterfaceClient* client = interfaceClient.resolve()) client->setDefaultPreset(listenId, *defaultPreset);
}

CErrorTrace* CPluginControl::onOnAb() {
    if (listenId == -1) return nullptr;
    if (CAudioInterfaceClient* client = interfaceClient.resolve()) client->exchangeShadowPreset(listenId);
    return nullptr;
}

CErrorTrace* CPluginControl::onOnCopy() {
    if (listenId == -1) return nullptr;
    if (CAudioInterfaceClient* client = interfaceClient.resolve()) client->updateShadowPreset(listenId);
    return nullptr;
}

CErrorTrace* CPluginControl::onOnReset() {
    if (listenId == -1) return nullptr;
    if (CAudioInterfaceClient* client = interfaceClient.resolve()) client->activateDefaultPreset(listenId);
    return nullptr;
}

CErrorTrace* CPluginControl::onDefaultPresetUpdate() {
    loadDefaultPreset();
    sendDefaultPreset();
    return nullptr;
}

}  // namespace qel
