// Application data stores: folder choice (Preferences, portable, bundle-side, embedded defaults), item files
// as compressed blocks, the cache, strings, and writes that never damage the item on disk. Every test points
// the Preferences folder at a temporary folder, so no test touches a real home.
#include "Core/CAppData.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <signal.h>
#include <stdlib.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "Core/CErrorTrace.h"
#include "Core/CResourceReader.h"
#include "Core/CSystem.h"
#include "Platform/CPlatformPaths.h"
#include "FileSizeLimitSupport.h"
#include "NoFileAccessOverrideSupport.h"
#include "TextTestSupport.h"

using namespace qel;

namespace {

using Bytes = std::vector<uint8_t>;

using qel::testing::CCollectingConsole;
using qel::testing::str;

Bytes bytesOf(const CByteBuffer& b) { return Bytes(b.data(), b.data() + b.size()); }

CByteBuffer buffer(const Bytes& bytes)
{
    CByteBuffer b;
    b.setSize(int32_t(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), b.data());
    return b;
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A serialised string: u32 byte length, then the bytes.
Bytes serialised(const std::string& s)
{
    Bytes out;
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(s.size() >> (8 * i)));
    for (char c : s)
        out.push_back(uint8_t(c));
    return out;
}

void putU32(Bytes& out, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// A compressed block made with zlib directly: tag, size, Adler-32 of the size bytes, zlib stream.
Bytes makeBlock(const char* tag, const Bytes& content)
{
    Bytes out(tag, tag + 4);
    putU32(out, uint32_t(content.size()));
    const uint8_t sizeBytes[4] = {out[4], out[5], out[6], out[7]};
    putU32(out, uint32_t(adler32(1, sizeBytes, 4)));
    uLongf packedSize = compressBound(uLong(content.size()));
    Bytes packed(packedSize);
    EXPECT_EQ(compress2(packed.data(), &packedSize, content.data(), uLong(content.size()), 6), Z_OK);
    out.insert(out.end(), packed.begin(), packed.begin() + long(packedSize));
    return out;
}

Bytes readRaw(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void writeRaw(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

bool exists(const std::string& path)
{
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// Every entry of a folder, hidden ones included (so leftover temporary files show).
std::vector<std::string> listFolder(const std::string& folder)
{
    std::vector<std::string> names;
    std::FILE* pipe = popen(("ls -A '" + folder + "' 2>/dev/null").c_str(), "r");
    char line[512];
    while (pipe != nullptr && std::fgets(line, sizeof line, pipe) != nullptr) {
        std::string name(line);
        if (!name.empty() && name.back() == '\n')
            name.pop_back();
        names.push_back(name);
    }
    if (pipe != nullptr)
        pclose(pipe);
    return names;
}

// Runs body(c) in `count` forked processes that start together; true when every one exited with 0.
bool allChildrenSucceed(int count, const std::function<int(int)>& body)
{
    int gate[2];
    if (pipe(gate) != 0)
        return false;
    std::vector<pid_t> children;
    for (int c = 0; c < count; ++c) {
        const pid_t child = fork();
        if (child == 0) {
            close(gate[1]);
            char byte;
            (void)!read(gate[0], &byte, 1);
            _exit(body(c));
        }
        children.push_back(child);
    }
    close(gate[0]);
    close(gate[1]);
    bool ok = true;
    for (pid_t child : children) {
        int status = 0;
        const bool reaped = child > 0 && waitpid(child, &status, 0) == child;
        ok = ok && reaped && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok;
}

// "blue" as a "dstr" block, compressed by Python's zlib (an embedded default).
alignas(4) const uint8_t kUiColorName[] = {28,   0,    0,    0,    0x64, 0x73, 0x74, 0x72, 0x08, 0x00, 0x00,
                                           0x00, 0x09, 0x00, 0x24, 0x00, 0x78, 0x5e, 0x63, 0x61, 0x60, 0x60,
                                           0x48, 0xca, 0x29, 0x4d, 0x05, 0x00, 0x04, 0x43, 0x01, 0xad};
const CResourceEntry kResources[] = {
    {kUiColorName, "AppDataLocal_uicolor-name"},
    {nullptr, ""},
};

// A listener that records every update it hears.
class CRecorder;
class CRecordingListener : public CAppDataListener<CRecorder> {
public:
    CRecordingListener() : CAppDataListener<CRecorder>(nullptr) {}
    ~CRecordingListener() override { listenTo(nullptr, nullptr); }
    void handleUpdate(const CUpdateItem* item) override { heard.push_back(*item); }
    std::vector<CUpdateItem> heard;
};

class CAppDataTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { registerResourceTable(kResources); }
    static void TearDownTestSuite() { releaseResourceMap(); }

    void SetUp() override
    {
        char pattern[] = "/tmp/qel-appdata-XXXXXX";
        base = mkdtemp(pattern);
        base += "/";
        prefs = base + "prefs/";
        bundle = base + "bundle/";
        mkdir(prefs.c_str(), 0755);
        mkdir(bundle.c_str(), 0755);
        platform::setPreferencesFolderOverride(prefs.c_str());
        savedBundleFolder = gBundleFolder;
        gBundleFolder = CString();
    }
    void TearDown() override
    {
        gBundleFolder = savedBundleFolder;
        platform::setPreferencesFolderOverride(nullptr);
        std::system(("rm -rf '" + base + "'").c_str());
    }

    void useBundleFolder() { gBundleFolder = CString(bundle.c_str()); }
    static void makeFolders(const std::string& path) { std::system(("mkdir -p '" + path + "'").c_str()); }

    std::string base, prefs, bundle;
    CString savedBundleFolder;
};

const std::string kLocalSub = "Brelmak/Audio Plug-Ins/Wendarium/";

}  // namespace

TEST_F(CAppDataTest, FoldersOfTheThreeStoresWithoutPortableFolder)
{
    CAppDataGlobal global("Brelmak", "Audio Plug-Ins");
    CAppDataGroup group("Brelmak", "Audio Plug-Ins");
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    EXPECT_EQ(str(global.getFolder()), prefs + "Brelmak/");
    EXPECT_EQ(str(group.getFolder()), prefs + "Brelmak/Audio Plug-Ins/");
    EXPECT_EQ(str(local.getFolder()), prefs + kLocalSub);
    for (CAppData* store : {static_cast<CAppData*>(&global), static_cast<CAppData*>(&group),
                            static_cast<CAppData*>(&local)}) {
        EXPECT_EQ(str(store->getFallbackFolder()), "");
        EXPECT_EQ(str(store->getBundleSideFolder()), "");
    }
    // Resolving reads nothing and creates nothing; the first write creates the folder with its parents.
    EXPECT_FALSE(exists(prefs + "Brelmak"));
    CAppData::writeString(&local, CString("ui-scale"), CString("1.5"), nullptr);
    EXPECT_TRUE(exists(prefs + kLocalSub + "ui-scale"));
}

TEST_F(CAppDataTest, PortableFolderBesideTheBundleTakesWritesAndFallsBackToPreferences)
{
    useBundleFolder();
    makeFolders(bundle + "Brelmak Settings");
    makeFolders(bundle + "Wendarium");
    CAppDataGlobal global("Brelmak", "Audio Plug-Ins");
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    EXPECT_EQ(str(global.getFolder()), bundle + "Brelmak Settings/");
    EXPECT_EQ(str(global.getFallbackFolder()), prefs + "Brelmak/");
    EXPECT_EQ(str(global.getBundleSideFolder()), "");
    EXPECT_EQ(str(local.getFolder()), bundle + "Brelmak Settings/" + kLocalSub.substr(8));
    EXPECT_EQ(str(local.getFallbackFolder()), prefs + kLocalSub);
    EXPECT_EQ(str(local.getBundleSideFolder()), bundle + "Wendarium/");

    // An item missing in the portable folder still comes from the Preferences folder.
    makeFolders(prefs + kLocalSub);
    writeRaw(prefs + kLocalSub + "ccmap", makeBlock("adat", text("from prefs")));
    CByteBuffer out;
    local.readItem(CString("ccmap"), out, kAppDataTagData, false);
    EXPECT_EQ(bytesOf(out), text("from prefs"));

    // Writes go to the portable folder only.
    local.writeItem(CString("ccmap"), buffer(text("portable")), nullptr, kAppDataTagData);
    EXPECT_TRUE(exists(bundle + "Brelmak Settings/Audio Plug-Ins/Wendarium/ccmap"));
    EXPECT_EQ(readRaw(prefs + kLocalSub + "ccmap"), makeBlock("adat", text("from prefs")));
}

TEST_F(CAppDataTest, SourcesAreTriedInOrderThenTheEmbeddedDefault)
{
    useBundleFolder();
    makeFolders(bundle + "Brelmak Settings/Audio Plug-Ins/Wendarium");
    makeFolders(bundle + "Wendarium");
    makeFolders(prefs + kLocalSub);
    const std::string portable = bundle + "Brelmak Settings/Audio Plug-Ins/Wendarium/";
    const std::string side = bundle + "Wendarium/";
    struct Case {
        const char* name;
        bool inPortable, inPrefs, inSide;
        const char* expected;
    };
    const Case cases[] = {
        {"a", true, true, true, "portable"},
        {"b", false, true, true, "prefs"},
        {"c", false, false, true, "side"},
        {"uicolor-name", false, false, false, "embedded"},
        {"nowhere", false, false, false, ""},
    };
    for (const Case& c : cases) {
        if (c.inPortable) writeRaw(portable + c.name, makeBlock("dstr", serialised("portable")));
        if (c.inPrefs) writeRaw(prefs + kLocalSub + c.name, makeBlock("dstr", serialised("prefs")));
        if (c.inSide) writeRaw(side + c.name, makeBlock("dstr", serialised("side")));
    }
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    for (const Case& c : cases) {
        const std::string expected = std::string(c.expected) == "embedded" ? "blue" : c.expected;
        EXPECT_EQ(str(CAppData::readString(&local, CString(c.name), CString())), expected) << c.name;
    }
}

TEST_F(CAppDataTest, FirstSourceThatOpensDecidesEvenWhenItsBlockIsBad)
{
    makeFolders(prefs + kLocalSub);
    // A damaged file shadows the embedded default: the item reads as missing.
    writeRaw(prefs + kLocalSub + "uicolor-name", text("not a block"));
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    EXPECT_EQ(str(CAppData::readString(&local, CString("uicolor-name"), CString("dflt"))), "dflt");
}

TEST_F(CAppDataTest, StoreWithoutFolderNeverUsesTheCurrentFolder)
{
    platform::setPreferencesFolderOverride("");
    char saved[4096];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    ASSERT_EQ(chdir(base.c_str()), 0);
    writeRaw(base + "ccmap", makeBlock("adat", text("stray")));
    writeRaw(base + "AppDataLocal_ccmap", makeBlock("adat", text("stray default")));

    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    EXPECT_EQ(str(local.getFolder()), "");
    CByteBuffer out;
    local.readItem(CString("ccmap"), out, kAppDataTagData, false);
    EXPECT_EQ(out.size(), 0);
    // Embedded defaults still work.
    EXPECT_EQ(str(CAppData::readString(&local, CString("uicolor-name"), CString())), "blue");
    // Writes go nowhere and notify nobody.
    CRecordingListener listener;
    const CString name("ccmap");
    listener.listenTo(&local, &name);
    local.writeItem(name, buffer(text("new")), nullptr, kAppDataTagData);
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_EQ(readRaw(base + "ccmap"), makeBlock("adat", text("stray")));
    ASSERT_EQ(chdir(saved), 0);
}

TEST_F(CAppDataTest, BlockHeaderBytesAndZlibContent)
{
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    CAppData::writeString(&local, CString("last-check-date"), CString("2026-12-12"), nullptr);
    const Bytes file = readRaw(prefs + kLocalSub + "last-check-date");
    ASSERT_GE(file.size(), 14u);
    // Tag "dstr", size 14 (4 + 10), Adler-32 of {14, 0, 0, 0}: a = 15, b = 60, so 0x003C000F.
    const Bytes header = {'d', 's', 't', 'r', 14, 0, 0, 0, 0x0F, 0x00, 0x3C, 0x00};
    EXPECT_EQ(Bytes(file.begin(), file.begin() + 12), header);
    EXPECT_EQ(file[12], 0x78);
    EXPECT_EQ(file[13], 0x5E);
    Bytes content(14);
    uLongf size = 14;
    ASSERT_EQ(uncompress(content.data(), &size, file.data() + 12, uLong(file.size() - 12)), Z_OK);
    EXPECT_EQ(content, serialised("2026-12-12"));
}

TEST_F(CAppDataTest, TagMismatchGivesAnEmptyBuffer)
{
    makeFolders(prefs + kLocalSub);
    writeRaw(prefs + kLocalSub + "ccmap", makeBlock("adat", text("controllers")));
    writeRaw(prefs + kLocalSub + "other", makeBlock("adat", text("x")));
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    CByteBuffer out = buffer(text("stale"));
    // From disk: the block's tag is checked.
    local.readItem(CString("other"), out, kAppDataTagString, false);
    EXPECT_EQ(out.size(), 0);
    // From the cache: a read with another tag is empty and does not touch the disk.
    local.readItem(CString("ccmap"), out, kAppDataTagData, false);
    EXPECT_EQ(bytesOf(out), text("controllers"));
    std::remove((prefs + kLocalSub + "ccmap").c_str());
    out = buffer(text("stale"));
    local.readItem(CString("ccmap"), out, kAppDataTagString, false);
    EXPECT_EQ(out.size(), 0);
    local.readItem(CString("ccmap"), out, kAppDataTagData, false);
    EXPECT_EQ(bytesOf(out), text("controllers"));
}

TEST_F(CAppDataTest, MissingItemIsNotCachedAndReloadFallsBackToTheCache)
{
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    CByteBuffer out;
    local.readItem(CString("ccmap"), out, kAppDataTagData, false);
    EXPECT_EQ(out.size(), 0);
    makeFolders(prefs + kLocalSub);
    writeRaw(prefs + kLocalSub + "ccmap", makeBlock("adat", text("one")));
    local.readItem(CString("ccmap"), out, kAppDataTagData, false);
    EXPECT_EQ(bytesOf(out), text("one"));

    writeRaw(prefs + kLocalSub + "ccmap", makeBlock("adat", text("two")));
    local.readItem(CString("ccmap"), out, kAppDataTagData, false);
    EXPECT_EQ(bytesOf(out), text("one"));
    local.readItem(CString("ccmap"), out, kAppDataTagData, true);
    EXPECT_EQ(bytesOf(out), text("two"));
    std::remove((prefs + kLocalSub + "ccmap").c_str());
    local.readItem(CString("ccmap"), out, kAppDataTagData, true);
    EXPECT_EQ(bytesOf(out), text("two"));
}

TEST_F(CAppDataTest, ReadStringCases)
{
    makeFolders(prefs + kLocalSub);
    Bytes truncated = serialised("abcdef");
    truncated.resize(6);
    writeRaw(prefs + kLocalSub + "truncated", makeBlock("dstr", truncated));
    writeRaw(prefs + kLocalSub + "empty", makeBlock("dstr", Bytes()));
    writeRaw(prefs + kLocalSub + "wide", makeBlock("dstr", serialised("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC")));
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    EXPECT_EQ(str(CAppData::readString(&local, CString("missing"), CString("dflt"))), "dflt");
    EXPECT_EQ(str(CAppData::readString(&local, CString("truncated"), CString("dflt"))), "");
    EXPECT_EQ(str(CAppData::readString(&local, CString("empty"), CString("dflt"))), "dflt");
    const CString wide = CAppData::readString(&local, CString("wide"), CString());
    ASSERT_EQ(wide.length, 6);
    EXPECT_EQ(wide.unitAt(2), U'\u00FC');
    EXPECT_EQ(wide.unitAt(5), U'\u20AC');
    // A wide string goes back out as the same UTF-8.
    CAppData::writeString(&local, CString("wide2"), wide, nullptr);
    Bytes content(64);
    const Bytes file = readRaw(prefs + kLocalSub + "wide2");
    uLongf size = 64;
    ASSERT_EQ(uncompress(content.data(), &size, file.data() + 12, uLong(file.size() - 12)), Z_OK);
    content.resize(size);
    EXPECT_EQ(content, serialised("gr\xC3\xBC\xC3\x9F \xE2\x82\xAC"));
}

TEST_F(CAppDataTest, WriteNotifiesOnlyListenersOfThatItem)
{
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    const CString scale("ui-scale"), other("last-check-date");
    CRecordingListener a, b;
    a.listenTo(&local, &scale);
    b.listenTo(&local, &other);
    int writer = 0;
    CAppData::writeString(&local, scale, CString("2"), &writer);
    ASSERT_EQ(a.heard.size(), 1u);
    EXPECT_EQ(a.heard[0].payload, &writer);
    EXPECT_EQ(a.heard[0].key, local.getItemId(scale));
    EXPECT_TRUE(b.heard.empty());
    EXPECT_NE(local.getItemId(scale), local.getItemId(other));
    // Ids count from 1 in order of first use and never change.
    EXPECT_EQ(local.getItemId(scale), 1);
    EXPECT_EQ(local.getItemId(other), 2);
}

TEST_F(CAppDataTest, ListenerMayReadTheStoreFromItsHandler)
{
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    struct CReader : CAppDataListener<CAppData> {
        explicit CReader(CAppData* store) : CAppDataListener<CAppData>(store) {}
        ~CReader() override { listenTo(nullptr, nullptr); }
        void handleUpdate(const CUpdateItem*) override
        {
            seen = str(CAppData::readString(owner, CString("ui-scale"), CString()));
        }
        std::string seen;
    } reader(&local);
    const CString name("ui-scale");
    reader.listenTo(&local, &name);
    CAppData::writeString(&local, name, CString("1.25"), nullptr);
    EXPECT_EQ(reader.seen, "1.25");
}

TEST_F(CAppDataTest, FailedWriteKeepsTheOldItemAndNotifiesNobody)
{
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    const CString name("ccmap");
    const Bytes original = text("original controller map");
    local.writeItem(name, buffer(original), nullptr, kAppDataTagData);
    const std::string path = prefs + kLocalSub + "ccmap";
    const Bytes before = readRaw(path);
    ASSERT_FALSE(before.empty());

    CRecordingListener listener;
    listener.listenTo(&local, &name);
    CCollectingConsole console;

    // A big incompressible item under a file-size limit: the write is cut off part-way.
    Bytes big(200000);
    uint32_t x = 12345;
    for (auto& byte : big) {
        x = x * 1103515245u + 12345u;
        byte = uint8_t(x >> 24);
    }
    qel::testing::underFileSizeLimit(65536,
                                     [&] { EXPECT_FALSE(local.writeItem(name, buffer(big), nullptr, kAppDataTagData)); });

    EXPECT_TRUE(listener.heard.empty());
    EXPECT_EQ(readRaw(path), before);
    EXPECT_EQ(listFolder(prefs + kLocalSub), std::vector<std::string>{"ccmap"});
    bool logged = false;
    for (const std::string& line : console.lines)
        logged = logged || line.find("'" + path + "' was not written") != std::string::npos;
    EXPECT_TRUE(logged);

    // The old item is what another process (a fresh store) reads.
    CAppDataLocal fresh("Brelmak", "Audio Plug-Ins", "Wendarium");
    CByteBuffer out;
    fresh.readItem(name, out, kAppDataTagData, false);
    EXPECT_EQ(bytesOf(out), original);
    // This process does not pretend it was saved: its cache keeps what is on disk.
    local.readItem(name, out, kAppDataTagData, false);
    EXPECT_EQ(bytesOf(out), original);

    // A later write that succeeds replaces the item and notifies.
    local.writeItem(name, buffer(text("second")), nullptr, kAppDataTagData);
    EXPECT_EQ(listener.heard.size(), 1u);
    fresh.readItem(name, out, kAppDataTagData, true);
    EXPECT_EQ(bytesOf(out), text("second"));
}

TEST_F(CAppDataTest, WriterKilledPartWayLeavesTheOldItemReadable)
{
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    const CString name("ui-palette-cache");
    local.writeItem(name, buffer(text("old palette")), nullptr, kAppDataTagData);
    Bytes big(300000);
    uint32_t x = 7;
    for (auto& byte : big) {
        x = x * 1664525u + 1013904223u;
        byte = uint8_t(x >> 24);
    }
    // A child process is stopped by the file-size signal in the middle of writing the item.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        struct rlimit none = {0, 0};
        setrlimit(RLIMIT_CORE, &none);
        struct rlimit limit = {100000, 100000};
        setrlimit(RLIMIT_FSIZE, &limit);
        local.writeItem(name, buffer(big), nullptr, kAppDataTagData);
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGXFSZ);
    CAppDataLocal fresh("Brelmak", "Audio Plug-Ins", "Wendarium");
    CByteBuffer out;
    fresh.readItem(name, out, kAppDataTagData, false);
    EXPECT_EQ(bytesOf(out), text("old palette"));
}

TEST_F(CAppDataTest, ItemThatCannotBeReplacedStaysAndLeavesNoTemporaryFile)
{
    // A folder where the item's file would go: the rename over it fails.
    makeFolders(prefs + kLocalSub + "ccmap");
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    CRecordingListener listener;
    const CString name("ccmap");
    listener.listenTo(&local, &name);
    CCollectingConsole console;
    local.writeItem(name, buffer(text("x")), nullptr, kAppDataTagData);
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_EQ(listFolder(prefs + kLocalSub), std::vector<std::string>{"ccmap"});
    EXPECT_FALSE(console.lines.empty());
}

TEST_F(CAppDataTest, FolderThatCannotBeCreatedIsTriedAgainAtTheNextWrite)
{
    // A file where the maker's folder should be.
    writeRaw(prefs + "Brelmak", text("in the way"));
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    CRecordingListener listener;
    const CString name("ui-scale");
    listener.listenTo(&local, &name);
    CCollectingConsole console;
    EXPECT_FALSE(local.writeItem(name, buffer(serialised("2")), nullptr, kAppDataTagString));
    EXPECT_TRUE(listener.heard.empty());
    EXPECT_FALSE(console.lines.empty());
    // Nothing was cached either.
    EXPECT_EQ(str(CAppData::readString(&local, name, CString("dflt"))), "dflt");
    // Once the way is clear the next write makes the folder and reaches the disk.
    std::remove((prefs + "Brelmak").c_str());
    EXPECT_TRUE(local.writeItem(name, buffer(serialised("3")), nullptr, kAppDataTagString));
    EXPECT_EQ(listener.heard.size(), 1u);
    CAppDataLocal fresh("Brelmak", "Audio Plug-Ins", "Wendarium");
    EXPECT_EQ(str(CAppData::readString(&fresh, name, CString("dflt"))), "3");
}

TEST_F(CAppDataTest, FolderMadeByAnotherProcessMeanwhileIsNoFailure)
{
    // Every process makes the same fresh folder at once, several rounds: each one's write reaches the disk.
    for (int round = 0; round < 5; ++round) {
        SCOPED_TRACE(round);
        std::system(("rm -rf '" + prefs + "Brelmak'").c_str());
        constexpr int kChildren = 6;
        EXPECT_TRUE(allChildrenSucceed(kChildren, [](int c) {
            CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
            const std::string item = "item-" + std::to_string(c);
            return local.writeItem(CString(item.c_str()), buffer(text(item)), nullptr, kAppDataTagData) ? 0 : 1;
        }));
        EXPECT_EQ(listFolder(prefs + kLocalSub).size(), size_t(kChildren));
    }
}

TEST_F(CAppDataTest, UnreadableItemIsKeptAsideBeforeItIsReplaced)
{
    const Bytes good = makeBlock("alst", text("two banks"));
    Bytes flipped = good;
    flipped[good.size() - 3] ^= 0x40;
    Bytes wrongTag = good;
    wrongTag[0] = 'x';
    struct Case {
        const char* name;
        Bytes onDisk;
    };
    const Case cases[] = {
        {"empty", {}},
        {"cut", Bytes(good.begin(), good.begin() + 10)},
        {"flipped byte", flipped},
        {"wrong tag", wrongTag},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::system(("rm -rf '" + prefs + "Brelmak'").c_str());
        makeFolders(prefs + kLocalSub);
        const std::string path = prefs + kLocalSub + "shared-banks";
        writeRaw(path, c.onDisk);
        // An earlier backup is never replaced either.
        writeRaw(path + "-damaged", text("older backup"));
        CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
        CByteBuffer out;
        EXPECT_EQ(local.readItem(CString("shared-banks"), out, kAppDataTagList, true), CAppData::EReadResult::damaged);
        EXPECT_EQ(out.size(), 0);
        CString keptAs;
        EXPECT_TRUE(local.writeItem(CString("shared-banks"), buffer(text("new")), nullptr, kAppDataTagList, &keptAs));
        EXPECT_EQ(str(keptAs), "shared-banks-damaged-2");
        EXPECT_EQ(readRaw(path + "-damaged-2"), c.onDisk);
        EXPECT_EQ(readRaw(path + "-damaged"), text("older backup"));
        EXPECT_EQ(local.readItem(CString("shared-banks"), out, kAppDataTagList, true), CAppData::EReadResult::read);
        EXPECT_EQ(bytesOf(out), text("new"));
        // A readable item is replaced without a copy.
        keptAs = CString();
        EXPECT_TRUE(local.writeItem(CString("shared-banks"), buffer(text("newer")), nullptr, kAppDataTagList, &keptAs));
        EXPECT_TRUE(keptAs.isEmpty());
        EXPECT_FALSE(exists(path + "-damaged-3"));
    }
    // When the copy cannot be made, the unreadable item is not written over.
    std::system(("rm -rf '" + prefs + "Brelmak'").c_str());
    makeFolders(prefs + kLocalSub);
    const std::string path = prefs + kLocalSub + "shared-banks";
    writeRaw(path, text("garbage"));
    writeRaw(path + "-damaged", text("x"));
    for (int i = 2; i <= 100; ++i)
        writeRaw(path + "-damaged-" + std::to_string(i), text("x"));
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    CCollectingConsole console;
    EXPECT_FALSE(local.writeItem(CString("shared-banks"), buffer(text("new")), nullptr, kAppDataTagList));
    EXPECT_EQ(readRaw(path), text("garbage"));
}

TEST_F(CAppDataTest, ItemInflatingPastWhatItsKindHoldsReadsAsDamaged)
{
    // Blocks of zeros a few KB long that claim (and would inflate to) just over each kind's bound.
    const struct {
        const char* tag;
        uint32_t kindTag;
        size_t size;
    } cases[] = {{"adat", kAppDataTagData, kAppDataMaxItemSize + 1u}, {"alst", kAppDataTagList, kAppDataMaxListSize + 1u}};
    makeFolders(prefs + kLocalSub);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.tag);
        writeRaw(prefs + kLocalSub + "big", makeBlock(c.tag, Bytes(c.size, 0)));
        CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
        CByteBuffer out;
        EXPECT_EQ(local.readItem(CString("big"), out, c.kindTag, false), CAppData::EReadResult::damaged);
        EXPECT_EQ(out.size(), 0);
        // At the bound it reads.
        writeRaw(prefs + kLocalSub + "big", makeBlock(c.tag, Bytes(c.size - 1, 0)));
        EXPECT_EQ(local.readItem(CString("big"), out, c.kindTag, true), CAppData::EReadResult::read);
        EXPECT_EQ(size_t(out.size()), c.size - 1);
    }
}

TEST_F(CAppDataTest, PipeOrFolderInPlaceOfAnItemReadsAsUnreadableAtOnce)
{
    makeFolders(prefs + kLocalSub + "ui-scale");
    ASSERT_EQ(mkfifo((prefs + kLocalSub + "ccmap").c_str(), 0644), 0);
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    CByteBuffer out;
    // A blocking open of the pipe would never return.
    EXPECT_EQ(local.readItem(CString("ccmap"), out, kAppDataTagData, false), CAppData::EReadResult::unreadable);
    EXPECT_EQ(out.size(), 0);
    EXPECT_EQ(local.inspectItem(CString("ccmap")), CAppData::EItemPlace::notRegular);
    EXPECT_EQ(local.readItem(CString("ui-scale"), out, kAppDataTagString, false), CAppData::EReadResult::unreadable);
    EXPECT_EQ(local.inspectItem(CString("ui-scale")), CAppData::EItemPlace::folder);
    // The pipe is replaced by the write; the folder stays in the way and the write says so.
    EXPECT_TRUE(local.writeItem(CString("ccmap"), buffer(text("map")), nullptr, kAppDataTagData));
    EXPECT_EQ(local.readItem(CString("ccmap"), out, kAppDataTagData, true), CAppData::EReadResult::read);
    CCollectingConsole console;
    EXPECT_FALSE(local.writeItem(CString("ui-scale"), buffer(serialised("2")), nullptr, kAppDataTagString));
}

// An item file that is there but does not open (no permission; the item as another user's process left it,
// or through a link) hides nothing and is never replaced: the read says unreadable (no embedded default or
// other source stands in), the place names the system's reason, and a write is refused, leaving the bytes and
// making no copy. Once the file opens again, a write goes through.
TEST_F(CAppDataTest, ItemThatCannotBeOpenedIsToldAndNeverReplaced)
{
    const Bytes stored = makeBlock("dstr", serialised("Mine"));
    const struct {
        const char* name;
        const char* item;     // an item with an embedded default too
        bool throughLink;     // the item is a link to the unopenable file
    } cases[] = {
        {"mode 000", "shared-banks", false},
        {"mode 000 with an embedded default", "uicolor-name", false},
        {"link to a mode 000 file", "shared-banks", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::system(("rm -rf '" + prefs + "Brelmak'").c_str());
        makeFolders(prefs + kLocalSub);
        const std::string path = prefs + kLocalSub + c.item;
        const std::string file = c.throughLink ? prefs + kLocalSub + "elsewhere" : path;
        writeRaw(file, stored);
        ASSERT_EQ(chmod(file.c_str(), 0), 0);
        if (c.throughLink)
            ASSERT_EQ(symlink(file.c_str(), path.c_str()), 0);
        {
            qel::testing::CWithoutFileAccessOverride asAUser;
            ASSERT_TRUE(qel::testing::isUnopenable(path));
            CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
            const CString item(c.item);
            CByteBuffer out;
            EXPECT_EQ(local.readItem(item, out, kAppDataTagString, false), CAppData::EReadResult::unreadable);
            EXPECT_EQ(out.size(), 0);
            CString where, reason;
            EXPECT_EQ(local.inspectItem(item, &where, &reason), CAppData::EItemPlace::unreadable);
            EXPECT_EQ(str(where), path);
            EXPECT_EQ(str(reason), std::string(strerror(EACCES)));
            CCollectingConsole console;
            CString keptAs;
            EXPECT_FALSE(local.writeItem(item, buffer(serialised("new")), nullptr, kAppDataTagString, &keptAs));
            EXPECT_FALSE(local.keepUnreadableItem(item, kAppDataTagString, &keptAs));
            EXPECT_TRUE(keptAs.isEmpty());
            EXPECT_EQ(str(CAppData::readString(&local, item, CString("none"))), "none");
            // Readable again: the next write replaces it.
            ASSERT_EQ(chmod(file.c_str(), 0600), 0);
            EXPECT_EQ(str(CAppData::readString(&local, item, CString("none"))), "Mine");
            EXPECT_TRUE(local.writeItem(item, buffer(serialised("new")), nullptr, kAppDataTagString));
        }
        EXPECT_FALSE(exists(path + "-damaged"));
    }
    // Nothing happened to the bytes while the file could not be opened.
    std::system(("rm -rf '" + prefs + "Brelmak'").c_str());
    makeFolders(prefs + kLocalSub);
    const std::string path = prefs + kLocalSub + "shared-banks";
    writeRaw(path, stored);
    ASSERT_EQ(chmod(path.c_str(), 0), 0);
    {
        qel::testing::CWithoutFileAccessOverride asAUser;
        CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
        CCollectingConsole console;
        EXPECT_FALSE(local.writeItem(CString("shared-banks"), buffer(text("new")), nullptr, kAppDataTagList));
    }
    ASSERT_EQ(chmod(path.c_str(), 0600), 0);
    EXPECT_EQ(readRaw(path), stored);
}

// An item the user made a link to a file kept elsewhere (preferences kept in a folder of their own) stays a
// link: a write goes to the file the links end at, as one whole file (no temporary file left beside it, stale
// ones of ended writers cleaned from there too), with the lock file beside that file (where every writer that
// reaches the file finds it) and a "-damaged" copy beside the item. A link to nothing gets its file where it
// points when that folder exists; a link into a missing folder (where no lock file can be made either), to a
// folder, or a loop of links is neither written through nor replaced.
TEST_F(CAppDataTest, WriteThroughALinkKeepsTheLinkAndWritesItsFile)
{
    const std::string mine = base + "mine/", store = prefs + kLocalSub, item = store + "shared-banks";
    const Bytes old = makeBlock("alst", text("old"));
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    struct Case {
        const char* name;
        std::string link;       // what the item's link holds
        std::string file;       // where the content goes; empty: nowhere
        std::vector<std::pair<std::string, std::string>> links;  // more links in mine/: name, target
        Bytes onDisk;           // the file's bytes before (none: no file)
        bool folder;            // a folder stands at `file`
        const char* keptAs;     // the copy the write keeps beside the item
        std::string lock;       // the lock file; empty: none can be made, the lock is not held
    };
    const Bytes none;
    const std::string besideItem = store + ".shared-banks.lock";
    const Case cases[] = {
        {"absolute link", mine + "kept", mine + "kept", {}, old, false, "", mine + ".kept.lock"},
        {"relative link", "../../../../mine/kept", mine + "kept", {}, old, false, "", mine + ".kept.lock"},
        {"chain of links, the last relative", mine + "hop", mine + "sub/kept", {{"hop", "sub/kept"}}, old, false, "",
         mine + "sub/.kept.lock"},
        {"link to nothing in a folder that exists", mine + "new", mine + "new", {}, none, false, "",
         mine + ".new.lock"},
        {"damaged file through a link", mine + "kept", mine + "kept", {}, text("cut"), false, "shared-banks-damaged",
         mine + ".kept.lock"},
        {"link into a missing folder", base + "gone/new", "", {}, none, false, "", ""},
        {"link to a folder", mine + "sub", "", {}, none, true, "", besideItem},
        {"loop of links", mine + "a", "", {{"a", "b"}, {"b", "a"}}, none, false, "", besideItem},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::system(("rm -rf '" + prefs + "Brelmak' '" + mine + "'").c_str());
        makeFolders(store);
        makeFolders(mine + "sub");
        for (const auto& [name, target] : c.links)
            ASSERT_EQ(symlink(target.c_str(), (mine + name).c_str()), 0);
        const std::string file = c.file.empty() ? mine + "sub/kept" : c.file;
        const std::string fileFolder = file.substr(0, file.rfind('/') + 1);
        const std::string fileName = file.substr(fileFolder.size());
        if (!c.onDisk.empty())
            writeRaw(file, c.onDisk);
        // Left by a writer that ended part-way.
        const std::string stale = "." + fileName + ".tmp-" + std::to_string(ended) + "-1a-0";
        if (!c.file.empty())
            writeRaw(fileFolder + stale, text("half"));
        ASSERT_EQ(symlink(c.link.c_str(), item.c_str()), 0);
        const std::vector<std::string> mineBefore = listFolder(mine), subBefore = listFolder(mine + "sub");

        CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
        CCollectingConsole console;
        CString keptAs;
        bool written = false;
        {
            CAppDataItemLock lock(&local, CString("shared-banks"));
            EXPECT_EQ(lock.isHeld(), !c.lock.empty());
            EXPECT_FALSE(lock.isBusy());
            written = local.writeItem(CString("shared-banks"), buffer(text("new")), nullptr, kAppDataTagList, &keptAs);
        }
        EXPECT_EQ(written, !c.file.empty());
        EXPECT_EQ(local.isFolderInPlaceOf(CString("shared-banks")), c.folder);
        char held[PATH_MAX] = {};
        EXPECT_GT(readlink(item.c_str(), held, sizeof held - 1), 0) << "the link was replaced";
        EXPECT_EQ(std::string(held), c.link);
        std::vector<std::string> beside = listFolder(store);
        std::vector<std::string> expected = {"shared-banks"};
        if (*c.keptAs != 0)
            expected.push_back(c.keptAs);
        if (c.lock == besideItem)
            expected.push_back(".shared-banks.lock");
        if (!c.lock.empty())
            EXPECT_TRUE(exists(c.lock));
        std::sort(beside.begin(), beside.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(beside, expected);
        EXPECT_EQ(str(keptAs), c.keptAs);
        if (*c.keptAs != 0) {
            EXPECT_EQ(readRaw(store + c.keptAs), c.onDisk);
        }
        if (c.file.empty()) {
            EXPECT_EQ(listFolder(mine), mineBefore);
            EXPECT_EQ(listFolder(mine + "sub"), subBefore);
            EXPECT_FALSE(exists(base + "gone"));
            continue;
        }
        // The file holds the new item and nothing else is in its folder: no temporary file, old or new.
        CAppDataLocal fresh("Brelmak", "Audio Plug-Ins", "Wendarium");
        CByteBuffer out;
        EXPECT_EQ(fresh.readItem(CString("shared-banks"), out, kAppDataTagList, false), CAppData::EReadResult::read);
        EXPECT_EQ(bytesOf(out), text("new"));
        const Bytes now = readRaw(file);
        EXPECT_EQ(std::string(now.begin(), now.begin() + std::min<size_t>(4, now.size())), "alst");
        EXPECT_NE(now, c.onDisk);
        std::vector<std::string> there = listFolder(fileFolder);
        std::vector<std::string> before = fileFolder == mine ? mineBefore : subBefore;
        before.erase(std::remove(before.begin(), before.end(), stale), before.end());
        if (std::find(before.begin(), before.end(), fileName) == before.end())
            before.push_back(fileName);
        ASSERT_EQ(c.lock.substr(0, fileFolder.size()), fileFolder);
        before.push_back(c.lock.substr(fileFolder.size()));
        std::sort(there.begin(), there.end());
        std::sort(before.begin(), before.end());
        EXPECT_EQ(there, before);
    }
}

// The same damage found again (another window, another process, a later start) is kept once: its copy is
// named again and no new one is made; another damage gets a copy of its own. A fault is claimed for telling
// once, and claimed afresh after the item was written.
TEST_F(CAppDataTest, SameDamageIsKeptOnceAndToldOnce)
{
    makeFolders(prefs + kLocalSub);
    const std::string path = prefs + kLocalSub + "shared-banks";
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    const CString item("shared-banks");
    struct Step {
        const char* onDisk;
        const char* keptAs;
        bool made;
    };
    for (const Step& step : {Step{"garbage", "shared-banks-damaged", true}, Step{"garbage", "shared-banks-damaged", false},
                             Step{"other", "shared-banks-damaged-2", true}, Step{"garbage", "shared-banks-damaged", false}}) {
        SCOPED_TRACE(step.onDisk);
        writeRaw(path, text(step.onDisk));
        CString keptAs;
        bool made = !step.made;
        EXPECT_TRUE(local.keepUnreadableItem(item, kAppDataTagList, &keptAs, &made));
        EXPECT_EQ(str(keptAs), step.keptAs);
        EXPECT_EQ(made, step.made);
    }
    EXPECT_FALSE(exists(path + "-damaged-3"));
    EXPECT_EQ(readRaw(path + "-damaged"), text("garbage"));
    EXPECT_EQ(readRaw(path + "-damaged-2"), text("other"));
    // The write's own copy is none: the damage was kept already.
    CString keptAs;
    EXPECT_TRUE(local.writeItem(item, buffer(text("new")), nullptr, kAppDataTagList, &keptAs));
    EXPECT_TRUE(keptAs.isEmpty());

    EXPECT_TRUE(local.claimFaultReport(item, CString("damaged: shared-banks-damaged")));
    EXPECT_FALSE(local.claimFaultReport(item, CString("damaged: shared-banks-damaged")));
    EXPECT_TRUE(local.claimFaultReport(item, CString("unreadable")));
    EXPECT_TRUE(local.claimFaultReport(CString("default-preset"), CString("unreadable")));
    EXPECT_TRUE(local.writeItem(item, buffer(text("newer")), nullptr, kAppDataTagList));
    EXPECT_TRUE(local.claimFaultReport(item, CString("damaged: shared-banks-damaged")));
    EXPECT_FALSE(local.claimFaultReport(CString("default-preset"), CString("unreadable")));
}

// A refused write is kept with the file it tried to write and the system's words for why, whatever the
// cause; getWriteFailure answers from it until a write of the item reaches the disk. The reasons are the
// system's own (strerror), so a message built from them never guesses.
TEST_F(CAppDataTest, RefusedWriteKeepsTheFileItTriedAndTheSystemsReason)
{
    const std::string store = prefs + kLocalSub;
    const std::string elsewhere = base + "elsewhere/";
    makeFolders(store);
    makeFolders(elsewhere);
    struct Case {
        const char* name;
        std::string tried;    // the file the write tried to write (the link's end, or a copy to be kept)
        int error;            // the errno whose words are the reason
        std::function<void(const std::string& item)> plant, undo;
        bool capped = false;  // written under a small file-size limit
    };
    const Case cases[] = {
        {"link into a folder that does not exist", elsewhere + "missing/ui-scale", ENOENT,
         [&](const std::string& item) { ASSERT_EQ(symlink((elsewhere + "missing/ui-scale").c_str(), item.c_str()), 0); },
         [&](const std::string& item) { std::remove(item.c_str()); }},
        {"the item's folder without write permission", store + "ui-scale", EACCES,
         [&](const std::string&) { ASSERT_EQ(chmod(store.c_str(), 0555), 0); },
         [&](const std::string&) { chmod(store.c_str(), 0755); }},
        {"link into a folder without write permission", elsewhere + "locked/ui-scale", EACCES,
         [&](const std::string& item) {
             makeFolders(elsewhere + "locked");
             ASSERT_EQ(chmod((elsewhere + "locked").c_str(), 0555), 0);
             ASSERT_EQ(symlink((elsewhere + "locked/ui-scale").c_str(), item.c_str()), 0);
         },
         [&](const std::string& item) {
             std::remove(item.c_str());
             chmod((elsewhere + "locked").c_str(), 0755);
         }},
        {"a damaged item whose copy cannot be kept", store + "ui-scale-damaged", EACCES,
         [&](const std::string& item) {
             writeRaw(item, text("no block at all"));
             ASSERT_EQ(chmod(store.c_str(), 0555), 0);
         },
         [&](const std::string& item) {
             chmod(store.c_str(), 0755);
             std::remove(item.c_str());
         }},
        {"a write cut off by the file-size limit", store + "ui-scale", EFBIG, [](const std::string&) {},
         [](const std::string&) {}, true},
        // The temporary file is written, then not renamed over the folder.
        {"a folder in the item's place", store + "ui-scale", EISDIR,
         [](const std::string& item) { ASSERT_EQ(mkdir(item.c_str(), 0755), 0); },
         [](const std::string& item) { rmdir(item.c_str()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string item = store + "ui-scale";
        CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
        const CString name("ui-scale");
        EXPECT_FALSE(local.getWriteFailure(name));
        c.plant(item);
        {
            qel::testing::CWithoutFileAccessOverride asAUser;
            Bytes big(c.capped ? 200000 : 4);
            uint32_t x = 12345;
            for (auto& byte : big) {
                x = x * 1103515245u + 12345u;
                byte = uint8_t(x >> 24);
            }
            if (c.capped)
                qel::testing::underFileSizeLimit(
                    65536, [&] { EXPECT_FALSE(local.writeItem(name, buffer(big), nullptr, kAppDataTagData)); });
            else
                EXPECT_FALSE(local.writeItem(name, buffer(big), nullptr, kAppDataTagData));
        }
        CString path, reason;
        EXPECT_TRUE(local.getWriteFailure(name, &path, &reason));
        EXPECT_EQ(str(path), c.tried);
        EXPECT_EQ(str(reason), std::strerror(c.error));
        EXPECT_EQ(local.getWriteFailures().size(), 1u);
        // Another item of the store has no failure of its own.
        EXPECT_FALSE(local.getWriteFailure(CString("ui-color")));
        c.undo(item);
        // A write that reaches the disk forgets the failure.
        EXPECT_TRUE(local.writeItem(name, buffer(text("saved")), nullptr, kAppDataTagData));
        EXPECT_FALSE(local.getWriteFailure(name, &path, &reason));
        EXPECT_TRUE(local.getWriteFailures().empty());
        std::remove(item.c_str());
        std::system(("rm -rf '" + store + "'*-damaged* '" + elsewhere + "'*").c_str());
    }
}

// A disk that is full and a file system mounted read-only, made as a small file system of the test's own
// inside its folder (a child process in namespaces of its own mounts it; nothing outside the test's folder
// is mounted or touched): the refused write's reason is the system's for each.
TEST_F(CAppDataTest, RefusedWriteOnAFullDiskOrAReadOnlyFileSystemTellsTheSystemsReason)
{
    const std::string mountPoint = base + "small-disk";
    makeFolders(mountPoint);
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(report[0]);
        // A child that hangs ends by itself, so that the parent's wait for its report ends too.
        alarm(120);
        auto say = [&](const std::string& line) { (void)!write(report[1], (line + "\n").data(), line.size() + 1); };
        // Without namespaces of its own the child cannot mount: the test is skipped (exit 77).
        const uid_t uid = geteuid();
        const gid_t gid = getegid();
        bool inNamespaces = unshare(CLONE_NEWUSER | CLONE_NEWNS) == 0;
        if (inNamespaces) {
            auto put = [](const char* file, const std::string& line) {
                std::FILE* f = std::fopen(file, "w");
                const bool ok = f != nullptr && std::fputs(line.c_str(), f) >= 0;
                return f != nullptr && std::fclose(f) == 0 && ok;
            };
            put("/proc/self/setgroups", "deny");
            inNamespaces = put("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") &&
                           put("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
        } else if (uid == 0) {
            inNamespaces = unshare(CLONE_NEWNS) == 0;
        }
        if (!inNamespaces || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0) {
            say(std::string("no mount namespace: ") + std::strerror(errno));
            _exit(77);
        }
        const std::string disk = mountPoint + "/prefs/";
        mkdir(disk.c_str(), 0755);
        platform::setPreferencesFolderOverride(disk.c_str());
        const std::string item = disk + kLocalSub + "ui-scale";
        int failed = 0;
        auto check = [&](const char* cause, int error) {
            CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
            const CString name("ui-scale");
            CString path, reason;
            if (local.writeItem(name, buffer(Bytes(100000, 7)), nullptr, kAppDataTagData) ||
                !local.getWriteFailure(name, &path, &reason) || str(path) != item ||
                str(reason) != std::strerror(error)) {
                say(std::string(cause) + ": tried '" + str(path) + "' (" + str(reason) + ")");
                ++failed;
            }
        };
        {
            CAppDataLocal first("Brelmak", "Audio Plug-Ins", "Wendarium");
            if (!first.writeItem(CString("ui-scale"), buffer(text("1.0")), nullptr, kAppDataTagData)) {
                say("the small disk took no item");
                _exit(2);
            }
        }
        // Filled to the last block: an incompressible item does not fit beside the filler.
        std::FILE* filler = std::fopen((mountPoint + "/filler").c_str(), "w");
        const std::vector<char> block(4096, 'x');
        while (filler != nullptr && std::fwrite(block.data(), 1, block.size(), filler) == block.size() &&
               std::fflush(filler) == 0) {
        }
        if (filler != nullptr)
            std::fclose(filler);
        check("full disk", ENOSPC);
        std::remove((mountPoint + "/filler").c_str());
        if (mount(nullptr, mountPoint.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) {
            say(std::string("not remounted read-only: ") + std::strerror(errno));
            _exit(2);
        }
        check("read-only file system", EROFS);
        _exit(failed == 0 ? 0 : 1);
    }
    close(report[1]);
    std::string said;
    char chunk[256];
    for (ssize_t n; (n = read(report[0], chunk, sizeof chunk)) > 0;)
        said.append(chunk, size_t(n));
    close(report[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << said;
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << said;
    EXPECT_EQ(WEXITSTATUS(status), 0) << said;
}

TEST_F(CAppDataTest, ItemLockKeepsAnotherProcessOutAndStaleTemporaryFilesGo)
{
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    const CString name("shared-banks");
    ASSERT_TRUE(local.writeItem(name, buffer(text("0")), nullptr, kAppDataTagList));
    // Temporary files of the item: a write under the lock removes those whose writer is gone (its process
    // ended, or the file is older than any write takes) and keeps those of a writer that may still be at
    // work; other items' files are not its business.
    const pid_t ended = fork();
    if (ended == 0)
        _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const pid_t running = fork();
    if (running == 0) {
        close(gate[1]);
        char byte;
        (void)!read(gate[0], &byte, 1);
        _exit(0);
    }
    close(gate[0]);
    const std::string live = ".shared-banks.tmp-" + std::to_string(running) + "-zz-7";
    const std::string old = ".shared-banks.tmp-zz-9";
    for (const std::string& leftover : {".shared-banks.tmp-" + std::to_string(ended) + "-1a-0", live,
                                        std::string(".shared-banks.tmp-1a-0"), old, std::string(".other.tmp-1-1")})
        writeRaw(prefs + kLocalSub + leftover, text("half"));
    struct timeval hourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
    ASSERT_EQ(utimes((prefs + kLocalSub + old).c_str(), hourAgo), 0);
    {
        CAppDataItemLock lock(&local, name);
        EXPECT_TRUE(lock.isHeld());
        // Another process waits for the bound and then reports that it does not hold the lock.
        EXPECT_TRUE(allChildrenSucceed(1, [&](int) {
            CAppDataLocal other("Brelmak", "Audio Plug-Ins", "Wendarium");
            CAppDataItemLock theirs(&other, name, 100);
            return theirs.isHeld() ? 1 : 0;
        }));
        // The same thread may take it again.
        CAppDataItemLock again(&local, name);
        EXPECT_TRUE(again.isHeld());
        ASSERT_TRUE(local.writeItem(name, buffer(text("1")), nullptr, kAppDataTagList));
    }
    std::vector<std::string> left = listFolder(prefs + kLocalSub);
    std::vector<std::string> kept = {".other.tmp-1-1", ".shared-banks.lock", ".shared-banks.tmp-1a-0", live,
                                     "shared-banks"};
    std::sort(left.begin(), left.end());
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(left, kept);
    close(gate[1]);
    waitpid(running, nullptr, 0);
    for (const std::string& leftover : {std::string(".other.tmp-1-1"), std::string(".shared-banks.tmp-1a-0"), live})
        std::remove((prefs + kLocalSub + leftover).c_str());

    // Read-modify-write under the lock from several processes at once: no update is lost. The lock is taken
    // by polling, so a process that lets it go and takes it again at once may keep it for all its rounds while
    // the others wait; on a loaded machine (every round flushes a file) that wait can pass the bound. A
    // process told that the lock was busy writes nothing and tries the round again, as a caller should.
    constexpr int kChildren = 4, kRounds = 25;
    EXPECT_TRUE(allChildrenSucceed(kChildren, [&](int) {
        CAppDataLocal store("Brelmak", "Audio Plug-Ins", "Wendarium");
        for (int i = 0, refusals = 0; i < kRounds;) {
            CAppDataItemLock lock(&store, name);
            if (!lock.isHeld()) {
                if (!lock.isBusy() || ++refusals > 100)
                    return 1;
                continue;
            }
            CByteBuffer out;
            store.readItem(name, out, kAppDataTagList, true);
            const int value = std::stoi(std::string(out.data(), out.data() + out.size())) + 1;
            if (!store.writeItem(name, buffer(text(std::to_string(value))), nullptr, kAppDataTagList))
                return 1;
            ++i;
        }
        return 0;
    }));
    CByteBuffer out;
    local.readItem(name, out, kAppDataTagList, true);
    EXPECT_EQ(bytesOf(out), text(std::to_string(1 + kChildren * kRounds)));
}

// Writers that reach one file through links from two configuration folders (a sandboxed host with a folder
// of its own beside a native one, each item a link) take one lock, wherever the links are and whichever way
// they are written: while one holds it the other is kept out, and read-modify-writes from both at once lose
// nothing.
TEST_F(CAppDataTest, WritersReachingOneFileThroughLinksShareOneLock)
{
    const std::string kept = base + "kept/", configA = base + "configA/", configB = base + "configB/";
    const std::string itemA = configA + kLocalSub + "shared-banks", itemB = configB + kLocalSub + "shared-banks";
    const std::string toItemA = "../../../../configA/" + kLocalSub + "shared-banks";
    const struct {
        const char* name;
        std::string file;   // where the content is
        std::string linkA;  // empty: A's item is the file itself
        std::string linkB;
    } cases[] = {
        {"both absolute links to a file kept elsewhere", kept + "banks", kept + "banks", kept + "banks"},
        {"a relative and an absolute link", kept + "banks", "../../../../kept/banks", kept + "banks"},
        {"one folder holds the file, the other links to it", itemA, "", toItemA},
        {"a chain of links through the other folder", kept + "banks", kept + "banks", toItemA},
    };
    const std::string configs[2] = {configA, configB};
    const CString name("shared-banks");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::system(("rm -rf '" + kept + "' '" + configA + "' '" + configB + "'").c_str());
        makeFolders(kept);
        makeFolders(configA + kLocalSub);
        makeFolders(configB + kLocalSub);
        writeRaw(c.file, makeBlock("alst", text("0")));
        if (!c.linkA.empty())
            ASSERT_EQ(symlink(c.linkA.c_str(), itemA.c_str()), 0);
        ASSERT_EQ(symlink(c.linkB.c_str(), itemB.c_str()), 0);
        {
            platform::setPreferencesFolderOverride(configA.c_str());
            CAppDataLocal a("Brelmak", "Audio Plug-Ins", "Wendarium");
            CAppDataItemLock lock(&a, name);
            ASSERT_TRUE(lock.isHeld());
            EXPECT_TRUE(allChildrenSucceed(1, [&](int) {
                platform::setPreferencesFolderOverride(configB.c_str());
                CAppDataLocal b("Brelmak", "Audio Plug-Ins", "Wendarium");
                CAppDataItemLock theirs(&b, name, 100);
                return !theirs.isHeld() && theirs.isBusy() ? 0 : 1;
            })) << "the other folder's writer was not kept out";
        }
        constexpr int kRounds = 20;
        EXPECT_TRUE(allChildrenSucceed(2, [&](int child) {
            platform::setPreferencesFolderOverride(configs[child].c_str());
            CAppDataLocal store("Brelmak", "Audio Plug-Ins", "Wendarium");
            for (int i = 0, refusals = 0; i < kRounds;) {
                CAppDataItemLock lock(&store, name);
                if (!lock.isHeld()) {
                    if (!lock.isBusy() || ++refusals > 20)
                        return 1;
                    continue;
                }
                CByteBuffer out;
                if (store.readItem(name, out, kAppDataTagList, true) != CAppData::EReadResult::read)
                    return 1;
                const int value = std::stoi(std::string(out.data(), out.data() + out.size())) + 1;
                if (!store.writeItem(name, buffer(text(std::to_string(value))), nullptr, kAppDataTagList))
                    return 1;
                ++i;
            }
            return 0;
        }));
        platform::setPreferencesFolderOverride(configB.c_str());
        CAppDataLocal b("Brelmak", "Audio Plug-Ins", "Wendarium");
        CByteBuffer out;
        EXPECT_EQ(b.readItem(name, out, kAppDataTagList, true), CAppData::EReadResult::read);
        EXPECT_EQ(std::string(out.data(), out.data() + out.size()), std::to_string(2 * kRounds)) << "changes lost";
        struct stat info;
        EXPECT_TRUE(lstat(itemB.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) << "the link was replaced";
    }
}

TEST_F(CAppDataTest, WritesFromSeveralThreadsLeaveOneWholeItem)
{
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    const CString name("preset-manager-selection");
    struct CCounter : CAppDataListener<CAppData> {
        ~CCounter() override { listenTo(nullptr, nullptr); }
        void handleUpdate(const CUpdateItem*) override { ++count; }
        std::atomic<int> count{0};
    } counter;
    counter.listenTo(&local, &name);
    constexpr int kThreads = 4, kWrites = 25;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&local, &name, t] {
            for (int i = 0; i < kWrites; ++i) {
                const std::string value = "thread " + std::to_string(t) + " write " + std::to_string(i);
                CAppData::writeString(&local, name, CString(value.c_str()), nullptr);
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(counter.count.load(), kThreads * kWrites);
    EXPECT_EQ(listFolder(prefs + kLocalSub), std::vector<std::string>{"preset-manager-selection"});
    // The file holds one complete block: the last value of one of the threads.
    CAppDataLocal fresh("Brelmak", "Audio Plug-Ins", "Wendarium");
    const std::string last = str(CAppData::readString(&fresh, name, CString()));
    EXPECT_EQ(last, str(CAppData::readString(&local, name, CString())));
    EXPECT_NE(last.find(" write " + std::to_string(kWrites - 1)), std::string::npos) << last;
}

TEST_F(CAppDataTest, ItemLockKeepsOtherThreadsOfTheProcessOutToo)
{
    CAppDataLocal local("Brelmak", "Audio Plug-Ins", "Wendarium");
    const CString name("shared-banks");
    ASSERT_TRUE(local.writeItem(name, buffer(text("0")), nullptr, kAppDataTagList));
    constexpr int kThreads = 4, kRounds = 20;
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                CAppDataItemLock lock(&local, name);
                CByteBuffer out;
                local.readItem(name, out, kAppDataTagList, true);
                const int value = std::stoi(std::string(out.data(), out.data() + out.size())) + 1;
                if (!lock.isHeld() || !local.writeItem(name, buffer(text(std::to_string(value))), nullptr, kAppDataTagList))
                    ++failures;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    CByteBuffer out;
    local.readItem(name, out, kAppDataTagList, true);
    EXPECT_EQ(bytesOf(out), text(std::to_string(kThreads * kRounds)));
}

TEST_F(CAppDataTest, ModuleWideStoresExistBetweenCreateAndRelease)
{
    EXPECT_EQ(getAppDataLocal(), nullptr);
    createAppDataStores("Brelmak", "Audio Plug-Ins", "Wendarium");
    ASSERT_NE(getAppDataGlobal(), nullptr);
    EXPECT_EQ(str(getAppDataGlobal()->getFolder()), prefs + "Brelmak/");
    EXPECT_EQ(str(getAppDataGroup()->getFolder()), prefs + "Brelmak/Audio Plug-Ins/");
    EXPECT_EQ(str(getAppDataLocal()->getFolder()), prefs + kLocalSub);
    releaseAppDataStores();
    EXPECT_EQ(getAppDataGlobal(), nullptr);
    EXPECT_EQ(getAppDataLocal(), nullptr);
}
