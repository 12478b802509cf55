/*
 * Offers a visual scale: the dropdown button shows "scale" as a percentage and selects the
 * matching item of ".ui-scale-titles". A chosen item "label;factor", or a change of "scale-usesr",
 * goes to applyScale. There the factor is checked against 0.5 .. 4.0 and stored as four-decimal
 * text in the first shared attribute. When the root has no nonzero "VisualScale", every open
 * window gets "update-window-scale" with mode 1 before the store and mode 2 after it.
 */
#include "UI/Controls/CSelectorScale.h"

#include <cmath>

#include "Core/CClassMeta.h"
#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "Core/CNumberText.h"
#include "Core/CSharedAttribute.h"
#include "UI/CStoredItemFault.h"
#include "UI/CPixelBlend.h"
#include "UI/CValueList.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CButton.h"

// Returns from the enclosing method with the error and this object's context.
#define QEL_SCALE_PASS(expr)                                                                \
    do {                                                                                    \
        if (CErrorTrace* scaleError_ = (expr))                                              \
            return passErrorContext(scaleError_, QEL_SOURCE_PATH, __LINE__, getFullName()); \
    } while (false)

namespace qel {

namespace {
// The window layer keeps every visual scale within this range; a factor outside it would be stored and
// then silently changed by the windows.
constexpr double kSelectorScaleMin = 0.5;
constexpr double kSelectorScaleMax = 4.0;
}  // namespace

CSelectorScale::~CSelectorScale() {
    sharedAttribute2.reset();
    sharedAttribute.reset();
    dropdownButton.reset();
}

void CSelectorScale::registerEvents(CClassMeta* meta) {
    // Registers CView's handlers, not CSelector's.
    CView::registerEvents(meta);
    meta->addAttrHandler(CString("scale"), &attrScaleThunk);
    meta->addAttrHandler(CString("scale2"), &attrScale2Thunk);
    meta->addAttrHandler(CString("scale-usesr"), &attrScaleUsesrThunk);
    meta->addEventParamHandler(CString("select-scale"), &onSelectScaleThunk);
}

CErrorTrace* CSelectorScale::init() {
    QEL_SCALE_PASS(CView::init());
    return nullptr;
}

CErrorTrace* CSelectorScale::initChilds() {
    QEL_SCALE_PASS(CView::initChilds());
    dropdownButton.bind(this, gEmptyString, gEmptyString, nullptr, CString("dropdown-button-path"));
    sharedAttribute.bind(this, gEmptyString, gEmptyString, nullptr, CString("shared-attribute"));
    sharedAttribute2.bind(this, gEmptyString, gEmptyString, nullptr, CString("shared-attribute2"));
    QEL_SCALE_PASS(updateButton());
    return nullptr;
}

CErrorTrace* CSelectorScale::attrScale(CAttrValue*) { return updateButton(); }
CErrorTrace* CSelectorScale::attrScale2(CAttrValue*) { return updateButton(); }

CErrorTrace* CSelectorScale::attrScaleUsesr(CAttrValue*) {
    QEL_SCALE_PASS(updateButton());
    // Applies the current "scale" again after "scale-usesr" changes.
    QEL_SCALE_PASS(applyScale(getAttrDouble("scale")));
    return nullptr;
}

CErrorTrace* CSelectorScale::onSelectScale(CEventParams* params) {
    const CString text = params != nullptr ? params->getString("text") : CString();
    CStringArray parts;
    text.split(parts, ';', false, true);
    // Only a text of exactly two parts, such as "150%;1.5", is applied; other part counts are
    // ignored without a log.
    if (parts.count() != 2) return nullptr;
    bool ok = false;
    const double factor = parseDouble(parts[1].narrowed().narrowText(), &ok);
    if (!ok) {
        writeLogLinef("Scale selector '%s': the choice '%s' names no factor; ignored",
                      getFullName().narrowed().narrowText(), text.narrowed().narrowText());
        return nullptr;
    }
    return applyScale(factor);
}

CErrorTrace* CSelectorScale::updateButton() {
    CButton* button = dropdownButton.resolve();
    if (button == nullptr) return nullptr;
    const double scale = getAttrDouble("scale");
    // The percentage is rounded half away from zero: a scale of 1.5 shows "150%".
    const CString text(CString(static_cast<long long>(roundHalfAway(scale * 100.0))), "%");
    QEL_SCALE_PASS(button->setAttrString(CString("title"), text, true));
    auto* list = dynamic_cast<CValueList*>(findObject(CString(".ui-scale-titles")));
    if (list == nullptr) return nullptr;
    const CString separator(";");
    for (int32_t i = 0; i < list->values.count(); ++i) {
        const CString& item = list->values[i];
        const int at = item.findLast(separator, -1);
        // Matches the item's part before its last ";" against the shown text. The first match is
        // selected; with none, "selected-item" is left as it was.
        if (at < 0 || CString(item, 0, at).compare(text) != 0) continue;
        QEL_SCALE_PASS(button->setAttrInt(CString("selected-item"), i, true));
        break;
    }
    return nullptr;
}

CErrorTrace* CSelectorScale::updateWindows(int32_t mode) {
    auto* shared = dynamic_cast<CWindowSharedData*>(findObject(CString("ui.window-shared-data")));
    if (shared == nullptr) return nullptr;
    // A copy: a window's update may open or close windows.
    const std::vector<CString> paths = shared->windowRegistry;
    for (const CString& path : paths) {
        CWindowRenderer* window = shared->windowAt(path);
        // Windows already asked to close are skipped.
        if (window == nullptr || window->closeRequested) continue;
        CEventParams params;
        params.setInt("mode", mode);
        QEL_SCALE_PASS(window->runEvent(CString("update-window-scale"), params));
    }
    return nullptr;
}

CErrorTrace* CSelectorScale::applyScale(double factor) {
    // Nothing happens unless both shared attributes resolve, although only the first is written.
    if (sharedAttribute.resolve() == nullptr || sharedAttribute2.resolve() == nullptr) return nullptr;
    if (!std::isfinite(factor) || factor < kSelectorScaleMin || factor > kSelectorScaleMax) {
        writeLogLinef("Scale selector '%s': scale %g is outside %g .. %g; ignored",
                      getFullName().narrowed().narrowText(), factor, kSelectorScaleMin, kSelectorScaleMax);
        return nullptr;
    }
    // Windows are told only when there is no root, or its "VisualScale" is 0.
    const bool driveWindows = root == nullptr || root->getAttrDouble("VisualScale") == 0.0;
    if (driveWindows) QEL_SCALE_PASS(updateWindows(1));
    CString text;
    // The factor goes in ten-thousandths with four decimals: 1.25 gives 12500, written as 1.2500.
    formatFixedPoint(text, static_cast<long long>(roundHalfAway(factor * 10000.0)), 4);
    // The store may have dropped the attribute meanwhile (a window's update); look it up again.
    CSharedAttribute* shared = sharedAttribute.resolve();
    if (shared == nullptr) return nullptr;
    QEL_SCALE_PASS(CStoredItemFault::storeSetting(this, shared, text));
    if (driveWindows) QEL_SCALE_PASS(updateWindows(2));
    return nullptr;
}

}  // namespace qel
