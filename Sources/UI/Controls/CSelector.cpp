/*
 * Builds a row of buttons from the bound title list (or "button-count" placeholders) and keeps one
 * or none marked "is-active". Each button is made from tag attributes and given a params object
 * holding its index, plus one view command per mouse event that runs the matching event on the
 * selector. A left release reaches onButtonReleased and selects that index as a user's choice; the
 * other events are accepted and ignored here. When the list's values change, "rebuild-buttons"
 * remakes the whole row and checks whether the old selection still names the same value.
 */
#include "UI/Controls/CSelector.h"

#include "Core/CClassMeta.h"
#include "Core/CErrorTrace.h"
#include "Core/CEventParams.h"
#include "UI/CValueList.h"

// Returns from the enclosing method with the error and this object's context; a null result falls
// through.
#define QEL_SELECTOR_PASS(expr)                                                                \
    do {                                                                                       \
        if (CErrorTrace* selectorError_ = (expr))                                              \
            return passErrorContext(selectorError_, QEL_SOURCE_PATH, __LINE__, getFullName()); \
    } while (false)

namespace qel {

namespace {

// The part after the last separator (the whole text when the separator is empty or absent): the value an
// item stands for, whatever its shown part.
CString selectorValuePart(const CString& text, const CString& separator) {
    if (separator.isEmpty()) return text;
    const int at = text.findLast(separator, -1);
    // Text "Thirty;30" with separator ";" gives "30".
    return at < 0 ? text : CString(text, at + int(separator.length), -1);
}

// One view command of a button: on `onEvent` the selector hears `runEvent` with the button's parameters.
struct CSelectorCommand {
    const char* name;
    const char* onEvent;
    const char* runEvent;
};

// Has no left-press row, so a button's left press is never forwarded to the selector.
const CSelectorCommand kSelectorCommands[] = {
    {"cmd-release", "mouse-release", "button-released"},
    {"cmd-cancel", "mouse-cancel-r", "button-cancelled-r"},
    {"cmd-press-r", "mouse-press-r", "button-pressed-r"},
    {"cmd-release-r", "mouse-release-r", "button-released-r"},
    {"cmd-enter", "mouse-enter", "button-enter"},
    {"cmd-exit", "mouse-exit", "button-exit"},
    {"cmd-xbutton", "mouse-xbutton-release", "button-xbutton"},
};

}  // namespace

// Drops the list binding before the view is torn down.
CSelector::~CSelector() { titleList.reset(); }

void CSelector::registerEvents(CClassMeta* meta) {
    CView::registerEvents(meta);
    meta->addAttrHandler(CString("active-button"), &attrActiveButtonThunk);
    meta->addEventParamHandler(CString("button-released"), &onButtonReleasedThunk);
    meta->addEventParamHandler(CString("button-enter"), &onButtonEnterThunk);
    meta->addEventParamHandler(CString("button-exit"), &onButtonExitThunk);
    meta->addEventParamHandler(CString("button-cancelled-r"), &onButtonCancelledRThunk);
    meta->addEventParamHandler(CString("button-pressed-r"), &onButtonPressedRThunk);
    meta->addEventParamHandler(CString("button-released-r"), &onButtonReleasedRThunk);
    meta->addEventParamHandler(CString("button-xbutton"), &onButtonXbuttonThunk);
    // titleList raises this event on "values-changed" (see initChilds).
    meta->addEventHandler(CString("rebuild-buttons"), &onRebuildButtonsThunk);
}

CErrorTrace* CSelector::initChilds() {
    QEL_SELECTOR_PASS(CView::initChilds());
    // Read before rebuildButtons, because makeButton splits each title at this separator.
    separator = getAttrString("separator-char");
    // Bound and given its listener before the first rebuild, so the first row already uses the
    // list's values.
    titleList.bind(this, gEmptyString, gEmptyString, nullptr, CString("button-title-list"));
    titleList.addListener(CString("values-changed"), CString("rebuild-buttons"));
    QEL_SELECTOR_PASS(rebuildButtons());
    // Runs after the buttons exist. Since selectedIndex starts at -2, a valid "active-button" is
    // never skipped as unchanged.
    QEL_SELECTOR_PASS(selectButton(getAttrInt("active-button"), false));
    return nullptr;
}

CErrorTrace* CSelector::reapplySelection() { return selectButton(selectedIndex, false); }

CErrorTrace* CSelector::selectButton(int32_t index, bool /*notify*/) {
    // An unchanged index does nothing, including resetting the buttons' "is-active".
    if (index == selectedIndex) return nullptr;
    selectedIndex = -1;
    // An index outside 0 .. buttonCount - 1 marks every button inactive and leaves selectedIndex
    // at -1: index 5 with 3 buttons.
    for (int32_t i = 0; i < buttonCount; ++i) {
        QEL_SELECTOR_PASS(buttons[i]->setAttrInt(CString("is-active"), i == index ? 1 : 0, true));
        if (i == index) selectedIndex = index;
    }
    return nullptr;
}

CErrorTrace* CSelector::attrActiveButton(CAttrValue* value) { return selectButton(readAttrInt(value), false); }

CErrorTrace* CSelector::onButtonReleased(CEventParams* params) {
    CAttrValue* index = params != nullptr ? findAttrValue(*params, "index") : nullptr;
    // Accepts an integer value or one that converts to an integer; anything else deselects every
    // button (-1).
    const bool isNumber = index != nullptr && (index->kind == CAttrValue::kInt || index->convertToInt());
    return selectButton(isNumber ? index->getInt() : -1, true);
}

// These button events are accepted and ignored in the base.
CErrorTrace* CSelector::onButtonEnter(CEventParams*) { return nullptr; }
CErrorTrace* CSelector::onButtonExit(CEventParams*) { return nullptr; }
CErrorTrace* CSelector::onButtonCancelledR(CEventParams*) { return nullptr; }
CErrorTrace* CSelector::onButtonPressedR(CEventParams*) { return nullptr; }
CErrorTrace* CSelector::onButtonReleasedR(CEventParams*) { return nullptr; }
CErrorTrace* CSelector::onButtonXbutton(CEventParams*) { return nullptr; }
CErrorTrace* CSelector::onRebuildButtons() { return rebuildButtons(); }

CErrorTrace* CSelector::checkSelectionAfterRebuild(const CString& previous) {
    // Nothing is checked when nothing is selected now or nothing was selected before the rebuild.
    if (selectedIndex < 0 || previous.isEmpty()) return nullptr;
    CView* current = buttonAt(selectedIndex);
    if (current != nullptr && selectorValuePart(previous, separator)
                                      .compare(selectorValuePart(current->getAttrString("real-title"), separator)) == 0)
        return nullptr;
    // Set to -2 so selectButton(0) is not skipped when the selected index was already 0. For
    // example, "A;1" at 0 replaced by "B;2" is then marked active again. An empty row ends at -1.
    selectedIndex = -2;
    return selectButton(0, false);
}

CErrorTrace* CSelector::rebuildButtons() {
    // The old buttons vanish at once but are destroyed later: this may run inside one of their own events.
    CString previous;
    for (int32_t i = 0; i < buttonCount; ++i) {
        // The selected button's full title is kept for checkSelectionAfterRebuild.
        if (i == selectedIndex) previous = buttons[i]->getAttrString("real-title");
        QEL_SELECTOR_PASS(buttons[i]->setAttrInt(CString("is-hidden"), 1, true));
        buttons[i]->requestRelease();
    }
    buttonCount = 0;

    // A bound list overrides "button-count" with its size. Without a list, every button is titled
    // "?".
    int32_t count = getAttrInt("button-count");
    CStringArray titles;
    const bool hasList = titleList.resolve() != nullptr;
    if (hasList) {
        titles = titleList.resolve()->values;
        count = titles.count();
    }
    CAttrMap common;
    common.getOrAdd("is-right-click-allowed")->value.setString(getAttrString("is-right-click-allowed"));
    common.getOrAdd("placement")->value.setString(CString("left"));
    common.getOrAdd("width")->value.setString(getAttrString("button-width"));
    // Each optional "button-…" template value is passed on only when it is not empty.
    for (const char* attr : {"height", "color", "inner-border"}) {
        const CString& given = getAttrString(CString("button-") + attr);
        if (!given.isEmpty()) common.getOrAdd(attr)->value.setString(given);
    }
    for (int32_t i = 0; i < count; ++i)
        QEL_SELECTOR_PASS(makeButton(i, i < titles.count() ? titles[i] : CString("?"), common));

    QEL_SELECTOR_PASS(updateLayout());
    QEL_SELECTOR_PASS(reapplySelection());
    // Runs last, after the new buttons exist, because it compares against the rebuilt button at
    // the old index.
    QEL_SELECTOR_PASS(checkSelectionAfterRebuild(previous));
    return nullptr;
}

CErrorTrace* CSelector::makeButton(int32_t index, const CString& fullTitle, const CAttrMap& common) {
    CAttrMap attrs = common;
    // The new button shows the current selection as it is made.
    attrs.getOrAdd("is-active")->value.setInt(index == selectedIndex ? 1 : 0);
    attrs.getOrAdd("real-title")->value.setString(fullTitle);
    const int cut = separator.isEmpty() ? -1 : fullTitle.findLast(separator, -1);
    // Shows the part before the last separator, or the whole title: "30 fps;30" shows "30 fps".
    attrs.getOrAdd("title")->value.setString(cut < 0 ? fullTitle : CString(fullTitle, 0, cut));
    const CString indexText(index);
    CView* button = nullptr;
    QEL_SELECTOR_PASS(createChild(button, getAttrString("button-tag"), CString("button") + indexText, false, &attrs));

    // Each button holds a params object with one "index" param; every command sends it, and
    // onButtonReleased reads it.
    CObject* params = nullptr;
    QEL_SELECTOR_PASS(
        button->createChild(params, getAttrString("run-event-params-tag"), CString("run-event-params"), false));
    CAttrMap paramAttrs;
    paramAttrs.getOrAdd("attr")->value.setString(CString("index"));
    paramAttrs.getOrAdd("value")->value.setInt(index);
    CObject* param = nullptr;
    QEL_SELECTOR_PASS(
        params->createChild(param, getAttrString("param-data-tag"), CString("param"), false, &paramAttrs));

    const CString& commandTag = getAttrString("view-command-tag");
    // Each command targets the selector by its full name; only the xbutton command also forwards
    // the button's "xbutton" parameter.
    for (const CSelectorCommand& command : kSelectorCommands) {
        CAttrMap commandAttrs;
        commandAttrs.getOrAdd("on-event")->value.setString(CString(command.onEvent));
        commandAttrs.getOrAdd("run-event")->value.setString(CString(command.runEvent));
        commandAttrs.getOrAdd("run-event-target")->value.setString(getFullName());
        commandAttrs.getOrAdd("run-event-params")->value.setString(params->getFullName());
        if (CString(command.runEvent) == "button-xbutton")
            commandAttrs.getOrAdd("run-event-forward-params")->value.setString(CString("xbutton"));
        CObject* made = nullptr;
        QEL_SELECTOR_PASS(button->createChild(made, commandTag, CString(command.name), false, &commandAttrs));
    }
    buttons.add(buttonCount, button);
    return nullptr;
}

}  // namespace qel
