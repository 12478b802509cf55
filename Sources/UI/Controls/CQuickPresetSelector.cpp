/*
 * Keeps two preset name lists, factory and user, each taken from the first bank of a bank list
 * item in global or local app data, and offers them as the button's pop-up list 0. A pick, from
 * the pop-up or by stepping, arrives at onPopupResult, which turns the list name and index back
 * into a preset and sends it to the registry through the interface client. Item listeners post
 * shared-banks-update so the lists are read again, and changes of the title parameter drive the
 * button title. File loads and saves go through the file dialog, whose result events are routed to
 * the perform handlers. A save is an asynchronous request that onPresetData answers by its tag.
 */
#include "UI/Controls/CQuickPresetSelector.h"

#include "Audio/CAudioParamInfo.h"
#include "Core/CClassRegistry.h"
#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "Core/CSafeFileWrite.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CFileDialog.h"
#include "UI/CParamBridge.h"
#include "UI/CStoredItemFault.h"
#include "UI/CUIParam.h"

namespace qel {

namespace {
// Handlers and notifications with no caller to fail to: the record goes to the log.
void dropSelectorError(CErrorTrace* error) { showAppError(&error); }

// The names are statics so the returned references stay valid; "selected-list" carries them, and
// onPopupResult compares only against the user one, so any other value counts as factory.
const CString& presetListName(bool user) {
    static const CString factory("preset-list");
    static const CString userList("preset-list-user");
    return user ? userList : factory;
}
}  // namespace

// Both listeners get this object as owner before initChilds attaches them to their items.
CQuickPresetSelector::CQuickPresetSelector() {
    factoryListener.owner = this;
    userListener.owner = this;
}

// The listeners are detached first so no item notification arrives during destruction, then the
// interface client target is let go.
CQuickPresetSelector::~CQuickPresetSelector() {
    factoryListener.listenTo(nullptr, nullptr);
    userListener.listenTo(nullptr, nullptr);
    interfaceClient.reset();
}

CObject* CQuickPresetSelector::create() { return createObject<CQuickPresetSelector>(); }

// Chains to CButton so the button's own attributes and events stay registered; the perform
// handlers take the parameters that the file dialog's result event carries.
void CQuickPresetSelector::registerEvents(CClassMeta* meta) {
    CButton::registerEvents(meta);
    meta->addAttrHandler(CString("forced-title"), &attrForcedTitleThunk);
    meta->addAttrHandler(CString("forced-title-filter"), &attrForcedTitleFilterThunk);
    meta->addEventHandler(CString("load-preset"), &onLoadPresetThunk);
    meta->addEventParamHandler(CString("perform-load-preset"), &onPerformLoadPresetThunk);
    meta->addEventParamHandler(CString("perform-save-preset"), &onPerformSavePresetThunk);
    meta->addEventHandler(CString("save-preset"), &onSavePresetThunk);
    meta->addEventHandler(CString("shared-banks-update"), &onSharedBanksUpdateThunk);
    meta->addEventParamHandler(CString("show-stored-item-fault"), &onShowStoredItemFaultThunk);
}

// Set from "is-global-data" in init, this picks which app data holds both bank list items.
CAppData* CQuickPresetSelector::store() const { return isGlobalData ? getAppDataGlobal() : getAppDataLocal(); }

CErrorTrace* CQuickPresetSelector::init() {
    if (CErrorTrace* error = CButton::init()) return QEL_PASS_IN(error, this);
    interfaceClient.bind(this, gEmptyString, gEmptyString, nullptr, CString("interface-client"));
    // The returned index is kept and checked against getRegistrations() on each use in titleParam.
    titleParamIndex = registerUIParam(CString(".ui-param-title"), false);
    isGlobalData = getAttrBool("is-global-data");
    // The file dialog fires its result event on this object (see openPresetDialog); these two
    // listens route "on-load-preset" and "on-save-preset" to the perform handlers.
    listenObject(getFullName(), CString("on-load-preset"), CString("perform-load-preset"));
    listenObject(getFullName(), CString("on-save-preset"), CString("perform-save-preset"));
    return nullptr;
}

CErrorTrace* CQuickPresetSelector::initChilds() {
    if (CErrorTrace* error = CButton::initChilds()) return QEL_PASS_IN(error, this);
    const CString& registry = getAttrString("param-registry");
    // Without "param-registry" no registry listen is made and listenId stays -1: picks and saves
    // then do nothing, and a loaded file is reported as an unsupported preset.
    if (!registry.isEmpty()) {
        if (CAudioInterfaceClient* client = interfaceClient.resolve()) {
            client->listenRegistry(registry, this, listenId);
        } else {
            writeLogLinef("Quick preset selector %s: no interface client '%s', presets cannot be sent",
                          getFullName().narrowed().narrowText(),
                          interfaceClient.getTargetName().narrowed().narrowText());
        }
    }
    factoryItemName = getAttrString("store-name");
    userItemName = getAttrString("store-name-user");
    // The listeners are attached before the first read, so a change made after it still reaches
    // the selector as shared-banks-update.
    if (!factoryItemName.isEmpty()) factoryListener.listenTo(store(), &factoryItemName);
    if (!userItemName.isEmpty()) userListener.listenTo(store(), &userItemName);
    // Read failures go only to the log; setup still succeeds with whatever lists were read.
    dropSelectorError(loadBanks(factoryItemName, false, true));
    dropSelectorError(loadBanks(userItemName, true, true));
    return nullptr;
}

// Undoes initChilds: item listeners first, then the registry listen, whose id goes back to -1 so
// later handlers see no listen and a second call does not unlisten again.
void CQuickPresetSelector::unlistenAll() {
    factoryListener.listenTo(nullptr, nullptr);
    userListener.listenTo(nullptr, nullptr);
    if (listenId != -1) {
        if (CAudioInterfaceClient* client = interfaceClient.resolve()) client->unlistenRegistry(listenId);
        listenId = -1;
    }
    CObject::unlistenAll();
}

// The item names are read again from the attributes, so a renamed item is picked up; reread is
// false here, unlike the first load in initChilds.
CErrorTrace* CQuickPresetSelector::onSharedBanksUpdate() {
    factoryItemName = getAttrString("store-name");
    userItemName = getAttrString("store-name-user");
    dropSelectorError(loadBanks(factoryItemName, false, false));
    dropSelectorError(loadBanks(userItemName, true, false));
    return nullptr;
}

CErrorTrace* CQuickPresetSelector::loadBanks(const CString& itemName, bool user, bool reread) {
    if (itemName.isEmpty()) return nullptr;
    CAppData* data = store();
    if (data == nullptr) return nullptr;
    // The user's list is told as its other readers tell it, when this is the first read that finds it wrong.
    const CString holds = user ? getAttrString("store-holds-user") : CString();
    const std::string holdsText = holds.narrowed().narrowText();
    const CStoredListWords words(holdsText.c_str(), holdsText.c_str());
    const CStoredItemWords itemWords = words.item();
    CErrorTrace* damage = nullptr;
    // When readBankList reports false, no names are rebuilt and no error is returned.
    if (!CStoredItemFault::readBankList(
            data, itemName, reread, user ? userBanks : factoryBanks, holds.isEmpty() ? nullptr : &itemWords,
            [this](const CString& message) { CStoredItemFault::post(this, "Quick preset selector", message); },
            damage))
        return nullptr;
    // The whole banks before any damage are what the list shows now.
    CErrorTrace* rebuilt = rebuildPresetNames(user);
    // With damage, the damage record is what is returned and any rebuild error only goes to the
    // log, so the caller gets a single record.
    if (damage != nullptr) {
        dropSelectorError(rebuilt);
        return QEL_PASS_IN(damage, this);
    }
    return QEL_PASS_IN(rebuilt, this);
}

// Receives what CStoredItemFault::post sends from loadBanks and shows its "message" as an error
// pop-up.
CErrorTrace* CQuickPresetSelector::onShowStoredItemFault(CEventParams* params) {
    if (params != nullptr) openErrorPopup(params->getString("message"), gEmptyString, false);
    return nullptr;
}

// Only the first bank supplies names, matching onPopupResult, which takes the preset from bank 0
// by the same index.
CErrorTrace* CQuickPresetSelector::rebuildPresetNames(bool user) {
    const CAudioPresetBankArray& banks = user ? userBanks : factoryBanks;
    CStringArray& names = user ? userNames : factoryNames;
    // With no bank the previous names stay and no update event is fired.
    if (banks.getCount() == 0) return nullptr;
    names.clear();
    const CAudioPresetBank* first = banks.getBank(0);
    for (int32_t i = 0; i < first->getCount(); ++i) names.add(presetDisplayName(first->getPreset(i)->name));
    // Every rebuild drops the cache and fires "dynamic-list-updated" so listeners of the list
    // learn of the new names.
    dropCache();
    return QEL_PASS_IN(fireEvent(CString("dynamic-list-updated"), false), this);
}

// Only list 0 exists; the separator is added only when there are user names, which shifts user
// indices by one.
void CQuickPresetSelector::getListItems(int32_t listId, CStringArray& titles) {
    if (listId != 0) return;
    for (int32_t i = 0; i < factoryNames.count(); ++i) titles.add(factoryNames[i]);
    if (userNames.count() == 0) return;
    titles.add(listSeparatorItem());
    for (int32_t i = 0; i < userNames.count(); ++i) titles.add(userNames[i]);
}

CErrorTrace* CQuickPresetSelector::getItemParams(int32_t listId, int32_t index, CStringMap& params) {
    params.clear();
    if (listId != 0 || index < 0) return nullptr;
    // With 3 factory names the pop-up holds them at 0 to 2, the separator at 3 and user names from
    // 4: index 4 gives user index 0, and the separator itself gives -1, which onPopupResult
    // rejects.
    const bool user = index >= factoryNames.count();
    params.getOrAdd(CString("selected-list"))->value = presetListName(user);
    params.getOrAdd(CString("selected-index"))->value = CString(user ? index - factoryNames.count() - 1 : index);
    return nullptr;
}

CUIParam* CQuickPresetSelector::titleParam() {
    // A negative or out-of-range registration index yields null.
    if (titleParamIndex < 0 || size_t(titleParamIndex) >= getRegistrations().size()) return nullptr;
    return getRegistrations()[size_t(titleParamIndex)].param;
}

CErrorTrace* CQuickPresetSelector::onPopupResult(CEventParams* params) {
    if (CErrorTrace* error = CButton::onPopupResult(params)) return QEL_PASS_IN(error, this);
    CUIParam* title = titleParam();
    // A missing title parameter is an error, reported only after the base button has handled the
    // result.
    if (title == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CQuickPresetSelector_onPopupResult_NoParam No 'title' parameter."));
    if (params == nullptr) return nullptr;
    const bool user = params->getString("selected-list").compare(presetListName(true)) == 0;
    const CAudioPresetBankArray& banks = user ? userBanks : factoryBanks;
    // Nothing is sent without a registry listen or a loaded bank.
    if (listenId == -1 || banks.getCount() == 0) return nullptr;
    int32_t index = -1;
    // "selected-index" arrives as text from getItemParams or as an int from selectItem; a value
    // that does not convert leaves -1 and the pick is ignored.
    if (CAttrValue* value = findAttrValue(*params, "selected-index"))
        if ((value->flags & CAttrValue::hasInt) != 0 || value->convertToInt()) index = value->getInt();
    const CAudioPresetBank* bank = banks.getBank(0);
    if (index < 0 || index >= bank->getCount()) return nullptr;
    int32_t group = title->getCurrentGroup();
    const CParamBridge* bridge = title->getBridge();
    // For a parameter whose info marks it single-group, the preset goes to group -1 instead of the
    // title's current group.
    if (bridge != nullptr && title->isActive() && bridge->hasInfo() && bridge->getInfo()->isSingleGroup) group = -1;
    if (CAudioInterfaceClient* client = interfaceClient.resolve())
        (void)client->activatePreset(listenId, *bank->getPreset(index), group);
    return nullptr;
}

CErrorTrace* CQuickPresetSelector::selectItem(int32_t step, bool combineChanges) {
    CStringArray names;
    for (int32_t i = 0; i < factoryNames.count(); ++i) names.add(factoryNames[i]);
    // Stepping joins factory and user names with no separator, so a user index here is the
    // position minus the factory count, without the extra -1 used in getItemParams.
    for (int32_t i = 0; i < userNames.count(); ++i) names.add(userNames[i]);
    CUIParam* title = titleParam();
    if (title == nullptr)
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CQuickPresetSelector_selectNextItem_NoParam No 'title' parameter."));
    const int32_t count = names.count();
    if (count == 0) return nullptr;
    CString text;
    if (title->isActive()) title->getValueText(0, text, 0, -1, 0);
    // A remembered position is kept while it still names the shown title, so stepping through
    // duplicate names moves on; otherwise the first name equal to the title is used, or 0 when
    // none matches.
    if (stepPosition < 0 || stepPosition >= count || names[stepPosition].compare(text) != 0) {
        stepPosition = 0;
        for (int32_t i = 0; i < count; ++i) {
            if (names[i].compare(text) == 0) {
                stepPosition = i;
                break;
            }
        }
    }
    // Example with factory A, B, user C and title B: position 1 plus step 1 gives 2, a user pick
    // with selected-index 0; step -1 from 0 gives -1, which wraps to 2. Any overshoot past the end
    // lands on 0, not further round.
    stepPosition += step;
    if (stepPosition < 0) stepPosition = count - 1;
    if (stepPosition >= count) stepPosition = 0;
    const bool user = stepPosition >= factoryNames.count();
    CEventParams params;
    params.setInt("index", stepPosition);
    params.getOrAdd(CString("combine-changes"))->value.setBool(combineChanges);
    params.getOrAdd(CString("selected-list"))->value.setString(presetListName(user));
    params.setInt("selected-index", user ? stepPosition - factoryNames.count() : stepPosition);
    // Runs the same popup-result path as a pop-up choice, so onPopupResult does the sending.
    return QEL_PASS_IN(runEvent(CString("popup-result"), params), this);
}

CErrorTrace* CQuickPresetSelector::updateTitle() {
    const CString forced = getAttrString("forced-title");
    const CString filter = getAttrString("forced-title-filter");
    CUIParam* title = titleParam();
    // Without a title parameter the button shows the forced title as it is, even when empty.
    if (title == nullptr) return QEL_PASS_IN(setAttrString(CString("title"), forced, true), this);
    CString text;
    if (title->isActive()) title->getValueText(0, text, 0, -1, 0);
    const CString narrowFilter = filter.narrowed();
    // With an empty forced title the filter is never consulted; otherwise the narrowed filter is
    // matched against the title text in the text's own width.
    if (!forced.isEmpty() && (text.isWide ? CString::matchWildcardWN(text, narrowFilter.narrowText(), 0)
                                                           : CString::matchWildcardNN(text, narrowFilter.narrowText(), 0))) text = forced;
    return QEL_PASS_IN(setAttrString(CString("title"), text, true), this);
}

// A change of either attribute re-evaluates the title at once.
CErrorTrace* CQuickPresetSelector::attrForcedTitle(CAttrValue*) { return updateTitle(); }
CErrorTrace* CQuickPresetSelector::attrForcedTitleFilter(CAttrValue*) { return updateTitle(); }

CErrorTrace* CQuickPresetSelector::handleUIParamChange(const CUIParamUpdateInfo& info) {
    if (CErrorTrace* error = CButton::handleUIParamChange(info)) return QEL_PASS_IN(error, this);
    // Only changes of the title parameter touch the title.
    if (info.param != nullptr && info.param == titleParam()) return updateTitle();
    return nullptr;
}

CErrorTrace* CQuickPresetSelector::openPresetDialog(int32_t mode, const char* resultEvent) {
    CFileDialogRequest request;
    request.mode = mode;
    const CString& ext = getAttrString("preset-file-ext");
    request.defaultExtension = ext;
    // The one file type offered is the preset extension with its description.
    request.fileTypes.getOrAdd(ext)->value = getAttrString("preset-file-descr");
    request.folderItem = getAttrString("preset-file-defpath");
    request.resultEvent = CString(resultEvent);
    // Mode 1 is the save dialog (onSavePreset); it starts with the current title text as the file
    // name.
    if (mode == 1) {
        if (CUIParam* title = titleParam(); title != nullptr && title->isActive())
            title->getValueText(0, request.fileName, 0, -1, 0);
    }
    return QEL_PASS_IN(CFileDialog::instance().open(this, request), this);
}

CErrorTrace* CQuickPresetSelector::onLoadPreset() { return openPresetDialog(0, "on-load-preset"); }
CErrorTrace* CQuickPresetSelector::onSavePreset() { return openPresetDialog(1, "on-save-preset"); }

CErrorTrace* CQuickPresetSelector::onPerformLoadPreset(CEventParams* params) {
    if (params == nullptr) return nullptr;
    const CString fileName = params->getString("filename");
    if (fileName.isEmpty()) return nullptr;
    CAudioPreset preset;
    // The user chose the file: a refused one is shown, as the preset manager shows it, not only logged.
    if (CErrorTrace* error = preset.loadFile(params->getString("path") + fileName)) {
        logErrorTrace(error);
        freeErrorTrace(error);
        openErrorPopup(CString("Unsupported file or file read error."), CString("Preset file load"), false);
        return nullptr;
    }
    // Without a registry listen the client is not resolved at all, so the file is reported as
    // refused.
    CAudioInterfaceClient* client = listenId != -1 ? interfaceClient.resolve() : nullptr;
    if (client == nullptr || !client->activatePreset(listenId, preset, -1)) {
        const CString& name = getFullName();
        if (name.isEmpty()) writeLogLine("Error loading preset", true);
        else writeLogLinef("Error loading preset // %s", name.narrowed().narrowText());
        openErrorPopup(CString("Unsupported preset type."), CString("Preset file load"), false);
    }
    return nullptr;
}

CErrorTrace* CQuickPresetSelector::onPerformSavePreset(CEventParams* params) {
    if (params == nullptr) return nullptr;
    const CString fileName = params->getString("filename");
    if (fileName.isEmpty()) return nullptr;
    // Without a listen no answer could ever come: the request would wait for ever.
    if (listenId == -1) return nullptr;
    CAudioInterfaceClient* client = interfaceClient.resolve();
    if (client == nullptr) return nullptr;
    // Tags start at 1 and only grow, so each pending save has its own key; the answer reaches
    // onPresetData with the same tag.
    const int32_t tag = requestCounter++;
    saveRequests[tag] = params->getString("path") + fileName;
    client->requestPreset(listenId, tag, false, -1, -1);
    return nullptr;
}

CErrorTrace* CQuickPresetSelector::onPresetData(uint32_t tag, CAudioPreset& preset) {
    auto request = saveRequests.find(int32_t(tag));
    // An unknown tag, such as one already answered, is ignored.
    if (request == saveRequests.end()) return nullptr;
    const CString path = request->second;
    // Answered: the request goes whether the write succeeds or not.
    saveRequests.erase(request);
    CWriteSeqBuffer buffer;
    CSafeWriteFailure failure;
    CErrorTrace* error = preset.save(buffer);
    if (error == nullptr) {
        CByteBuffer bytes;
        buffer.getData(bytes);
        // The saved bytes are written compressed under kPresetTag through the safe write, which
        // reports the file and reason in failure when it fails.
        error = writeCompressedFileSafely(path, bytes, kPresetTag, &failure);
    }
    if (error == nullptr) return nullptr;
    logErrorTrace(error);
    freeErrorTrace(error);
    // A preset that did not turn into bytes names no file.
    const CString message = failure.path.isEmpty()
                                ? CString("File write error.")
                                : CStoredItemFault::describeFileWriteError(failure.path, failure.reason);
    openErrorPopup(message, gEmptyString, false);
    return nullptr;
}

}  // namespace qel
