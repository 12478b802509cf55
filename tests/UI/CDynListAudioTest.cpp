// The export-slot list: slot items by the export-slot parameter's range and the exchange's slot names, in
// export and import mode, name options and colour tags, readiness following the parameter's activity, the
// required parameter, and a range far wider than the slots that exist.
#include <gtest/gtest.h>

#include "Core/ClassTableTestSupport.h"
#include "ParamBindingTestSupport.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynListAudio.h"

namespace qel {
namespace {

using testing::CBindingTree;
using SlotTexts = std::vector<std::string>;

// The exchange at "ui.viz-exchange" without a client or timer: the tests write its slot names.
class CSlotNamesExchange : public CVizExchange {
public:
    // Both overrides go straight to CObject, skipping the exchange's own setup; slot names come
    // only from name().
    [[nodiscard]] CErrorTrace* init() override { return CObject::init(); }
    void unlistenAll() override { CObject::unlistenAll(); }
    // Stores the raw name text for a slot, replacing any earlier text; options may follow the name
    // after backticks.
    void name(int32_t slot, const char* text) { exportSlotNames.getOrAdd(slot)->value = CString(text); }
};

void registerSlotListClasses() {
    // The function-local static runs the lambda once per process, so repeated rigs never register
    // the table twice.
    static const bool registered = [] {
        static const CClassTableEntry table[] = {
            {"test:export-slots", &createObject<CDynListAudioExportSlots>, &CDynListAudioExportSlots::registerEvents},
            {"test:slot-names-exchange", &createObject<CSlotNamesExchange>, &CVizExchange::registerEvents},
            {"test:color-swatch", &CColorSwatch::create, &CObject::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        CErrorTrace* error = ::qel::testing::registerClassTableOnce(table);
        EXPECT_EQ(error, nullptr) << testing::takeMessage(error);
        return true;
    }();
    (void)registered;
}

// The exchange and swatch are built first so the list can resolve "ui.swatch". Colour name 1 is
// "Red", the one a slot name's opt1=1 selects.
struct CSlotRig {
    explicit CSlotRig(bool import, double lo = 0.0, double hi = 4.0) {
        registerSlotListClasses();
        exchange = tree.build<CSlotNamesExchange>(tree.ui, "test:slot-names-exchange", "viz-exchange", {});
        swatch = tree.build<CColorSwatch>(tree.ui, "test:color-swatch", "swatch", {});
        swatch->colorNames[1] = CString("Red");
        tree.bridge("slot-bridge", "plugin.export-slot");
        // As the scheme builds it: the parameter child exists before the list's second phase.
        CObject* object = nullptr;
        // Passing false adds the list without initialising it, so its attributes can be set before
        // init().
        EXPECT_EQ(tree.ui->addChild(object, CString("test:export-slots"), CString("slots"), false), nullptr);
        list = dynamic_cast<CDynListAudioExportSlots*>(object);
        EXPECT_EQ(list->setAttrString(CString("color-swatch"), CString("ui.swatch"), false), nullptr);
        EXPECT_EQ(list->setAttrString(CString("is-import"), CString(import ? "true" : "false"), false), nullptr);
        EXPECT_EQ(list->init(), nullptr);
        EXPECT_EQ(list->buildChilds(), nullptr);
        tree.param(list, "ui-param-export-slot", {{"bridge", "ui.slot-bridge"}});
        CErrorTrace* error = list->initChilds();
        EXPECT_EQ(error, nullptr) << testing::takeMessage(error);
        // info is filled after building; activate() sends it with value 0 to make the parameter
        // active.
        testing::makeBridgeInfo(info, "Slot", "real", lo, hi, true, {0.0});
        low = lo;
        high = hi;
    }
    void activate() { tree.client->answer("plugin.export-slot", info, {0.0}); }
    SlotTexts titles(bool shortTitles = false) {
        CStringArray out;
        // Dropping the cached list before reading makes each call rebuild it with the current
        // isShortTitle.
        list->dropCachedList(0);
        list->isShortTitle = shortTitles;
        list->getListItems(0, out);
        SlotTexts texts;
        for (int32_t i = 0; i < out.count(); ++i) texts.push_back(out[i].narrowed().narrowText());
        return texts;
    }
    // Item ids of the first n list items, in list order.
    std::vector<int32_t> ids(size_t n) {
        std::vector<int32_t> out;
        for (size_t i = 0; i < n; ++i) out.push_back(list->getItemId(0, int32_t(i)));
        return out;
    }
    std::vector<bool> disabled(size_t n) {
        std::vector<bool> out;
        for (size_t i = 0; i < n; ++i) out.push_back(list->isItemDisabled(0, int32_t(i)));
        return out;
    }

    CBindingTree tree;
    CSlotNamesExchange* exchange = nullptr;
    CColorSwatch* swatch = nullptr;
    CDynListAudioExportSlots* list = nullptr;
    CAudioParamInfo info;
    double low = 0.0, high = 0.0;
};

TEST(CDynListAudioExportSlots, ExportAndImportItemsFromTheSlotNames) {
    struct Case {
        bool import;
        bool shortTitles;
        SlotTexts titles;
        std::vector<int32_t> ids;
        std::vector<bool> disabled;
    };
    const std::string red = " [IMG=is.button#Color:Red]";
    // Slots 0 and 2 are named. In export mode item 0 is "---" and items 1..4 stand for slots 0..3.
    // Unnamed slots show their id, named ones their name plus the "Red" tag, and named items are
    // disabled. Short export titles show only numbers, with nothing disabled. Import lists only
    // "---" and the named slots, ids 0, 1 and 3, in either title form.
    const Case cases[] = {
        {false, false, {"---", "Left" + red, "2", "Right", "4"}, {0, 1, 2, 3, 4}, {false, true, false, true, false}},
        {false, true, {"---", "1", "2", "3", "4"}, {0, 1, 2, 3, 4}, {false, false, false, false, false}},
        {true, false, {"---", "Left" + red, "Right"}, {0, 1, 3}, {false, false, false}},
        {true, true, {"---", "Left" + red, "Right"}, {0, 1, 3}, {false, false, false}},
    };
    for (const Case& c : cases) {
        CSlotRig rig(c.import);
        rig.exchange->name(0, "Left`opt1=1`opt2=7");
        rig.exchange->name(2, "Right`opt2=3");
        rig.activate();
        EXPECT_EQ(rig.titles(c.shortTitles), c.titles) << c.import << c.shortTitles;
        EXPECT_EQ(rig.ids(c.titles.size()), c.ids) << c.import << c.shortTitles;
        EXPECT_EQ(rig.disabled(c.titles.size()), c.disabled) << c.import << c.shortTitles;
    }
}

TEST(CDynListAudioExportSlots, NameTextsAndOptions) {
    struct Case {
        const char* text;
        const char* name;
        int32_t option1, option2;
    };
    // A missing or non-numeric option gives -1. A text starting with a backtick keeps the whole
    // text as its name, with both options -1.
    const Case cases[] = {
        {"Bus`opt1=2`opt2=5", "Bus", 2, 5},
        {"Bus`opt2=5", "Bus", -1, 5},
        {"`opt1=2", "`opt1=2", -1, -1},
        {"Bus`opt1=x", "Bus", -1, -1},
        {"Plain", "Plain", -1, -1},
        {"", "", -1, -1},
    };
    CSlotRig rig(false);
    for (const Case& c : cases) {
        rig.exchange->name(5, c.text);
        CString name;
        int32_t a = 0, b = 0;
        CDynListAudioExportSlots::getSlotName(rig.exchange, 5, name, &a, &b);
        EXPECT_EQ(std::string(name.narrowed().narrowText()), c.name) << c.text;
        EXPECT_EQ(a, c.option1) << c.text;
        EXPECT_EQ(b, c.option2) << c.text;
    }
    CString missing("x");
    // A null exchange empties the name and accepts null option pointers.
    CDynListAudioExportSlots::getSlotName(nullptr, 0, missing, nullptr, nullptr);
    EXPECT_TRUE(missing.isEmpty());
}

// Tag "test:slot-watcher": counts "dynamic-list-updated" of the list.
class CSlotWatcher : public CObject {
public:
    // onSlotsChangedThunk, bound below, is declared through this macro; the handler only counts
    // calls.
    QEL_EVENT_HANDLER(CSlotWatcher, onSlotsChanged)
    static void registerEvents(CClassMeta* meta) {
        CObject::registerEvents(meta);
        meta->addEventHandler(CString("slots-changed"), &onSlotsChangedThunk);
    }
    int updates = 0;
};
inline CErrorTrace* CSlotWatcher::onSlotsChanged() {
    ++updates;
    return nullptr;
}

TEST(CDynListAudioExportSlots, EmptyUntilActiveThenFollowsNamesAndReadiness) {
    static const CClassTableEntry table[] = {
        {"test:slot-watcher", &createObject<CSlotWatcher>, &CSlotWatcher::registerEvents},
        {nullptr, nullptr, nullptr},
    };
    // Registered once per process; a failed registration leaves registered false.
    static const bool registered = [] { return ::qel::testing::registerClassTableOnce(table) == nullptr; }();
    EXPECT_TRUE(registered);
    CSlotRig rig(false);
    auto* watcher = rig.tree.build<CSlotWatcher>(rig.tree.ui, "test:slot-watcher", "watcher", {});
    // Routes the list's "dynamic-list-updated" to this watcher's "slots-changed" handler.
    watcher->listenObject(rig.list->getFullName(), CString("dynamic-list-updated"), CString("slots-changed"));
    EXPECT_TRUE(rig.titles().empty());
    rig.activate();
    EXPECT_FALSE(rig.titles().empty());
    EXPECT_GE(watcher->updates, 1);
    watcher->updates = 0;
    rig.exchange->name(1, "Mid");
    // Firing the exchange's names-changed event updates the list exactly once; slot 1 is item 2,
    // so that title becomes "Mid".
    ASSERT_EQ(rig.exchange->fireEvent(CString("export-slot-names-changed"), false), nullptr);
    EXPECT_EQ(watcher->updates, 1);
    EXPECT_EQ(rig.titles()[2], "Mid");
}

TEST(CDynListAudioExportSlots, RangeBeyondTheSlotsAndMissingParameter) {
    // Even with a range reaching INT32_MAX, the list holds only 49 items: "---" followed by "1"
    // through "48".
    CSlotRig wide(false, -3.0, 2147483647.0);
    wide.activate();
    const SlotTexts titles = wide.titles();
    ASSERT_EQ(titles.size(), 49u);
    EXPECT_EQ(titles.front(), "---");
    EXPECT_EQ(titles.back(), "48");

    registerSlotListClasses();
    CBindingTree tree;
    CObject* object = nullptr;
    // Without the ui-param-export-slot child, building the list fails; only the message's first 52
    // characters are compared.
    const std::string error = testing::takeMessage(testing::buildChild(tree.ui, "test:export-slots", "slots", {}, &object));
    EXPECT_EQ(error.substr(0, 52), "Required UI parameter 'ui-param-export-slot' is not ");
}

}  // namespace
}  // namespace qel
