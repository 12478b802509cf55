// CFileDialog: open, save and choose-folder dialogs for views. A view fills a CFileDialogRequest and calls
// open; the dialog is queued under an id and shown on a later turn of the UI thread by the desktop's file
// chooser (platform::CFilePanelService). Its outcome reaches the owner view's listeners as the request's
// result event ("filename" or "count" with "0", "1", ..., and "path"), delivered through the event hub.
// A request may name an application-data item ("adat") in which the folder of the last choice is kept:
// a name starting with "/" lives in the maker-wide store, others in the product's.
//
// Without a desktop chooser (no service, or the service refuses: no session bus, no portal) the panel step
// opens the built-in chooser, the window template "ui:win-file-chooser", from the owner view; its answer
// takes the same way back as the desktop chooser's. With neither, open fails with a message for the user.
//
// Steps: open (UI thread, queues) -> panel step (a later turn; runs the chooser) -> result (when the
// chooser answers) -> close step (a later turn; forgets the entry). Each step runs from the entry's
// carrier object, a bridge owner over the UI thread's posted-call queue. The record's recursive mutex
// guards the entries and the id counter only, never a chooser.
#pragma once
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "Core/CEventParams.h"
#include "Core/CNameMap.h"
#include "Core/CStringArray.h"
#include "Platform/CFilePanel.h"

namespace qel {

class CFileDialogCarrier;
class CEventHub;
class CObject;
class CView;
struct CErrorTrace;

struct CFileDialogRequest {
    int32_t mode = 0;  // 0 open files, 1 save a file, 2 choose a folder
    CString folder = CString(".");
    CString fileName;
    CString defaultExtension;
    CStringMap fileTypes;  // extension -> description; the keys in key order are the allowed types
    bool isMultipleSelection = false;
    CString resultEvent;
    CAttrMap resultParams;
    CString folderItem;
};

struct CFileDialogEntry {
    CFileDialogCarrier* dialogWindow = nullptr;  // owned until the close step
    CFileDialogRequest request;
    CString ownerName;
    int32_t ownerHubId = -1;
    uintptr_t parentWindow = 0;  // the owner's top-level platform window, for the chooser to stay above it
    CObject* ownerRoot = nullptr;  // the owner's tree, valid only while ownerHub is live under ownerHubId
    const CEventHub* ownerHub = nullptr;
};

class CFileDialog {
public:
    // The module-wide record.
    static CFileDialog& instance();

    // Queues the dialog (null) or fails: no chooser available, or a remembered folder that cannot be read
    // as a folder item is logged and ignored rather than failing.
    [[nodiscard]] CErrorTrace* open(CView* owner, const CFileDialogRequest& request);
    // The panel step of one dialog.
    [[nodiscard]] CErrorTrace* handleEvent(int32_t id);
    // Delivers the result list (one full path, or a folder and names) and schedules the close step.
    void sendResult(int32_t id, const CStringArray& result);
    void closeDialog(int32_t id);
    CFileDialogEntry findEntry(int32_t id);
    int32_t pendingCount();

    // The built-in chooser's window template.
    static constexpr const char* kBuiltinChooserTag = "ui:win-file-chooser";
    // The built-in chooser's answer for the dialog it was opened with ("chooser-id"); only the first
    // answer counts.
    void answerBuiltinChooser(int32_t chooserId, bool accepted, const std::vector<std::string>& paths);

private:
    // Opens the built-in chooser's window from the owner view; an error when it cannot be shown.
    [[nodiscard]] CErrorTrace* openBuiltinChooser(const CFileDialogEntry& entry, const platform::CFilePanelRequest& panel,
                                                  platform::CFilePanelDone done);

    CFileDialogEntry defaultEntry;
    std::map<int32_t, platform::CFilePanelDone> builtinAnswers;
    int32_t nextChooserId = 1;
    std::map<int32_t, CFileDialogEntry> entries;
    int32_t nextId = 1;
    std::recursive_mutex mutex;
};

}  // namespace qel
