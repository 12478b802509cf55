// The MIDI controller table read from the "ccmap" item, and state names read from preset lists kept in
// application data: both are records that a user's folder may hold in any shape.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioCCTable.h"
#include "RegistryTestSupport.h"

namespace qel {
namespace {

using namespace qel::testing;

class CAudioCCTableTest : public ::testing::Test {
protected:
    void writeItem(CAppData* store, const char* name, const std::string& content, uint32_t tag) {
        CByteBuffer bytes = bytesOf(content);
        store->writeItem(CString(name), bytes, nullptr, tag);
    }

    CAudioCCTable* buildTable() {
        CObject* object = nullptr;
        CErrorTrace* error = buildChild(inst.root, "audio:cctable", "cctable", {}, &object);
        EXPECT_EQ(error, nullptr) << takeMessage(error);
        return dynamic_cast<CAudioCCTable*>(object);
    }

    std::vector<int> mapped(CAudioCCTable* table, CAudioParam* param) {
        std::vector<int> out;
        for (int c = 0; c < 128; ++c)
            if (table->getParam(c) == param) out.push_back(c);
        return out;
    }

    CTempAppData appData;
    CRegistryInstance inst{CRegistryOptions{"", false}};
};

TEST_F(CAudioCCTableTest, NoItemLeavesEveryControllerUnmapped) {
    CAudioCCTable* table = buildTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(mapped(table, nullptr).size(), 128u);
    EXPECT_EQ(table->getParam(-1), nullptr);
    EXPECT_EQ(table->getParam(128), nullptr);
}

TEST_F(CAudioCCTableTest, EntriesMapControllersAndOddOnesAreSkipped) {
    const std::string type = "plugin.modMain.modWendarium.type", stereo = "plugin.modMain.modWendarium.stereo";
    const std::string item = i32(7) +                                  //
                             i32(1) + counted(type) +                      // mapped
                             i32(74) + counted(type) +                     // replaced below: the later entry wins
                             i32(74) + counted(stereo) +                   //
                             i32(128) + counted(type) +                    // no such controller
                             i32(-1) + counted(type) +                     //
                             i32(2) + counted("plugin.modMain.nothing") +  // names no parameter
                             i32(127) + counted(stereo);
    writeItem(getAppDataLocal(), "ccmap", item, kAppDataTagData);
    CAudioCCTable* table = buildTable();
    EXPECT_EQ(mapped(table, inst.param("modWendarium.type")), std::vector<int>{1});
    EXPECT_EQ(mapped(table, inst.param("modWendarium.stereo")), (std::vector<int>{74, 127}));
    EXPECT_EQ(mapped(table, nullptr).size(), 125u);

    // A new item while the table lives changes nothing until the table loads again.
    writeItem(getAppDataLocal(), "ccmap", i32(1) + i32(5) + counted(stereo), kAppDataTagData);
    EXPECT_EQ(mapped(table, inst.param("modWendarium.stereo")), (std::vector<int>{74, 127}));
    EXPECT_EQ(table->load(), nullptr);
    EXPECT_EQ(mapped(table, inst.param("modWendarium.stereo")), std::vector<int>{5});
}

TEST_F(CAudioCCTableTest, TruncatedItemKeepsWhatWasReadAndIsLogged) {
    const std::string stereo = "plugin.modMain.modWendarium.stereo";
    const std::string item =
        i32(3) + i32(10) + counted(stereo) + i32(11) + counted(stereo) + i32(12) + counted(stereo).substr(0, 9);
    writeItem(getAppDataLocal(), "ccmap", item, kAppDataTagData);
    CCollectingConsole log;
    CAudioCCTable* table = buildTable();
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(mapped(table, inst.param("modWendarium.stereo")), (std::vector<int>{10, 11}));
    bool logged = false;
    for (const std::string& line : log.lines) logged = logged || line.find("CAudioCCTable.cpp") != std::string::npos;
    EXPECT_TRUE(logged);
}

// --- State names from preset lists ---

std::string listOfNames(const std::vector<std::string>& names) {
    CAudioPresetBankList list;
    CAudioPresetBank* bank = list.addBank();
    for (const std::string& name : names) bank->addPreset()->name = CString(name.c_str());
    list.addBank()->addPreset()->name = "ignored:Second bank";
    return recordBytes(list);
}

TEST_F(CAudioCCTableTest, StateNamesFromPresetLists) {
    writeItem(getAppDataLocal(), "room-list", listOfNames({"QLIO:Small room;Small", "QLIO: Hall ", "Plain;;Pl",
                                                           "QLIO:Cathedral space"}),
              kBankListTag);
    writeItem(getAppDataGlobal(), "shared-list", listOfNames({"x:Only"}), kBankListTag);
    writeItem(getAppDataLocal(), "empty-list", i32(0), kBankListTag);
    writeItem(getAppDataLocal(), "broken-list", i32(1) + counted("bank") + i32(2), kBankListTag);
    struct Case {
        const char* text;
        std::string longNames, shortNames, error;
    } cases[] = {
        {"@room-list", "Small room|Hall|Plain|Cathedral space", "Small|Hall|Pl|Cathedr", ""},
        {"@/shared-list", "Only", "Only", ""},
        {"@empty-list", "", "", ""},
        {"@missing", "", "", "No state names data available in '@missing'."},
        {"@/room-list", "", "", "No state names data available in '@/room-list'."},
        {"@broken-list", "", "", "*"},
    };
    for (const Case& c : cases) {
        CAudioParamInfo info;
        const std::string message = takeMessage(info.parseStateNames(CString(c.text)));
        if (c.error == "*") {
            EXPECT_NE(message, "") << c.text;
        } else {
            EXPECT_EQ(message, c.error) << c.text;
        }
        auto join = [](const CStringArray& a) {
            std::string out;
            for (int32_t i = 0; i < a.count(); ++i) {
                if (i > 0) out += "|";
                out += str(a[i]);
            }
            return out;
        };
        EXPECT_EQ(join(info.stateNames), c.longNames) << c.text;
        EXPECT_EQ(join(info.stateShortNames), c.shortNames) << c.text;
    }
}

}  // namespace
}  // namespace qel
