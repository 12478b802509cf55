// File dialogs against scripted choosers: names cleaned for saving, the default extension, "filename" or
// "count" with the numbered names, "path" with its trailing slash (a folder without), cancel, an invalid
// mode, non-UTF-8 paths, the remembered folder in the maker-wide or the product store (a damaged item is
// ignored), and a missing chooser.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../Core/TextTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CMemoryReader.h"
#include "Platform/CFilePanel.h"
#include "Platform/CPlatformPaths.h"
#include "UI/CFileDialog.h"
#include "ViewClassTestSupport.h"

namespace qel::testing {
namespace {

using Lines = std::vector<std::string>;

// Stands in for the platform chooser. Each request is recorded, and `done` is called with `accept`
// and `paths` before `runPanel` returns, so the dialog's answer is already posted when `open`
// comes back. Every call returns true.
struct CScriptedPanels : platform::CFilePanelService {
    bool runPanel(const platform::CFilePanelRequest& request, platform::CFilePanelDone done) override {
        seen.push_back(request);
        done(accept, paths);
        return true;
    }
    // Requests in the order they came. One fixture serves a whole test, so later cases append to
    // the same vector.
    std::vector<platform::CFilePanelRequest> seen;
    // False models a cancelled chooser; `paths` is then passed along as it is.
    bool accept = true;
    std::vector<std::string> paths;
};

// One root view to own the dialogs, a temporary preferences folder holding both app-data stores,
// and the scripted chooser installed as the platform's file panel service. Each delivered event
// becomes one journal line.
struct DialogFixture {
    DialogFixture() : tree(R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="100" height="100"/>)", "dialog") {
        EXPECT_EQ(tree.error, nullptr) << takeText(tree.error);
        char pattern[] = "/tmp/qel-dialog-XXXXXX";
        base = mkdtemp(pattern);
        // Must come before `createAppDataStores`, so that both stores are made under the temporary
        // folder rather than the real preferences folder.
        platform::setPreferencesFolderOverride((base + "/").c_str());
        createAppDataStores("Brelmak", "Audio Plug-Ins", "Wendarium");
        platform::setFilePanelService(&panels);
        owner = tree.view("ui.main");
        // Turns an event into one line: its name, then " key=value" for each parameter in
        // iteration order. "sender", "event-name" and any key starting with "listener" are left
        // out, giving for example "on-bank-load filename=a.cbf path=/x/y/ tag=7".
        tree.watch->action = [](CTestListener*, CEventParams* p) -> CErrorTrace* {
            std::string line = str(p->getString("event-name"));
            for (const auto& e : *p) {
                const std::string key = str(e.key);
                // `rfind(..., 0) == 0` is a prefix test: it only matches "listener" at position 0.
                if (key == "sender" || key == "event-name" || key.rfind("listener", 0) == 0) continue;
                line += " " + key + "=" + str(readAttrString(const_cast<CAttrValue*>(&e.value)));
            }
            journal().add(line);
            return nullptr;
        };
        tree.watch->listenObject(CString("ui.main"), CString("on-bank-load"), CString("on-note"));
    }
    ~DialogFixture() {
        // The reverse of the constructor. The service pointer is cleared before `panels`, a
        // member, is destroyed. The stores are released before their folder is deleted.
        platform::setFilePanelService(nullptr);
        releaseAppDataStores();
        platform::setPreferencesFolderOverride(nullptr);
        std::system(("rm -rf '" + base + "'").c_str());
    }
    // Opens, then turns the UI thread's queue until the dialog is gone; the delivered events.
    Lines run(const CFileDialogRequest& request) {
        CErrorTrace* error = CFileDialog::instance().open(owner, request);
        EXPECT_EQ(error, nullptr) << takeText(error);
        // The result reaches the owner through posted calls. Draining several times also runs
        // calls posted during an earlier drain. Afterwards no dialog may still be pending.
        for (int i = 0; i < 8; ++i) CPostedCallQueue::ofCurrentThread()->drain();
        EXPECT_EQ(CFileDialog::instance().pendingCount(), 0);
        Lines out;
        // `take` empties the journal, so each run returns only its own "on-bank-load" lines.
        for (std::string& line : journal().take())
            if (line.rfind("on-bank-load", 0) == 0) out.push_back(line);
        return out;
    }
    // "cpf" is added first, but the cases expect "cbf" as the default extension and as the
    // chooser's first type.
    static CFileDialogRequest bankRequest(int mode, bool multiple = false) {
        CFileDialogRequest r;
        r.mode = mode;
        r.isMultipleSelection = multiple;
        r.resultEvent = CString("on-bank-load");
        r.fileTypes.getOrAdd(CString("cpf"))->value = CString("Compressed preset files");
        r.fileTypes.getOrAdd(CString("cbf"))->value = CString("Compressed bank files");
        return r;
    }

    CUiTree tree;
    std::string base;
    CScriptedPanels panels;
    CView* owner = nullptr;
};

TEST(CFileDialog, ResultsOfTheScriptedChooser) {
    struct Case {
        const char* name;
        int mode;
        bool multiple;
        bool accept;
        Lines paths;
        Lines expected;
    };
    // "cbf" sorts before "cpf": it is the default extension.
    const std::vector<Case> cases = {
        {"one file", 0, false, true, {"/x/y/a.cbf"}, {"on-bank-load filename=a.cbf path=/x/y/ tag=7"}},
        {"one file, multiple selection", 0, true, true, {"/x/y/a.cbf"}, {"on-bank-load 0=a.cbf count=1 path=/x/y/ tag=7"}},
        {"two files", 0, true, true, {"/x/y/a.cbf", "/x/y/bank"},
         {"on-bank-load 0=a.cbf 1=bank.cbf count=2 path=/x/y/ tag=7"}},
        {"save without extension", 1, false, true, {"/x/y/bank"}, {"on-bank-load filename=bank.cbf path=/x/y/ tag=7"}},
        {"save with another extension", 1, false, true, {"/x/y/bank.txt"},
         {"on-bank-load filename=bank.txt path=/x/y/ tag=7"}},
        {"a folder", 2, false, true, {"/x/y"}, {"on-bank-load filename= path=/x/y tag=7"}},
        {"cancelled", 0, false, false, {}, {}},
        {"not UTF-8", 0, false, true, {"/x/\xff.cbf"}, {}},
    };
    // One fixture for all cases, so `seen[0]` is the request of "one file" and `seen[1]` that of
    // "one file, multiple selection".
    DialogFixture f;
    for (const Case& c : cases) {
        f.panels.accept = c.accept;
        f.panels.paths = c.paths;
        CFileDialogRequest r = DialogFixture::bankRequest(c.mode, c.multiple);
        // Extra result parameters are passed through to the event, showing up as "tag=7".
        r.resultParams.getOrAdd(CString("tag"))->value.setInt(7);
        EXPECT_EQ(f.run(r), c.expected) << c.name;
    }
    ASSERT_FALSE(f.panels.seen.empty());
    EXPECT_EQ(f.panels.seen[0].fileTypes.front().first, "cbf");
    EXPECT_TRUE(f.panels.seen[1].isMultipleSelection);
}

TEST(CFileDialog, SaveNamesLoseCharactersFilesCannotHold) {
    DialogFixture f;
    // A cancel produces no event, so only the request the chooser saw is checked.
    f.panels.accept = false;
    CFileDialogRequest r = DialogFixture::bankRequest(1);
    r.fileName = CString("a/b:c?|\\*\"<>");
    f.run(r);
    ASSERT_EQ(f.panels.seen.size(), 1u);
    EXPECT_EQ(f.panels.seen[0].fileName, "a b:c       ");
}

TEST(CFileDialog, InvalidModeIsLoggedAndFreed) {
    DialogFixture f;
    // Collects log lines only while it is alive.
    CCollectingConsole console;
    f.panels.paths = {"/x/y/a.cbf"};
    // Mode 3 is not valid. `open` still returns no error, but no chooser runs and no event is
    // delivered.
    EXPECT_TRUE(f.run(DialogFixture::bankRequest(3)).empty());
    EXPECT_GE(indexOf(console, "Invalid file dialog mode."), 0);
    EXPECT_TRUE(f.panels.seen.empty());
}

TEST(CFileDialog, RememberedFolderGoesToTheNamedStore) {
    DialogFixture f;
    f.panels.paths = {"/x/y/a.cbf"};
    // The two spellings of the item together leave "/x/y/" in both stores. Each store is then read
    // back under the name without the slash.
    for (const char* item : {"/defpath-bank", "defpath-bank"}) {
        CFileDialogRequest r = DialogFixture::bankRequest(0);
        r.folderItem = CString(item);
        EXPECT_EQ(f.run(r).size(), 1u);
    }
    // Stored as one string; the next dialog starts there.
    for (CAppData* store : {getAppDataGlobal(), getAppDataLocal()}) {
        CByteBuffer bytes;
        store->readItem(CString("defpath-bank"), bytes, kAppDataTagData, true);
        CMemoryReader reader(bytes.data(), bytes.size());
        CString folder;
        // A null trace means the bytes decoded as one string.
        ASSERT_EQ(reader.readString(folder), nullptr);
        // The folder is remembered with its trailing slash, as the "path" parameter carries it.
        EXPECT_EQ(str(folder), "/x/y/");
    }
    CFileDialogRequest r = DialogFixture::bankRequest(0);
    r.folderItem = CString("defpath-bank");
    f.run(r);
    // The following request starts the chooser in the remembered folder.
    EXPECT_EQ(f.panels.seen.back().folder, "/x/y/");
    // A damaged item is logged and ignored: the dialog still opens.
    CByteBuffer junk;
    // Three bytes that are not a readable string, overwriting the local store's item.
    junk.setSize(3);
    getAppDataLocal()->writeItem(CString("defpath-bank"), junk, nullptr, kAppDataTagData);
    CCollectingConsole console;
    EXPECT_EQ(f.run(r).size(), 1u);
    EXPECT_GE(indexOf(console, "is damaged and was ignored"), 0);
}

TEST(CFileDialog, WithoutAChooserOpenFails) {
    DialogFixture f;
    // Without a service, `open` must fail at once and leave nothing pending. Clearing the service
    // again in the destructor is harmless.
    platform::setFilePanelService(nullptr);
    CErrorTrace* error = CFileDialog::instance().open(f.owner, DialogFixture::bankRequest(0));
    EXPECT_EQ(takeMessage(error), "No file chooser is available (the desktop portal could not be reached).");
    EXPECT_EQ(CFileDialog::instance().pendingCount(), 0);
}

}  // namespace
}  // namespace qel::testing
