// The preset and bank list on a real instance: the lists by id with banks shown and flat, routing marks,
// activation from every kind of list reaching the audio side, bank items read by hand-packed bytes (damage
// keeps the whole banks before it), reloads posted from a writer thread, and a list without a client.
#include <gtest/gtest.h>

#include <thread>

#include "PresetChannelTestSupport.h"
#include "UI/CDynListPresets.h"

namespace qel {
namespace {

using namespace qel::testing;
using PresetTexts = std::vector<std::string>;

// The cached list is dropped before each read, so every call rebuilds the titles from the current
// stores and session rather than from an earlier build. The titles are narrowed to std::string so
// that whole lists can be compared with EXPECT_EQ.
PresetTexts presetTitles(CDynList* list, int32_t listId) {
    CStringArray titles;
    list->dropCachedList(listId);
    list->getListItems(listId, titles);
    PresetTexts out;
    for (int32_t i = 0; i < titles.count(); ++i) out.push_back(titles[i].narrowed().narrowText());
    return out;
}

class CDynListPresetsTest : public ::testing::Test {
protected:
    // Every test in the suite builds objects that rely on the factory resource table, so it is
    // registered once before the first test and released after the last one.
    static void SetUpTestSuite() { registerResourceTable(gFactoryResourceTable); }
    static void TearDownTestSuite() { releaseResourceMap(); }
};

// Every list reads its banks from the same "shared-banks" store. An empty userItem means the list
// has no user store. The routing argument is passed through as the text "true" or "false". An
// empty registry gives a list that never starts listening, which the last test relies on.
CDynListPresets* makePresetList(CPresetEditor& editor, const char* name, bool showBanks, const char* registry = "param-registry",
                                const char* userItem = "", const char* routing = "false") {
    return editor.make<CDynListPresets>("ui:dynlist-presets", name,
                                        {{"interface-client", "interface-client"},
                                         {"param-registry", registry},
                                         {"is-show-banks", showBanks ? "true" : "false"},
                                         {"is-check-routing-compatibility", routing},
                                         {"store-name", "shared-banks"},
                                         {"store-name-user", userItem}});
}

// With banks shown, list 0 is the top level (session, factory, then one item per shared bank).
// List 1 is the session, list 2 is the factory set, and list 3 + k is shared bank k. With two
// shared banks, list 5 is past the end.
TEST_F(CDynListPresetsTest, ListsByIdWithBanksShown) {
    CTempAppData stores;
    CPresetInstance instance;
    storeItem(getAppDataLocal(), "shared-banks",
              packedBankList({{"Mine", {{"hei8:Warm", {}}, {"Cat:Sub:Two", {}}, {"Plain", {}}}},
                              {"Other", {{"hei8:A", {}}, {"hei8:B", {}}}}}),
              kAppDataTagList);
    // The current program is set before the editor exists, so the session list has to pick it up
    // when it is built; getActiveItem(1) then reports 2.
    instance.master->setCurrentProgram(2, nullptr);
    CPresetEditor editor(instance);
    CDynListPresets* list = makePresetList(editor, "presets", true);
    editor.pump();

    CStringArray names;
    int32_t current = -1;
    instance.master->getPresetNames(false, names, current);
    PresetTexts session;
    for (int32_t i = 0; i < names.count(); ++i) session.push_back(presetDisplayName(names[i]).narrowed().narrowText());
    ASSERT_FALSE(session.empty());
    EXPECT_EQ(presetTitles(list, 0), (PresetTexts{"Session Bank", "Factory ROM", "Mine", "Other"}));
    EXPECT_EQ(presetTitles(list, 1), session);
    EXPECT_EQ(int32_t(presetTitles(list, 2).size()), instance.master->getFactoryPresetCount());
    // Each title loses everything up to and including its first colon: "Cat:Sub:Two" becomes
    // "Sub:Two". "Plain" has no colon and stays as it is.
    EXPECT_EQ(presetTitles(list, 3), (PresetTexts{"Warm", "Sub:Two", "Plain"}));
    EXPECT_EQ(presetTitles(list, 4), (PresetTexts{"A", "B"}));
    // An unknown id still yields one title, an error text, and that item is disabled.
    EXPECT_EQ(presetTitles(list, 5), (PresetTexts{"Invalid list identifier 5"}));
    EXPECT_TRUE(list->isItemDisabled(5, 0));
    EXPECT_FALSE(list->isItemDisabled(3, 0));
    EXPECT_EQ(list->getActiveItem(1), 2);
    EXPECT_EQ(list->getActiveItem(0), -1);
    EXPECT_EQ(list->getActiveItem(2), -1);
    // The pairs are (parent, expected sub-list). Under parent 0 the item index is want - 1: item 0
    // opens list 1 and item 2 opens list 3, which is the first shared bank. Parents -1, 1 and 3
    // query item 0: -1 gives the top list 0, and the leaves give -1.
    const std::pair<int32_t, int32_t> subLists[] = {{-1, 0}, {0, 1}, {0, 3}, {1, -1}, {3, -1}};
    for (const auto& [parent, want] : subLists) EXPECT_EQ(list->getSubListId(parent, parent == 0 ? want - 1 : 0), want);
}

// A flat list shows the shared presets, then a separator title, then the user presets.
TEST_F(CDynListPresetsTest, FlatListSkipsTheSeparatorAndMarksRoutingMisfits) {
    CTempAppData stores;
    CPresetInstance instance;
    storeItem(getAppDataLocal(), "shared-banks",
              packedBankList({{"Mine", {{"hei8:One", {}}, {"QLIO:Swap", {{"sidechain", {1, 0}}}}, {"Three", {}}}}}),
              kAppDataTagList);
    storeItem(getAppDataLocal(), "user-banks", packedBankList({{"User", {{"hei8:U1", {}}, {"hei8:U2", {}}}}}),
              kAppDataTagList);
    CPresetEditor editor(instance);
    CDynListPresets* plain = makePresetList(editor, "plain", false, "param-registry", "user-banks");
    CDynListPresets* checked = makePresetList(editor, "checked", false, "param-registry", "user-banks", "true");
    CDynListPresets* noUser = makePresetList(editor, "no-user", false, "param-registry", "");
    editor.pump();
    const std::string separator = "[IMG=is.button#HR:Action]";
    EXPECT_EQ(presetTitles(plain, 0), (PresetTexts{"One", "Swap", "Three", separator, "U1", "U2"}));
    // Only the list with the routing check marks the preset whose packed record carries a
    // "sidechain" entry. That preset gets the "(n/a) " prefix and is disabled, while the presets
    // next to it stay enabled.
    EXPECT_EQ(presetTitles(checked, 0), (PresetTexts{"One", "(n/a) Swap", "Three", separator, "U1", "U2"}));
    EXPECT_TRUE(checked->isItemDisabled(0, 1));
    EXPECT_FALSE(checked->isItemDisabled(0, 2));
    // Without a user store there is no separator either, because nothing follows the shared
    // presets.
    EXPECT_EQ(presetTitles(noUser, 0), (PresetTexts{"One", "Swap", "Three"}));
    // A flat list has no sub-lists: list 1 is empty and item 0 of list 0 opens nothing.
    EXPECT_TRUE(presetTitles(plain, 1).empty());
    EXPECT_EQ(plain->getSubListId(0, 0), -1);
}

// Lays out one bank as its counted name, its record count as i32, and then the records byte for
// byte. Callers prefix the whole with i32(1) as the bank count.
std::string bankOfRecords(const char* name, const std::vector<std::string>& records) {
    std::string out = counted(name) + i32(int32_t(records.size()));
    for (const std::string& r : records) out += r;
    return out;
}

TEST_F(CDynListPresetsTest, ActivationFromEveryKindOfListReachesTheAudioSide) {
    CTempAppData stores;
    CPresetInstance instance;
    // Stereo values are stored as fractions (1.0 = 100 %).
    const std::string shared = i32(1) + bankOfRecords("Mine", {renamedPresetRecord(instance, 0.1, "hei8:Ten"),
                                                               renamedPresetRecord(instance, 0.2, "hei8:Twenty"),
                                                               renamedPresetRecord(instance, 0.3, "hei8:Thirty")});
    const std::string user = i32(1) + bankOfRecords("User", {renamedPresetRecord(instance, 0.4, "hei8:Forty"),
                                                             renamedPresetRecord(instance, 0.5, "hei8:Fifty")});
    storeItem(getAppDataLocal(), "shared-banks", shared, kAppDataTagList);
    storeItem(getAppDataLocal(), "user-banks", user, kAppDataTagList);
    CPresetEditor editor(instance);
    CDynListPresets* flat = makePresetList(editor, "flat", false, "param-registry", "user-banks");
    CDynListPresets* banks = makePresetList(editor, "banks", true);
    editor.pump();

    // Each case runs one "activate-preset" event on one list. An expected stereo of 0.9 means the
    // reset value survived, so no preset was activated.
    struct Case {
        CDynListPresets* list;
        const char* listId;  // absent when null
        const char* index;
        double stereo;       // 0.9 = nothing activated
    };
    // Flat: 0-2 the shared bank, 3 the separator, 4-5 the user bank; "list-id" means nothing there. With
    // banks: list 3 + k is shared bank k.
    const Case cases[] = {
        {flat, nullptr, "0", 0.1}, {flat, nullptr, "2", 0.3}, {flat, nullptr, "3", 0.9}, {flat, nullptr, "4", 0.4},
        {flat, nullptr, "5", 0.5}, {flat, nullptr, "6", 0.9}, {flat, nullptr, "-1", 0.9}, {flat, "4", "1", 0.2},
        {banks, "3", "1", 0.2},    {banks, "3", "3", 0.9},    {banks, "3", "-1", 0.9},   {banks, "4", "0", 0.9},
        {banks, "x", "0", 0.9},    {banks, nullptr, "0", 0.9},
    };
    // The stereo value is reset before every case, so any preset that is activated shows its own
    // fraction. Trace for flat index 4: the shared bank fills 0 to 2 and the separator is 3, so
    // index 4 is User's first preset and the value becomes 0.4. On the banks list, list 4 would be
    // a second shared bank, which does not exist, and "x" is not a number; neither activates
    // anything. runEvent returns no error even for these cases.
    for (const Case& c : cases) {
        instance.set("modWendarium.stereo", 0.9);
        CEventParams params;
        if (c.listId != nullptr) params.getOrAdd("list-id")->value.setFromString(c.listId);
        params.getOrAdd("index")->value.setFromString(c.index);
        // The event only posts the activation; the pump lets it reach the audio side before the
        // value is read.
        ASSERT_EQ(c.list->runEvent(CString("activate-preset"), params), nullptr);
        editor.pump();
        EXPECT_EQ(instance.value("modWendarium.stereo"), c.stereo)
            << c.list->getShortName().narrowText() << " " << (c.listId ? c.listId : "-") << " " << c.index;
    }

    // The session list sets the current program, the factory list activates a factory preset.
    CEventParams session;
    // Session list 1, item 3: activating it makes program 3 current, and the list then reports 3
    // as its active item.
    session.getOrAdd("list-id")->value.setInt(1);
    session.getOrAdd("index")->value.setInt(3);
    ASSERT_EQ(banks->runEvent(CString("activate-preset"), session), nullptr);
    editor.pump();
    EXPECT_EQ(instance.master->getCurrentProgram(), 3);
    EXPECT_EQ(banks->getActiveItem(1), 3);
    // Factory list 2: the activation is checked through the undo caption it records.
    CEventParams factory;
    factory.getOrAdd("list-id")->value.setInt(2);
    factory.getOrAdd("index")->value.setInt(1);
    ASSERT_EQ(banks->runEvent(CString("activate-preset"), factory), nullptr);
    editor.pump();
    EXPECT_EQ(instance.undoCaptions().back(), "ROM preset activate");
}

// whole.substr(4) drops packedBankList's own i32 bank count, so the two intact banks follow a
// count of 4. The third bank declares one preset whose name length is 50, but only "abc" follows.
TEST_F(CDynListPresetsTest, DamagedItemKeepsTheWholeBanksBeforeTheDamage) {
    CTempAppData stores;
    CPresetInstance instance;
    const std::string whole = packedBankList({{"One", {{"hei8:a", {}}}}, {"Two", {{"hei8:b", {}}}}});
    // The count says four banks; a third begins and breaks off in its first preset's name.
    std::string damaged = i32(4) + whole.substr(4) + counted("Three") + i32(1) + i32(50) + "abc";
    storeItem(getAppDataLocal(), "shared-banks", damaged, kAppDataTagList);
    CCollectingConsole console;
    CPresetEditor editor(instance);
    CDynListPresets* list = makePresetList(editor, "presets", true);
    editor.pump();
    // Bank "Three" breaks off inside its first preset, so it is dropped entirely, while "One" and
    // "Two" remain with their presets. List 4 is the second bank, "Two".
    EXPECT_EQ(presetTitles(list, 0), (PresetTexts{"Session Bank", "Factory ROM", "One", "Two"}));
    EXPECT_EQ(presetTitles(list, 4), (PresetTexts{"b"}));
    // The truncated read is reported on the console, not as a failure of the list.
    EXPECT_GE(indexOf(console, "Premature end"), 0);
}

TEST_F(CDynListPresetsTest, WriterThreadOnlyPostsAndTheUIThreadReloads) {
    CTempAppData stores;
    CPresetInstance instance;
    storeItem(getAppDataLocal(), "shared-banks", packedBankList({{"Old", {}}}), kAppDataTagList);
    CPresetEditor editor(instance);
    CDynListPresets* list = makePresetList(editor, "presets", true);
    CDynListPresets* other = makePresetList(editor, "other", true);
    editor.pump();
    std::thread writer([] {
        // The store is rewritten from a second thread while both lists are alive.
        storeItem(getAppDataLocal(), "shared-banks", packedBankList({{"New", {}}, {"Newer", {}}}), kAppDataTagList);
    });
    writer.join();
    // Nothing was read on the writer's thread.
    EXPECT_EQ(list->sharedBanks.getCount(), 1);
    // Draining the UI thread's posted calls performs the reload, and both lists on the same store
    // see the two new banks.
    CPostedCallQueue::ofCurrentThread()->drain();
    for (CDynListPresets* l : {list, other})
        EXPECT_EQ(presetTitles(l, 0), (PresetTexts{"Session Bank", "Factory ROM", "New", "Newer"}));
}

TEST_F(CDynListPresetsTest, WithoutListenOrClientNothingIsSent) {
    CTempAppData stores;
    CPresetInstance instance;
    CPresetEditor editor(instance);
    CCollectingConsole console;
    // An empty registry name leaves the list without a listen registration (listenId stays -1) and
    // produces no console line.
    CDynListPresets* unlistened = makePresetList(editor, "unlistened", true, "");
    // An unknown client name produces exactly one console line, so the single line counted below
    // comes from this list alone.
    CDynListPresets* orphan = editor.make<CDynListPresets>(
        "ui:dynlist-presets", "orphan",
        {{"interface-client", "no-client"}, {"param-registry", "param-registry"}, {"is-show-banks", "true"}});
    editor.pump();
    EXPECT_EQ(console.lines.size(), 1u);
    EXPECT_GE(indexOf(console, "no interface client 'no-client'"), 0);
    for (CDynListPresets* list : {unlistened, orphan}) {
        EXPECT_EQ(list->listenId, -1);
        // Without a listen registration, the session and factory lists are empty for both lists.
        EXPECT_TRUE(presetTitles(list, 1).empty());
        EXPECT_TRUE(presetTitles(list, 2).empty());
        CEventParams params;
        params.getOrAdd("list-id")->value.setInt(2);
        params.getOrAdd("index")->value.setInt(1);
        // Activating factory item 1 still returns no error, but nothing reaches the instance: the
        // program stays at 0.
        EXPECT_EQ(list->runEvent(CString("activate-preset"), params), nullptr);
    }
    editor.pump();
    EXPECT_EQ(instance.master->getCurrentProgram(), 0);
    // An empty store name leaves the banks empty without an error.
    EXPECT_EQ(presetTitles(unlistened, 0), (PresetTexts{"Session Bank", "Factory ROM"}));
}

}  // namespace
}  // namespace qel
