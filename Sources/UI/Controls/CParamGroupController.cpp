/*
 * initChilds binds the selector and client targets and collects the bridge targets named by the
 * children. Each group handler then resolves the selector and the client, opens one undo record,
 * applies the change to each bridge that resolves, and submits the record. The bridge list is
 * emptied in unlistenAll and in the destructor. onGroupChange accepts its event and does nothing.
 */
#include "UI/Controls/CParamGroupController.h"

#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "UI/CParamBridge.h"
#include "UI/CParamBridgeClient.h"
#include "UI/CParamGroupSelector.h"

namespace qel {

CParamGroupController::~CParamGroupController() {
    interfaceClient.reset();
    groupSelector.reset();
    bridges.clear();
}

void CParamGroupController::registerEvents(CClassMeta* meta) {
    CObject::registerEvents(meta);
    meta->addEventParamHandler(CString("copy-group-from"), &onCopyGroupFromThunk);
    meta->addEventParamHandler(CString("group-change"), &onGroupChangeThunk);
    meta->addEventHandler(CString("reset-group"), &onResetGroupThunk);
}

void CParamGroupController::addBridge(CObject* owner, const CString& name) {
    // The capacity grows by about 10/16 plus one before each push when full. For example, 8
    // becomes 14 and 14 becomes 23.
    if (bridges.size() == bridges.capacity()) bridges.reserve(bridges.size() + bridges.size() * 10 / 16 + 1);
    auto ref = std::make_unique<BridgeRef>();
    // The name is the bridge path itself, resolved from the child that named it.
    ref->bind(owner, name, gEmptyString, owner, gEmptyString);
    bridges.push_back(std::move(ref));
}

CErrorTrace* CParamGroupController::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    interfaceClient.bind(this, gEmptyString, gEmptyString, this, CString("interface-client"));
    interfaceClient.isRequired = true;
    groupSelector.bind(this, gEmptyString, gEmptyString, this, CString("group-selector"));
    groupSelector.isRequired = true;
    // A child with "bridge" never also has its "object" read.
    for (int32_t i = 0; i < childCount; ++i) {
        CObject* child = children[i];
        const CString bridge = child->getAttrString("bridge");
        if (!bridge.isEmpty()) {
            addBridge(child, bridge);
            continue;
        }
        const CString object = child->getAttrString("object");
        if (object.isEmpty()) continue;
        auto* other = dynamic_cast<CParamGroupController*>(findObject(object));
        // Non-controllers and this controller itself are ignored.
        if (other == nullptr || other == this) continue;
        // Only the bridges the other controller holds at this moment are copied. Bridges it gains
        // later are not seen here.
        for (const auto& ref : other->bridges) addBridge(ref->getOwner(), ref->getTargetName());
    }
    return nullptr;
}

void CParamGroupController::unlistenAll() {
    // Bridge targets are dropped before the base class stops listening.
    bridges.clear();
    CObject::unlistenAll();
}

CString CParamGroupController::groupName(CParamBridgeClient* client, int32_t group) {
    CString name;
    client->getGroupName(name, group);
    return name;
}

CErrorTrace* CParamGroupController::onCopyGroupFrom(CEventParams* params) {
    CString text = params != nullptr ? readAttrString(findAttrValue(*params, "text")) : CString();
    // A value-list item "title;N" names group N.
    CStringArray parts;
    // For example, "Bass;3" ends up as "3", and plain "3" stays as it is. Text that is not a
    // number reads as 0 and is ignored further down.
    text.split(parts, ';', false, true);
    if (parts.count() > 1) text = parts[parts.count() - 1];
    const int32_t source = text.toInt(0);
    auto* selector = groupSelector.getChecked();
    CParamBridgeClient* client = CAudioClientLink::find(interfaceClient.getChecked(), clientLink);
    // Without the selector or the client there is no current group and no undo step: skipped (logged above).
    if (selector == nullptr || client == nullptr) return nullptr;
    const int32_t current = selector->getGroup();
    // source counts from 1 and current from 0. Zero or less means nothing usable was chosen, and
    // current + 1 means copying the group onto itself.
    if (source <= 0 || source == current + 1) return nullptr;
    // For example, "Group A to B copy (Title)", with the title suffix only when "title" is set.
    CString caption = CString("Group ") + groupName(client, source - 1) + CString(" to ") + groupName(client, current) +
                      CString(" copy");
    const CString& title = getAttrString("title");
    if (!title.isEmpty()) caption = caption + CString(" (") + title + CString(")");
    // A returned -1 still reaches the bridges, but nothing is submitted.
    const int32_t undoId = client->createUndoData(caption, false, -1);
    for (const auto& ref : bridges)
        if (CParamBridge* bridge = ref->resolve()) bridge->copyGroupValues(source - 1, current, undoId);
    if (undoId != -1) client->submitUndoData(undoId, gEmptyString);
    return nullptr;
}

CErrorTrace* CParamGroupController::onGroupChange(CEventParams* params) {
    (void)params;
    return nullptr;
}

CErrorTrace* CParamGroupController::onResetGroup() {
    auto* selector = groupSelector.getChecked();
    CParamBridgeClient* client = CAudioClientLink::find(interfaceClient.getChecked(), clientLink);
    if (selector == nullptr || client == nullptr) return nullptr;
    const int32_t current = selector->getGroup();
    const CString& title = getAttrString("title");
    // Captions read "Group B reset" without a title, or "Title (B) reset" with one.
    const CString caption = title.isEmpty() ? CString("Group ") + groupName(client, current) + CString(" reset")
                                            : title + CString(" (") + groupName(client, current) + CString(") reset");
    const int32_t undoId = client->createUndoData(caption, false, -1);
    for (const auto& ref : bridges)
        if (CParamBridge* bridge = ref->resolve()) bridge->resetValues(current, -1, undoId, false, false);
    if (undoId != -1) client->submitUndoData(undoId, gEmptyString);
    return nullptr;
}

}  // namespace qel
