/*
 * update switches the display between shown and hidden. It sets or unsets the "show" state and
 * mirrors the choice into the controller's isAllGroups flag. show only acts while shown: it
 * rebuilds the rows from the "active-audio-groups" value list through collectItems, lays them out,
 * then places the frame relative to the owner view. Both targets are bound as required in init,
 * and every step resolves them again.
 */
#include "UI/Controls/CMultiChangeDisplay.h"

#include <algorithm>

#include "Core/CErrorTrace.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/Controls/CUIParamController.h"

namespace qel {

CMultiChangeDisplay::~CMultiChangeDisplay() {
    controller.reset();
    owner.reset();
}

void CMultiChangeDisplay::registerEvents(CClassMeta* meta) {
    CFrame::registerEvents(meta);
    meta->addAttrHandler(CString("element"), &attrElementThunk);
}

CErrorTrace* CMultiChangeDisplay::init() {
    if (CErrorTrace* error = CFrame::init()) return QEL_PASS_IN(error, this);
    // The element index handed to getValueText, which picks what value each row reads from the
    // parameter.
    element = getAttrInt("element");
    isShown = false;
    offsetY = getAttrDouble("offset-y");
    owner.bind(this, gEmptyString, gEmptyString, this, CString("owner-path"));
    owner.isRequired = true;
    controller.bind(this, gEmptyString, gEmptyString, this, CString("ui-param-controller-path"));
    controller.isRequired = true;
    return nullptr;
}

CErrorTrace* CMultiChangeDisplay::attrElement(CAttrValue* value) {
    element = readAttrInt(value);
    return nullptr;
}

CErrorTrace* CMultiChangeDisplay::attrOffsetY(CAttrValue* value) {
    offsetY = readAttrDouble(value);
    return nullptr;
}

CErrorTrace* CMultiChangeDisplay::update(bool allGroups) {
    CUIParamController* engine = controller.resolve();
    if (engine == nullptr) return nullptr;
    // Only a change of flag acts. Repeating the same flag does nothing, so the state and the
    // controller flag are set or cleared once per switch. isShown remembers the last switch.
    if (allGroups && !isShown) {
        if (CErrorTrace* error = setStates(CString("show"), false)) return QEL_PASS_IN(error, this);
        engine->isAllGroups = true;
        isShown = true;
    } else if (!allGroups && isShown) {
        if (CErrorTrace* error = unsetStates(CString("show"), false)) return QEL_PASS_IN(error, this);
        engine->isAllGroups = false;
        isShown = false;
    }
    return nullptr;
}

CErrorTrace* CMultiChangeDisplay::collectItems(CStringArray& names, CStringArray& values) {
    // Cleared first, so every early return yields empty lists, and show then hides all rows.
    names.clear();
    values.clear();
    CUIParamController* engine = controller.resolve();
    CUIParam* param = engine != nullptr ? engine->getUIParam() : nullptr;
    if (param == nullptr) return nullptr;
    CValueList* list = nullptr;
    if (CErrorTrace* error = findObjectByAttr(list, CString("active-audio-groups"), true))
        return QEL_PASS_IN(error, this);
    if (list == nullptr) return nullptr;
    for (int32_t i = 0; i < list->values.count(); ++i) {
        CStringArray parts;
        // Items without exactly two parts are skipped. For example, "Drums;3" gives the name
        // "Drums" and group 3.
        list->values[i].split(parts, ';', true, true);
        if (parts.count() != 2) continue;
        bool isNumber = false;
        int32_t n = parts[1].toInt(0, &isNumber);
        // Text that is not a number counts as group 0, and the value is then asked for group -1.
        if (!isNumber) n = 0;
        CString text;
        // Groups in the list count from 1, while the parameter's groups count from 0: "Drums;3"
        // reads group 2.
        param->getValueText(element, text, 0, n - 1, 0);
        names.add(parts[0]);
        values.add(text);
    }
    return nullptr;
}

CErrorTrace* CMultiChangeDisplay::show() {
    CView* control = owner.resolve();
    // Nothing is rebuilt while hidden, or while the owner does not resolve.
    if (!isShown || control == nullptr) return nullptr;
    CStringArray names, values;
    if (CErrorTrace* error = collectItems(names, values)) return QEL_PASS_IN(error, this);
    const int32_t n = names.count();
    CView* items = nullptr;
    if (CErrorTrace* error = findObjectChecked(items, CString(".items"))) return QEL_PASS_IN(error, this);
    // The loop relies on each createChild adding one child to items. New rows take their tag from
    // "multichange-item-tag".
    while (items->childCount < n) {
        CView* row = nullptr;
        if (CErrorTrace* error = items->createChild(row, getAttrString("multichange-item-tag"), CString("item"), false))
            return QEL_PASS_IN(error, this);
    }
    // Surplus rows are hidden and released from the back, so the indexes of the rows still to be
    // visited do not shift.
    for (int32_t i = items->childCount - 1; i >= n; --i) {
        CObject* row = items->children[i];
        if (CErrorTrace* error = row->setAttrInt(CString("is-hidden"), 1, true)) return QEL_PASS_IN(error, this);
        row->requestRelease();
    }
    for (int32_t i = 0; i < n; ++i) {
        CObject* row = items->children[i];
        if (CErrorTrace* error = row->setAttrString(CString("group-name"), names[i], true))
            return QEL_PASS_IN(error, this);
        if (CErrorTrace* error = row->setAttrString(CString("value"), values[i], true))
            return QEL_PASS_IN(error, this);
    }
    // Laid out before placing, so the display's width reflects the new rows.
    if (CErrorTrace* error = updateLayout()) return QEL_PASS_IN(error, this);
    if (area == nullptr || control->area == nullptr) return nullptr;
    const double wo = control->area->totalRect.width, xo = control->area->totalRect.x;
    const double wd = area->totalRect.width;
    const double ww = rootView != nullptr && rootView->area != nullptr ? rootView->area->totalRect.width : wd;
    // Centred over the owner, kept from passing the window's left edge (-xo) and then its right
    // edge. Example: wo 100, xo 300, wd 160, ww 800 gives min(340, max(-300, -30)), which is -30.
    // With xo 10, the left clamp gives -10. When the display is wider than the window, the right
    // clamp wins.
    area->setOuterBorderLeft(std::min(ww - wd - xo, std::max(-xo, (wo - wd) / 2.0)));
    // offsetY is in design units and is scaled by the area's total scale.
    area->setOuterBorderTop(offsetY * area->scaleRecord->total);
    return nullptr;
}

}  // namespace qel
