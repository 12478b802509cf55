// CHistory ("ui:history"): the editor's undo and redo control. It holds no history of its own: the audio
// side keeps the undo history and sends it to the interface client after every change; on the client's
// "undo-history-changed" the view copies the entry titles into its value list ".history-list" (the first
// title is "Undo history start", the state before any change), marks the current entry on the optional
// ".button-select" ("is-log-enabled") and enables ".button-undo" and ".button-redo" by the position. Every
// click becomes one "set-undo-history-pos" with the wanted position; the buttons follow when the new history
// arrives.
//
// Events: "history-change" (the client's change, also run when the client reference binds), "undo-clicked",
// "redo-clicked", and "popup-result" ("index": the chosen entry becomes current).
//
// Threads: UI thread only.
#pragma once
#include "Audio/CAudioInterfaceClient.h"
#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CValueList;

class CHistory : public CView {
public:
    [[nodiscard]] CErrorTrace* initChilds() override;
    [[nodiscard]] CErrorTrace* onPopupResult(CEventParams* params) override;
    QEL_EVENT_HANDLER(CHistory, onHistoryChange)
    QEL_EVENT_HANDLER(CHistory, onRedoClicked)
    QEL_EVENT_HANDLER(CHistory, onUndoClicked)

    static void registerEvents(CClassMeta* meta);

    // Enables undo unless at the first entry and redo unless at the last; both off without a history.
    [[nodiscard]] CErrorTrace* updateButtons();

    CView* undoButton = nullptr;
    CView* redoButton = nullptr;
    CValueList* historyList = nullptr;
    CView* selectButton = nullptr;
    CTarget<CAudioInterfaceClient*> interfaceClient;

private:
    // Asks the audio side to make `position` current; nothing without a client.
    void requestPosition(int32_t position);
};

}  // namespace qel
