/*
 * Runs each file dialog as an entry in one module-wide record. open snapshots the owner and the
 * request under a new id and posts the panel step through a new carrier. handleEvent shows the
 * desktop chooser, or else the built-in one, with a completion callback that turns the chosen
 * paths into a result list for sendResult. sendResult dispatches the owner's result event, keeps
 * the folder and posts the close step. Entries are read as copies through findEntry, and a carrier
 * frees itself after any step whose entry no longer names it.
 */
#include "UI/CFileDialog.h"

#include "Core/CAppData.h"
#include "Core/CErrorTrace.h"
#include "Core/CEventBridge.h"
#include "Core/CEventHub.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "Platform/CFilePanel.h"
#include "UI/CFileChooserList.h"
#include "UI/CStoredItemFault.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"

namespace qel {

// Carries one dialog's deferred steps: a bridge owner over the UI thread's queue, so each step runs on a
// later turn of that thread, after the caller has returned. Never part of a tree.
class CFileDialogCarrier : public CObjectEventBridgeHandler {
public:
    CFileDialogCarrier() { openThreadBridge(); }
    void post(int32_t id, bool isClose) {
        CObjectEventBridge* bridge = nullptr;
        // Without a bridge nothing is queued, and the step never runs.
        if (findEventBridge(nullptr, &bridge) == nullptr || bridge == nullptr) return;
        CEventParams params;
        params.getOrAdd(CString("dialog-id"))->value.setInt(id);
        params.getOrAdd(CString("is-close"))->value.setInt(isClose ? 1 : 0);
        if (CErrorTrace* error = bridge->post(params)) {
            logErrorTrace(error);
            freeErrorTrace(error);
        }
    }
    // A step whose dialog ended (closed, or refused) frees the carrier as its very last action; the queue
    // touches nothing of the owner after the call.
    [[nodiscard]] CErrorTrace* runPostedEvent(CEventParams& params) override {
        const int32_t id = params.getInt("dialog-id");
        CErrorTrace* error = nullptr;
        if (params.getInt("is-close") != 0)
            CFileDialog::instance().closeDialog(id);
        else
            error = CFileDialog::instance().handleEvent(id);
        // After a close step the entry is erased, so findEntry returns the default entry, whose
        // carrier is null, and the carrier frees itself. After a panel step the entry still names
        // this carrier, which stays alive for the close step.
        if (CFileDialog::instance().findEntry(id).dialogWindow != this) destroy();
        return error;
    }
};

namespace {

// Maps a folder item to its store. "/recent" is read as "recent" from the global store, and
// "recent" from the local one.
CAppData* folderStore(const CString& item, CString& name)
{
    name = item;
    if (item.length > 0 && item.unitAt(0) == U'/') {
        name.replace(0, 1, CString());
        return getAppDataGlobal();
    }
    return getAppDataLocal();
}

std::string utf8Of(const CString& text)
{
    const CByteArray bytes = text.toUtf8();
    return std::string(reinterpret_cast<const char*>(bytes.items()));
}

CString fromUtf8(const std::string& s)
{
    CString out;
    out.assignUtf8(s.c_str(), int(s.size()));
    return out;
}

// The name with the default extension when it has none.
CString withDefaultExtension(const CString& name, const CString& extension)
{
    // Any dot counts as an extension: "a.b" stays as it is, while "notes" with "txt" gives
    // "notes.txt". An empty name (folder mode) stays empty.
    if (name.isEmpty() || extension.isEmpty() || name.findLast(CString("."), -1) >= 0) return name;
    CString out(name, ".");
    out.append(extension);
    return out;
}

}  // namespace

CFileDialog& CFileDialog::instance()
{
    static CFileDialog record;
    return record;
}

CFileDialogEntry CFileDialog::findEntry(int32_t id)
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    auto it = entries.find(id);
    return it == entries.end() ? defaultEntry : it->second;
}

int32_t CFileDialog::pendingCount()
{
    std::lock_guard<std::recursive_mutex> lock(mutex);
    return int32_t(entries.size());
}

CErrorTrace* CFileDialog::open(CView* owner, const CFileDialogRequest& request)
{
    // Fails early only when neither chooser could ever run: there is no desktop service and the
    // owner lacks the built-in template.
    if (platform::filePanelService() == nullptr && !owner->hasTemplate(CString(kBuiltinChooserTag)))
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, CString("file-dialog"),
                               CString("@qelstr_CFileDialog_open_NoChooser No file chooser is available (the desktop "
                                       "portal could not be reached)."));
    CFileDialogEntry entry;
    entry.request = request;
    // The owner is kept by name, hub id and hub rather than by view pointer. Later steps look the
    // view up again, and only while that hub is still live.
    entry.ownerName = owner->getFullName();
    entry.ownerHubId = owner->getEventHubId();
    entry.ownerRoot = owner->root;
    entry.ownerHub = owner->eventHub;
    CView* root = owner->rootView != nullptr ? owner->rootView : owner;
    if (auto* renderer = dynamic_cast<CWindowRenderer*>(root->findObject(CString(".window-renderer"))))
        if (CWindowRenderer* top = CWindowRenderer::getTopWindow(renderer); top && top->contentView)
            entry.parentWindow = top->contentView->nativeHandle();
    CFileDialogRequest& r = entry.request;
    // Save names are blanked of the same characters CFileChooserList::cleanName blanks.
    if (r.mode == 1)
        for (const char* c : {"|", "\\", "/", "*", "\"", ">", "<", "?"}) r.fileName.replaceAll(c, " ");
    // With no default extension, the first type in key order becomes it: types {"png", "jpg"} give
    // "jpg".
    if (r.defaultExtension.isEmpty() && !r.fileTypes.isEmpty()) r.defaultExtension = r.fileTypes.begin()->key;
    if (!r.folderItem.isEmpty()) {
        CString name;
        if (CAppData* store = folderStore(r.folderItem, name)) {
            CByteBuffer bytes;
            store->readItem(name, bytes, kAppDataTagData, false);
            // A missing or empty item leaves the request's folder as given.
            if (bytes.size() > 0) {
                CMemoryReader reader(bytes.data(), bytes.size());
                CString folder;
                if (CErrorTrace* error = reader.readString(folder)) {
                    // A damaged item must not stop every later dialog: the folder is simply not known.
                    writeLogLinef("Remembered folder '%s' is damaged and was ignored.", utf8Of(r.folderItem).c_str());
                    logErrorTrace(error);
                    freeErrorTrace(error);
                } else {
                    r.folder = folder;
                }
            }
        }
    }
    // The carrier exists before the entry is stored so that the stored copy names it. The step it
    // posts runs only after open has returned.
    entry.dialogWindow = new CFileDialogCarrier();
    int32_t id = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        id = nextId++;
        entries[id] = entry;
    }
    entry.dialogWindow->post(id, false);
    return nullptr;
}

CErrorTrace* CFileDialog::handleEvent(int32_t id)
{
    CFileDialogEntry entry = findEntry(id);
    if (entry.dialogWindow == nullptr) return nullptr;
    const CFileDialogRequest& r = entry.request;
    // Only modes 0 to 2 can be shown.
    if (r.mode < 0 || r.mode > 2) {
        // Nothing can answer it: the entry goes at once instead of waiting forever.
        closeDialog(id);
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, CString("file-dialog"),
                               CString("@qelstr_CFileDialog_handleEvent_InvalidMode Invalid file dialog mode."));
    }
    platform::CFilePanelRequest panel;
    panel.mode = r.mode;
    for (const auto& e : r.fileTypes) panel.fileTypes.emplace_back(utf8Of(e.key), utf8Of(e.value));
    // Multiple selection is passed on only in open mode.
    panel.isMultipleSelection = r.mode == 0 && r.isMultipleSelection;
    panel.fileName = utf8Of(r.fileName);
    panel.defaultExtension = utf8Of(r.defaultExtension);
    panel.parentWindow = entry.parentWindow;
    // The default "." is not sent, which leaves the panel's folder empty.
    if (!(r.folder == ".")) panel.folder = utf8Of(r.folder);
    platform::CFilePanelService* service = platform::filePanelService();
    // Mode and flag are captured by value, because the callback may run after this step has
    // returned.
    const int32_t mode = r.mode;
    const bool multiple = r.isMultipleSelection;
    auto done = [this, id, mode, multiple](bool accepted, const std::vector<std::string>& paths) {
        CStringArray list;
        if (accepted && !paths.empty()) {
            for (const std::string& p : paths)
                if (!CFileChooserList::isValidUtf8(p)) {
                    writeLogLine("A chosen path is not valid UTF-8 and was refused.", true);
                    sendResult(id, CStringArray());
                    return;
                }
            // Several open results become the first path's folder followed by each path's last
            // part: "/a/x" and "/a/y" give "/a", "x", "y". A single choice here also has two
            // items, so sendResult takes its folder-and-names form.
            if (mode == 0 && multiple) {
                const size_t slash = paths[0].rfind('/');
                list.add(fromUtf8(slash == std::string::npos ? std::string() : paths[0].substr(0, slash)));
                for (const std::string& p : paths) {
                    const size_t s = p.rfind('/');
                    list.add(fromUtf8(s == std::string::npos ? std::string() : p.substr(s + 1)));
                }
            } else {
                list.add(fromUtf8(paths[0]));
            }
        }
        sendResult(id, list);
    };
    // A service that takes the panel answers later through done. One that refuses (false) falls
    // through to the built-in chooser.
    if (service != nullptr && service->runPanel(panel, done)) return nullptr;
    if (CErrorTrace* error = openBuiltinChooser(entry, panel, done)) {
        // Nothing can be shown: the user hears why, and the dialog ends as cancelled.
        CView* owner = nullptr;
        if (CEventHub::isLiveHub(entry.ownerHubId, entry.ownerHub) && entry.ownerRoot != nullptr)
            owner = dynamic_cast<CView*>(entry.ownerRoot->findObject(entry.ownerName));
        logErrorTrace(error);
        // When showError takes the error it is not freed here; without an owner, or when the owner
        // declines it, it is freed.
        if (owner == nullptr || !owner->showError(error, CString(), false)) freeErrorTrace(error);
        // The empty result ends the dialog as cancelled and posts its close step.
        sendResult(id, CStringArray());
    }
    return nullptr;
}

CErrorTrace* CFileDialog::openBuiltinChooser(const CFileDialogEntry& entry, const platform::CFilePanelRequest& panel,
                                             platform::CFilePanelDone done)
{
    auto noChooser = []() {
        return addErrorContext(nullptr, CString(QEL_SOURCE_PATH), __LINE__, CString("file-dialog"),
                               CString("@qelstr_CFileDialog_open_NoChooser No file chooser is available (the desktop "
                                       "portal could not be reached)."));
    };
    // The owner's tree may have gone since the dialog was queued.
    if (!CEventHub::isLiveHub(entry.ownerHubId, entry.ownerHub) || entry.ownerRoot == nullptr) return noChooser();
    auto* owner = dynamic_cast<CView*>(entry.ownerRoot->findObject(entry.ownerName));
    if (owner == nullptr || owner->getWindowRenderer() == nullptr || !owner->hasTemplate(CString(kBuiltinChooserTag)))
        return noChooser();
    writeLogLine("No desktop file chooser answers; the built-in chooser is shown.", true);
    CString types;
    for (const auto& type : panel.fileTypes) {
        // Types are joined with ';', as in "png;jpg".
        if (!types.isEmpty()) types.appendChar(';');
        types.append(fromUtf8(type.first));
    }
    int32_t chooserId = 0;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        chooserId = nextChooserId++;
        // The callback is stored before the window opens, keyed by the id that the window receives
        // as "chooser-id" and passes back to answerBuiltinChooser.
        builtinAnswers[chooserId] = std::move(done);
    }
    CEventParams p;
    p.getOrAdd(CString("do-showerror"))->value.setBool(false);
    p.getOrAdd(CString("is-popup-toggle-always-create"))->value.setBool(true);
    p.getOrAdd(CString("popup-tag"))->value.setString(CString(kBuiltinChooserTag));
    p.getOrAdd(CString("owner-window"))->value.setString(owner->rootView != nullptr ? owner->rootView->getFullName()
                                                                                    : owner->getFullName());
    p.getOrAdd(CString("title"))->value.setString(
        CString(panel.mode == 0 ? "Open File" : panel.mode == 1 ? "Save File" : "Choose Folder"));
    p.getOrAdd(CString("chooser-id"))->value.setInt(chooserId);
    p.getOrAdd(CString("chooser-mode"))->value.setInt(panel.mode);
    p.getOrAdd(CString("chooser-types"))->value.setString(types);
    p.getOrAdd(CString("chooser-name"))->value.setString(fromUtf8(panel.fileName));
    p.getOrAdd(CString("chooser-extension"))->value.setString(fromUtf8(panel.defaultExtension));
    p.getOrAdd(CString("chooser-folder"))->value.setString(fromUtf8(panel.folder));
    CErrorTrace* error = owner->runEvent(CString("popup-toggle"), p);
    if (error != nullptr) {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        // A window that failed to open will never answer, so its callback is dropped.
        builtinAnswers.erase(chooserId);
        return addErrorContext(error, CString(QEL_SOURCE_PATH), __LINE__, CString("file-dialog"));
    }
    return nullptr;
}

void CFileDialog::answerBuiltinChooser(int32_t chooserId, bool accepted, const std::vector<std::string>& paths)
{
    platform::CFilePanelDone done;
    {
        std::lock_guard<std::recursive_mutex> lock(mutex);
        auto it = builtinAnswers.find(chooserId);
        if (it == builtinAnswers.end()) return;
        // The callback is moved out and erased under the lock and then called outside it, so a
        // second answer for the same id finds nothing.
        done = std::move(it->second);
        builtinAnswers.erase(it);
    }
    if (done) done(accepted, paths);
}

void CFileDialog::sendResult(int32_t id, const CStringArray& result)
{
    CFileDialogEntry entry = findEntry(id);
    // A closed or unknown entry gets no event and no second close step.
    if (entry.dialogWindow == nullptr) return;
    const CFileDialogRequest& r = entry.request;
    // An empty list or an empty first item is a cancel: no result event is dispatched, but the
    // close step is still posted.
    if (result.count() > 0 && !result[0].isEmpty()) {
        CEventParams params;
        for (const auto& e : r.resultParams) params.getOrAdd(e.key)->value = e.value;
        CString path;
        // One item is a full path. "/a/x.txt" splits into the path "/a/" and the name "x.txt". In
        // folder mode the whole item is the path and the name stays empty. An item with no slash
        // is all name, with an empty path.
        if (result.count() == 1) {
            const CString& item = result[0];
            CString name;
            if (r.mode == 2) {
                path = item;
            } else {
                const int slash = item.findLast(CString("/"), -1);
                if (slash < 0) {
                    name = item;
                } else {
                    name = item;
                    name.replace(0, slash + 1, CString());
                    path = item;
                    path.replace(slash + 1, item.length - slash - 1, CString());
                }
            }
            name = withDefaultExtension(name, r.defaultExtension);
            // A request flagged for multiple selection gets the count form even for one item, so
            // its listeners read one shape.
            if (r.isMultipleSelection) {
                params.getOrAdd(CString("count"))->value.setInt(1);
                params.getOrAdd(CString("0"))->value.setString(name);
            } else {
                params.getOrAdd(CString("filename"))->value.setString(name);
            }
        } else {
            // The path gets a trailing slash, as in the single case. Empty names are skipped
            // without a gap in the numbering, so "count" is the number of names delivered.
            path = CString(result[0], "/");
            int32_t i = 0;
            for (int32_t k = 1; k < result.count(); ++k) {
                if (result[k].isEmpty()) continue;
                params.getOrAdd(CString(std::to_string(i).c_str()))->value.setString(
                    withDefaultExtension(result[k], r.defaultExtension));
                ++i;
            }
            params.getOrAdd(CString("count"))->value.setInt(i);
        }
        params.getOrAdd(CString("path"))->value.setString(path);
        if (!r.folderItem.isEmpty()) {
            CString name;
            CAppData* store = folderStore(r.folderItem, name);
            CWriteSeqBuffer buffer;
            // The folder is kept as a framework string, the same form open reads back with
            // readString.
            if (CErrorTrace* error = buffer.writeString(path)) {
                logErrorTrace(error);
                freeErrorTrace(error);
            } else if (store != nullptr) {
                CByteBuffer bytes;
                buffer.getData(bytes);
                if (!store->writeItem(name, bytes, nullptr, kAppDataTagData)) {
                    // The folder is not kept for the next dialog: told in the owner's window, with what
                    // refused it.
                    if (CEventHub::isLiveHub(entry.ownerHubId, entry.ownerHub) && entry.ownerRoot != nullptr)
                        CStoredItemFault::tellRefusedSetting(
                            dynamic_cast<CView*>(entry.ownerRoot->findObject(entry.ownerName)), store, name);
                }
            }
        }
        // Delivered by hub id and owner name, so an owner that has gone is reached by nobody
        // rather than through a stale pointer.
        if (CErrorTrace* error = CEventHub::dispatchToHub(entry.ownerHubId, entry.ownerName, r.resultEvent, params)) {
            logErrorTrace(error);
            freeErrorTrace(error);
        }
    }
    // Posted whether or not an event was dispatched, so the entry of every answered dialog is
    // erased on a later turn.
    entry.dialogWindow->post(id, true);
}

void CFileDialog::closeDialog(int32_t id)
{
    // The carrier performing this step frees itself once the step has returned.
    std::lock_guard<std::recursive_mutex> lock(mutex);
    entries.erase(id);
}

}  // namespace qel
