#include "UI/CViewChildren.h"

#include "Core/CClassRegistry.h"
#include "UI/CView.h"

namespace qel {

namespace {

[[nodiscard]] CErrorTrace* notAView(CObject* object, const char* id) {
    return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, object->getFullName(),
                           CString("@qelstr_") + CString(id) + CString(" Parent object is not a view."));
}

}  // namespace

CObject* CViewColorSlot::create() { return createObject<CViewColorSlot>(); }

CErrorTrace* CViewColorSlot::init() {
    if (CErrorTrace* error = CObject::init()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    view = dynamic_cast<CView*>(parent);
    if (view == nullptr) return notAView(this, "CViewColorSlot_init_InvalidParent");
    const int32_t index = getAttrInt("slot-index");
    if (index < 0) {
        // A negative slot has no place in the table.
        const CString name = getFullName().narrowed();
        writeLogLinef("Invalid slot-index %i // %s", index, name.narrowText());
        return nullptr;
    }
    const CString& color = getAttrString("color");
    const CString name = getAttrBool("is-color-abs-path") ? CString("/") + color : color;
    if (view->colorTable != nullptr && !view->isColorTableShared) view->colorTable->setSlotName(index, name);
    return nullptr;
}

CObject* CViewCommand::create() { return createObject<CViewCommand>(); }

CErrorTrace* CViewCommand::init() {
    if (CErrorTrace* error = CObject::init()) return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    view = dynamic_cast<CView*>(parent);
    if (view == nullptr) return notAView(this, "CViewCommand_init_InvalidParent");
    view->addCommand(getAttrString("on-event"), this);
    return nullptr;
}

void CViewCommand::detach() {
    if (view != nullptr) view->removeCommand(getAttrString("on-event"), this);
    view = nullptr;
    CObject::detach();
}

CObject* CViewState::create() { return createObject<CViewState>(); }

CErrorTrace* CViewState::initChilds() {
    if (CErrorTrace* error = CObject::initChilds())
        return addErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    auto* owner = dynamic_cast<CView*>(parent);
    if (owner == nullptr) return notAView(this, "CViewState_initChilds_InvalidParent");
    const CString& name = getAttrString("state-name");
    if (name.isEmpty())
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, getFullName(),
                               CString("@qelstr_CViewState_initChilds_NoStateName State name is empty."));
    view = owner;
    stateName = name;
    return passErrorContext(view->registerState(stateName, this), QEL_SOURCE_PATH, __LINE__, getFullName());
}

void CViewState::detach() {
    if (view != nullptr && !stateName.isEmpty()) view->unregisterState(stateName);
    view = nullptr;
    CObject::detach();
}

}  // namespace qel
