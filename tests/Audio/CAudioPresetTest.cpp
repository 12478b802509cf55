// Presets, banks and bank lists: their records byte by byte, loading that never half-replaces a record,
// sorting, routing compatibility, and the embedded factory bank read both by the module and by an
// independent Python reader.
#include <gtest/gtest.h>

#include <cstdlib>
#include <set>
#include <string>
#include <unistd.h>

#include "Audio/CAudioPreset.h"
#include "MemoryLimitSupport.h"
#include "PresetTestSupport.h"

namespace qel {
namespace {

using namespace qel::testing;

// Reads a preset from the given bytes. The caller must consume the returned error trace.
[[nodiscard]] CErrorTrace* loadPreset(CAudioPreset& preset, const std::string& bytes) {
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    return preset.load(reader);
}

// Reads a bank from the given bytes, under the same rule.
[[nodiscard]] CErrorTrace* loadBank(CAudioPresetBank& bank, const std::string& bytes) {
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    return bank.load(reader);
}

// Lists item keys in the order the map iterates them.
std::vector<std::string> itemNames(const CAudioPreset& preset) {
    std::vector<std::string> names;
    for (const auto& node : preset.items) names.push_back(str(node.key));
    return names;
}

class CAudioPresetTest : public ::testing::Test {
protected:
    // The factory resources are registered once for the suite, so "FactoryROM.cbf" loads by name.
    static void SetUpTestSuite() { registerResourceTable(gFactoryResourceTable); }
    static void TearDownTestSuite() { releaseResourceMap(); }

    // Each test gets its own temporary folder, with a trailing slash, which TearDown removes.
    void SetUp() override {
        char pattern[] = "/tmp/qel-preset-XXXXXX";
        folder = mkdtemp(pattern);
        folder += "/";
    }
    void TearDown() override { std::system(("rm -rf '" + folder + "'").c_str()); }

    std::string folder;
};

TEST_F(CAudioPresetTest, PresetRecordIsNameCountAndItemsInByteOrder) {
    CAudioPreset preset;
    preset.name = "hei8:Warm";
    // Inserted out of order: the record lists them by byte order of the names.
    for (const char* name : {"preset-name", "b", "a.c", "modOutGain.gain", "a.b", "Z"})
        preset.getItem(CString(name)) = bytesOf(name[0] == 'a' ? "xy" : "");
    // Record layout: the counted name, the item count, then each key and value counted. Order is
    // by bytes, so "Z" comes before lowercase names and "a.b" before "a.c".
    const std::string expected = counted("hei8:Warm") + i32(6) + counted("Z") + counted("") + counted("a.b") +
                                 counted("xy") + counted("a.c") + counted("xy") + counted("b") + counted("") +
                                 counted("modOutGain.gain") + counted("") + counted("preset-name") + counted("");
    EXPECT_EQ(recordBytes(preset), expected);

    CAudioPreset empty;
    empty.name = "QLIO:";
    // An empty preset is just its name followed by a zero count.
    EXPECT_EQ(recordBytes(empty), counted("QLIO:") + i32(0));
    CAudioPreset back;
    back.getItem(CString("old")) = bytesOf("1");
    // Loading replaces the items as well, so the stale "old" item is gone.
    ASSERT_EQ(loadPreset(back, recordBytes(empty)), nullptr);
    EXPECT_EQ(str(back.name), "QLIO:");
    EXPECT_EQ(back.getItemCount(), 0);
}

TEST_F(CAudioPresetTest, PresetLoadCountsAndDuplicates) {
    struct Case {
        const char* what;
        std::string record;
        std::vector<std::string> names;
        std::string valueOfA;
    } cases[] = {
        {"zero count", counted("p") + i32(0), {}, ""},
        {"negative count", counted("p") + i32(-5) + counted("a") + counted("ignored"), {}, ""},
        {"later duplicate wins",
         counted("p") + i32(3) + counted("a") + counted("1") + counted("b") + counted("2") + counted("a") +
             counted("333"),
         {"a", "b"},
         "333"},
        {"large item",
         counted("p") + i32(1) + counted("a") + counted(std::string(5000, 'q')),
         {"a"},
         std::string(5000, 'q')},
    };
    // Each case starts from a preset holding "stale", so every successful load must clear it. A
    // zero or negative count yields no items, and a repeated key keeps its last value.
    for (const Case& c : cases) {
        CAudioPreset preset;
        preset.getItem(CString("stale")) = bytesOf("s");
        ASSERT_EQ(loadPreset(preset, c.record), nullptr) << c.what;
        EXPECT_EQ(itemNames(preset), c.names) << c.what;
        if (!c.names.empty()) {
            EXPECT_EQ(stringOf(preset.getItem(CString("a"))), c.valueOfA) << c.what;
        }
    }
}

TEST_F(CAudioPresetTest, DamagedPresetOrBankRecordLeavesTheRecordUnchanged) {
    const std::string presetRecord =
        counted("hei8:New") + i32(2) + counted("a") + counted("12") + counted("b") + counted("34");
    CAudioPreset original;
    original.name = "hei8:Old";
    original.getItem(CString("x")) = bytesOf("9");
    const std::string before = recordBytes(original);
    // Every cut of the record fails and changes nothing, as does a count far beyond the data.
    for (size_t cut = 0; cut < presetRecord.size(); ++cut) {
        CAudioPreset preset(original);
        EXPECT_NE(takeMessage(loadPreset(preset, presetRecord.substr(0, cut))), "") << cut;
        EXPECT_EQ(recordBytes(preset), before) << cut;
    }
    CAudioPreset huge(original);
    // The count is 0x7FFFFFFF, but the data holds one item, so the load must fail and leave the
    // preset as it was.
    EXPECT_NE(takeMessage(loadPreset(huge, counted("p") + i32(0x7FFFFFFF) + counted("a") + counted("1"))), "");
    EXPECT_EQ(recordBytes(huge), before);

    // Two copies of the preset record make a bank of two.
    const std::string bankRecord = counted("Bank") + i32(2) + presetRecord + presetRecord;
    CAudioPresetBank bank;
    bank.name = "Mine";
    bank.addPresetCopy(original);
    const std::string bankBefore = recordBytes(bank);
    // Every third cut is tried. Each must fail and leave the bank's record unchanged.
    for (size_t cut = 0; cut < bankRecord.size(); cut += 3) {
        EXPECT_NE(takeMessage(loadBank(bank, bankRecord.substr(0, cut))), "") << cut;
        EXPECT_EQ(recordBytes(bank), bankBefore) << cut;
    }
    // A count of two billion presets is not believed: the bank reads what follows and fails at its end.
    EXPECT_NE(takeMessage(loadBank(bank, counted("Bank") + i32(0x7FFFFFFF) + presetRecord)), "");
    EXPECT_EQ(recordBytes(bank), bankBefore);
}

TEST_F(CAudioPresetTest, BankLoadReplacesNameAndPresets) {
    auto presetRecord = [](const std::string& name) { return counted(name) + i32(1) + counted("v") + counted(name); };
    const std::string three =
        counted("Three") + i32(3) + presetRecord("p:1") + presetRecord("p:2") + presetRecord("p:3");
    // Whether the bank starts with 0, 1 or 5 presets, it ends with exactly the three stored ones,
    // and saving gives back the same bytes.
    for (int32_t startCount : {0, 1, 5}) {
        CAudioPresetBank bank;
        bank.setPresetCount(startCount);
        ASSERT_EQ(bank.getCount(), startCount);
        ASSERT_EQ(loadBank(bank, three), nullptr);
        EXPECT_EQ(str(bank.name), "Three");
        ASSERT_EQ(bank.getCount(), 3) << startCount;
        for (int32_t i = 0; i < 3; ++i) {
            EXPECT_EQ(str(bank.getPreset(i)->name), "p:" + std::to_string(i + 1));
            EXPECT_EQ(bank.getPreset(i)->getItemCount(), 1);
        }
        EXPECT_EQ(recordBytes(bank), three);
    }
    // A zero or negative count empties a bank that held four presets.
    for (int32_t count : {0, -3}) {
        CAudioPresetBank bank;
        bank.setPresetCount(4);
        ASSERT_EQ(loadBank(bank, counted("E") + i32(count)), nullptr);
        EXPECT_EQ(bank.getCount(), 0);
    }
}

TEST_F(CAudioPresetTest, BankEditingCopiesAndSorting) {
    CAudioPresetBank bank;
    bank.name = "Source";
    for (const char* name : {"beta", "Alpha", "gamma", "alpha2"}) {
        CAudioPreset* p = bank.addPreset();
        p->name = name;
        p->getItem(CString("k")) = bytesOf(std::string(100, name[0]));  // outside the inline bytes
    }
    CAudioPresetBank sorted;
    sorted.addPreset()->name = "to be dropped";
    // copySorted replaces the target's name and presets, dropping "to be dropped", and orders the
    // presets by name.
    bank.copySorted(sorted);
    EXPECT_EQ(str(sorted.name), "Source");
    ASSERT_EQ(sorted.getCount(), 4);
    const char* order[] = {"Alpha", "alpha2", "beta", "gamma"};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(str(sorted.getPreset(i)->name), order[i]);
    // Copies are deep: the source is unchanged, and editing the copy leaves it so.
    EXPECT_EQ(str(bank.getPreset(0)->name), "beta");
    sorted.getPreset(0)->getItem(CString("k")) = bytesOf("changed");
    // Preset 1 of the source is "Alpha", and its item is still 100 'A's.
    EXPECT_EQ(stringOf(bank.getPreset(1)->getItem(CString("k"))), std::string(100, 'A'));

    CAudioPresetBank empty;
    empty.name = "Nothing";
    empty.copySorted(sorted);
    EXPECT_EQ(str(sorted.name), "Nothing");
    EXPECT_EQ(sorted.getCount(), 0);

    CAudioPresetBank copy;
    copy.name = "Keeps its name";
    // assign copies the presets but keeps the target's own name.
    copy.assign(bank);
    EXPECT_EQ(str(copy.name), "Keeps its name");
    // Skipping each counted name compares the rest. That means 4 length bytes plus the 14 of
    // "Keeps its name", against 4 plus the 6 of "Source".
    EXPECT_EQ(recordBytes(copy).substr(4 + 14), recordBytes(bank).substr(4 + 6));

    copy.setPresetCount(2);
    EXPECT_EQ(copy.getCount(), 2);
    // Growing to 30 adds empty, unnamed presets. Index 30 is past the end and gives null.
    copy.setPresetCount(30);
    ASSERT_EQ(copy.getCount(), 30);
    EXPECT_EQ(str(copy.getPreset(29)->name), "");
    EXPECT_EQ(copy.getPreset(29)->getItemCount(), 0);
    EXPECT_EQ(copy.getPreset(30), nullptr);
}

TEST_F(CAudioPresetTest, BankListRecordsAndTheirFirstBank) {
    CAudioPresetBankList list;
    CAudioPresetBank* first = list.addBank();
    first->addPreset()->name = "QLIO:Stereo";
    first->addPreset()->name = "QLIO:Mid/Side";
    list.addBank()->name = "second";
    const std::string bytes = recordBytes(list);
    // A bank list record is the bank count followed by each bank's own record.
    EXPECT_EQ(bytes, i32(2) + recordBytes(*first) + recordBytes(*list.getBank(1)));

    CAudioPresetBankList back;
    CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
    ASSERT_EQ(back.load(reader), nullptr);
    ASSERT_EQ(back.getCount(), 2);
    EXPECT_EQ(recordBytes(back), bytes);

    CAudioPresetBank bank;
    bool found = false;
    CMemoryReader again(bytes.data(), int32_t(bytes.size()));
    // Only the first bank is read, and it holds two presets.
    ASSERT_EQ(readFirstBankOfList(again, bank, found), nullptr);
    EXPECT_TRUE(found);
    EXPECT_EQ(bank.getCount(), 2);
    EXPECT_EQ(str(bank.getPreset(1)->name), "QLIO:Mid/Side");

    const std::string none = i32(0);
    CMemoryReader empty(none.data(), 4);
    // An empty list sets found to false and leaves the bank from the previous read as it was.
    ASSERT_EQ(readFirstBankOfList(empty, bank, found), nullptr);
    EXPECT_FALSE(found);
    EXPECT_EQ(bank.getCount(), 2);
}

TEST_F(CAudioPresetTest, RoutingCompatibility) {
    struct Case {
        const char* what;
        std::vector<std::pair<const char*, std::vector<double>>> items;
        bool msNeeded;         // false without mid/side permission
        bool sidechainNeeded;  // false without side-chain permission
    } cases[] = {
        {"no routing items", {}, false, false},
        {"ms-pairs all zero", {{"ms-pairs", {0, 0}}}, false, false},
        {"ms-pairs in use", {{"ms-pairs", {0, 1}}}, true, false},
        {"ms-pairs rounds 0.4 to 0", {{"ms-pairs", {0.4, -0.4}}}, false, false},
        {"ms-pairs rounds 0.5 away from 0", {{"ms-pairs", {0.5}}}, true, false},
        {"identity side-chain, mute 0", {{"sidechain", {0, 1}}, {"sidechain-mute", {0}}}, false, false},
        {"swapped side-chain", {{"sidechain", {1, 0}}}, false, true},
        {"muted side-chain", {{"sidechain-mute", {0, 1}}}, false, true},
        {"both", {{"ms-pairs", {2}}, {"sidechain", {0, 2}}}, true, true},
    };
    for (const Case& c : cases) {
        CPresetItemMap items;
        for (const auto& [name, values] : c.items)
            items.getOrAdd(CString(name))->value = numericItem("audio.modMain.io-params.x", {values});
        // Each case is tried under all four permission pairs. A preset fails only where it needs a
        // feature whose permission is false.
        for (bool ms : {false, true})
            for (bool sc : {false, true})
                EXPECT_EQ(CAudioPreset::isRoutingCompatible(items, ms, sc),
                          (ms || !c.msNeeded) && (sc || !c.sidechainNeeded))
                    << c.what << " ms=" << ms << " sc=" << sc;
    }
    // Damaged items count as not in use; an item of group 0 without elements too.
    CPresetItemMap damaged;
    damaged.getOrAdd(CString("ms-pairs"))->value = bytesOf("\x05");
    damaged.getOrAdd(CString("sidechain"))->value = numericItem("d", {{}, {1, 0}});
    // Both damaged items count as unused, so no permission is needed.
    EXPECT_TRUE(CAudioPreset::isRoutingCompatible(damaged, false, false));
}

TEST_F(CAudioPresetTest, FilesAreCompressedBlocksOfTheirTag) {
    CAudioPreset preset;
    preset.name = "hei8:File";
    preset.getItem(CString("modWendarium.time")) = numericItem("audio.modMain.modWendarium.time", {{0.3, 0.01}});
    const std::string presetFile = folder + "p.cpf";
    // A preset file is its record written as a block with the preset tag.
    writeFile(presetFile, blockBytes(recordBytes(preset), kPresetTag));
    CAudioPreset back;
    ASSERT_EQ(back.loadFile(CString(presetFile.c_str())), nullptr);
    EXPECT_EQ(recordBytes(back), recordBytes(preset));

    // A bank reader refuses the preset block at its tag; a missing file fails; the bank stays as it was.
    CAudioPresetBank bank;
    bank.name = "Kept";
    EXPECT_NE(takeMessage(bank.loadFile(CString(presetFile.c_str()))), "");
    EXPECT_NE(takeMessage(bank.loadFile(CString((folder + "missing.cbf").c_str()))), "");
    EXPECT_EQ(str(bank.name), "Kept");
    CAudioPresetBank fromPreset;
    fromPreset.addPresetCopy(preset);
    const std::string bankFile = folder + "b.cbf";
    writeFile(bankFile, blockBytes(recordBytes(fromPreset), kBankTag));
    // A preset reader likewise refuses the bank-tagged block.
    EXPECT_NE(takeMessage(back.loadFile(CString(bankFile.c_str()))), "");
    ASSERT_EQ(bank.loadFile(CString(bankFile.c_str())), nullptr);
    EXPECT_EQ(bank.getCount(), 1);
}

// Item names that are not valid UTF-8 stay distinct and stable: what loads saves to bytes that load to the
// same preset, so no item is lost or merged on the next reload.
TEST_F(CAudioPresetTest, NamesThatAreNotValidUtf8SurviveSaveAndLoad) {
    const std::string record = counted("P\xF5\x80\x80\x80") + i32(4) + counted("a") + counted("1") +
                               counted("a\xED\xA0\x80") + counted("2") + counted("a\xF4\x90\x80\x80") +
                               counted("3") + counted("a\xC3\xA9") + counted("4");
    CAudioPreset loaded;
    ASSERT_EQ(loadPreset(loaded, record), nullptr);
    EXPECT_EQ(loaded.items.count(), 3) << "the two names UTF-8 cannot hold both read as a + U+FFFD";
    // Saving the loaded preset and loading it again must give the same bytes, keys and name.
    const std::string saved = recordBytes(loaded);
    CAudioPreset again;
    ASSERT_EQ(loadPreset(again, saved), nullptr);
    EXPECT_EQ(recordBytes(again), saved);
    EXPECT_EQ(itemNames(again), itemNames(loaded));
    EXPECT_EQ(str(again.name), str(loaded.name));
}

// A preset file whose item claims 2^31 - 1 bytes is refused without sizing anything for them, so a host with
// little memory left survives it; the preset keeps what it held.
TEST_F(CAudioPresetTest, ItemSizeBeyondTheRecordIsRefusedBeforeAllocating) {
    const std::string record = counted("P") + i32(1) + counted("x") + i32(0x7FFFFFFF);
    const std::string presetFile = folder + "huge.cpf";
    writeFile(presetFile, blockBytes(record, kPresetTag));
    CAudioPreset preset;
    preset.name = "Kept";
    // The message sets the claimed size against the 0 bytes left after the key.
    EXPECT_EQ(takeMessage(preset.loadFile(CString(presetFile.c_str()))),
              "Stored size 2147483647 is larger than the 0 bytes left.");
    EXPECT_EQ(str(preset.name), "Kept");
    // The load is repeated under a cap of 400 MiB and must still fail, without sizing memory for
    // the claimed bytes.
    QEL_EXPECT_WITHIN_MEMORY(400ll << 20, {
        CAudioPreset p;
        return takeMessage(p.loadFile(CString(presetFile.c_str()))) != "<success>";
    });
}

// Files bigger inside than their kind can hold, or with anything after their record, are refused; the
// target keeps what it held. A bomb of zeros is refused from its header, before it is inflated.
TEST_F(CAudioPresetTest, OversizedOrTrailingContentIsRefused) {
    CAudioPreset preset;
    preset.name = "hei8:P";
    const std::string presetRecord = recordBytes(preset);
    CAudioPresetBank holder;
    holder.name = "B";
    holder.addPresetCopy(preset);
    const std::string bankRecord = recordBytes(holder);
    struct Case {
        const char* name;
        bool bank;
        std::string content;
        const char* message;
    };
    const Case cases[] = {
        {"bank of zeros", true, std::string(200000, '\0'), "holds 199992 bytes after its record"},
        {"bank with a byte after it", true, bankRecord + "x", "holds 1 bytes after its record"},
        {"preset with bytes after it", false, presetRecord + "abc", "holds 3 bytes after its record"},
        {"preset bomb", false, std::string(kMaxPresetRecordSize + 1, '\0'), "above the allowed 1048576 bytes"},
        {"bank bomb", true, std::string(kMaxBankRecordSize + 1, '\0'), "above the allowed 67108864 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder + (c.bank ? "x.cbf" : "x.cpf");
        writeFile(file, blockBytes(c.content, c.bank ? kBankTag : kPresetTag));
        CAudioPresetBank bank;
        bank.name = "Kept";
        CAudioPreset target;
        target.name = "Kept";
        const std::string message = takeMessage(c.bank ? bank.loadFile(CString(file.c_str()))
                                                       : target.loadFile(CString(file.c_str())));
        EXPECT_NE(message.find(c.message), std::string::npos) << message;
        // In every case the target keeps the name "Kept".
        EXPECT_EQ(str(c.bank ? bank.name : target.name), "Kept");
    }
    // Whole records still load.
    writeFile(folder + "ok.cbf", blockBytes(bankRecord, kBankTag));
    CAudioPresetBank bank;
    ASSERT_EQ(bank.loadFile(CString((folder + "ok.cbf").c_str())), nullptr);
    EXPECT_EQ(bank.getCount(), 1);
}

TEST_F(CAudioPresetTest, FactoryBankHoldsFourteenPresetsOfTheMasterRegistry) {
    CAudioPresetBank bank;
    // Loaded by name from the embedded resources registered for the suite.
    ASSERT_EQ(bank.loadFile(CString("FactoryROM.cbf")), nullptr);
    EXPECT_EQ(str(bank.name), "Bank");
    ASSERT_EQ(bank.getCount(), 14);
    EXPECT_EQ(str(bank.getPreset(0)->name), "hei8:Default");
    std::set<std::string> names;
    for (int32_t i = 0; i < bank.getCount(); ++i) {
        const CAudioPreset* p = bank.getPreset(i);
        // Every preset belongs to the same registry id and has a distinct display name.
        EXPECT_EQ(str(p->getRegistryId()), "hei8");
        EXPECT_TRUE(names.insert(str(p->getDisplayName())).second) << "duplicate " << str(p->name);
        // Every item names its definition below "audio." and is a readable store.
        for (const auto& node : p->items) {
            CMemoryReader reader(node.value.data(), node.value.size());
            CString definition;
            ASSERT_EQ(reader.readString(definition), nullptr);
            EXPECT_EQ(str(definition), "audio.modMain." + str(node.key));
        }
    }
    // The presets spread over the spatial types, and every one but Default sets its type.
    std::set<double> types;
    for (int32_t i = 1; i < bank.getCount(); ++i) {
        CAudioPreset* p = bank.getPreset(i);
        ASSERT_NE(p->items.find("modWendarium.type"), nullptr) << str(p->name);
        CMemoryReader reader(p->getItem(CString("modWendarium.type")).data(),
                             p->getItem(CString("modWendarium.type")).size());
        CString definition;
        ASSERT_EQ(reader.readString(definition), nullptr);
        CAudioParamStorage store;
        // Items are read with the same store settings the parameter tests use to build theirs.
        store.reset(1, kParamDataFloat, false, false);
        ASSERT_EQ(store.load(reader), nullptr);
        types.insert(store.getGroupValues(0)[0]);
    }
    EXPECT_EQ(types, (std::set<double>{0, 1, 2, 3, 4, 5}));
}

TEST_F(CAudioPresetTest, IndependentReaderAgreesOnTheFactoryBankAndAPresetFile) {
    // The factory bank as embedded, decoded by Python from the raw bytes.
    const CResourceBlock* resource = findResource(CString("FactoryROM.cbf"));
    ASSERT_NE(resource, nullptr);
    const std::string bankFile = folder + "FactoryROM.cbf";
    // The raw resource bytes are written to a file, because runPresetReader is given a path.
    writeFile(bankFile, std::string(reinterpret_cast<const char*>(resource->bytes), size_t(resource->size)));
    CAudioPresetBank bank;
    ASSERT_EQ(bank.loadFile(CString("FactoryROM.cbf")), nullptr);
    // The expected text starts with the block tag and record size, then the bank name and count,
    // then each preset as describePreset prints it.
    std::string expected = "block abnk " + std::to_string(recordBytes(bank).size()) + "\nbank Bank 14\n";
    for (int32_t i = 0; i < bank.getCount(); ++i) expected += describePreset(*bank.getPreset(i));
    EXPECT_EQ(runPresetReader(bankFile), expected);

    // A preset written here, with a string item, numbers that need all 17 digits and a two-group item.
    CAudioPreset preset;
    preset.name.assignUtf8("hei8:Reader \xC3\xA9");
    preset.getItem(CString("modOutGain.gain")) = numericItem("audio.modMain.modOutGain.gain", {{0.1, 1.0 / 3}});
    preset.getItem(CString("modWendarium.time")) =
        numericItem("audio.modMain.modWendarium.time", {{0.3, 0.079, 0.041}, {0.25}});
    const std::string presetFile = folder + "p.cpf";
    writeFile(presetFile, blockBytes(recordBytes(preset), kPresetTag));
    // The reader prints doubles with 17 significant digits, so 0.1 shows as 0.10000000000000001
    // and 1/3 as 0.33333333333333331.
    EXPECT_EQ(runPresetReader(presetFile),
              "block aprs " + std::to_string(recordBytes(preset).size()) + "\npreset hei8:Reader \xC3\xA9 2\n" +
                  "item modOutGain.gain audio.modMain.modOutGain.gain esize=1 dtype=0 groups=1\n"
                  "group 0 0.10000000000000001 0.33333333333333331\n"
                  "item modWendarium.time audio.modMain.modWendarium.time esize=1 dtype=0 groups=2\n"
                  "group 0 0.29999999999999999 0.079000000000000001 0.041000000000000002\n"
                  "group 1 0.25\n");
}

}  // namespace
}  // namespace qel
