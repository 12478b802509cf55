/*
 * Drives the history view from the interface client. initChilds finds the child views and binds
 * the client reference last; the client's change then runs onHistoryChange, which copies the
 * history titles into the list, marks the position on the select button and calls updateButtons.
 * updateButtons derives both disabled flags from the list's count and the client's position. The
 * click and popup handlers only ask the client for a new position and never touch the display
 * themselves.
 */
#include "UI/Controls/CHistory.h"

#include "Core/CErrorTraceMacros.h"
#include "Core/CEventParams.h"
#include "UI/CValueList.h"

namespace qel {

// popup-result has no entry here; it is handled by the onPopupResult override.
void CHistory::registerEvents(CClassMeta* meta) {
    CView::registerEvents(meta);
    meta->addEventHandler(CString("history-change"), &onHistoryChangeThunk);
    meta->addEventHandler(CString("redo-clicked"), &onRedoClickedThunk);
    meta->addEventHandler(CString("undo-clicked"), &onUndoClickedThunk);
}

CErrorTrace* CHistory::initChilds() {
    if (CErrorTrace* error = CView::initChilds())
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // The list and both buttons are required: a missing one fails initialisation before the client
    // is bound.
    if (CErrorTrace* error = findObjectChecked(redoButton, CString(".button-redo")))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = findObjectChecked(undoButton, CString(".button-undo")))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = findObjectChecked(historyList, CString(".history-list")))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    // Without is-log-enabled selectButton stays null, and onHistoryChange skips marking the
    // position.
    if (getAttrBool("is-log-enabled")) {
        if (CErrorTrace* error = findObjectChecked(selectButton, CString(".button-select")))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    interfaceClient.bind(this, gEmptyString, CString("history-change"), nullptr, CString("interface-client"));
    // Maps the client's event name onto this view's own history-change handler.
    interfaceClient.addListener(CString("undo-history-changed"), CString("history-change"));
    // A missing client is said once; the buttons then stay off and clicks send nothing.
    if (interfaceClient.resolve() == nullptr)
        writeLogLinef("History %s: no interface client '%s', undo and redo stay off",
                      getFullName().narrowed().narrowText(), interfaceClient.getTargetName().narrowed().narrowText());
    return nullptr;
}

CErrorTrace* CHistory::onHistoryChange() {
    // Before the children are found (the reference binds last) there is nothing to show into.
    if (historyList == nullptr || undoButton == nullptr || redoButton == nullptr) return nullptr;
    CAudioInterfaceClient* client = interfaceClient.resolve();
    // Without a client the list is emptied, so updateButtons sees a count of 0 and disables both
    // buttons.
    if (client == nullptr) {
        CStringArray none;
        if (CErrorTrace* error = historyList->setValues(none))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
        return passErrorContext(updateButtons(), QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    const int32_t position = client->undoHistoryPos;
    if (CErrorTrace* error = historyList->setValues(client->undoHistory))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (selectButton != nullptr) {
        // The position indexes the same list just filled, so it marks the current entry.
        if (CErrorTrace* error = selectButton->setAttrInt(CString("selected-item"), position, true))
            return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return passErrorContext(updateButtons(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CHistory::updateButtons() {
    const int32_t n = historyList != nullptr ? historyList->values.count() : 0;
    CAudioInterfaceClient* client = interfaceClient.resolve();
    const int32_t p = client != nullptr ? client->undoHistoryPos : -1;
    int32_t redoOff = 1;
    int32_t undoOff = 1;
    // Example: 3 entries at position 2 disables redo and enables undo; position 0 disables undo; a
    // single entry disables both.
    if (n > 0 && p != -1) {
        redoOff = n == p + 1 ? 1 : 0;
        undoOff = p == 0 ? 1 : 0;
    }
    // Both buttons are dereferenced without a check, so this must run only after initChilds has
    // found them.
    if (CErrorTrace* error = redoButton->setAttrInt(CString("is-disabled"), redoOff, true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    if (CErrorTrace* error = undoButton->setAttrInt(CString("is-disabled"), undoOff, true))
        return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    return nullptr;
}

void CHistory::requestPosition(int32_t position) {
    if (CAudioInterfaceClient* client = interfaceClient.resolve()) client->setUndoHistoryPos(position);
}

CErrorTrace* CHistory::onUndoClicked() {
    // The position is sent unchecked; the disabled buttons are what stop a click past either end.
    if (CAudioInterfaceClient* client = interfaceClient.resolve()) client->setUndoHistoryPos(client->undoHistoryPos - 1);
    return nullptr;
}

CErrorTrace* CHistory::onRedoClicked() {
    if (CAudioInterfaceClient* client = interfaceClient.resolve()) client->setUndoHistoryPos(client->undoHistoryPos + 1);
    return nullptr;
}

CErrorTrace* CHistory::onPopupResult(CEventParams* params) {
    // Without parameters position 0 is asked for, the first entry of the history.
    requestPosition(params != nullptr ? params->getInt("index") : 0);
    return nullptr;
}

}  // namespace qel
