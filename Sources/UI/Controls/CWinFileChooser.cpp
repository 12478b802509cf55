/*
 * Implements the built-in chooser window. initChilds reads the opener's attributes, builds the
 * CFileChooserList and finds the text views. The list's selection and double-click events are
 * routed to the select and enter handlers. Select, enter, OK and replace all funnel into answer().
 * answer() and detach share isAnswered, so the dialog receives one answer at most. In save mode
 * replacePath carries the pending path from askToReplace to the confirmation event.
 */
#include "UI/Controls/CWinFileChooser.h"

#include "Core/CClassRegistry.h"
#include "Core/CErrorTrace.h"
#include "Core/CErrorTraceMacros.h"
#include "Core/CStringArray.h"
#include "Core/CSystem.h"
#include "UI/CFileChooserList.h"
#include "UI/CFileDialog.h"
#include "UI/CTextView.h"

namespace qel {

namespace {

std::string chooserUtf8(const CString& text) {
    const CByteArray bytes = text.toUtf8();
    // The string is built from the bytes as a C string, so it ends at the first zero byte.
    return std::string(reinterpret_cast<const char*>(bytes.items()));
}

CString chooserText(const std::string& text) {
    CString out;
    out.assignUtf8(text.c_str(), int(text.size()));
    return out;
}

}  // namespace

CObject* CWinFileChooser::create() { return createObject<CWinFileChooser>(); }

void CWinFileChooser::registerEvents(CClassMeta* meta) {
    CFrame::registerEvents(meta);
    meta->addEventHandler(CString("file-chooser-ok"), &onChooserOkThunk);
    meta->addEventHandler(CString("file-chooser-select"), &onChooserSelectThunk);
    meta->addEventHandler(CString("file-chooser-enter"), &onChooserEnterThunk);
    meta->addEventHandler(CString("file-chooser-replace"), &onChooserReplaceThunk);
}

CWinFileChooser::CWinFileChooser() = default;
CWinFileChooser::~CWinFileChooser() = default;

CErrorTrace* CWinFileChooser::initChilds() {
    if (CErrorTrace* error = CWinDrag::initChilds()) return passErrorContext(error, QEL_SOURCE_PATH, __LINE__, getFullName());
    chooserId = getAttrInt("chooser-id");
    mode = getAttrInt("chooser-mode");
    std::vector<std::string> types;
    CStringArray parts;
    // Each ";"-separated part becomes one UTF-8 type, e.g. "wav;aiff" gives {"wav", "aiff"}.
    getAttrString("chooser-types").split(parts, ';', true, true);
    for (int32_t i = 0; i < parts.count(); ++i) types.push_back(chooserUtf8(parts[i]));
    list = std::make_unique<CFileChooserList>(mode, types);
    // Looks up a descendant by this window's full name plus "." and the relative path; the cast
    // yields null for a missing view or one that is not a text view.
    auto child = [this](const char* path) {
        CString name(getFullName(), ".");
        name.append(CString(path));
        return dynamic_cast<CTextView*>(findObject(name));
    };
    folderView = child("folder");
    listView = child("list");
    nameView = child("name");
    // The folder view is optional, but the handlers below use the list and the name field without
    // further checks.
    if (listView == nullptr || nameView == nullptr)
        return QEL_FAIL(CString("@qelstr_CWinFileChooser_initChilds_NoList The file chooser has no list or name field."));
    listenObject(listView->getFullName(), CString("selected-paragraph-changed"), CString("file-chooser-select"));
    listenObject(listView->getFullName(), CString("paragraph-dbl-clicked"), CString("file-chooser-enter"));
    if (mode == 1)
        QEL_TRY(nameView->setAttrString(CString("title"), chooserText(CFileChooserList::cleanName(
                                                               chooserUtf8(getAttrString("chooser-name")))), true));
    if (CObject* ok = findObject(CString(getFullName(), ".buttons.ok")))
        QEL_TRY(ok->setAttrString(CString("title"), CString(mode == 0 ? "Open" : mode == 1 ? "Save" : "Choose"), true));
    // The starting folder comes from "chooser-folder" and is read before the first listing is
    // shown.
    list->readFirstOf(chooserUtf8(getAttrString("chooser-folder")));
    showListing();
    return nullptr;
}

void CWinFileChooser::detach() {
    // Gone without an answer (Cancel, the close button, the tree torn down): the dialog ends as cancelled.
    if (!isAnswered) {
        isAnswered = true;
        CFileDialog::instance().answerBuiltinChooser(chooserId, false, {});
    }
    // The answer is sent before the base detach tears the window down.
    CWinDrag::detach();
}

void CWinFileChooser::showListing() {
    if (folderView != nullptr) logAndFree(folderView->setAttrString(CString("title"), chooserText(list->folder()), true));
    if (listView == nullptr) return;
    CTextWrapper* wrapper = listView->wrapper;
    wrapper->clear();
    for (int32_t i = 0; i < int32_t(list->items().size()); ++i) wrapper->addParagraph(chooserText(list->rowText(i)));
    // Clearing the selection keeps a row index from the previous folder from being read against
    // the new items.
    wrapper->setSelectedParagraph(-1);
    logAndFree(listView->updateCompactSize());
    logAndFree(listView->updateScrollRatios());
    listView->invalidate();
}

int32_t CWinFileChooser::selectedRow() const {
    if (listView == nullptr) return -1;
    const int32_t row = listView->wrapper->selectedParagraph;
    // The paragraph index is checked against the item count, since the text wrapper and the item
    // list are filled separately.
    return row >= 0 && row < int32_t(list->items().size()) ? row : -1;
}

std::string CWinFileChooser::typedName() const {
    if (nameView == nullptr || nameView->wrapper->getParagraphCount() == 0) return {};
    return chooserUtf8(nameView->wrapper->getParagraph(0)->text);
}

CErrorTrace* CWinFileChooser::onChooserSelect() {
    const int32_t row = selectedRow();
    // Folder rows, and every row in folder mode, leave the name field unchanged; only a file row
    // copies its name.
    if (row < 0 || mode == 2 || list->items()[size_t(row)].isFolder) return nullptr;
    return passErrorContext(nameView->setAttrString(CString("title"), chooserText(list->items()[size_t(row)].name), true),
                            QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWinFileChooser::onChooserEnter() {
    const int32_t row = selectedRow();
    if (row < 0) return nullptr;
    if (list->items()[size_t(row)].isFolder) {
        if (list->enter(row)) showListing();
        return nullptr;
    }
    // A file row acts like OK, including the replace question in save mode.
    return passErrorContext(onChooserOk(), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWinFileChooser::onChooserOk() {
    const int32_t row = selectedRow();
    std::string name = typedName();
    // A folder picked in the list and no name typed: OK opens the folder, as a double click does.
    if (mode != 2 && row >= 0 && list->items()[size_t(row)].isFolder) {
        if (list->enter(row)) showListing();
        return nullptr;
    }
    // resultPath combines the typed name and the selected row; an empty result leaves the window
    // open with nothing answered.
    const std::string path = list->resultPath(name, row);
    if (path.empty()) return nullptr;
    if (mode == 1) {
        // The file the dialog will write is the name with the default extension when it has none.
        std::string written = path;
        const std::string extension = chooserUtf8(getAttrString("chooser-extension"));
        // The dot is searched only after the last "/"; with no slash, rfind gives npos and +1
        // wraps to 0, so the whole name is searched. For example, "/a/song" with extension "wav"
        // becomes "/a/song.wav", while "/a/song.mp3" stays as it is.
        if (!extension.empty() && written.find('.', written.rfind('/') + 1) == std::string::npos)
            written += "." + extension;
        // An existing folder of that name also triggers the question. The answer still carries
        // `path`, not `written`.
        if (CSystem::fileExists(chooserText(written)) || CSystem::folderExists(chooserText(written)))
            return passErrorContext(askToReplace(path, written), QEL_SOURCE_PATH, __LINE__, getFullName());
    }
    return passErrorContext(answer(true, path), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWinFileChooser::askToReplace(const std::string& path, const std::string& written) {
    replacePath = path;
    // Only the file-name part after the last "/" is shown in the message.
    const std::string name = written.substr(written.rfind('/') + 1);
    CEventParams p;
    p.getOrAdd(CString("do-showerror"))->value.setBool(false);
    p.getOrAdd(CString("is-popup-toggle-always-create"))->value.setBool(true);
    p.getOrAdd(CString("popup-tag"))->value.setString(getAttrString("win-confirmation-tag"));
    p.getOrAdd(CString("title"))->value.setString(CString("Replace File?"));
    p.getOrAdd(CString("title-message"))->value.setString(
        chooserText("A file named \"" + name + "\" already exists. Do you want to replace it?"));
    p.getOrAdd(CString("title-confirm"))->value.setString(CString("Replace"));
    p.getOrAdd(CString("title-close"))->value.setString(CString("Cancel"));
    // Confirming runs "file-chooser-replace" on this window, which reads replacePath.
    p.getOrAdd(CString("confirm-event"))->value.setString(CString("file-chooser-replace"));
    p.getOrAdd(CString("owner-window"))->value.setString(getFullName());
    return passErrorContext(runEvent(CString("popup-toggle"), p), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWinFileChooser::onChooserReplace() {
    // Only the name the user was asked about is written; a cancelled question leaves the list as it was.
    if (replacePath.empty()) return nullptr;
    // The path is copied and then cleared, so a repeated confirmation answers nothing.
    const std::string path = replacePath;
    replacePath.clear();
    return passErrorContext(answer(true, path), QEL_SOURCE_PATH, __LINE__, getFullName());
}

CErrorTrace* CWinFileChooser::answer(bool accepted, const std::string& path) {
    // A second call does nothing, so neither a late confirmation nor detach can send a second
    // answer.
    if (isAnswered) return nullptr;
    isAnswered = true;
    CFileDialog::instance().answerBuiltinChooser(chooserId, accepted, accepted ? std::vector<std::string>{path}
                                                                               : std::vector<std::string>{});
    // isAnswered is already set when the window closes, so the detach this causes sends no
    // cancellation.
    return passErrorContext(runEvent(CString("close-window")), QEL_SOURCE_PATH, __LINE__, getFullName());
}

}  // namespace qel
