// CWinFileChooser ("ui:win-file-chooser"): the built-in file chooser, a modal, draggable utility window that
// file dialogs open from their owner view when the desktop offers no chooser. It shows the current folder,
// a list of its sub-folders and allowed files (CFileChooserList), a name field and OK / Cancel. A click on a
// file puts its name into the field; a double click enters a folder or takes a file; OK takes the typed
// name (open: an existing file of the folder; save: any name, cleaned of characters a file name cannot
// hold, and first asking before an existing file is replaced; choose folder: the selected sub-folder or
// the current folder). The answer goes back to the file
// dialog that opened the window ("chooser-id") and runs through the dialog's usual result and close steps;
// a window that goes any other way (Cancel, its close button, its tree torn down) answers "cancelled".
//
// The opener sets "chooser-id", "chooser-mode" (0 open, 1 save, 2 folder), "chooser-types" (extensions
// separated by ";"), "chooser-name", "chooser-extension" (added to a saved name without one) and
// "chooser-folder"; the scheme gives "win-confirmation-tag". Children used: "folder", "list", "name",
// "buttons.ok".
//
// Threads: UI thread only; a folder is listed when the window opens and on every folder change.
#pragma once
#include <memory>
#include <string>

#include "UI/Controls/CWinDrag.h"

namespace qel {

class CFileChooserList;
class CTextView;

class CWinFileChooser : public CWinDrag {
public:
    static CObject* create();
    static void registerEvents(CClassMeta* meta);
    CWinFileChooser();
    ~CWinFileChooser() override;

    [[nodiscard]] CErrorTrace* initChilds() override;
    void detach() override;

    QEL_EVENT_HANDLER(CWinFileChooser, onChooserOk)
    QEL_EVENT_HANDLER(CWinFileChooser, onChooserSelect)
    QEL_EVENT_HANDLER(CWinFileChooser, onChooserEnter)
    // The user confirmed replacing the existing file OK had named.
    QEL_EVENT_HANDLER(CWinFileChooser, onChooserReplace)

    // Shows the listing of the list's current folder (none selected).
    void showListing();
    // The row selected in the list, -1 for none.
    int32_t selectedRow() const;
    // The text of the name field, as UTF-8.
    std::string typedName() const;
    // Answers the dialog once; an accepted answer closes the window too.
    [[nodiscard]] CErrorTrace* answer(bool accepted, const std::string& path);
    // Save mode, when `written` exists: asks in the confirmation window ("win-confirmation-tag") whether to
    // replace it; "Replace" answers with `path`, "Cancel" returns to the list.
    [[nodiscard]] CErrorTrace* askToReplace(const std::string& path, const std::string& written);

    std::unique_ptr<CFileChooserList> list;
    CTextView* folderView = nullptr;
    CTextView* listView = nullptr;
    CTextView* nameView = nullptr;
    int32_t chooserId = 0;
    int32_t mode = 0;
    bool isAnswered = false;
    std::string replacePath;  // the answer waiting for the user's confirmation
};

}  // namespace qel
