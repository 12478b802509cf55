// The quick preset selector on a real instance: the pop-up list (with and without user presets) and what
// each item's choice activates on the audio side, stepping with wrap-around both ways, the forced title
// under its filter, and preset files: a save writes what the audio side answered as a block that the
// independent Python reader reads, an empty name or an unknown answer does nothing, and a write that fails
// midway keeps the old file and forgets the request.
#include <gtest/gtest.h>


#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "../../Audio/PresetTestSupport.h"
#include "../../Core/FileSizeLimitSupport.h"
#include "../../Core/NoFileAccessOverrideSupport.h"
#include "../../Core/NotRegularFileSupport.h"
#include "../../Core/TextTestSupport.h"
#include "../ParamBindingTestSupport.h"
#include "../PresetChannelTestSupport.h"
#include "../ViewClassTestSupport.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CUIParam.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CControlsClasses.h"
#include "UI/Controls/CQuickPresetSelector.h"

namespace qel {
namespace {

using namespace qel::testing;

class CQuickPresetSelectorTest : public ::testing::Test {
protected:
    // Added to the resource map, which stays: other suites of the program read the product's fonts and
    // image sets from it.
    static void SetUpTestSuite() { registerResourceTable(gFactoryResourceTable); }
};

// A bank list item of one bank holding the records.
std::string qpsBankList(const char* name, const std::vector<std::string>& records) {
    // Layout: bank count (always 1 here), counted bank name, record count, then the records back
    // to back. With two records that is i32(1) + counted("User") + i32(2) + r1 + r2.
    std::string out = i32(1) + counted(name) + i32(int32_t(records.size()));
    for (const std::string& r : records) out += r;
    return out;
}

class CQuickPresetRig {
public:
    // userItem names the store item for user presets. The XML wires the selector to the interface
    // client, the parameter registry and the factory store, with an empty forced title and the
    // filter "Off*". editor.pump() then runs the pending exchange once, as the tests do after each
    // action.
    explicit CQuickPresetRig(CPresetInstance& instance, const char* userItem = "qps-user") : editor(instance) {
        registerBindingClasses();
        registerViewTreeClasses();
        registerMissingClasses(gControlsClassTable);
        ui = editor.make<CObject>("core:object", "ui", {});
        const std::string xml = std::string("<?xml version=\"1.0\"?>\n<ui>\n") + kWindowParts +
                                R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer"
                                            width="200" height="100">
                                     <ui:quick-preset-selector name="qps" interface-client="interface-client"
                                         param-registry="param-registry" store-name="qps-factory"
                                         store-name-user=")" + userItem + R"(" forced-title="" forced-title-filter="Off*"
                                         win-error-message-tag="ui:error-window">
                                       <ui:ui-param name="ui-param-title" is-simple-attr="true"/>
                                     </ui:quick-preset-selector>
                                   </ui:view>)" + "\n</ui>\n";
        error = takeText(ui->loadXMLData(CString(compileSchemeText(xml, "quickpreset").c_str()), false));
        selector = dynamic_cast<CQuickPresetSelector*>(ui->findObject(CString(".main.qps")));
        // Left null if the selector is missing; tests assert both before use.
        if (selector != nullptr) title = selector->titleParam();
        editor.pump();
    }
    std::vector<std::string> items() {
        CStringArray titles;
        // Dropping the cached list first makes each call rebuild the titles from the stores as
        // they are now.
        selector->dropCachedList(0);
        selector->getListItems(0, titles);
        std::vector<std::string> out;
        for (int32_t i = 0; i < titles.count(); ++i) out.push_back(titles[i].narrowed().narrowText());
        return out;
    }
    void setTitleText(const char* text) { title->setValueText(0, CString(text), 0); }

    CPresetEditor editor;
    CObject* ui = nullptr;
    CQuickPresetSelector* selector = nullptr;
    CUIParam* title = nullptr;
    std::string error;
};

// Factory "F1".."F3" with stereo 0.1..0.3, user "U1", "U2" with 0.4, 0.5.
void storeQuickPresetBanks(CPresetInstance& instance, bool withUser) {
    // The record names carry the hei8: prefix, yet the listed titles are plain F1..U2.
    storeItem(getAppDataLocal(), "qps-factory",
              qpsBankList("Factory", {renamedPresetRecord(instance, 0.1, "hei8:F1"), renamedPresetRecord(instance, 0.2, "hei8:F2"),
                                      renamedPresetRecord(instance, 0.3, "hei8:F3")}),
              kAppDataTagList);
    if (withUser)
        storeItem(getAppDataLocal(), "qps-user",
                  qpsBankList("User", {renamedPresetRecord(instance, 0.4, "hei8:U1"), renamedPresetRecord(instance, 0.5, "hei8:U2")}),
                  kAppDataTagList);
    // Set after storing so that a later value from 0.1 to 0.5 proves which preset was activated,
    // and 0.9 means none was.
    instance.set("modWendarium.stereo", 0.9);
}

std::string qpsParam(const CStringMap& params, const char* name) {
    const auto* node = params.find(CString(name));
    // "-" marks an absent key, so a case can expect that no parameter was produced.
    return node != nullptr ? std::string(node->value.narrowed().narrowText()) : "-";
}

std::string qpsReadFile(const std::string& path) {
    // Read in binary as one string so byte-exact comparisons hold.
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST_F(CQuickPresetSelectorTest, PopupItemsAndWhatEachChoiceActivates) {
    CTempAppData stores;
    CPresetInstance instance;
    storeQuickPresetBanks(instance, true);
    CQuickPresetRig rig(instance);
    ASSERT_EQ(rig.error, "");
    ASSERT_NE(rig.selector, nullptr);
    ASSERT_NE(rig.title, nullptr);
    const std::string separator = listSeparatorItem().narrowed().narrowText();
    // The separator sits between the factory and user banks and takes a list position of its own.
    EXPECT_EQ(rig.items(), (std::vector<std::string>{"F1", "F2", "F3", separator, "U1", "U2"}));
    EXPECT_EQ(rig.selector->getSubListId(-1, -1), 0);

    struct Case {
        int32_t item;
        const char* list;
        const char* index;
        double stereo;  // 0.9: nothing activated
    };
    // Item 3 is the separator: it maps to the user list at index -1 and activates nothing. Item 4
    // is U1 (0.4) and item 5 is U2 (0.5). Item 6 lies past the end and gives user index 2 with no
    // effect. Item -1 produces no parameters at all.
    const Case cases[] = {
        {0, "preset-list", "0", 0.1},      {2, "preset-list", "2", 0.3},      {3, "preset-list-user", "-1", 0.9},
        {4, "preset-list-user", "0", 0.4}, {5, "preset-list-user", "1", 0.5}, {6, "preset-list-user", "2", 0.9},
        {-1, "-", "-", 0.9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.item);
        // Reset for every case so a case that activates nothing reads 0.9, not the previous case's
        // value.
        instance.set("modWendarium.stereo", 0.9);
        CStringMap params;
        ASSERT_EQ(rig.selector->getItemParams(0, c.item, params), nullptr);
        EXPECT_EQ(qpsParam(params, "selected-list"), c.list);
        EXPECT_EQ(qpsParam(params, "selected-index"), c.index);
        CEventParams result;
        // Every returned parameter is copied into the event, so popup-result gets exactly the keys
        // the list produced.
        for (const auto* node = params.first(); node != nullptr; node = node->next())
            result.getOrAdd(node->key)->value.setString(node->value);
        ASSERT_EQ(rig.selector->runEvent(CString("popup-result"), result), nullptr);
        // The change reaches the instance only after the pump.
        rig.editor.pump();
        EXPECT_DOUBLE_EQ(instance.value("modWendarium.stereo"), c.stereo);
    }
}

TEST_F(CQuickPresetSelectorTest, WithoutUserPresetsNoSeparator) {
    CTempAppData stores;
    CPresetInstance instance;
    storeQuickPresetBanks(instance, false);
    CQuickPresetRig rig(instance);
    ASSERT_EQ(rig.error, "");
    EXPECT_EQ(rig.items(), (std::vector<std::string>{"F1", "F2", "F3"}));
}

TEST_F(CQuickPresetSelectorTest, SteppingWrapsBothWays) {
    CTempAppData stores;
    CPresetInstance instance;
    storeQuickPresetBanks(instance, true);
    CQuickPresetRig rig(instance);
    ASSERT_EQ(rig.error, "");
    struct Case {
        const char* titleText;
        int32_t step;
        double stereo;
    };
    // Stepping runs over one list F1, F2, F3, U1, U2 spanning both banks. A title matching no name
    // counts as position 0: -1 from there wraps to U2 (0.5), and +1 lands on F2 (0.2).
    const Case cases[] = {
        {"F3", 1, 0.4},       // third factory preset -> first user preset
        {"U2", 1, 0.1},       // last user preset wraps to the first factory preset
        {"F1", -1, 0.5},      // and back
        {"nowhere", -1, 0.5}, // no name matches: from position 0 back to the last
        {"nowhere", 1, 0.2},
        {"U1", -1, 0.3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.titleText) + " " + std::to_string(c.step));
        instance.set("modWendarium.stereo", 0.9);
        rig.setTitleText(c.titleText);
        CErrorTrace* error = rig.selector->selectItem(c.step, false);
        ASSERT_EQ(error, nullptr) << takeText(error);
        rig.editor.pump();
        EXPECT_DOUBLE_EQ(instance.value("modWendarium.stereo"), c.stereo);
    }
}

TEST_F(CQuickPresetSelectorTest, ForcedTitleUnderItsFilter) {
    CTempAppData stores;
    CPresetInstance instance;
    CQuickPresetRig rig(instance);
    ASSERT_EQ(rig.error, "");
    struct Case {
        const char* forced;
        const char* filter;
        const char* text;
        const char* shown;
    };
    // The forced title is shown only when it is not empty and the current text matches the
    // wildcard filter. "Off (dark)" matches Off*, but "Warm" does not. "?ff" matches the
    // three-letter "Off" but not "Offf". The filter is set before the forced title in each case.
    const Case cases[] = {
        {"Colors", "Off*", "Off (dark)", "Colors"}, {"Colors", "Off*", "Warm", "Warm"},
        {"", "Off*", "Off", "Off"},                 {"Colors", "?ff", "Off", "Colors"},
        {"Colors", "?ff", "Offf", "Offf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        rig.setTitleText(c.text);
        ASSERT_EQ(rig.selector->setAttrString(CString("forced-title-filter"), CString(c.filter), true), nullptr);
        ASSERT_EQ(rig.selector->setAttrString(CString("forced-title"), CString(c.forced), true), nullptr);
        EXPECT_EQ(str(rig.selector->getAttrString("title")), c.shown);
    }
}

TEST_F(CQuickPresetSelectorTest, SavedPresetFilesAndFailedWrites) {
    CTempAppData stores;
    CPresetInstance instance;
    CQuickPresetRig rig(instance);
    ASSERT_EQ(rig.error, "");
    // The file name and folder travel as event parameters; stores.folder ends in a separator, as
    // the path built below shows.
    auto save = [&](const char* fileName) {
        CEventParams params;
        params.getOrAdd("filename")->value.setString(CString(fileName));
        params.getOrAdd("path")->value.setString(CString((stores.folder).c_str()));
        ASSERT_EQ(rig.selector->runEvent(CString("perform-save-preset"), params), nullptr);
    };
    // An empty name asks for nothing.
    save("");
    // With an empty name no request is kept, so nothing is asked of the audio side.
    EXPECT_TRUE(rig.selector->saveRequests.empty());

    instance.set("modWendarium.stereo", 0.25);
    save("Quarter.ccf");
    // The request stays pending until the pump delivers the audio side's answer; the file is then
    // written and the request removed.
    EXPECT_EQ(rig.selector->saveRequests.size(), 1u);
    rig.editor.pump();
    EXPECT_TRUE(rig.selector->saveRequests.empty());
    const std::string path = stores.folder + "Quarter.ccf";
    // The separate reader prints "ERROR" on failure; otherwise its output starts with the block
    // kind and lists the group values.
    const std::string read = runPresetReader(path);
    ASSERT_NE(read, "ERROR");
    EXPECT_EQ(read.rfind("block aprs ", 0), 0u) << read;
    EXPECT_NE(read.find("group 0 0.25"), std::string::npos) << read;

    // The saved file loads back onto the audio side; a missing file fails and sends nothing.
    auto load = [&](const char* fileName) {
        CEventParams params;
        params.getOrAdd("filename")->value.setString(CString(fileName));
        params.getOrAdd("path")->value.setString(CString((stores.folder).c_str()));
        // The load's returned error is checked by each caller.
        return rig.selector->runEvent(CString("perform-load-preset"), params);
    };
    instance.set("modWendarium.stereo", 0.9);
    ASSERT_EQ(load("Quarter.ccf"), nullptr);
    rig.editor.pump();
    EXPECT_DOUBLE_EQ(instance.value("modWendarium.stereo"), 0.25);
    // A file that cannot be read (missing, damaged, another kind of block) sends nothing and tells the user.
    auto* shared = dynamic_cast<CWindowSharedData*>(rig.ui->findObject(CString(".window-shared-data")));
    ASSERT_NE(shared, nullptr);
    // Cleared so each refusal below must add exactly one request.
    shared->openRequests.clear();
    const std::string good = qpsReadFile(path);
    std::string flipped = good;
    // Changes one byte near the end, keeping the length.
    flipped[flipped.size() - 5] = char(flipped[flipped.size() - 5] ^ 0x21);
    const struct {
        const char* file;
        std::string bytes;
    } refused[] = {
        {"Missing.ccf", ""}, {"Empty.ccf", ""}, {"Cut.ccf", good.substr(0, good.size() / 2)},
        {"Flipped.ccf", flipped}, {"Bank.ccf", "abnk" + good.substr(4)},
    };
    for (const auto& r : refused) {
        SCOPED_TRACE(r.file);
        if (std::string(r.file) != "Missing.ccf") std::ofstream(stores.folder + r.file, std::ios::binary) << r.bytes;
        instance.set("modWendarium.stereo", 0.9);
        // A refused file still returns no error; the refusal shows only as the single error window
        // request checked below.
        EXPECT_EQ(load(r.file), nullptr);
        rig.editor.pump();
        EXPECT_DOUBLE_EQ(instance.value("modWendarium.stereo"), 0.9);
        ASSERT_EQ(shared->openRequests.size(), 1u);
        EXPECT_EQ(str(shared->openRequests[0].params.getString("title-message")), "Unsupported file or file read error.");
        shared->openRequests.clear();
    }
    // Nor does a name that is not a regular file, and the load returns at once.
    for (const CNotRegularFile& file : makeNotRegularFiles(stores.folder, ".ccf")) {
        SCOPED_TRACE(file.kind);
        instance.set("modWendarium.stereo", 0.9);
        CErrorTrace* error = nullptr;
        // Timed, and it must finish under one second, so a name that is not a regular file is
        // refused without blocking on it.
        const double seconds = secondsUnblocked(stores.folder + "pipe.ccf", [&] {
            CEventParams params;
            params.getOrAdd("filename")->value.setString(CString(file.name.c_str()));
            params.getOrAdd("path")->value.setString(CString(file.folder.c_str()));
            error = rig.selector->runEvent(CString("perform-load-preset"), params);
        });
        EXPECT_LT(seconds, 1.0);
        EXPECT_EQ(error, nullptr) << takeText(error);
        rig.editor.pump();
        EXPECT_DOUBLE_EQ(instance.value("modWendarium.stereo"), 0.9);
        ASSERT_EQ(shared->openRequests.size(), 1u);
        EXPECT_EQ(str(shared->openRequests[0].params.getString("title-message")), "Unsupported file or file read error.");
        shared->openRequests.clear();
    }

    // An answer nobody asked for writes nothing.
    CAudioPreset stray;
    // Id 999 was never requested: no error, no file.
    EXPECT_EQ(rig.selector->onPresetData(999, stray), nullptr);

    // A write failing midway: the old file stays as it was, the request is gone.
    const std::string old = qpsReadFile(path);
    CAudioPreset big;
    big.name = CString("Big");
    std::string noise(300000, '\0');
    uint32_t x = 12345;
    // 300000 bytes from a simple recurrence seeded at 12345, far above the 8192-byte limit used
    // below.
    for (char& c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
    big.getItem(CString("noise")) = bytesOf(noise);
    // Placed by hand so that the answer with id 77 targets the existing Quarter.ccf.
    rig.selector->saveRequests[77] = CString(path.c_str());
    CErrorTrace* error = nullptr;
    // Under the size limit the write fails partway. No error comes back, the earlier bytes remain
    // and request 77 is still dropped.
    underFileSizeLimit(8192, [&] { error = rig.selector->onPresetData(77, big); });
    EXPECT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(qpsReadFile(path), old);
    EXPECT_TRUE(rig.selector->saveRequests.empty());
}

// A preset file the user picked that cannot be written: the error window tells the old words, then the file
// and the system's reason (strerror's words for the cause made).
TEST_F(CQuickPresetSelectorTest, RefusedSaveTellsTheFileAndTheSystemsReason) {
    CTempAppData stores;
    CPresetInstance instance;
    storeQuickPresetBanks(instance, true);
    CQuickPresetRig rig(instance);
    ASSERT_EQ(rig.error, "");
    ASSERT_NE(rig.selector, nullptr);
    auto* shared = dynamic_cast<CWindowSharedData*>(rig.ui->findObject(CString(".window-shared-data")));
    ASSERT_NE(shared, nullptr);
    const std::string locked = stores.folder + "locked/";
    // Mode 0555 refuses new files inside; the missing folder is never created, giving ENOENT and
    // EACCES below.
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    const struct {
        const char* folder;
        int cause;
    } places[] = {{"missing/", ENOENT}, {"locked/", EACCES}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.folder);
        shared->openRequests.clear();
        const std::string path = stores.folder + place.folder + "Quarter.ccf";
        // Queued under id 5 so that the answer below is treated as a requested save to this path.
        rig.selector->saveRequests[5] = CString(path.c_str());
        CAudioPreset preset;
        preset.name = CString("hei8:Quarter");
        CErrorTrace* error = nullptr;
        {
            qel::testing::CWithoutFileAccessOverride asAUser;
            error = rig.selector->onPresetData(5, preset);
        }
        EXPECT_EQ(error, nullptr) << takeText(error);
        rig.editor.pump();
        ASSERT_EQ(shared->openRequests.size(), 1u);
        // The message is the fixed words, then the quoted path, then strerror's text for the cause
        // in parentheses.
        EXPECT_EQ(str(shared->openRequests[0].params.getString("title-message")),
                  "File write error.\n\"" + path + "\"\ncould not be written (" + std::strerror(place.cause) + ").");
        // The refused write must leave no file at the path.
        EXPECT_NE(access(path.c_str(), F_OK), 0);
    }
    // Write access is restored so the temporary folder can be cleaned up.
    chmod(locked.c_str(), 0755);
}

TEST_F(CQuickPresetSelectorTest, WithoutClientNothingIsListenedToOrAsked) {
    CTempAppData stores;
    CPresetInstance instance;
    storeQuickPresetBanks(instance, true);
    CPresetEditor editor(instance);
    registerBindingClasses();
    registerViewTreeClasses();
    registerMissingClasses(gControlsClassTable);
    CObject* ui = editor.make<CObject>("core:object", "ui", {});
    const std::string xml = std::string("<?xml version=\"1.0\"?>\n<ui>\n") + kWindowParts +
                            R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer">
                                 <ui:quick-preset-selector name="qps" interface-client="nowhere"
                                     param-registry="param-registry" store-name="qps-factory">
                                   <ui:ui-param name="ui-param-title" is-simple-attr="true"/>
                                 </ui:quick-preset-selector>
                               </ui:view>)" + "\n</ui>\n";
    ASSERT_EQ(takeText(ui->loadXMLData(CString(compileSchemeText(xml, "quickpreset-orphan").c_str()), false)), "");
    auto* selector = dynamic_cast<CQuickPresetSelector*>(ui->findObject(CString(".main.qps")));
    ASSERT_NE(selector, nullptr);
    // With a client name that resolves to nothing, nothing is listened to, which shows as -1.
    EXPECT_EQ(selector->listenId, -1);
    // The lists still come from the store; a choice and a save send nothing and keep nothing.
    CStringArray titles;
    selector->getListItems(0, titles);
    // The three factory titles, with no separator and no user presets after them.
    EXPECT_EQ(titles.count(), 3);
    CEventParams choice;
    choice.getOrAdd("selected-list")->value.setString(CString("preset-list"));
    choice.getOrAdd("selected-index")->value.setString(CString("1"));
    ASSERT_EQ(selector->runEvent(CString("popup-result"), choice), nullptr);
    CEventParams save;
    save.getOrAdd("filename")->value.setString(CString("Never.ccf"));
    save.getOrAdd("path")->value.setString(CString(stores.folder.c_str()));
    ASSERT_EQ(selector->runEvent(CString("perform-save-preset"), save), nullptr);
    editor.pump();
    // The save is neither sent nor kept, and the choice changed nothing on the audio side.
    EXPECT_TRUE(selector->saveRequests.empty());
    EXPECT_DOUBLE_EQ(instance.value("modWendarium.stereo"), 0.9);
}

}  // namespace qel
