// The parameter registry over the product's definitions and the embedded factory bank: building, binding,
// the host state chunk, preset activation (and refusal), programs with their undo histories, banks, the
// default preset, the A/B shadow preset and stored-preset selection.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <tuple>
#include <vector>

#include "RegistryTestSupport.h"

namespace qel {
namespace {

using namespace qel::testing;
using V = std::vector<double>;

// Checks the parameter registries of one plugin instance against the product's definitions and the
// embedded factory bank, through CRegistryInstance from the support header. The fixture registers
// the factory resource table once per suite and gives each test its own temporary app-data folder,
// so stored items such as the default preset or a state file belong to that test alone. Most tests
// change values with set/setString, read the registry's output back as bytes (stateChunk,
// acquirePreset, acquireBank), parse the bytes with CAudioPreset::load, and often alter them and
// feed them back through restore or activate calls. Each test then checks the values, the program
// names and the undo lines. CStoredPresetTest builds a different instance: it adds definitions to
// the shared modMain once per process, writes a stored bank to app data, and then adds enumerated
// registries whose selectors apply that bank.
class CAudioParamRegistryTest : public ::testing::Test {
protected:
    // Once per suite, so every instance built in the suite finds the embedded factory bank.
    // releaseResourceMap undoes this after the suite's last test.
    static void SetUpTestSuite() { registerResourceTable(gFactoryResourceTable); }
    static void TearDownTestSuite() { releaseResourceMap(); }

    // Declared per fixture, so anything a test writes to local app data is gone before the next
    // test builds its instance.
    CTempAppData appData;
};

// The stored value of a gain in dB.
double gainOf(double dB) { return std::exp(dB / kDecibelsPerNeper); }

// Hears the registry's program-list announcements, as the wrapper and the editor channel do.
class CProgramListener : public CUpdateListener {
public:
    // Registers with no second argument. The destructor below detaches, so the registry never
    // announces to a listener that has been destroyed.
    explicit CProgramListener(CAudioParamRegistry* registry) { listenTo(registry, nullptr); }
    ~CProgramListener() override { listenTo(nullptr, nullptr); }
    // Keeps each announcement's payload. For a program change this is the originator passed to
    // setCurrentProgram, as the last check of the program-switching test shows.
    void handleUpdate(const CUpdateItem* item) override { originators.push_back(item->payload); }
    std::vector<void*> originators;
};

// A null return from load means success. EXPECT rather than ASSERT lets the caller go on and fail
// on its own checks with the partly filled preset.
CAudioPreset readPresetRecord(const std::string& record) {
    CAudioPreset preset;
    CMemoryReader reader(record.data(), int32_t(record.size()));
    EXPECT_EQ(preset.load(reader), nullptr);
    return preset;
}

// factory picks the factory bank over the session bank. Index -1 on the session side means the
// current state, and a row other than -1 limits the capture to that group. The bytes come back as
// a string so whole records can be compared byte for byte.
std::string acquireRecord(CAudioParamRegistry* registry, bool factory, int32_t index, int32_t row = -1) {
    CWriteSeqBuffer out;
    EXPECT_EQ(registry->acquirePreset(factory, index, row, out), nullptr);
    CByteBuffer bytes;
    out.getData(bytes);
    return stringOf(bytes);
}

TEST_F(CAudioParamRegistryTest, MasterStartsFromTheFactoryBank) {
    CRegistryInstance inst;
    ASSERT_EQ(inst.error, nullptr) << takeMessage(inst.error);
    CAudioParamRegistry* master = inst.master;
    EXPECT_EQ(str(master->factoryBank->name), "Factory ROM");
    EXPECT_EQ(str(master->sessionBank->name), "Session Bank");
    // The session bank starts as a copy of all 14 factory presets.
    EXPECT_EQ(master->getFactoryPresetCount(), 14);
    EXPECT_EQ(master->sessionBank->getCount(), 14);
    EXPECT_EQ(master->getCurrentProgram(), 0);
    // Program names carry the registry's id prefix. An index one past the end or below zero gives
    // an empty name, not an error.
    EXPECT_EQ(str(master->getProgramName(0)), "hei8:Default");
    EXPECT_EQ(str(master->getProgramName(14)), "");
    EXPECT_EQ(str(master->getProgramName(-1)), "");
    CStringArray names;
    // Seeded with 7 to show that getPresetNames always overwrites it. The factory list reports -1
    // because no factory preset is current, while the session list reports program 0.
    int32_t current = 7;
    master->getPresetNames(true, names, current);
    EXPECT_EQ(names.count(), 14);
    EXPECT_EQ(current, -1);
    master->getPresetNames(false, names, current);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(str(names[13]), str(master->getProgramName(13)));
    // Program 0 was applied at start and is also the defaults; the instance name took its default.
    EXPECT_EQ(inst.string("preset-name"), "Default");
    EXPECT_EQ(inst.string("instance-name"), "Unnamed");
    EXPECT_EQ(inst.values("modWendarium.type"), V{1});

    // A registry that is not the master has no programs.
    inst.routing->getPresetNames(false, names, current);
    EXPECT_EQ(names.count(), 0);
    EXPECT_EQ(current, -1);
    EXPECT_EQ(inst.routing->getFactoryPresetCount(), 0);
    EXPECT_EQ(str(inst.routing->getProgramName(0)), "");
}

TEST_F(CAudioParamRegistryTest, MissingFactoryBankIsLoggedAndLeavesOneDefaultProgram) {
    CCollectingConsole log;
    // The first option names the factory bank file. A name that does not exist makes the bank load
    // fail without failing construction.
    CRegistryInstance inst(CRegistryInstance::COptions{"NoSuchBank.cbf"});
    ASSERT_EQ(inst.error, nullptr) << takeMessage(inst.error);
    EXPECT_EQ(inst.master->factoryBank->getCount(), 0);
    EXPECT_EQ(str(inst.master->factoryBank->name), "Factory ROM");
    // With nothing to copy, the session bank falls back to a single default program.
    ASSERT_EQ(inst.master->sessionBank->getCount(), 1);
    EXPECT_EQ(str(inst.master->getProgramName(0)), "hei8:Default");
    // getFactoryPresetCount reports 1 here while the factory bank itself holds 0, so it follows
    // the session's program count in this case.
    EXPECT_EQ(inst.master->getFactoryPresetCount(), 1);
    bool logged = false;
    // Any captured log line that names the registry's source file counts as the logged failure.
    for (const std::string& line : log.lines)
        logged = logged || line.find("CAudioParamRegistry.cpp") != std::string::npos;
    EXPECT_TRUE(logged) << "the failed factory bank load is written to the log";
}

TEST_F(CAudioParamRegistryTest, RemapAttributeAndHierarchyBinding) {
    CRegistryInstance inst(CRegistryInstance::COptions{"", false});
    // Each case gives the remap text, the number of pairs the registry keeps, and the error text
    // expected from addRegistry (empty for none).
    struct Case {
        const char* remap;
        int pairs;
        std::string error;
    } cases[] = {
        {"plugin=audio a=b", 2, ""},
        {"a==b", 1, ""},
        {"plugin=audio x", 1, "Invalid remapping string 'plugin=audio x' defined."},
    };
    // Numbers the registries, since each one added needs its own name.
    int k = 0;
    for (const Case& c : cases) {
        const std::string name = "remap" + std::to_string(k++);
        CAudioParamRegistry* r = inst.addRegistry(name.c_str(), {{"hierarchy", "plugin.modMain"}, {"id", "T"},
                                                                 {"def-name-remap", c.remap}});
        // The malformed case still keeps its first good pair (1), so a bad token does not discard
        // the pairs parsed before it. "a==b" also counts as one pair.
        EXPECT_EQ(takeMessage(inst.error), c.error) << c.remap;
        // Cleared so the next addRegistry is not judged against this case's error.
        inst.error = nullptr;
        EXPECT_EQ(r->defNameRemapCount, c.pairs) << c.remap;
    }
    CAudioParamRegistry* r = inst.addRegistry("binder", {{"hierarchy", "plugin.modMain"}, {"id", "T"}});
    ASSERT_EQ(inst.error, nullptr);
    const CString taken("plugin.modMain.preset-name"), self("plugin.modMain"), other("plugin.modMainX.gain");
    // A path one level under the hierarchy binds. The hierarchy itself is refused, and so is
    // "plugin.modMainX", whose text only begins with the hierarchy: the match has to end at a dot.
    EXPECT_TRUE(r->bindParam(taken, inst.param("preset-name")));
    EXPECT_FALSE(r->bindParam(self, inst.param("preset-name")));
    EXPECT_FALSE(r->bindParam(other, inst.param("preset-name")));
    // bindParam leaves the parameter pending. Flushing under paramsMutex moves it into params,
    // under its name relative to the hierarchy.
    std::lock_guard<std::recursive_mutex> guard(r->paramsMutex);
    r->flushPendingParams();
    ASSERT_NE(r->params.find("preset-name"), nullptr);
}

TEST_F(CAudioParamRegistryTest, StateChunkRoundTripRestoresEveryStoredAndPersistentValue) {
    CRegistryInstance inst;
    inst.set("modWendarium.type", {4});
    inst.set("modWendarium.time", {0.2, 0.1, 0.05});
    // Group 3 of the time parameter, so the round trip must keep more than one group.
    inst.set("modWendarium.time", {0.07}, 3);
    inst.set("modOutGain.gain", {gainOf(-3)});
    inst.setString("instance-name", "Lead vocal");
    inst.setString("preset-name", "Edited");
    inst.set("meter-rmstime", {0.5});
    const std::string chunk = stateChunk(inst.master);

    // The record holds one item per stored or persistent parameter, in byte order of the item names.
    CMemoryReader reader(chunk.data(), int32_t(chunk.size()));
    CByteBuffer content;
    ASSERT_EQ(reader.readCompressedData(content, kPresetTag), nullptr);
    const CAudioPreset preset = readPresetRecord(stringOf(content));
    // The stored name is the registry id joined to the preset-name value.
    EXPECT_EQ(str(preset.name), "hei8:Edited");
    std::vector<std::string> names;
    for (const auto& node : preset.items) names.push_back(str(node.key));
    // meter-rmstime, a global, is missing. instance-name, a persistent value, is present, as are
    // the io and colour items.
    const std::vector<std::string> expected = {
        "bypass-enable", "instance-name", "io-params.in-routing", "modOutGain.gain", "modWendarium.drymix",
        "modWendarium.mdrymix", "modWendarium.rnd", "modWendarium.seed", "modWendarium.stereo",
        "modWendarium.time", "modWendarium.type", "preset-name", "uicolor-params.palette"};
    EXPECT_EQ(names, expected);
    // recordBytes writes the parsed preset out again. Matching the original content shows that the
    // record's item order is the byte order of the item names.
    EXPECT_EQ(recordBytes(preset), stringOf(content)) << "the record lists its items in byte order";

    // Everything changes, then the chunk comes back.
    inst.set("modWendarium.type", {0});
    inst.set("modWendarium.time", {0.001});
    // Empty values for group 3, so the restore has to bring the group back as well as its value.
    inst.set("modWendarium.time", {}, 3);
    inst.set("modOutGain.gain", {1});
    inst.setString("instance-name", "Other");
    inst.set("meter-rmstime", {0.25});
    // A successful restore leaves no error, and takeMessage of null gives an empty text.
    ASSERT_EQ(takeMessage(restoreStateChunk(inst.master, chunk)), "");
    EXPECT_EQ(inst.values("modWendarium.type"), V{4});
    EXPECT_EQ(inst.values("modWendarium.time"), (V{0.2, 0.1, 0.05}));
    EXPECT_EQ(inst.values("modWendarium.time", 3), V{0.07});
    EXPECT_EQ(inst.values("modOutGain.gain"), V{gainOf(-3)});
    EXPECT_EQ(inst.string("instance-name"), "Lead vocal");
    EXPECT_EQ(inst.string("preset-name"), "Edited");
    // The current program takes the restored name with its id prefix.
    EXPECT_EQ(str(inst.master->getProgramName(0)), "hei8:Edited");
    EXPECT_EQ(inst.values("meter-rmstime"), V{0.25}) << "a global parameter is not part of a preset";
}

TEST_F(CAudioParamRegistryTest, IndependentReaderParsesTheStateChunk) {
    CRegistryInstance inst;
    inst.set("modWendarium.stereo", {0.8});
    inst.setString("instance-name", "Bus \xC3\xA9");  // a narrow string with the code point 0xC3, 0xA9
    const std::string chunk = stateChunk(inst.master);
    // runPresetReader is a separate program that reads the file, so the chunk is written into the
    // test's temporary folder.
    const std::string path = appData.folder + "state.aprs";
    writeFile(path, chunk);
    CMemoryReader reader(chunk.data(), int32_t(chunk.size()));
    CByteBuffer content;
    ASSERT_EQ(reader.readCompressedData(content, kPresetTag), nullptr);
    const CAudioPreset preset = readPresetRecord(stringOf(content));
    const std::string described = describePreset(preset);
    // describePreset narrows texts; the reader prints the UTF-8 the module wrote.
    std::string expected = "block aprs " + std::to_string(content.size()) + "\n" + described;
    const std::string narrowName = "Bus \xC3\xA9", utf8Name = "Bus \xC3\x83\xC2\xA9";
    // The reader prints the UTF-8 bytes that were written, so only the name's text is swapped in
    // the expected output.
    expected.replace(expected.find(narrowName), narrowName.size(), utf8Name);
    EXPECT_EQ(runPresetReader(path), expected);
    // One item line and its group line, with 0.8 printed at full double precision. This pins down
    // the reader's exact format.
    EXPECT_NE(expected.find("item modWendarium.stereo audio.modMain.modWendarium.stereo esize=1 dtype=0 groups=1\n"
                            "group 0 0.80000000000000004\n"),
              std::string::npos);
}

TEST_F(CAudioParamRegistryTest, DamagedOrForeignChunksAreRefusedWithEveryParameterUnchanged) {
    CRegistryInstance inst;
    inst.set("modWendarium.type", {5});
    // A good chunk taken with type 5. The cases below are built from it and from the matching
    // plain record.
    const std::string chunk = stateChunk(inst.master);
    CWriteSeqBuffer recordOut;
    ASSERT_EQ(inst.master->acquirePreset(false, -1, -1, recordOut), nullptr);
    CByteBuffer recordBuffer;
    recordOut.getData(recordBuffer);
    const std::string record = stringOf(recordBuffer);

    // The state that every refused case must leave exactly as it was: the full current record, two
    // values and the undo count.
    inst.set("modWendarium.type", {2});
    inst.set("modWendarium.stereo", {0.3});
    const std::string before = acquireRecord(inst.master, false, -1);
    const size_t undoBefore = inst.undoLines().size();

    // A valid record inside a block whose tag is the bank tag.
    std::string wrongTag = blockBytes(record, kBankTag);
    std::string changedHeader = chunk;
    changedHeader[5] ^= 0x01;  // the size field: its check no longer matches
    std::string changedData = chunk;
    // One bit of the compressed content, three bytes from its end.
    changedData[chunk.size() - 3] ^= 0x20;
    CAudioPreset foreign = readPresetRecord(record);
    // Same items, but the id prefix differs from the master's "hei8".
    foreign.name = "QLIO:Stereo";
    // A preset whose last item (in byte order) does not fit its parameter: nothing before it may apply.
    CAudioPreset damagedItem = readPresetRecord(record);
    // Only the first 20 bytes of an encoded numeric item, which cannot be parsed as a whole item.
    damagedItem.getItem(CString("uicolor-params.palette")) = bytesOf(stringOf(numericItem("x", {{1}})).substr(0, 20));
    const struct {
        const char* what;
        std::string chunk;
        std::string message;
    } cases[] = {
        {"bank tag", wrongTag, ""},
        {"header byte", changedHeader, ""},
        {"content byte", changedData, ""},
        {"truncated", chunk.substr(0, chunk.size() / 2), ""},
        {"empty", std::string(), ""},
        {"foreign id", blockBytes(recordBytes(foreign), kPresetTag), "Incompatible preset."},
        {"damaged item", blockBytes(recordBytes(damagedItem), kPresetTag), ""},
    };
    // Only the foreign-id case checks its text; every other case only needs an error.
    for (const auto& c : cases) {
        CErrorTrace* error = restoreStateChunk(inst.master, c.chunk);
        ASSERT_NE(error, nullptr) << c.what;
        const std::string message = takeMessage(error);
        if (!c.message.empty()) {
            EXPECT_EQ(message, c.message) << c.what;
        }
        // The whole current record, not just the two values, must match: a refused chunk applies
        // nothing, even items that come before the bad one, and adds no undo entry.
        EXPECT_EQ(acquireRecord(inst.master, false, -1), before) << c.what;
        EXPECT_EQ(inst.values("modWendarium.type"), V{2}) << c.what;
        EXPECT_EQ(inst.values("modWendarium.stereo"), V{0.3}) << c.what;
        EXPECT_EQ(inst.undoLines().size(), undoBefore) << c.what;
    }
}

TEST_F(CAudioParamRegistryTest, ItemsAPresetLacksAreResetAndPersistentOnesNeedAsking) {
    CRegistryInstance inst;
    inst.set("modWendarium.stereo", {0.5});
    inst.set("modWendarium.time", {0.1, 0.1, 0.1, 0.1});
    inst.setString("instance-name", "Kept");
    // A preset with only two items, so every other storable parameter is missing from it.
    CAudioPreset preset;
    preset.name = "hei8:Only type";
    preset.getItem(CString("modWendarium.type")) = numericItem("audio.modMain.modWendarium.type", {{3}});
    // Creates the key. Its bytes are replaced below with a real encoding taken from a capture.
    preset.getItem(CString("instance-name")) = CByteBuffer();
    {
        // The instance name's item, taken from a capture with another value.
        inst.setString("instance-name", "From preset");
        CAudioPreset capture;
        // Index -1 captures the whole current state, including the persistent instance name.
        inst.master->capturePreset(capture, -1);
        preset.getItem(CString("instance-name")) = capture.getItem(CString("instance-name"));
        inst.setString("instance-name", "Kept");
    }
    // The third argument false leaves persistent items out even when the preset holds them.
    ASSERT_EQ(takeMessage(activateRecord(inst.master, recordBytes(preset), false, -1)), "");
    EXPECT_EQ(inst.values("modWendarium.type"), V{3});
    EXPECT_EQ(inst.values("modWendarium.stereo"), V{1.0}) << "reset to the definition's 100 %";
    // The definition's defaults for time, not the four values set above, because the preset lacks
    // time.
    EXPECT_EQ(inst.values("modWendarium.time"), (V{0.2, 0.01}));
    EXPECT_EQ(inst.string("instance-name"), "Kept") << "persistent values apply only when asked";
    EXPECT_EQ(inst.string("preset-name"), "Only type");
    // The whole activation is recorded as one undo step.
    EXPECT_EQ(inst.undoLines(), std::vector<std::string>{"Master preset activate"});

    // The same record with persistent values requested now sets the instance name.
    ASSERT_EQ(takeMessage(activateRecord(inst.master, recordBytes(preset), true, -1)), "");
    EXPECT_EQ(inst.string("instance-name"), "From preset");
}

TEST_F(CAudioParamRegistryTest, DefaultPresetItemReplacesTheFirstProgram) {
    // The editor stores a full capture; this one is made by another instance.
    CAudioPreset preset;
    {
        CRegistryInstance maker;
        maker.set("modWendarium.type", {5});
        // Renaming program 0 sets the name that the capture below records.
        maker.master->renamePreset(0, CString("My default"), nullptr);
        maker.master->capturePreset(preset, -1);
    }
    ASSERT_EQ(str(preset.name), "hei8:My default");
    CByteBuffer item = bytesOf(recordBytes(preset));
    // Stored under the key "default-preset" with the preset tag. The new instance below is built
    // after this write and finds the item there.
    getAppDataLocal()->writeItem(CString("default-preset"), item, nullptr, kPresetTag);

    CRegistryInstance inst;
    ASSERT_EQ(inst.error, nullptr);
    EXPECT_TRUE(inst.master->defaultPresetLoaded);
    EXPECT_EQ(str(inst.master->getProgramName(0)), "hei8:My default");
    // Only program 0 is replaced; program 1 still matches factory preset 1.
    EXPECT_EQ(str(inst.master->getProgramName(1)), str(inst.master->factoryBank->getPreset(1)->name));
    EXPECT_EQ(inst.values("modWendarium.type"), V{5});
    // Program 0 is also the defaults: a reset to the defaults store comes back to it.
    inst.set("modWendarium.type", {0});
    CAudioParamChangeContext context;
    // A reset over all groups and elements returns to the default preset's 5 rather than the
    // definition's, because program 0 is also the defaults store.
    inst.param("modWendarium.type")->resetValues(-1, -1, nullptr, context, false);
    EXPECT_EQ(inst.values("modWendarium.type"), V{5});
    EXPECT_EQ(inst.master->factoryBank->getCount(), 14) << "the factory bank is untouched";
}

TEST_F(CAudioParamRegistryTest, SwitchingProgramsKeepsEditsAndUndoHistories) {
    CRegistryInstance inst;
    inst.setString("instance-name", "Persistent");
    inst.setWithUndo("modWendarium.type", {4}, "Type change");
    inst.setWithUndo("modWendarium.stereo", {0.2}, "Width change");
    ASSERT_EQ(inst.undoLines(), (std::vector<std::string>{"Type change", "Width change"}));

    // A null originator. The later checks show that the announcement carries whatever pointer is
    // passed here.
    inst.master->setCurrentProgram(1, nullptr);
    EXPECT_EQ(inst.master->getCurrentProgram(), 1);
    const std::string name1 = str(inst.master->factoryBank->getPreset(1)->getDisplayName());
    EXPECT_EQ(inst.string("preset-name"), name1);
    // Program 1 is a factory copy, so type is 0 there, whatever program 0 holds.
    EXPECT_EQ(inst.values("modWendarium.type"), V{0}) << "program 1's values";
    EXPECT_TRUE(inst.undoLines().empty()) << "program 1 has its own, empty history";
    // Persistent values are not part of the program switch.
    EXPECT_EQ(inst.string("instance-name"), "Persistent");
    inst.setWithUndo("modWendarium.seed", {17}, "Seed change");

    inst.master->setCurrentProgram(0, nullptr);
    EXPECT_EQ(inst.values("modWendarium.type"), V{4});
    EXPECT_EQ(inst.values("modWendarium.stereo"), V{0.2});
    // The seed edit was made in program 1, so program 0 still has its own seed.
    EXPECT_EQ(inst.values("modWendarium.seed"), V{5000});
    EXPECT_EQ(inst.undoLines(), (std::vector<std::string>{"Type change", "Width change"}));
    EXPECT_EQ(inst.string("instance-name"), "Persistent");
    // Position 1 keeps only the first entry, so the width change is undone and stereo returns to
    // the default 1.0.
    inst.undo->setUndoHistoryPos(1, true);
    EXPECT_EQ(inst.values("modWendarium.stereo"), V{1.0}) << "the restored history still undoes";

    inst.master->setCurrentProgram(1, nullptr);
    EXPECT_EQ(inst.values("modWendarium.seed"), V{17});
    EXPECT_EQ(inst.undoLines(), std::vector<std::string>{"Seed change"});

    // No change and no announcement for the current index or indexes outside the bank.
    CChangeRecorder recorder(inst.collector, inst.param("modWendarium.seed"));
    CProgramListener programs(inst.master);
    // The current index, one below the first program and one past the last: none of them changes
    // the program or announces.
    for (int32_t index : {1, -1, 14}) inst.master->setCurrentProgram(index, nullptr);
    EXPECT_EQ(inst.master->getCurrentProgram(), 1);
    EXPECT_TRUE(recorder.heard.empty());
    EXPECT_TRUE(programs.originators.empty());
    int marker = 0;
    // Any address serves as the originator; only pointer identity is compared.
    inst.master->setCurrentProgram(2, &marker);
    ASSERT_FALSE(programs.originators.empty());
    EXPECT_EQ(programs.originators.back(), &marker) << "the program list is announced with the caller";
}

TEST_F(CAudioParamRegistryTest, RenamingProgramsAndTheNameParameter) {
    CRegistryInstance inst;
    inst.master->renamePreset(0, CString("Warm"), nullptr);
    EXPECT_EQ(str(inst.master->getProgramName(0)), "hei8:Warm");
    EXPECT_EQ(inst.string("preset-name"), "Warm");
    // Renaming the current program goes through preset-name and so gets an undo entry.
    EXPECT_EQ(inst.undoLines(), std::vector<std::string>{"Program name change"});
    // A program that is not current is renamed directly, and no undo entry is added.
    inst.master->renamePreset(3, CString("Other"), nullptr);
    EXPECT_EQ(str(inst.master->getProgramName(3)), "hei8:Other");
    EXPECT_EQ(inst.undoLines().size(), 1u);
    // One past the last program. The test only needs the call to return.
    inst.master->renamePreset(14, CString("Nothing"), nullptr);

    // A user's edit of the name parameter renames the current program; another group does not.
    inst.setString("preset-name", "Typed");
    EXPECT_EQ(str(inst.master->getProgramName(0)), "hei8:Typed");
    inst.setString("preset-name", "Group one", 1);
    EXPECT_EQ(str(inst.master->getProgramName(0)), "hei8:Typed");
}

TEST_F(CAudioParamRegistryTest, FactoryPresetsAndAcquiring) {
    CRegistryInstance inst;
    // Copies factory preset 9 into the current program 0, name included, instead of switching
    // programs.
    inst.master->activateFactoryPreset(9);
    const CAudioPreset* factory = inst.master->factoryBank->getPreset(9);
    EXPECT_EQ(str(inst.master->getProgramName(0)), str(factory->name));
    EXPECT_EQ(inst.string("preset-name"), str(factory->getDisplayName()));
    EXPECT_EQ(inst.values("modWendarium.stereo"), V{1.2});
    // Factory preset 9 holds 16 time values, so the activation also sets the value count.
    EXPECT_EQ(inst.values("modWendarium.time").size(), 16u);
    EXPECT_EQ(inst.undoLines(), std::vector<std::string>{"ROM preset activate"});
    // Position 0 is before the activation, so the values and the name both come back.
    inst.undo->setUndoHistoryPos(0, true);
    EXPECT_EQ(inst.values("modWendarium.stereo"), V{1.0});
    EXPECT_EQ(inst.string("preset-name"), "Default");

    // Acquiring a factory preset returns its stored record unchanged.
    EXPECT_EQ(acquireRecord(inst.master, true, 9), recordBytes(*factory));
    // Index 14 is one past the end on both sides. On the session side -1 means the current state,
    // so 20 stands in for it as the other out-of-range index.
    for (int32_t index : {14, -1}) {
        CWriteSeqBuffer out;
        EXPECT_EQ(takeMessage(inst.master->acquirePreset(true, index, -1, out)),
                  "Invalid preset index " + std::to_string(index) + " specified.");
        EXPECT_EQ(takeMessage(inst.master->acquirePreset(false, index == -1 ? 20 : index, -1, out)),
                  "Invalid preset index " + std::to_string(index == -1 ? 20 : index) + " specified.");
    }
    // A stored program that is not current is written as stored.
    EXPECT_EQ(acquireRecord(inst.master, false, 2), recordBytes(*inst.master->sessionBank->getPreset(2)));
    CWriteSeqBuffer out;
    // Banks exist only in the master; the routing registry refuses at once.
    EXPECT_EQ(takeMessage(inst.routing->acquireBank(false, out)),
              "Acquiring bank in a non-master registry is an error.");
}

TEST_F(CAudioParamRegistryTest, BanksCarryPersistentValuesAndRefuseForeignPresets) {
    CRegistryInstance inst;
    inst.setString("instance-name", "Everywhere");
    inst.set("modWendarium.type", {3});
    CWriteSeqBuffer out;
    // false selects the session bank.
    ASSERT_EQ(inst.master->acquireBank(false, out), nullptr);
    CByteBuffer bytes;
    out.getData(bytes);
    CAudioPresetBank bank;
    CMemoryReader reader(bytes.data(), bytes.size());
    ASSERT_EQ(bank.load(reader), nullptr);
    ASSERT_EQ(bank.getCount(), 14);
    // The current instance name is copied into every program of the acquired bank, not only
    // program 0.
    const CByteBuffer& persistent = bank.getPreset(0)->getItem(CString("instance-name"));
    for (int32_t i = 1; i < 14; ++i)
        EXPECT_EQ(stringOf(bank.getPreset(i)->getItem(CString("instance-name"))), stringOf(persistent)) << i;

    // A bank larger than the session fills every program and ignores the rest.
    CAudioPresetBank larger;
    for (int32_t i = 0; i < 16; ++i) {
        CAudioPreset* p = larger.addPreset();
        p->name = CString(("hei8:Bank " + std::to_string(i)).c_str());
        p->getItem(CString("modWendarium.seed")) = numericItem("audio.modMain.modWendarium.seed", {{double(i)}});
    }
    // An undo entry made before the bank is loaded, so the check below shows that loading clears
    // it.
    inst.setWithUndo("modWendarium.seed", {99}, "Seed change");
    auto activateBank = [&](const CAudioPresetBank& b) {
        const std::string record = recordBytes(b);
        CMemoryReader r(record.data(), int32_t(record.size()));
        return inst.master->activateBank(r, true);
    };
    ASSERT_EQ(takeMessage(activateBank(larger)), "");
    // 16 presets into 14 programs: programs 0 to 13 take presets 0 to 13, and 14 and 15 are
    // dropped.
    EXPECT_EQ(inst.master->sessionBank->getCount(), 14);
    EXPECT_EQ(str(inst.master->getProgramName(13)), "hei8:Bank 13");
    // The current program takes bank preset 0. Type, which that preset lacks, goes back to its
    // default of 1.
    EXPECT_EQ(inst.values("modWendarium.seed"), V{0});
    EXPECT_EQ(inst.values("modWendarium.type"), V{1});
    EXPECT_TRUE(inst.undoLines().empty()) << "the current program's history is cleared";

    CAudioPresetBank foreign;
    foreign.addPreset()->name = "QLIO:Routing";
    // A bank whose preset carries another registry's id is refused, and program 0 keeps the name
    // from the bank loaded earlier.
    EXPECT_EQ(takeMessage(activateBank(foreign)), "Incompatible bank.");
    EXPECT_EQ(str(inst.master->getProgramName(0)), "hei8:Bank 0");
}

TEST_F(CAudioParamRegistryTest, DefaultPresetValuesBecomeTheResetTarget) {
    CRegistryInstance inst;
    CAudioPreset preset;
    preset.name = "hei8:Reset target";
    // A partial preset: stereo, plus a preset-name item copied from a real capture.
    preset.getItem(CString("modWendarium.stereo")) = numericItem("audio.modMain.modWendarium.stereo", {{0.6}});
    {
        CAudioPreset names;
        inst.setString("preset-name", "Reset target");
        inst.master->capturePreset(names, -1);
        preset.getItem(CString("preset-name")) = names.getItem(CString("preset-name"));
    }
    inst.set("modWendarium.stereo", {0.9});
    inst.set("modWendarium.type", {4});
    inst.setString("instance-name", "Mine");
    const size_t undoBefore = inst.undoLines().size();
    const std::string record = recordBytes(preset);
    CMemoryReader reader(record.data(), int32_t(record.size()));
    // This only changes the reset target; current values and undo stay as they are.
    inst.master->setDefaultPreset(reader);
    EXPECT_EQ(inst.values("modWendarium.stereo"), V{0.9}) << "no current value changes";
    EXPECT_EQ(inst.undoLines().size(), undoBefore);

    inst.master->activateDefaultPreset();
    EXPECT_EQ(inst.values("modWendarium.stereo"), V{0.6});
    // Parameters the new default lacks fall back to the defaults held before it was set.
    EXPECT_EQ(inst.values("modWendarium.type"), V{1}) << "earlier defaults for what the preset lacks";
    EXPECT_EQ(inst.string("preset-name"), "Reset target");
    EXPECT_EQ(inst.string("instance-name"), "Mine") << "persistent values are not reset";
    EXPECT_EQ(inst.undoLines().back(), "Master reset");
    // Moving to the second-to-last position undoes the reset entry.
    inst.undo->setUndoHistoryPos(int32_t(inst.undoLines().size()) - 1, true);
    EXPECT_EQ(inst.values("modWendarium.stereo"), V{0.9});

    // An unreadable record changes nothing; a non-master registry ignores both calls.
    const std::string cut = record.substr(0, 7);
    CMemoryReader bad(cut.data(), int32_t(cut.size()));
    inst.master->setDefaultPreset(bad);
    inst.routing->activateDefaultPreset();
    EXPECT_EQ(inst.values("modWendarium.stereo"), V{0.9});
}

TEST_F(CAudioParamRegistryTest, ShadowPresetExchangesValuesNamesAndHistories) {
    CRegistryInstance inst;
    inst.setWithUndo("modWendarium.type", {2}, "A edit");
    // The shadow starts empty, so the first exchange stores a capture of the current state and
    // leaves values and history alone.
    inst.master->exchangeShadowPreset();
    EXPECT_EQ(inst.values("modWendarium.type"), V{2}) << "the first exchange swaps with a capture of itself";
    EXPECT_EQ(inst.undoLines(), std::vector<std::string>{"A edit"});

    inst.setWithUndo("modWendarium.type", {5}, "B edit");
    inst.master->renamePreset(0, CString("B side"), nullptr);
    // B, with type 5, a renamed program and three entries, goes into the shadow, and A comes back
    // from the earlier capture.
    inst.master->exchangeShadowPreset();
    EXPECT_EQ(inst.values("modWendarium.type"), V{2});
    EXPECT_EQ(inst.string("preset-name"), "Default");
    EXPECT_EQ(inst.undoLines(), std::vector<std::string>{"A edit"});
    // Swapping back brings B with its whole history, the rename included.
    inst.master->exchangeShadowPreset();
    EXPECT_EQ(inst.values("modWendarium.type"), V{5});
    EXPECT_EQ(inst.string("preset-name"), "B side");
    EXPECT_EQ(inst.undoLines(), (std::vector<std::string>{"A edit", "B edit", "Program name change"}));

    // Copies the current state (type 5) into the shadow without swapping, so the later edit to 0
    // is what the exchange replaces.
    inst.master->updateShadowPreset();
    inst.set("modWendarium.type", {0});
    inst.master->exchangeShadowPreset();
    EXPECT_EQ(inst.values("modWendarium.type"), V{5});
}

TEST_F(CAudioParamRegistryTest, RoutingRegistryNamesItsPresetsAndLabelsGroupActivations) {
    CRegistryInstance inst;
    inst.set("io-params.in-routing", {7});
    // Group 2 gets its own value, so the capture below can be told apart from group 0.
    inst.set("io-params.in-routing", {9}, 2);
    // Row 2 limits the capture to group 2 of the routing registry.
    const std::string row2 = acquireRecord(inst.routing, false, 0, 2);
    const CAudioPreset captured = readPresetRecord(row2);
    // The routing registry's name has its id and an empty part after the colon.
    EXPECT_EQ(str(captured.name), "QLIO:");
    EXPECT_EQ(captured.getItemCount(), 1);
    // The master refuses a record with the routing registry's id.
    EXPECT_EQ(takeMessage(activateRecord(inst.master, row2, false, -1)), "Incompatible preset.");

    inst.set("io-params.in-routing", {0}, 2);
    inst.set("io-params.in-routing", {0}, 1);
    // The last argument makes group 1 the target, so group 2's captured value lands there while
    // groups 0 and 2 are left alone.
    ASSERT_EQ(takeMessage(activateRecord(inst.routing, row2, false, 1)), "");
    EXPECT_EQ(inst.values("io-params.in-routing", 1), V{9});
    EXPECT_EQ(inst.values("io-params.in-routing", 2), V{0});
    EXPECT_EQ(inst.values("io-params.in-routing", 0), V{7});
    EXPECT_EQ(inst.undoLines().back(), "Routing preset activate (Side)") << "the group-names text of group 1";
}

TEST_F(CAudioParamRegistryTest, ColourRegistryStoresItsGlobalName) {
    CRegistryInstance inst;
    inst.setString("uicolor-params.mode-name", "Ocean");
    inst.set("uicolor-params.palette", {42});
    // Index 0 on the colour registry captures its current state.
    const std::string record = acquireRecord(inst.colors, false, 0);
    const CAudioPreset preset = readPresetRecord(record);
    // The preset name is formed from the global mode-name parameter.
    EXPECT_EQ(str(preset.name), "QLUS:Ocean");
    // Keys are relative to the registry's hierarchy, hence "mode-name" without its prefix.
    EXPECT_NE(preset.items.find("mode-name"), nullptr) << "global parameters are storable here";
    inst.setString("uicolor-params.mode-name", "Dusk");
    inst.set("uicolor-params.palette", {1});
    ASSERT_EQ(takeMessage(activateRecord(inst.colors, record, false, -1)), "");
    EXPECT_EQ(inst.string("uicolor-params.mode-name"), "Ocean");
    EXPECT_EQ(inst.values("uicolor-params.palette"), V{42});
    // The master does not capture the global name.
    const CAudioPreset master = readPresetRecord(acquireRecord(inst.master, false, -1));
    // The same global is not in the master's capture, so storing globals is a setting of the
    // colour registry.
    EXPECT_EQ(master.items.find("uicolor-params.mode-name"), nullptr);
}

// --- Stored presets ---

// Definitions of the stored-preset tests: the stored parameter and two selectors, one per registry.
void buildSelectorDefsOnce() {
    // The definitions live on the shared modMain, which lasts for the whole process. SetUp runs
    // before each test, so a static initialiser makes sure they are added a single time.
    static const bool built = [] {
        CObject* modMain = sharedModMain();
        CObject* stored = nullptr;
        CObject* sel = nullptr;
        // The object holding the three global selectors.
        EXPECT_EQ(modMain->addChild(sel, CString("core:object"), CString("sel"), false), nullptr);
        // One branch per enumerated registry: a parameter belongs to the first enumerated registry that
        // takes it.
        for (const char* branch : {"stored", "stored2"}) {
            // Each branch gets a storable "level" from 0 to 100 with a default of 50. That default
            // is the value a reset gives.
            EXPECT_EQ(modMain->addChild(stored, CString("core:object"), CString(branch), false), nullptr);
            EXPECT_EQ(buildChild(stored, "audio:param", "level",
                                 {{"element-size", "1"}, {"is-storable", "true"},
                                  {"converter", "shared::audio.paramcvt.enum"}, {"min-values", "0"},
                                  {"max-values", "100"}, {"def-values", "50"}}),
                      nullptr);
        }
        // Three global selectors, each tied through param-registry to the registry it drives. One
        // of them has no stored bank.
        for (const auto& [name, registry] : {std::pair{"selector", "stored-registry"},
                                             std::pair{"elements", "stored-elements"},
                                             std::pair{"unstored", "no-store-registry"}})
            EXPECT_EQ(buildChild(sel, "audio:param", name,
                                 {{"element-size", "1"}, {"is-global", "true"}, {"param-registry", registry},
                                  {"converter", "shared::audio.paramcvt.enum"}, {"min-values", "0"},
                                  {"max-values", "100"}, {"def-values", "0"}}),
                      nullptr);
        return true;
    }();
    (void)built;
}

class CStoredPresetTest : public ::testing::Test {
protected:
    // The "level" of each stored preset, in order.
    virtual std::vector<double> storedLevels() const { return {10.0, 20.0, 30.0}; }

    // The order matters: definitions first, then the stored bank in app data, then the registries
    // that name it, then the parameter infos, and binding last.
    void SetUp() override {
        buildSelectorDefsOnce();
        CAudioPresetBankList list;
        CAudioPresetBank* bank = list.addBank();
        const std::vector<double> levels = storedLevels();
        for (size_t k = 0; k < levels.size(); ++k) {
            CAudioPreset* p = bank->addPreset();
            p->name = CString(("STOR:Level " + std::to_string(k)).c_str());
            p->getItem(CString("level")) = numericItem("audio.modMain.stored.level", {{levels[k]}});
        }
        CByteBuffer item = bytesOf(recordBytes(list));
        // Written under the store name that two of the registries below give. The write happens
        // before those registries are added.
        getAppDataLocal()->writeItem(CString("level-presets"), item, nullptr, kBankListTag);
        // Whole-value selection over stored, per-element selection over stored2, and a registry
        // with an empty store name.
        for (const auto& [name, hierarchy, elementEnum, store] :
             {std::tuple{"stored-registry", "plugin.modMain.stored", "false", "level-presets"},
              std::tuple{"stored-elements", "plugin.modMain.stored2", "true", "level-presets"},
              std::tuple{"no-store-registry", "plugin.modMain.stored3", "false", ""}}) {
            CAudioParamRegistry* r =
                inst.addRegistry(name, {{"hierarchy", hierarchy}, {"id", "STOR"}, {"is-enumerated", "true"},
                                        {"is-element-enum", elementEnum}, {"store-name", store}});
            ASSERT_EQ(inst.error, nullptr) << takeMessage(inst.error);
            ASSERT_NE(r, nullptr);
        }
        CAudioParamChangeContext context;
        // Gives each parameter its definition's info before bindAllParams connects them to the
        // registries.
        for (const char* name : {"stored.level", "stored2.level", "sel.selector", "sel.elements", "sel.unstored"})
            inst.param(name)->setInfo(defInfo(name), nullptr, context);
        inst.collector->bindAllParams();
    }

    CTempAppData appData;
    // Declared after appData, so the temporary folder exists before the instance is built and is
    // removed only after the instance is destroyed.
    CRegistryInstance inst{CRegistryOptions{"", false}};
};

TEST_F(CStoredPresetTest, SelectorValueAppliesAStoredPresetOrResets) {
    inst.set("stored.level", {77});
    // Selector value 1 picks stored preset 1, whose level is 20, replacing the 77 set just before.
    inst.set("sel.selector", {1});
    EXPECT_EQ(inst.values("stored.level"), V{20});
    inst.set("sel.selector", {2.4});
    EXPECT_EQ(inst.values("stored.level"), V{30}) << "rounded to the nearest index";
    inst.set("sel.selector", {3});
    EXPECT_EQ(inst.values("stored.level"), V{50}) << "no such stored preset: the definition's defaults";
    inst.set("stored.level", {77});
    // The no-store registry ignores its selector, so the 77 set just before survives.
    inst.set("sel.unstored", {1});
    EXPECT_EQ(inst.values("stored.level"), V{77}) << "a registry without a stored bank does nothing";
}

TEST_F(CStoredPresetTest, ElementSelectorsApplyPerElement) {
    inst.set("stored2.level", {1, 2});
    // Element 0 takes preset 1 (20). Element 1 asks for preset 5, which does not exist, and is
    // reset to 50.
    inst.set("sel.elements", {1, 5});
    EXPECT_EQ(inst.values("stored2.level"), (V{20, 50}));
    inst.set("sel.elements", {0, 2});
    EXPECT_EQ(inst.values("stored2.level"), (V{10, 30}));
    EXPECT_EQ(inst.values("stored.level"), V{50}) << "the other branch is untouched";
}

// Stored presets holding numbers that are not finite, applied into one group and into single elements: as in
// a whole item, a NaN leaves the value it would replace and an infinity is taken as any value out of the
// range 0..100 is.
class CStoredNonFinitePresetTest : public CStoredPresetTest {
protected:
    // Presets 1 to 3 hold NaN, +inf and -inf, so a selector index maps to one of them.
    std::vector<double> storedLevels() const override {
        return {10.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                -std::numeric_limits<double>::infinity()};
    }
};

TEST_F(CStoredNonFinitePresetTest, NaNKeepsTheValueAndInfinitiesClampInAGroupAndInAnElement) {
    const struct {
        const char* name;
        double index;
        double expected;
    } groupCases[] = {{"NaN", 1, 77}, {"+inf", 2, 100}, {"-inf", 3, 0}};
    for (const auto& c : groupCases) {
        SCOPED_TRACE(std::string("group / ") + c.name);
        // Selecting preset 0 first checks that a finite value applies, and makes the next
        // selection a real change from 0.
        inst.set("stored.level", {77});
        inst.set("sel.selector", {0});
        EXPECT_EQ(inst.values("stored.level"), V{10});
        // Set again after preset 0 was applied, so a kept NaN shows up as 77 and not as 10.
        inst.set("stored.level", {77});
        inst.set("sel.selector", {c.index});
        EXPECT_EQ(inst.values("stored.level"), V{c.expected});
    }
    // Per element: each element keeps or clamps on its own, beside a finite neighbour.
    const struct {
        const char* name;
        V selection;
        V expected;
    } elementCases[] = {
        {"NaN, then 10", {1, 0}, {1, 10}},
        {"10, then NaN", {0, 1}, {10, 2}},
        {"+inf, NaN", {2, 1}, {100, 2}},
        {"NaN, -inf", {1, 3}, {1, 0}},
    };
    for (const auto& c : elementCases) {
        SCOPED_TRACE(std::string("elements / ") + c.name);
        // Choosing {0, 0} first applies preset 0. The levels are set afterwards, so each case
        // starts from {1, 2} with a selection that differs from the last one.
        inst.set("sel.elements", {0, 0});
        inst.set("stored2.level", {1, 2});
        // Each element takes the preset named by its own selector element. In "NaN, -inf", element
        // 0 keeps 1 and element 1 clamps to 0.
        inst.set("sel.elements", c.selection);
        EXPECT_EQ(inst.values("stored2.level"), c.expected);
    }
}

}  // namespace
}  // namespace qel
