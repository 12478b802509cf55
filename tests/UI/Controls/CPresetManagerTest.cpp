// The preset manager on a real instance with a private settings folder: one table of bank and preset gestures
// checking both lists and the stored "shared-banks" item (decoded by an independent Python reader), files
// written and read back (Python reads them too), ids from another registry refused or re-tagged, a damaged
// item that costs no bank, banks stored behind the window by another process, and failed file writes that
// keep the old file.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>

#include "../../Audio/PresetTestSupport.h"
#include "../../Core/FileSizeLimitSupport.h"
#include "../../Core/NoFileAccessOverrideSupport.h"
#include "../../Core/NotRegularFileSupport.h"
#include "../../Core/TextTestSupport.h"
#include "../FrameCheckSupport.h"
#include "../ParamBindingTestSupport.h"
#include "../PresetChannelTestSupport.h"
#include "../RenderScene.h"
#include "../TextViewTestSupport.h"
#include "../ViewClassTestSupport.h"
#include "Core/CMemoryReader.h"
#include "Core/CResourceReader.h"
#include "Core/CSafeFileWrite.h"
#include "Core/CSystem.h"
#include "Core/CTimerQueued.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CFontObject.h"
#include "Other/CImageSetObject.h"
#include "UI/CStoredItemFault.h"
#include "UI/CTextView.h"
#include "UI/CPluginControl.h"
#include "UI/CUpdateTimer.h"
#include "UI/Controls/CControlsClasses.h"
#include "UI/Controls/CPresetManager.h"

namespace qel {
#ifdef QEL_UICONTROLS_RESOURCES
extern const CResourceEntry gResourceTable[];
#endif
namespace {

using namespace qel::testing;

class CPresetManagerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        registerResourceTable(gFactoryResourceTable);
#ifdef QEL_UICONTROLS_RESOURCES
        registerResourceTable(gResourceTable);
#endif
    }
    static void TearDownTestSuite() { releaseResourceMap(); }
};

// Decodes an "alst" item file, a bank file or a preset file: one line of bank and preset names.
const char* const kPmReader = R"PY(
import struct, sys, zlib
def i32():
    global pos
    v = struct.unpack('<i', body[pos:pos + 4])[0]
    pos += 4
    return v
def text():
    global pos
    n = i32()
    s = body[pos:pos + n].decode()
    pos += n
    return s
def preset():
    global pos
    name = text()
    for _ in range(i32()):
        text()
        n = i32()
        pos += n
    return name
def bank():
    name = text()
    presets = [preset() for _ in range(i32())]
    counts.append(len(presets))
    return name + '=' + ','.join(presets)
def ids():
    # The identity record after the banks: "bkid", then per bank its id, its preset count and their ids.
    global pos
    if pos == len(body):
        return
    assert body[pos:pos + 4] == b'bkid', 'no identity record'
    pos += 4
    for count in counts:
        assert struct.unpack('<Q', body[pos:pos + 8])[0] != 0, 'bank id 0'
        pos += 8
        assert i32() == count, 'preset count'
        for _ in range(count):
            assert struct.unpack('<Q', body[pos:pos + 8])[0] != 0, 'preset id 0'
            pos += 8
for path in sys.argv[1:]:
    data = open(path, 'rb').read()
    tag = data[0:4].decode()
    size = struct.unpack('<I', data[4:8])[0]
    body = zlib.decompress(data[12:])
    assert len(body) == size
    pos = 0
    counts = []
    if tag == 'alst':
        out = '|'.join(bank() for _ in range(i32()))
        ids()
    elif tag == 'abnk':
        out = bank()
    else:
        out = preset()
    assert pos == len(body), 'bytes left'
    print(tag + ' ' + out)
)PY";

// One line per file (a Python start costs about a second on a busy machine: read files in one run).
std::vector<std::string> pmRun(const std::vector<std::string>& paths) {
    static const std::string script = [] {
        char pattern[] = "/tmp/qel-pm-reader-XXXXXX";
        const int fd = mkstemp(pattern);
        const std::string name(pattern);
        if (fd >= 0) {
            (void)!write(fd, kPmReader, std::strlen(kPmReader));
            close(fd);
        }
        return name;
    }();
    std::string command = "python3 '" + script + "'";
    for (const std::string& path : paths) command += " '" + path + "'";
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return {"ERROR"};
    std::string out;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    if (status != 0) return {"ERROR " + out};
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string pmRun(const std::string& path) {
    const std::vector<std::string> lines = pmRun(std::vector<std::string>{path});
    return lines.size() == 1 ? lines[0] : "ERROR";
}

std::string pmReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// A bank record of presets named as given; each preset holds the instance's state with "stereo" at 0.1 * (i + 1).
std::string pmBank(CPresetInstance& instance, const char* name, const std::vector<const char*>& presets) {
    std::string out = counted(name) + i32(int32_t(presets.size()));
    for (size_t i = 0; i < presets.size(); ++i) out += renamedPresetRecord(instance, 0.1 * double(i + 1), presets[i]);
    return out;
}

std::string pmList(const std::vector<std::string>& banks) {
    std::string out = i32(int32_t(banks.size()));
    for (const std::string& b : banks) out += b;
    return out;
}

void pmWriteBlockFile(const std::string& path, const std::string& record, uint32_t tag) {
    CByteBuffer bytes = bytesOf(record);
    CErrorTrace* error = writeCompressedFileSafely(CString(path.c_str()), bytes, tag);
    EXPECT_EQ(error, nullptr) << takeText(error);
}

const char* const kPmErrorEvents[] = {"error-bank-load", "error-bank-save", "error-preset-load", "error-preset-save",
                                      "error-preset-type"};

class CPresetManagerRig {
public:
    explicit CPresetManagerRig(CPresetInstance& instance, const std::string& attrs = "", bool withBankList = true)
        : editor(instance) {
        registerClasses();
        ui = editor.make<CObject>("core:object", "ui", {});
        std::string commands;
        for (const char* event : kPmErrorEvents)
            commands += std::string("<ui:view-command name=\"") + event + "\" on-event=\"" + event +
                        "\" run-event=\"on-ping\" run-event-target=\"ui." + event +
                        "\" is-run-event-bridged=\"false\"/>\n";
        std::string listeners;
        for (const char* event : kPmErrorEvents) listeners += std::string("<test:listener name=\"") + event + "\"/>\n";
        auto list = [](const char* renameEvent, const char* length) {
            return std::string(R"(<ui:value-list-manual name="value-list"/>
                <ui:textview name="list" text-source="^value-list" is-paragraph-selectable="true"
                    allow-no-paragraphs="true" no-items-title="&lt;no items&gt;" width="100" height="120"
                    editbox-can-rename-event=")") +
                   renameEvent + R"(" editbox-can-rename-target="ui.pm"
                    max-paragraph-length=")" +
                   length + "\"/>";
        };
        const std::string banks = withBankList ? R"(<ui:view name="banks"><ui:view name="frame">)" +
                                                     list("bank-can-rename", "15") + R"(</ui:view>
                <ui:view name="buttons"><ui:view name="add"/><ui:view name="delete"/><ui:view name="load"/>
                  <ui:view name="save"/></ui:view></ui:view>)"
                                               : "";
        const std::string xml =
            std::string("<?xml version=\"1.0\"?>\n<ui>\n") + kWindowParts + listeners +
            R"(<ui:preset-manager name="pm" is-root-view="true" window="ui.main-window.window-renderer"
                    width="240" height="200" interface-client="interface-client" param-registry="param-registry"
                    store-name="shared-banks" defbankname="Bank" defpresetname="Preset" filename-prefix="Wendarium_"
                    bank-list-path="c.banks.frame.list" preset-list-path="c.presets.frame.list"
                    bank-buttons-path="c.banks.buttons" preset-buttons-path="c.presets.buttons" )" +
            attrs + ">\n" + commands + R"(<ui:view name="c">)" + banks +
            R"(<ui:view name="presets"><ui:view name="frame">)" + list("preset-can-rename", "28") +
            R"(</ui:view><ui:view name="buttons"><ui:view name="add"/><ui:view name="delete"/>
                  <ui:view name="replace"/><ui:view name="load"/><ui:view name="save"/><ui:view name="activate"/>
                  <ui:view name="set-default"/></ui:view></ui:view></ui:view>
              </ui:preset-manager>)" +
            "\n</ui>\n";
        load(xml);
    }
    // The product's window template, opened as a view tree of its own under "ui" (the window system only
    // records the pop-ups it is asked for).
    struct CProductTemplate {
        const char* tag = "ui:win-preset-manager";
        const char* attrs = "";
    };
    CPresetManagerRig(CPresetInstance& instance, CProductTemplate product) : editor(instance) {
        registerClasses();
        ui = editor.make<CObject>("core:object", "ui", {});
        load(std::string("<?xml version=\"1.0\"?>\n<ui>\n") + kWindowParts + productManagerTemplates() + "<" +
             product.tag + R"( name="pm" window="ui.main-window.window-renderer"
                    interface-client="interface-client" param-registry="param-registry" filename-prefix="Wendarium_"
                    owner-window="ui.main-window" )" +
             product.attrs + "/>\n</ui>\n");
    }
    // The editor's templates and the product's font (from the shared tree there, a font of this tree here).
    static std::string productManagerTemplates() {
        std::string templates = productEditorTemplates();
        for (const auto& [from, to] :
             {std::pair<std::string, std::string>{"shared::font.base", "ui.pm-font"}, {"shared::is.", "ui.pm-is-"}})
            for (size_t at = templates.find(from); at != std::string::npos; at = templates.find(from, at))
                templates.replace(at, from.size(), to);
        return templates +
               R"(<font name="pm-font"><core:object name="regular" is-font-style="true" file="../../../Gfx/Fonts/base.fnt"/></font>
                  <imageset name="pm-is-button" file="../../../Gfx/Imagesets/button.is"/>
                  <imageset name="pm-is-editbox" file="../../../Gfx/Imagesets/editbox.is"/>
                  <imageset name="pm-is-framex1" file="../../../Gfx/Imagesets/framex1.is"/>
                  <imageset name="pm-is-scroller" file="../../../Gfx/Imagesets/scroller.is"/>
                  <imageset name="pm-is-texture" file="../../../Gfx/Imagesets/texture.is"/>)";
    }
    // Each scheme text is compiled once per test program (a compiler run costs more than the rest of a rig,
    // and most tests build a rig in every case and in every process they fork); forked processes load the
    // file their parent compiled.
    static std::string compiledOnce(const std::string& xml) {
        static std::map<std::string, std::string> compiled;
        const auto found = compiled.find(xml);
        if (found != compiled.end() && access(found->second.c_str(), R_OK) == 0) return found->second;
        const std::string path = compileSchemeText(xml, "presetmanager-" + std::to_string(compiled.size()));
        compiled[xml] = path;
        return path;
    }
    void load(const std::string& xml) {
        error = takeText(ui->loadXMLData(CString(compiledOnce(xml).c_str()), false));
        manager = dynamic_cast<CPresetManager*>(ui->findObject(CString(".pm")));
        editor.pump();
        journal().take();
    }
    static void registerClasses() {
        registerBindingClasses();
        registerViewTreeClasses();
        registerMissingClasses(gControlsClassTable);
        static const CClassTableEntry table[] = {
            {"ui:textview", &CTextView::create, &CTextView::registerEvents},
            {"ui:textview-p", &createPlainObject, &CObject::registerEvents},
            {"ui:update-timer", &CUpdateTimer::create, &CUpdateTimer::registerEvents},
            {"ui:update-timer-group", &CUpdateTimerGroup::create, &CUpdateTimerGroup::registerEvents},
            {"ui:interval-timer", &CIntervalTimer::create, &CIntervalTimer::registerEvents},
            {"core:timer", &CTimerQueued::create, &CTimerQueued::registerEvents},
            {"font", &createObject<CFontObject>, &CObject::registerEvents},
            {"imageset", &createObject<CImageSetObject>, &CImageSetObject::registerEvents},
            {nullptr, nullptr, nullptr},
        };
        registerMissingClasses(table);
    }

    static std::string texts(CTextView* list) {
        if (list == nullptr) return "-";
        list->wrapper->update();
        std::string out;
        for (int32_t i = 0; i < list->wrapper->getParagraphCount(); ++i) {
            if (i > 0) out += "|";
            out += str(list->wrapper->getParagraph(i)->text);
        }
        return out;
    }
    std::string banks() { return texts(manager->bankList); }
    std::string presets() { return texts(manager->presetList); }
    void selectBank(int32_t index) {
        CPresetManager::selectEntry(manager->bankList, index);
        run("preset-update");
    }
    void selectPreset(int32_t index) {
        CPresetManager::selectEntry(manager->presetList, index);
        run("preset-update");
    }
    void run(const char* event) {
        CErrorTrace* e = manager->runEvent(CString(event));
        EXPECT_EQ(e, nullptr) << event << ": " << takeText(e);
        editor.pump();
    }
    void runWith(const char* event, std::initializer_list<std::pair<const char*, std::string>> params) {
        CEventParams p;
        for (const auto& [name, value] : params) p.getOrAdd(CString(name))->value.setString(CString(value.c_str()));
        CErrorTrace* e = manager->runEvent(CString(event), p);
        EXPECT_EQ(e, nullptr) << event << ": " << takeText(e);
        editor.pump();
    }
    std::string itemPath(const char* item = "shared-banks") { return str(getAppDataLocal()->getFolder()) + item; }

    CPresetEditor editor;
    CObject* ui = nullptr;
    CPresetManager* manager = nullptr;
    std::string error;
};

// Alpha (A1, A2, A3 with stereo 0.1 .. 0.3) and Beta (Zed, Ant).
void pmStoreTwoBanks(CPresetInstance& instance) {
    storeItem(getAppDataLocal(), "shared-banks",
              pmList({pmBank(instance, "Alpha", {"hei8:A1", "hei8:A2", "hei8:A3"}),
                      pmBank(instance, "Beta", {"hei8:Zed", "hei8:Ant"})}),
              kAppDataTagList);
    instance.set("modWendarium.stereo", 0.9);
}

}  // namespace

TEST_F(CPresetManagerTest, FreshStoreShowsTheAudioBanksAndTheirPresets) {
    CTempAppData stores;
    CPresetInstance instance;
    CPresetManagerRig rig(instance);
    ASSERT_EQ(rig.error, "");
    ASSERT_NE(rig.manager, nullptr);
    EXPECT_EQ(rig.manager->registryId.narrowed().narrowText(), std::string("hei8"));
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM");
    // Session bank: the programs, the current one marked; factory: the factory names, none marked.
    rig.selectBank(0);
    EXPECT_NE(rig.presets(), "<no items>");
    EXPECT_EQ(rig.manager->presetList->wrapper->activeParagraph, rig.manager->currentProgram);
    EXPECT_GE(rig.manager->currentProgram, 0);
    rig.selectBank(1);
    EXPECT_EQ(rig.manager->presetList->wrapper->activeParagraph, -1);
    EXPECT_EQ(rig.manager->factoryNames.count(), rig.manager->presetList->wrapper->getParagraphCount());
    EXPECT_EQ(rig.manager->getAttrInt("is-sort-button-hidden"), 1);
    // Audio banks: no bank delete, no preset add.
    EXPECT_TRUE(rig.manager->buttons[CPresetManager::kBankDelete]->isDisabled);
    EXPECT_TRUE(rig.manager->buttons[CPresetManager::kPresetAdd]->isDisabled);
    EXPECT_FALSE(rig.manager->buttons[CPresetManager::kBankAdd]->isDisabled);

    // Renaming: a factory preset keeps its name; a program of the session bank is renamed on the audio side.
    const std::string factory = rig.presets();
    rig.manager->presetList->wrapper->setParagraphText(0, CString("Mine"));
    rig.runWith("preset-rename", {{"paragraph-index", "0"}});
    rig.run("preset-update");
    EXPECT_EQ(rig.presets(), factory);
    rig.selectBank(0);
    rig.manager->presetList->wrapper->setParagraphText(0, CString("Renamed"));
    rig.runWith("preset-rename", {{"paragraph-index", "0"}});
    rig.run("preset-update");
    EXPECT_EQ(rig.presets().rfind("Renamed", 0), 0u) << rig.presets();
    EXPECT_EQ(str(rig.manager->sessionNames[0]), "hei8:Renamed");
}

TEST_F(CPresetManagerTest, GesturesChangeBothListsAndTheStoredBanks) {
    struct Case {
        const char* name;
        std::function<void(CPresetManagerRig&, CPresetInstance&)> gesture;
        const char* banks;
        const char* presets;
        const char* stored;
    };
    const std::string all = "alst Alpha=hei8:A1,hei8:A2,hei8:A3|Beta=hei8:Zed,hei8:Ant";
    const Case cases[] = {
        {"bank add appended",
         [](CPresetManagerRig& r, CPresetInstance&) {
             r.selectBank(1);
             r.runWith("bank-add", {});
             EXPECT_TRUE(r.manager->bankList->isEditBoxRequested);
             EXPECT_EQ(r.manager->bankList->wrapper->selectedParagraph, 4);
         },
         "Session Bank|Factory ROM|Alpha|Beta|Bank", "<no items>",
         "alst Alpha=hei8:A1,hei8:A2,hei8:A3|Beta=hei8:Zed,hei8:Ant|Bank="},
        {"bank insert with Factory ROM selected goes first",
         [](CPresetManagerRig& r, CPresetInstance&) {
             r.selectBank(1);
             r.runWith("bank-add", {{"is-insert", "true"}});
             EXPECT_EQ(r.manager->bankList->wrapper->selectedParagraph, 2);
         },
         "Session Bank|Factory ROM|Bank|Alpha|Beta", "<no items>",
         "alst Bank=|Alpha=hei8:A1,hei8:A2,hei8:A3|Beta=hei8:Zed,hei8:Ant"},
        {"bank insert takes the selected bank's place",
         [](CPresetManagerRig& r, CPresetInstance&) {
             r.selectBank(3);
             r.runWith("bank-add", {{"is-insert", "true"}});
         },
         "Session Bank|Factory ROM|Alpha|Bank|Beta", "<no items>",
         "alst Alpha=hei8:A1,hei8:A2,hei8:A3|Bank=|Beta=hei8:Zed,hei8:Ant"},
        {"bank rename",
         [](CPresetManagerRig& r, CPresetInstance&) {
             r.selectBank(2);
             r.manager->bankList->wrapper->setParagraphText(2, CString("Gamma"));
             r.run("bank-rename");
         },
         "Session Bank|Factory ROM|Gamma|Beta", "A1|A2|A3",
         "alst Gamma=hei8:A1,hei8:A2,hei8:A3|Beta=hei8:Zed,hei8:Ant"},
        {"factory bank name never editable",
         [](CPresetManagerRig& r, CPresetInstance&) {
             r.selectBank(1);
             r.run("bank-can-rename");
             EXPECT_FALSE(r.manager->bankList->isEditBoxRequested);
             r.manager->bankList->wrapper->setParagraphText(1, CString("Mine"));
             r.run("bank-rename");
             r.run("preset-update");
         },
         nullptr, nullptr, nullptr},
        {"bank delete",
         [](CPresetManagerRig& r, CPresetInstance&) {
             r.selectBank(2);
             r.run("bank-delete");
         },
         "Session Bank|Factory ROM|Beta", "Zed|Ant", "alst Beta=hei8:Zed,hei8:Ant"},
        {"bank sort",
         [](CPresetManagerRig& r, CPresetInstance&) {
             r.selectBank(3);
             EXPECT_EQ(r.manager->getAttrInt("is-sort-button-hidden"), 0);
             r.run("bank-sort");
         },
         "Session Bank|Factory ROM|Alpha|Beta", "Ant|Zed", "alst Alpha=hei8:A1,hei8:A2,hei8:A3|Beta=hei8:Ant,hei8:Zed"},
        {"preset rename keeps the id",
         [](CPresetManagerRig& r, CPresetInstance&) {
             r.selectBank(2);
             r.selectPreset(1);
             r.manager->presetList->wrapper->setParagraphText(1, CString("Second"));
             r.runWith("preset-rename", {{"paragraph-index", "1"}});
         },
         "Session Bank|Factory ROM|Alpha|Beta", "A1|Second|A3",
         "alst Alpha=hei8:A1,hei8:Second,hei8:A3|Beta=hei8:Zed,hei8:Ant"},
        {"preset delete",
         [](CPresetManagerRig& r, CPresetInstance&) {
             r.selectBank(2);
             r.selectPreset(0);
             r.run("preset-delete");
         },
         "Session Bank|Factory ROM|Alpha|Beta", "A2|A3", "alst Alpha=hei8:A2,hei8:A3|Beta=hei8:Zed,hei8:Ant"},
        {"preset insert puts the capture before the selected one and opens its editor",
         [](CPresetManagerRig& r, CPresetInstance&) {
             r.selectBank(2);
             r.selectPreset(1);
             r.runWith("preset-add", {{"is-insert", "true"}});
             EXPECT_EQ(r.manager->presetList->wrapper->selectedParagraph, 1);
             EXPECT_TRUE(r.manager->presetList->isEditBoxRequested);
             EXPECT_TRUE(r.manager->requests.empty());
         },
         "Session Bank|Factory ROM|Alpha|Beta", "A1|Default|A2|A3",
         "alst Alpha=hei8:A1,hei8:Default,hei8:A2,hei8:A3|Beta=hei8:Zed,hei8:Ant"},
        {"preset add appends",
         [](CPresetManagerRig& r, CPresetInstance&) {
             r.selectBank(3);
             r.selectPreset(0);
             r.runWith("preset-add", {});
             EXPECT_EQ(r.manager->presetList->wrapper->selectedParagraph, 2);
         },
         "Session Bank|Factory ROM|Alpha|Beta", "Zed|Ant|Default",
         "alst Alpha=hei8:A1,hei8:A2,hei8:A3|Beta=hei8:Zed,hei8:Ant,hei8:Default"},
        {"preset replace keeps the name, takes the state",
         [](CPresetManagerRig& r, CPresetInstance& instance) {
             r.selectBank(2);
             r.selectPreset(2);
             instance.set("modWendarium.stereo", 0.77);
             r.run("preset-replace");
             EXPECT_FALSE(r.manager->presetList->isEditBoxRequested);
             instance.set("modWendarium.stereo", 0.5);
             r.run("preset-activate");
             EXPECT_DOUBLE_EQ(instance.value("modWendarium.stereo"), 0.77);
         },
         "Session Bank|Factory ROM|Alpha|Beta", "A1|A2|A3", nullptr},
        {"capture with an audio bank selected sends nothing",
         [](CPresetManagerRig& r, CPresetInstance&) {
             r.selectBank(1);
             r.runWith("preset-add", {});
             r.run("preset-replace");
             EXPECT_EQ(r.manager->requestCounter, -1);
         },
         nullptr, nullptr, nullptr},
    };
    char pattern[] = "/tmp/qel-pm-items-XXXXXX";
    const std::string kept = std::string(mkdtemp(pattern)) + "/";
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempAppData stores;
        CPresetInstance instance;
        pmStoreTwoBanks(instance);
        CPresetManagerRig rig(instance);
        ASSERT_EQ(rig.error, "");
        ASSERT_NE(rig.manager, nullptr);
        EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM|Alpha|Beta");
        c.gesture(rig, instance);
        EXPECT_EQ(rig.banks(), c.banks != nullptr ? c.banks : "Session Bank|Factory ROM|Alpha|Beta");
        if (c.presets != nullptr) EXPECT_EQ(rig.presets(), c.presets);
        paths.push_back(kept + std::to_string(paths.size()));
        std::system(("cp '" + rig.itemPath() + "' '" + paths.back() + "'").c_str());
    }
    const std::vector<std::string> stored = pmRun(paths);
    ASSERT_EQ(stored.size(), std::size(cases)) << (stored.empty() ? "" : stored[0]);
    for (size_t i = 0; i < stored.size(); ++i)
        EXPECT_EQ(stored[i], cases[i].stored != nullptr ? cases[i].stored : all.c_str()) << cases[i].name;
    std::system(("rm -rf '" + kept + "'").c_str());
}

// A name edited to nothing, or to blanks only, is no name: the bank or preset keeps its old one, in the list
// at once, in the stored banks (not written at all) and, for a program of the session bank, on the audio
// side. A name with text in it is taken.
TEST_F(CPresetManagerTest, AnEmptyOrBlankNameKeepsTheOldOne) {
    enum EWhat { kUserBank, kUserPreset, kSessionProgram };
    const struct {
        const char* name;
        EWhat what;
        const char* typed;
        bool taken;
    } cases[] = {
        {"user bank, empty", kUserBank, "", false},
        {"user bank, spaces", kUserBank, "   ", false},
        {"user bank, tab and space", kUserBank, "\t ", false},
        {"user bank, a name", kUserBank, "Gamma", true},
        {"user preset, empty", kUserPreset, "", false},
        {"user preset, spaces", kUserPreset, "  ", false},
        {"user preset, a name", kUserPreset, "Second", true},
        {"session program, empty", kSessionProgram, "", false},
        {"session program, a space", kSessionProgram, " ", false},
        {"session program, a name", kSessionProgram, "Renamed", true},
    };
    // The list text "a|b|c" with entry `index` replaced.
    auto replaced = [](const std::string& joined, int32_t index, const std::string& text) {
        std::vector<std::string> parts;
        std::istringstream in(joined);
        for (std::string part; std::getline(in, part, '|');) parts.push_back(part);
        parts.at(size_t(index)) = text;
        std::string out;
        for (size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? "|" : "") + parts[i];
        return out;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTempAppData stores;
        CPresetInstance instance;
        pmStoreTwoBanks(instance);
        CPresetManagerRig rig(instance);
        ASSERT_EQ(rig.error, "");
        const bool session = c.what == kSessionProgram;
        rig.selectBank(session ? 0 : 2);
        rig.selectPreset(session ? 0 : 1);
        CTextView* list = c.what == kUserBank ? rig.manager->bankList : rig.manager->presetList;
        const int32_t entry = c.what == kUserBank ? 2 : c.what == kUserPreset ? 1 : 0;
        const std::string banks = rig.banks(), presets = rig.presets(), stored = pmReadFile(rig.itemPath());
        ASSERT_GT(rig.manager->sessionNames.count(), 0);
        const std::string program = str(rig.manager->sessionNames[0]);

        list->wrapper->setParagraphText(entry, CString(c.typed));
        if (c.what == kUserBank)
            rig.run("bank-rename");
        else
            rig.runWith("preset-rename", {{"paragraph-index", std::to_string(entry)}});

        EXPECT_EQ(rig.banks(), c.taken && c.what == kUserBank ? replaced(banks, entry, c.typed) : banks);
        EXPECT_EQ(rig.presets(), c.taken && c.what != kUserBank ? replaced(presets, entry, c.typed) : presets);
        EXPECT_EQ(str(rig.manager->sessionNames[0]), c.taken && session ? "hei8:" + std::string(c.typed) : program);
        if (!c.taken || session) {
            EXPECT_TRUE(pmReadFile(rig.itemPath()) == stored) << "the stored banks were written";
        } else {
            const std::string alpha = c.what == kUserBank ? "Gamma=hei8:A1,hei8:A2,hei8:A3"
                                                          : "Alpha=hei8:A1,hei8:Second,hei8:A3";
            EXPECT_EQ(pmRun(rig.itemPath()), "alst " + alpha + "|Beta=hei8:Zed,hei8:Ant");
        }
    }
}

}  // namespace qel

namespace qel {

TEST_F(CPresetManagerTest, BankAndPresetFilesDefaultPresetAndForeignIds) {
    CTempAppData stores;
    CPresetInstance instance;
    pmStoreTwoBanks(instance);
    CPresetManagerRig rig(instance, R"(preset-id-compat="old1")");
    ASSERT_EQ(rig.error, "");
    const std::string folder = stores.folder;
    auto file = [&](const char* event, const char* name) {
        rig.runWith(event, {{"filename", name}, {"path", folder}});
    };

    // Saved: a user bank, a user preset, the factory bank and a factory preset (these two as the audio side
    // sends them).
    rig.selectBank(3);
    file("perform-bank-save", "Beta.cbf");
    rig.selectBank(2);
    rig.selectPreset(1);
    file("perform-preset-save", "A2.cpf");
    rig.selectBank(1);
    rig.selectPreset(0);
    const std::string factoryFirst = str(rig.manager->factoryNames[0]);
    file("perform-bank-save", "Factory.cbf");
    file("perform-preset-save", "F0.cpf");
    EXPECT_TRUE(rig.manager->requests.empty());
    // Set as default from "Factory ROM" (fetched), then from a user bank (at once).
    rig.run("preset-set-default");
    const std::string defaultPath = rig.itemPath("default-preset");
    std::system(("cp '" + defaultPath + "' '" + folder + "default-from-factory'").c_str());
    rig.selectBank(3);
    rig.selectPreset(1);
    rig.run("preset-set-default");

    // Files of another registry: one re-tagged through "preset-id-compat", one refused.
    std::string compat = counted("Old") + i32(2) + renamedPresetRecord(instance, 0.4, "old1:X") +
                         renamedPresetRecord(instance, 0.5, "hei8:Y");
    pmWriteBlockFile(folder + "Compat.cbf", compat, kBankTag);
    pmWriteBlockFile(folder + "Foreign.cbf", counted("Zz") + i32(1) + renamedPresetRecord(instance, 0.4, "zzz:X"),
                     kBankTag);
    pmWriteBlockFile(folder + "Foreign.cpf", renamedPresetRecord(instance, 0.4, "zzz:P"), kPresetTag);
    pmWriteBlockFile(folder + "Compat.cpf", renamedPresetRecord(instance, 0.6, "old1:P"), kPresetTag);
    instance.set("modWendarium.stereo", 0.9);

    rig.selectBank(2);
    file("perform-bank-load", "Compat.cbf");  // just below Alpha
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM|Alpha|Old|Beta");
    EXPECT_EQ(rig.manager->bankList->wrapper->selectedParagraph, 3);
    rig.selectBank(0);
    file("perform-bank-load", "Beta.cbf");  // no user bank selected: first
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM|Beta|Alpha|Old|Beta");
    journal().take();
    file("perform-bank-load", "Foreign.cbf");
    file("perform-bank-load", "Missing.cbf");
    EXPECT_EQ(journal().take(), (std::vector<std::string>{"ui.error-bank-load:on-ping", "ui.error-bank-load:on-ping"}));
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM|Beta|Alpha|Old|Beta");

    // Presets: with the third preset of Alpha selected the file's preset becomes the fourth.
    rig.selectBank(3);
    rig.selectPreset(2);
    file("perform-preset-load", "Compat.cpf");
    EXPECT_EQ(rig.presets(), "A1|A2|A3|P");
    EXPECT_EQ(rig.manager->presetList->wrapper->selectedParagraph, 3);
    file("perform-preset-load", "Foreign.cpf");
    EXPECT_EQ(journal().take(), (std::vector<std::string>{"ui.error-preset-load:on-ping"}));
    // With "Session Bank" selected a loaded preset becomes the plug-in's state.
    rig.selectBank(0);
    const int32_t programs = rig.manager->presetList->wrapper->getParagraphCount();
    file("perform-preset-load", "A2.cpf");
    EXPECT_DOUBLE_EQ(instance.value("modWendarium.stereo"), 0.2);
    EXPECT_EQ(rig.manager->presetList->wrapper->getParagraphCount(), programs);

    // Independent reads of everything written.
    const std::vector<std::string> read =
        pmRun({folder + "Beta.cbf", folder + "A2.cpf", folder + "Factory.cbf", folder + "F0.cpf",
               folder + "default-from-factory", defaultPath, rig.itemPath()});
    ASSERT_EQ(read.size(), 7u) << (read.empty() ? "" : read[0]);
    EXPECT_EQ(read[0], "abnk Beta=hei8:Zed,hei8:Ant");
    EXPECT_EQ(read[1], "aprs hei8:A2");
    EXPECT_EQ(read[2].rfind("abnk ", 0), 0u) << read[2];
    EXPECT_NE(read[2].find(factoryFirst), std::string::npos) << read[2];
    EXPECT_EQ(read[3], "aprs " + factoryFirst);
    EXPECT_EQ(read[4], "aprs " + factoryFirst);
    EXPECT_EQ(read[5], "aprs hei8:Ant");
    EXPECT_EQ(read[6],
              "alst Beta=hei8:Zed,hei8:Ant|Alpha=hei8:A1,hei8:A2,hei8:A3,hei8:P|Old=hei8:X,hei8:Y|"
              "Beta=hei8:Zed,hei8:Ant");
}

TEST_F(CPresetManagerTest, FailedFileWritesKeepTheOldFileAndForgetTheRequest) {
    CTempAppData stores;
    CPresetInstance instance;
    pmStoreTwoBanks(instance);
    CPresetManagerRig rig(instance);
    ASSERT_EQ(rig.error, "");
    const std::string path = stores.folder + "Keep.cbf";
    pmWriteBlockFile(path, counted("Old") + i32(0), kBankTag);
    const std::string old = pmReadFile(path);
    // A bank too big for the file size limit: the write fails midway.
    CAudioPresetBank big;
    big.name = CString("Big");
    CAudioPreset* preset = big.addPreset();
    preset->name = CString("hei8:Big");
    std::string noise(300000, '\0');
    uint32_t x = 777;
    for (char& c : noise) c = char((x = x * 1103515245u + 12345u) >> 24);
    preset->getItem(CString("noise")) = bytesOf(noise);
    rig.manager->requests[41].isSaveBankFile = true;
    rig.manager->requests[41].path = CString(path.c_str());
    CErrorTrace* error = nullptr;
    underFileSizeLimit(8192, [&] { error = rig.manager->onBankData(41, big); });
    EXPECT_EQ(error, nullptr) << takeText(error);
    EXPECT_EQ(journal().take(), (std::vector<std::string>{"ui.error-bank-save:on-ping"}));
    EXPECT_EQ(pmReadFile(path), old);
    EXPECT_TRUE(rig.manager->requests.empty());
    // No temporary file is left beside it.
    const std::string listing = [&] {
        std::string out;
        FILE* pipe = popen(("ls -A '" + stores.folder + "'").c_str(), "r");
        char buffer[256];
        while (pipe != nullptr && std::fgets(buffer, sizeof(buffer), pipe) != nullptr) out += buffer;
        if (pipe != nullptr) pclose(pipe);
        return out;
    }();
    EXPECT_EQ(listing.find(".tmp"), std::string::npos) << listing;
    // A folder that does not exist: the preset file cannot be written either.
    rig.selectBank(2);
    rig.selectPreset(0);
    rig.runWith("perform-preset-save", {{"filename", "A1.cpf"}, {"path", stores.folder + "missing/"}});
    EXPECT_EQ(journal().take(), (std::vector<std::string>{"ui.error-preset-save:on-ping"}));
    // An answer nobody asked for changes nothing.
    CAudioPreset stray;
    EXPECT_EQ(rig.manager->onPresetData(999, stray), nullptr);
}

}  // namespace qel

namespace qel {

// A bank or preset file the user picked that cannot be written: the product's window tells it under its own
// title, the old words first, then the file and the system's reason (strerror's words for the cause made).
TEST_F(CPresetManagerTest, RefusedFileSaveTellsTheFileAndTheSystemsReason) {
    CTempAppData stores;
    CPresetInstance instance;
    pmStoreTwoBanks(instance);
    CPresetManagerRig rig(instance, CPresetManagerRig::CProductTemplate{});
    ASSERT_EQ(rig.error, "");
    auto* shared = dynamic_cast<CWindowSharedData*>(rig.ui->findObject(CString(".window-shared-data")));
    ASSERT_NE(shared, nullptr);
    const std::string locked = stores.folder + "locked/";
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    const struct {
        const char* folder;
        int cause;
    } places[] = {{"missing/", ENOENT}, {"locked/", EACCES}};
    const struct {
        const char* event;
        const char* file;
        const char* title;
        int32_t bank;  // Beta, whose bank is saved, or Alpha, whose first preset is
    } saves[] = {{"perform-bank-save", "Beta.cbf", "Bank file save", 3},
                 {"perform-preset-save", "A1.cpf", "Preset file save", 2}};
    for (const auto& place : places)
        for (const auto& save : saves) {
            SCOPED_TRACE(std::string(save.event) + " into " + place.folder);
            rig.selectBank(save.bank);
            rig.selectPreset(0);
            shared->openRequests.clear();
            const std::string folder = stores.folder + place.folder;
            {
                qel::testing::CWithoutFileAccessOverride asAUser;
                rig.runWith(save.event, {{"filename", save.file}, {"path", folder}});
            }
            ASSERT_EQ(shared->openRequests.size(), 1u);
            const CWindowOpenRequest& r = shared->openRequests[0];
            EXPECT_EQ(r.tag, "ui:win-message");
            EXPECT_EQ(str(r.params.getString("title")), save.title);
            EXPECT_EQ(str(r.params.getString("title-message")), "File write error.\n\"" + folder + save.file +
                                                                     "\"\ncould not be written (" +
                                                                     std::strerror(place.cause) + ").");
            EXPECT_NE(access((folder + save.file).c_str(), F_OK), 0);
        }
    chmod(locked.c_str(), 0755);
}

TEST_F(CPresetManagerTest, DamagedItemCostsNoBankAndIsKeptAsABackup) {
    CTempAppData stores;
    CPresetInstance instance;
    const std::string damaged = pmList({pmBank(instance, "Alpha", {"hei8:A1"}), pmBank(instance, "Beta", {"hei8:B1"}),
                                        pmBank(instance, "Gamma", {"hei8:G1"})});
    // The third bank is cut short: the count says three, two are whole.
    const std::string bytes = damaged.substr(0, damaged.size() - 20);
    storeItem(getAppDataLocal(), "shared-banks", bytes, kAppDataTagList);
    CPresetManagerRig rig(instance, R"(win-error-message-tag="ui:error-window")");
    ASSERT_EQ(rig.error, "");
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM|Alpha|Beta");
    auto* shared = dynamic_cast<CWindowSharedData*>(rig.ui->findObject(CString(".window-shared-data")));
    ASSERT_NE(shared, nullptr);
    rig.selectBank(1);
    rig.runWith("bank-add", {});
    rig.runWith("bank-add", {});
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM|Alpha|Beta|Bank|Bank");
    // The user is told once, when the damaged bytes are set aside.
    ASSERT_EQ(shared->openRequests.size(), 1u);
    EXPECT_EQ(shared->openRequests[0].tag, "ui:error-window");
    CByteBuffer backup;
    getAppDataLocal()->readItem(CString("shared-banks-damaged"), backup, kAppDataTagList, true);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(backup.data()), size_t(backup.size())), bytes);
    EXPECT_EQ(rig.manager->damagedBytes.size(), 0);
    EXPECT_EQ(pmRun(rig.itemPath()), "alst Alpha=hei8:A1|Beta=hei8:B1|Bank=|Bank=");
}

TEST_F(CPresetManagerTest, BanksStoredBehindTheWindowAreKept) {
    CTempAppData stores;
    CPresetInstance instance;
    pmStoreTwoBanks(instance);
    CPresetManagerRig rig(instance);
    ASSERT_EQ(rig.error, "");
    // Another process adds a bank: the item file changes, nobody here is told.
    const std::string other = pmList({pmBank(instance, "Alpha", {"hei8:A1", "hei8:A2", "hei8:A3"}),
                                      pmBank(instance, "Beta", {"hei8:Zed", "hei8:Ant"}), pmBank(instance, "Far", {})});
    pmWriteBlockFile(rig.itemPath(), other, kBankListTag);
    rig.selectBank(1);
    rig.runWith("bank-add", {});
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM|Alpha|Beta|Far|Bank");
    // Another process changes the selected bank: the lists show its change, this one is not made.
    rig.selectBank(2);
    rig.selectPreset(0);
    pmWriteBlockFile(rig.itemPath(), pmList({pmBank(instance, "Alpha", {"hei8:New", "hei8:A1"})}), kBankListTag);
    rig.run("preset-delete");
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM|Alpha");
    // A bank that another process changed, in a list without ids, is not taken for the one selected: the
    // selection leaves the user banks.
    EXPECT_EQ(rig.manager->bankSelection(), 0);
    rig.selectBank(2);
    EXPECT_EQ(rig.presets(), "New|A1");
    EXPECT_EQ(pmRun(rig.itemPath()), "alst Alpha=hei8:New,hei8:A1");
}

TEST_F(CPresetManagerTest, StoredSelectionIsRestoredWhenItFits) {
    struct Case {
        const char* stored;
        int32_t bank;
        int32_t preset;
    };
    const Case cases[] = {{"3 1", 3, 1}, {"2 2", 2, 2}, {"7 1", 0, 0}, {"3", 0, 0}, {"3 9", 3, 0}, {"x 1", 0, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        CTempAppData stores;
        CPresetInstance instance;
        pmStoreTwoBanks(instance);
        CAppData::writeString(getAppDataLocal(), CString("preset-manager-selection"), CString(c.stored), nullptr);
        CPresetManagerRig rig(instance);
        ASSERT_EQ(rig.error, "");
        EXPECT_EQ(rig.manager->bankList->wrapper->selectedParagraph, c.bank);
        EXPECT_EQ(rig.manager->presetList->wrapper->selectedParagraph, c.preset);
    }
    // Closing stores the selection.
    CTempAppData stores;
    CPresetInstance instance;
    pmStoreTwoBanks(instance);
    CPresetManagerRig rig(instance);
    rig.selectBank(3);
    rig.selectPreset(1);
    rig.manager->unlistenAll();
    EXPECT_EQ(str(CAppData::readString(getAppDataLocal(), CString("preset-manager-selection"), CString())), "3 1");
}

TEST_F(CPresetManagerTest, WindowWithoutBankListCapturesIntoItsFirstBank) {
    CTempAppData stores;
    CPresetInstance instance;
    CPresetManagerRig rig(instance, "", false);
    ASSERT_EQ(rig.error, "");
    EXPECT_EQ(rig.manager->bankList, nullptr);
    EXPECT_EQ(rig.presets(), "<no items>");
    rig.runWith("preset-add", {});
    EXPECT_EQ(rig.presets(), "Default");
    EXPECT_EQ(pmRun(rig.itemPath()), "alst =hei8:Default");
}

TEST_F(CPresetManagerTest, TwoWindowsOfOneProcessAgreeAfterEachStore) {
    CTempAppData stores;
    CPresetInstance first;
    CPresetInstance second;
    pmStoreTwoBanks(first);
    CPresetManagerRig one(first);
    CPresetManagerRig two(second);
    ASSERT_EQ(one.error, "");
    ASSERT_EQ(two.error, "");
    one.selectBank(3);
    one.runWith("bank-add", {});
    two.editor.pump();
    EXPECT_EQ(two.banks(), "Session Bank|Factory ROM|Alpha|Beta|Bank");
}

}  // namespace qel

namespace qel {

TEST_F(CPresetManagerTest, ReplaceAnswerGoesToTheBankAndPresetOfTheRequest) {
    CTempAppData stores;
    CPresetInstance instance;
    pmStoreTwoBanks(instance);
    CPresetManagerRig rig(instance);
    ASSERT_EQ(rig.error, "");
    rig.selectBank(2);
    rig.selectPreset(2);
    instance.set("modWendarium.stereo", 0.77);
    ASSERT_EQ(rig.manager->runEvent(CString("preset-replace")), nullptr);
    // The user moves on before the answer arrives.
    CPresetManager::selectEntry(rig.manager->bankList, 3);
    ASSERT_EQ(rig.manager->runEvent(CString("preset-update")), nullptr);
    CPresetManager::selectEntry(rig.manager->presetList, 0);
    rig.editor.pump();
    EXPECT_TRUE(rig.manager->requests.empty());
    EXPECT_EQ(pmRun(rig.itemPath()), "alst Alpha=hei8:A1,hei8:A2,hei8:A3|Beta=hei8:Zed,hei8:Ant");
    instance.set("modWendarium.stereo", 0.5);
    rig.run("preset-activate");  // Beta's first preset: untouched
    EXPECT_DOUBLE_EQ(instance.value("modWendarium.stereo"), 0.1);
    rig.selectBank(2);
    rig.selectPreset(2);
    rig.run("preset-activate");
    EXPECT_DOUBLE_EQ(instance.value("modWendarium.stereo"), 0.77);
}

}  // namespace qel

namespace qel {

TEST_F(CPresetManagerTest, ProductTemplateWiresListsButtonsConfirmationsAndMessages) {
    CTempAppData stores;
    CPresetInstance instance;
    pmStoreTwoBanks(instance);
    CPresetManagerRig rig(instance, CPresetManagerRig::CProductTemplate{});
    ASSERT_EQ(rig.error, "");
    ASSERT_NE(rig.manager, nullptr);
    EXPECT_EQ(str(rig.manager->getAttrString("title")), "Preset Manager");
    ASSERT_NE(rig.manager->bankList, nullptr);
    for (int32_t i = 0; i < CPresetManager::kButtonCount; ++i) EXPECT_NE(rig.manager->buttons[i], nullptr) << i;
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM|Alpha|Beta");
    auto* shared = dynamic_cast<CWindowSharedData*>(rig.ui->findObject(CString(".window-shared-data")));
    ASSERT_NE(shared, nullptr);
    const std::string managerName = str(rig.manager->getFullName());
    auto press = [&](CPresetManager::EButton button, const char* event = "mouse-release") {
        CErrorTrace* e = rig.manager->buttons[button]->runCommand(CString(event), nullptr);
        EXPECT_EQ(e, nullptr) << takeText(e);
        rig.editor.pump();
    };
    auto param = [](const CWindowOpenRequest& r, const char* name) { return str(r.params.getString(name)); };

    // Plain buttons run the manager's event; right-click on "+" inserts.
    rig.selectBank(3);
    press(CPresetManager::kBankAdd);
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM|Alpha|Beta|Bank");
    rig.selectBank(2);
    press(CPresetManager::kBankAdd, "mouse-release-r");
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM|Bank|Alpha|Beta|Bank");

    // Destructive buttons ask first, with the texts of the window.
    struct Case {
        CPresetManager::EButton button;
        const char* title;
        const char* message;
        const char* confirm;
        const char* event;
    };
    const Case cases[] = {
        {CPresetManager::kBankDelete, "Delete bank?", "Are you sure you want to delete selected bank?", "Delete",
         "bank-delete"},
        {CPresetManager::kPresetDelete, "Delete preset?", "Are you sure you want to delete selected preset?", "Delete",
         "preset-delete"},
        {CPresetManager::kPresetReplace, "Update preset?", "Are you sure you want to update selected preset?", "Update",
         "preset-replace"},
        {CPresetManager::kPresetSetDefault, "Set as Default?", "Use this preset as default preset?", "Set as Default",
         "preset-set-default"},
    };
    rig.selectBank(3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.event);
        shared->openRequests.clear();
        press(c.button);
        ASSERT_EQ(shared->openRequests.size(), 1u);
        const CWindowOpenRequest& r = shared->openRequests[0];
        EXPECT_EQ(r.tag, "ui:win-confirmation");
        EXPECT_EQ(param(r, "title"), c.title);
        EXPECT_EQ(param(r, "title-message"), c.message);
        EXPECT_EQ(param(r, "title-confirm"), c.confirm);
        EXPECT_EQ(param(r, "title-close"), "Cancel");
        EXPECT_EQ(param(r, "confirm-event"), c.event);
        EXPECT_EQ(param(r, "owner-window"), managerName);
    }
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM|Bank|Alpha|Beta|Bank");

    // The sort button shows only over a user bank of two presets or more.
    CView* sort = dynamic_cast<CView*>(rig.manager->findObject(CString(".c.presets.title-bar.sort-button")));
    ASSERT_NE(sort, nullptr);
    EXPECT_FALSE(sort->getAttrBool("is-hidden"));
    rig.selectBank(1);
    EXPECT_TRUE(sort->getAttrBool("is-hidden"));

    // The error commands open message windows.
    const char* const messages[][3] = {
        {"error-bank-load", "Bank file load", "Unsupported file or file read error."},
        {"error-bank-save", "Bank file save", "File write error."},
        {"error-preset-load", "Preset file load", "Unsupported file or file read error."},
        {"error-preset-save", "Preset file save", "File write error."},
        {"error-preset-type", "Preset file load", "Unsupported preset type."},
    };
    for (const auto& m : messages) {
        SCOPED_TRACE(m[0]);
        shared->openRequests.clear();
        CErrorTrace* e = rig.manager->runErrorCommand(m[0]);
        EXPECT_EQ(e, nullptr) << takeText(e);
        ASSERT_EQ(shared->openRequests.size(), 1u);
        const CWindowOpenRequest& r = shared->openRequests[0];
        EXPECT_EQ(r.tag, "ui:win-message");
        EXPECT_EQ(param(r, "title"), m[1]);
        EXPECT_EQ(param(r, "title-message"), m[2]);
        EXPECT_EQ(param(r, "owner-window"), "ui.main-window");
    }
}

}  // namespace qel

namespace qel {

TEST_F(CPresetManagerTest, ColourPresetsTemplateKeepsOneBankInTheMakerWideStore) {
    CTempAppData stores;
    CPresetInstance instance;
    CPresetManagerRig rig(instance, CPresetManagerRig::CProductTemplate{"ui:presets", ""});
    ASSERT_EQ(rig.error, "");
    ASSERT_NE(rig.manager, nullptr);
    EXPECT_EQ(str(rig.manager->getAttrString("title")), "UI Color Presets");
    EXPECT_EQ(rig.manager->bankList, nullptr);
    EXPECT_EQ(rig.manager->buttons[CPresetManager::kBankAdd], nullptr);
    EXPECT_NE(rig.manager->buttons[CPresetManager::kPresetSetDefault], nullptr);
    rig.runWith("preset-add", {});
    EXPECT_EQ(rig.presets(), "Default");
    EXPECT_EQ(pmRun(str(getAppDataGlobal()->getFolder()) + "uicolor-presets-user"), "alst =hei8:Default");
}

}  // namespace qel

namespace qel {

// The product's window painted in an off-screen window on the virtual clock: two user banks, the second
// selected with its two presets listed. data/preset-manager-1x.png is the frame the checksum stands for
// (QEL_WRITE_FRAMES=<folder> writes it as a PPM).
TEST_F(CPresetManagerTest, GoldenWindow) {
#if !defined(QEL_UICONTROLS_RESOURCES)
    GTEST_SKIP() << "the product's resources are not linked";
#else
    scene::CSceneWindow w;
    CErrorTrace* registered = scene::registerSceneClasses();
    EXPECT_EQ(registered, nullptr) << takeText(registered);
    CTempAppData stores;
    CPresetInstance instance;
    pmStoreTwoBanks(instance);
    CAppData::writeString(getAppDataLocal(), CString("preset-manager-selection"), CString("3 1"), nullptr);
    CPresetEditor editor(instance);
    CPresetManagerRig::registerClasses();
    CObject* ui = editor.make<CObject>("core:object", "ui", {});
    const std::string parts = std::string("<?xml version=\"1.0\"?>\n<ui>\n") + kWindowParts + "</ui>\n";
    CErrorTrace* error = ui->loadXMLData(CString(compileSchemeText(parts, "pm-golden-parts").c_str()), false);
    ASSERT_EQ(error, nullptr) << takeText(error);
    auto* palette = dynamic_cast<CTestPalette*>(ui->findObject(CString(".palette")));
    ASSERT_NE(palette, nullptr);
    palette->setColor("Back", 28, 30, 36);
    palette->setColor("Panel", 62, 68, 80);
    palette->setColor("Border", 120, 132, 150);
    palette->setColor("Text", 230, 232, 236);
    palette->setColor("PanelText", 230, 232, 236);
    palette->setColor("Button", 78, 86, 100);
    palette->setColor("ButtonText", 240, 240, 240);
    palette->setColor("DisabledText", 122, 127, 135);
    palette->setColor("ButtonBorder", 150, 160, 178);
    palette->setColor("Accent", 63, 167, 214);
    palette->setColor("PanelHover", 72, 79, 93);
    palette->setColor("PanelSelect", 63, 167, 214);
    palette->setColor("PanelSelectText", 255, 255, 255);
    const std::string scheme = std::string("<?xml version=\"1.0\"?>\n<ui>\n") +
                               CPresetManagerRig::productManagerTemplates() +
                               R"(<ui:win-preset-manager name="pm" window="ui.pm.window-renderer"
                                    interface-client="interface-client" param-registry="param-registry"
                                    filename-prefix="Wendarium_"/>)" +
                               "\n</ui>\n";
    error = ui->loadXMLData(CString(compileSchemeText(scheme, "pm-golden").c_str()), false);
    ASSERT_EQ(error, nullptr) << takeText(error);
    editor.pump();
    int32_t painted = 0;
    for (int i = 0; i < 40 && painted == 0; ++i) {
        painted = w.tick();
        editor.pump();
    }
    ASSERT_FALSE(w.system.windows.empty());
    platform::COffscreenWindow* window = w.system.windows.back().get();
    EXPECT_GT(painted, 0) << "no paint within one second";
    for (int i = 0; i < 8; ++i) w.tick();
    frames::writeIfAsked(window, "preset-manager-1x");
    const uint64_t sum = frames::checksum(window);
    EXPECT_EQ(sum, 0x1a51e57d7565df50ull) << std::hex << "0x" << sum;
#endif
}

}  // namespace qel

// --- The shared item between processes, damaged and unwritable ---

namespace qel {
namespace {

// The messages the window has shown since the last call (pop-ups opened with their text).
std::vector<std::string> pmTakeMessages(CPresetManagerRig& rig) {
    std::vector<std::string> out;
    auto* shared = dynamic_cast<CWindowSharedData*>(rig.ui->findObject(CString(".window-shared-data")));
    if (shared == nullptr) return {"no shared data"};
    for (const CWindowOpenRequest& request : shared->openRequests)
        out.push_back(str(request.params.getString("title-message")));
    shared->openRequests.clear();
    return out;
}

void pmWriteRaw(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
}

// Runs `body(child)` in `count` forked processes that start together; their exit codes (or 128 + the
// signal that ended them).
std::vector<int> pmRunForked(int count, const std::function<int(int)>& body) {
    int gate[2];
    if (pipe(gate) != 0) return {-1};
    std::vector<pid_t> children;
    for (int c = 0; c < count; ++c) {
        const pid_t child = fork();
        if (child == 0) {
            close(gate[1]);
            char byte;
            (void)!read(gate[0], &byte, 1);
            close(gate[0]);
            const int code = body(c);
            _exit(::testing::Test::HasFailure() ? 99 : code);
        }
        children.push_back(child);
    }
    close(gate[0]);
    close(gate[1]);
    std::vector<int> codes;
    for (pid_t child : children) {
        int status = 0;
        if (child < 0 || waitpid(child, &status, 0) != child) {
            codes.push_back(-1);
            continue;
        }
        codes.push_back(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    return codes;
}

// Whether every message since the last call is the refusal of a gesture that found the banks held by another
// process for longer than a gesture waits (a busy machine): the user is told to try again, nothing is lost.
bool pmOnlyBusyRefusals(CPresetManagerRig& rig) {
    for (const std::string& message : pmTakeMessages(rig))
        if (message.find("being changed by another instance") == std::string::npos) {
            ADD_FAILURE() << "unexpected message: " << message;
            return false;
        }
    return true;
}

// Item files copied aside during a table of cases, decoded in one Python run at the end (a Python start
// costs about a second on a busy machine).
class CPmDecodeBatch {
public:
    CPmDecodeBatch() {
        char pattern[] = "/tmp/qel-pm-batch-XXXXXX";
        folder = mkdtemp(pattern);
        folder += "/";
    }
    ~CPmDecodeBatch() { std::system(("rm -rf '" + folder + "'").c_str()); }
    // Keeps a copy of the file at `path` (as it is now) to be decoded as `expected`.
    void add(const std::string& label, const std::string& path, const std::string& expected) {
        const std::string copy = folder + std::to_string(labels.size());
        pmWriteRaw(copy, pmReadFile(path));
        labels.push_back(label);
        copies.push_back(copy);
        wanted.push_back(expected);
    }
    // The decoded lines, one per copy, in order.
    std::vector<std::string> decode() const { return copies.empty() ? std::vector<std::string>{} : pmRun(copies); }
    void check() const {
        const std::vector<std::string> lines = decode();
        ASSERT_EQ(lines.size(), wanted.size()) << (lines.empty() ? "" : lines[0]);
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], wanted[i]) << labels[i];
    }

private:
    std::string folder;
    std::vector<std::string> labels, copies, wanted;
};

// The bank names of a decoded "alst" line ("alst A=..|B=.."), in order.
std::vector<std::string> pmBankNames(const std::string& line) {
    std::vector<std::string> names;
    if (line.rfind("alst ", 0) != 0) return names;
    std::istringstream in(line.substr(5));
    for (std::string bank; std::getline(in, bank, '|');) names.push_back(bank.substr(0, bank.find('=')));
    return names;
}

}  // namespace

TEST_F(CPresetManagerTest, GesturesAfterAnotherProcessMovedTheBanksActOnTheBankStillSelected) {
    struct Case {
        const char* name;
        std::vector<const char*> behind;  // the banks another process leaves in the item
        std::function<void(CPresetManagerRig&)> gesture;
        const char* stored;
    };
    const Case cases[] = {
        {"rename", {"Q", "R"},
         [](CPresetManagerRig& r) {
             r.manager->bankList->wrapper->setParagraphText(4, CString("Renamed"));
             r.run("bank-rename");
         },
         "alst Q=|Renamed=hei8:r2,hei8:r1"},
        {"sort", {"Q", "R"}, [](CPresetManagerRig& r) { r.run("bank-sort"); }, "alst Q=|R=hei8:r1,hei8:r2"},
        {"delete", {"Q", "R"}, [](CPresetManagerRig& r) { r.run("bank-delete"); }, "alst Q="},
        {"preset rename", {"Q", "R"},
         [](CPresetManagerRig& r) {
             r.manager->presetList->wrapper->setParagraphText(1, CString("one"));
             r.runWith("preset-rename", {{"paragraph-index", "1"}});
         },
         "alst Q=|R=hei8:r2,hei8:one"},
        {"preset delete", {"Q", "R"}, [](CPresetManagerRig& r) { r.run("preset-delete"); }, "alst Q=|R=hei8:r2"},
        {"insert", {"Q", "R"}, [](CPresetManagerRig& r) { r.runWith("bank-add", {{"is-insert", "true"}}); },
         "alst Q=|Bank=|R=hei8:r2,hei8:r1"},
        // The selected bank is gone: nothing is changed, whatever the gesture.
        {"rename of a removed bank", {"Q"},
         [](CPresetManagerRig& r) {
             r.manager->bankList->wrapper->setParagraphText(4, CString("Renamed"));
             r.run("bank-rename");
         },
         "alst Q="},
        {"sort of a removed bank", {"Q"}, [](CPresetManagerRig& r) { r.run("bank-sort"); }, "alst Q="},
        {"delete of a removed bank", {"Q"}, [](CPresetManagerRig& r) { r.run("bank-delete"); }, "alst Q="},
        {"everything removed", {}, [](CPresetManagerRig& r) { r.run("bank-sort"); }, "alst "},
    };
    CPmDecodeBatch batch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempAppData stores;
        CPresetInstance instance;
        auto bank = [&](const char* name) {
            return std::string(name) == "R" ? pmBank(instance, "R", {"hei8:r2", "hei8:r1"}) : pmBank(instance, name, {});
        };
        storeItem(getAppDataLocal(), "shared-banks", pmList({pmBank(instance, "P", {}), bank("Q"), bank("R")}),
                  kAppDataTagList);
        CPresetManagerRig rig(instance);
        ASSERT_EQ(rig.error, "");
        rig.selectBank(4);
        rig.selectPreset(1);
        std::vector<std::string> behind;
        for (const char* name : c.behind) behind.push_back(bank(name));
        pmWriteBlockFile(rig.itemPath(), pmList(behind), kBankListTag);
        c.gesture(rig);
        batch.add(c.name, rig.itemPath(), c.stored);
    }
    batch.check();
}

TEST_F(CPresetManagerTest, UnreadableItemOfEveryKindIsKeptAsideAndTheUserToldOnce) {
    CByteBuffer packed;
    {
        CTempAppData stores;
        CPresetInstance instance;
        pmWriteBlockFile(stores.folder + "block", pmList({pmBank(instance, "Alpha", {"hei8:A1"})}), kBankListTag);
        const std::string block = pmReadFile(stores.folder + "block");
        packed = bytesOf(block);
    }
    const std::string block(reinterpret_cast<const char*>(packed.data()), size_t(packed.size()));
    std::string flipped = block;
    flipped[flipped.size() - 6] = char(flipped[flipped.size() - 6] ^ 0x10);
    const struct {
        const char* name;
        std::string bytes;
    } cases[] = {
        {"empty", ""},
        {"cut", block.substr(0, block.size() / 2)},
        {"flipped byte", flipped},
        {"wrong tag", "abnk" + block.substr(4)},
    };
    CPmDecodeBatch batch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTempAppData stores;
        CPresetInstance instance;
        const std::string folder = stores.folder + "Brelmak/Audio Plug-Ins/Wendarium/";
        std::system(("mkdir -p '" + folder + "'").c_str());
        const std::string path = folder + "shared-banks";
        pmWriteRaw(path, c.bytes);
        CPresetManagerRig rig(instance, R"(win-error-message-tag="ui:error-window")");
        ASSERT_EQ(rig.error, "");
        EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM");
        EXPECT_EQ(pmReadFile(path), c.bytes);
        rig.selectBank(1);
        rig.runWith("bank-add", {});
        rig.runWith("bank-add", {});
        const std::vector<std::string> messages = pmTakeMessages(rig);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("\"shared-banks-damaged\""), std::string::npos) << messages[0];
        EXPECT_EQ(pmReadFile(path + "-damaged"), c.bytes);
        batch.add(c.name, path, "alst Bank=|Bank=");
    }
    batch.check();
}

// A damaged "default-preset" item is told as the banks' is when a new default is stored over it: a block that
// does not read is kept byte for byte, a block whose preset record is broken is kept as a block of that
// record; either copy is named to the user once, and the new default is stored.
TEST_F(CPresetManagerTest, DamagedDefaultPresetIsKeptAsideAndTheUserTold) {
    std::string block, record;
    {
        CTempAppData stores;
        CPresetInstance instance;
        record = renamedPresetRecord(instance, 0.4, "hei8:Old");
        pmWriteBlockFile(stores.folder + "block", record, kPresetTag);
        block = pmReadFile(stores.folder + "block");
    }
    std::string flipped = block;
    flipped[flipped.size() - 6] = char(flipped[flipped.size() - 6] ^ 0x10);
    const struct {
        const char* name;
        std::string file;     // the item's file
        std::string content;  // what the record inside reads as, when the block reads
    } cases[] = {
        {"empty", "", ""},
        {"cut", block.substr(0, block.size() / 2), ""},
        {"flipped byte", flipped, ""},
        {"wrong tag", "abnk" + block.substr(4), ""},
        {"broken record in a good block", "", record.substr(0, record.size() - 7)},
    };
    CPmDecodeBatch batch;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CTempAppData stores;
        CPresetInstance instance;
        pmStoreTwoBanks(instance);
        CPresetManagerRig rig(instance, R"(win-error-message-tag="ui:error-window")");
        ASSERT_EQ(rig.error, "");
        const std::string path = rig.itemPath("default-preset");
        if (c.content.empty())
            pmWriteRaw(path, c.file);
        else
            pmWriteBlockFile(path, c.content, kPresetTag);
        const std::string damaged = pmReadFile(path);
        rig.selectBank(2);
        rig.selectPreset(1);
        rig.run("preset-set-default");
        const std::vector<std::string> messages = pmTakeMessages(rig);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("default preset"), std::string::npos) << messages[0];
        EXPECT_NE(messages[0].find("\"default-preset-damaged\""), std::string::npos) << messages[0];
        if (c.content.empty()) {
            EXPECT_TRUE(std::ifstream(path + "-damaged").good());
            EXPECT_EQ(pmReadFile(path + "-damaged"), damaged);
        } else {
            CByteBuffer kept;
            getAppDataLocal()->readItem(CString("default-preset-damaged"), kept, kAppDataTagPreset, true);
            EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.data()), size_t(kept.size())), c.content);
        }
        batch.add(c.name, path, "aprs hei8:A2");
        // The copy is made once: the next default replaces a readable item without a word.
        rig.selectPreset(2);
        rig.run("preset-set-default");
        EXPECT_EQ(pmTakeMessages(rig), std::vector<std::string>{});
        EXPECT_FALSE(std::ifstream(path + "-damaged-2").good());
    }
    batch.check();
}

TEST_F(CPresetManagerTest, PipeInPlaceOfTheItemNeitherBlocksNorStops) {
    CTempAppData stores;
    CPresetInstance instance;
    const std::string folder = stores.folder + "Brelmak/Audio Plug-Ins/Wendarium/";
    std::system(("mkdir -p '" + folder + "'").c_str());
    const std::string path = folder + "shared-banks";
    ASSERT_EQ(mkfifo(path.c_str(), 0644), 0);
    // Opening the pipe for reading would wait for a writer for ever.
    CPresetManagerRig rig(instance);
    ASSERT_EQ(rig.error, "");
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM");
    rig.selectBank(1);
    rig.runWith("bank-add", {});
    EXPECT_EQ(pmRun(path), "alst Bank=");
}

// A bank or preset file chosen by the user that is not a regular file: the load returns at once with the
// message of any unreadable file, and neither the lists, the stored banks nor the plug-in's state change.
TEST_F(CPresetManagerTest, FileThatIsNotARegularFileIsRefusedAtOnceAndChangesNothing) {
    const struct {
        const char* event;
        int32_t bank;
        const char* message;
    } loads[] = {
        {"perform-bank-load", 2, "ui.error-bank-load:on-ping"},
        {"perform-preset-load", 2, "ui.error-preset-load:on-ping"},
        {"perform-preset-load", 0, "ui.error-preset-load:on-ping"},  // Session Bank: would set the state
    };
    CTempAppData stores;
    CPresetInstance instance;
    pmStoreTwoBanks(instance);
    CPresetManagerRig rig(instance);
    ASSERT_EQ(rig.error, "");
    const std::string stored = pmReadFile(rig.itemPath());
    for (const qel::testing::CNotRegularFile& file : qel::testing::makeNotRegularFiles(stores.folder, ".cbf")) {
        for (const auto& load : loads) {
            SCOPED_TRACE(std::string(file.kind) + " / " + load.event + " / bank " + std::to_string(load.bank));
            rig.selectBank(load.bank);
            rig.selectPreset(1);
            const std::string banks = rig.banks(), presets = rig.presets();
            journal().take();
            const double seconds = qel::testing::secondsUnblocked(stores.folder + "pipe.cbf", [&] {
                rig.runWith(load.event, {{"filename", file.name}, {"path", file.folder}});
            });
            EXPECT_LT(seconds, 1.0);
            EXPECT_EQ(journal().take(), std::vector<std::string>{load.message});
            EXPECT_EQ(rig.banks(), banks);
            EXPECT_EQ(rig.presets(), presets);
            EXPECT_EQ(pmReadFile(rig.itemPath()), stored);
            EXPECT_DOUBLE_EQ(instance.value("modWendarium.stereo"), 0.9);
        }
    }
}

// A bank file chosen through a symbolic link loads as the file it leads to; a link that leads nowhere (broken,
// two links leading to each other, one to itself) gives the message of any unreadable file and changes
// nothing.
TEST_F(CPresetManagerTest, BankChosenThroughALinkLoadsAsItsFile) {
    CTempAppData stores;
    CPresetInstance instance;
    pmStoreTwoBanks(instance);
    CPresetManagerRig rig(instance);
    ASSERT_EQ(rig.error, "");
    const std::string folder = stores.folder + "chosen/";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    rig.selectBank(3);
    rig.runWith("perform-bank-save", {{"filename", "Beta.cbf"}, {"path", folder}});
    const struct {
        const char* name;
        const char* target;
    } links[] = {{"linkvalid.cbf", "Beta.cbf"}, {"broken.cbf", "gone.cbf"}, {"loopa.cbf", "loopb.cbf"},
                 {"loopb.cbf", "loopa.cbf"},    {"self.cbf", "self.cbf"}};
    for (const auto& l : links) ASSERT_EQ(symlink(l.target, (folder + l.name).c_str()), 0) << l.name;

    for (const char* name : {"broken.cbf", "loopa.cbf", "self.cbf"}) {
        SCOPED_TRACE(name);
        rig.selectBank(0);
        const std::string banks = rig.banks();
        journal().take();
        rig.runWith("perform-bank-load", {{"filename", name}, {"path", folder}});
        EXPECT_EQ(journal().take(), std::vector<std::string>{"ui.error-bank-load:on-ping"});
        EXPECT_EQ(rig.banks(), banks);
    }
    rig.selectBank(0);
    journal().take();
    rig.runWith("perform-bank-load", {{"filename", "linkvalid.cbf"}, {"path", folder}});
    EXPECT_EQ(journal().take(), std::vector<std::string>{});
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM|Beta|Alpha|Beta");
    rig.selectBank(2);
    EXPECT_EQ(rig.presets(), "Zed|Ant");

    // Saving a bank over the link writes the file it leads to, and the link stays.
    const std::string before = pmReadFile(folder + "Beta.cbf");
    rig.selectBank(3);
    journal().take();
    rig.runWith("perform-bank-save", {{"filename", "linkvalid.cbf"}, {"path", folder}});
    EXPECT_EQ(journal().take(), std::vector<std::string>{});
    char held[PATH_MAX] = {};
    EXPECT_GT(readlink((folder + "linkvalid.cbf").c_str(), held, sizeof held - 1), 0) << "the link was replaced";
    EXPECT_EQ(std::string(held), "Beta.cbf");
    EXPECT_NE(pmReadFile(folder + "Beta.cbf"), before);
}

// The user banks kept in a file of the user's own and linked in as the stored item: a bank added is saved
// in that file, and the link stays.
TEST_F(CPresetManagerTest, BanksSavedThroughALinkedItemKeepTheLink) {
    CTempAppData stores;
    CPresetInstance instance;
    pmStoreTwoBanks(instance);
    const std::string item = str(getAppDataLocal()->getFolder()) + "shared-banks", own = stores.folder + "my-banks";
    ASSERT_EQ(std::rename(item.c_str(), own.c_str()), 0);
    ASSERT_EQ(symlink(own.c_str(), item.c_str()), 0);
    CPresetManagerRig rig(instance);
    ASSERT_EQ(rig.error, "");
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM|Alpha|Beta");
    rig.selectBank(1);
    rig.runWith("bank-add", {});
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM|Alpha|Beta|Bank");
    char held[PATH_MAX] = {};
    EXPECT_GT(readlink(item.c_str(), held, sizeof held - 1), 0) << "the link was replaced";
    EXPECT_EQ(std::string(held), own);
    EXPECT_EQ(pmRun(own), "alst Alpha=hei8:A1,hei8:A2,hei8:A3|Beta=hei8:Zed,hei8:Ant|Bank=");
}

TEST_F(CPresetManagerTest, StoreThatCannotReachTheDiskIsReportedAndTheNextOneSaves) {
    struct Case {
        const char* name;
        std::function<void(CTempAppData&)> block;
        std::function<void(CTempAppData&)> unblock;
        bool fullDisk;
    };
    const Case cases[] = {
        {"full disk", [](CTempAppData&) {}, [](CTempAppData&) {}, true},
        {"settings folder cannot be made",
         [](CTempAppData& s) {
             std::system(("rm -rf '" + s.folder + "Brelmak'").c_str());
             pmWriteRaw(s.folder + "Brelmak", "in the way");
         },
         [](CTempAppData& s) { std::remove((s.folder + "Brelmak").c_str()); }, false},
        {"folder in the item's place",
         [](CTempAppData& s) {
             for (const char* name : {"shared-banks", "default-preset"}) {
                 const std::string item = s.folder + "Brelmak/Audio Plug-Ins/Wendarium/" + name;
                 std::remove(item.c_str());
                 mkdir(item.c_str(), 0755);
             }
         },
         [](CTempAppData& s) {
             for (const char* name : {"shared-banks", "default-preset"})
                 rmdir((s.folder + "Brelmak/Audio Plug-Ins/Wendarium/" + name).c_str());
         },
         false},
    };
    CPmDecodeBatch batch;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTempAppData stores;
        CPresetInstance instance;
        pmStoreTwoBanks(instance);
        c.block(stores);
        CPresetManagerRig rig(instance, R"(win-error-message-tag="ui:error-window")");
        ASSERT_EQ(rig.error, "");
        const bool folderInPlace = std::string(c.name) == "folder in the item's place";
        // A folder in the banks' place is told as soon as the window reads it.
        std::vector<std::string> messages = pmTakeMessages(rig);
        ASSERT_EQ(messages.size(), folderInPlace ? 1u : 0u);
        if (folderInPlace)
            EXPECT_NE(messages[0].find("there is a folder:\n\"" + rig.itemPath() + "\""), std::string::npos) << messages[0];
        const std::string before = rig.banks();
        rig.selectBank(2);
        if (c.fullDisk)
            underFileSizeLimit(16, [&] { rig.runWith("bank-add", {}); });
        else
            rig.runWith("bank-add", {});
        messages = pmTakeMessages(rig);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("could not be saved"), std::string::npos) << messages[0];
        // A folder is named as what it is, not blamed on the disk.
        EXPECT_EQ(messages[0].find("\"" + rig.itemPath() + "\" is a folder") != std::string::npos, folderInPlace)
            << messages[0];
        // Nothing is guessed: what refused the save is named with the system's reason.
        EXPECT_EQ(messages[0].find("disk may be full"), std::string::npos) << messages[0];
        if (c.fullDisk)
            EXPECT_NE(messages[0].find("\"" + rig.itemPath() + "\"\ncould not be written (" + strerror(EFBIG) + ")."),
                      std::string::npos)
                << messages[0];
        else if (!folderInPlace)
            EXPECT_NE(messages[0].find("\"" + rig.itemPath("") + "\"\ntakes no new file (" + strerror(ENOTDIR) + ")."),
                      std::string::npos)
                << messages[0];
        // The list does not pretend the bank was saved, nor does another window of the process.
        EXPECT_EQ(rig.banks(), before);
        CPresetManagerRig other(instance);
        EXPECT_EQ(other.banks(), before);
        // Setting a default preset that cannot be stored says so too.
        rig.selectPreset(0);
        if (c.fullDisk)
            underFileSizeLimit(16, [&] { rig.run("preset-set-default"); });
        else
            rig.run("preset-set-default");
        messages = pmTakeMessages(rig);
        ASSERT_EQ(messages.size(), 1u);
        EXPECT_NE(messages[0].find("default preset could not be saved"), std::string::npos) << messages[0];
        EXPECT_EQ(messages[0].find("\"" + rig.itemPath("default-preset") + "\" is a folder") != std::string::npos,
                  folderInPlace)
            << messages[0];
        c.unblock(stores);
        rig.selectBank(2);
        rig.runWith("bank-add", {});
        EXPECT_EQ(pmTakeMessages(rig), std::vector<std::string>{});
        batch.add(c.name, rig.itemPath(), "alst Alpha=hei8:A1,hei8:A2,hei8:A3|Beta=hei8:Zed,hei8:Ant|Bank=");
    }
    batch.check();
}

TEST_F(CPresetManagerTest, TwoProcessesAddingBanksAtOnceOnAFreshFolderKeepEveryBank) {
    constexpr int kBanks = 12;
    CPmDecodeBatch batch;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        CTempAppData stores;
        const std::vector<int> codes = pmRunForked(2, [](int) {
            CPresetInstance instance;
            CPresetManagerRig rig(instance, R"(win-error-message-tag="ui:error-window")");
            for (int i = 0; i < kBanks; ++i) {
                // Tried again, as the user would, while the other process holds the banks too long.
                for (int tries = 0;; ++tries) {
                    rig.selectBank(1);
                    rig.runWith("bank-add", {});
                    const std::vector<std::string> messages = pmTakeMessages(rig);
                    if (messages.empty()) break;
                    if (tries == 50 || messages[0].find("being changed by another instance") == std::string::npos)
                        return 2;
                }
            }
            return 0;
        });
        EXPECT_EQ(codes, (std::vector<int>{0, 0}));
        batch.add(std::to_string(round), stores.folder + "Brelmak/Audio Plug-Ins/Wendarium/shared-banks", "");
    }
    for (const std::string& line : batch.decode()) EXPECT_EQ(pmBankNames(line).size(), size_t(2 * kBanks)) << line;
}

TEST_F(CPresetManagerTest, TwoProcessesChangingTheirBanksAtOnceLoseNothing) {
    // Each process adds, renames, deletes and sorts its own banks (names starting with its letter; new banks
    // are "Bank" until renamed) for a while; at the end, its banks as it last saw them stored are the final
    // item's banks of that letter.
    CTempAppData stores;
    const std::string item = stores.folder + "Brelmak/Audio Plug-Ins/Wendarium/shared-banks";
    const std::vector<int> codes = pmRunForked(2, [&](int child) {
        const char letter = char('x' + child);
        CPresetInstance instance;
        CPresetManagerRig rig(instance, R"(win-error-message-tag="ui:error-window")");
        uint32_t random = 17u + uint32_t(child) * 1000u;
        auto next = [&](uint32_t n) { return (random = random * 1103515245u + 12345u) / 65536u % n; };
        int counter = 0;
        auto ownIndices = [&] {
            std::vector<int32_t> own;
            for (int32_t i = 0; i < rig.manager->userBanks.getCount(); ++i)
                if (str(rig.manager->userBanks.getBank(i)->name)[0] == letter) own.push_back(i + 2);
            return own;
        };
        // A while, and until one of its banks is stored: on a loaded machine the other process may keep the
        // banks (every gesture refused as busy) for the whole while.
        const auto start = std::chrono::steady_clock::now();
        for (;;) {
            const auto spent = std::chrono::steady_clock::now() - start;
            if (spent > std::chrono::seconds(120) ||
                (spent > std::chrono::milliseconds(1500) && !ownIndices().empty()))
                break;
            const std::string fresh = std::string(1, letter) + std::to_string(++counter);
            const std::vector<int32_t> own = ownIndices();
            const uint32_t gesture = own.size() < 3 ? 0 : next(4);
            if (gesture == 0) {
                rig.selectBank(1);
                rig.runWith("bank-add", {});
                const int32_t s = rig.manager->bankSelection();
                rig.manager->bankList->wrapper->setParagraphText(s, CString(fresh.c_str()));
                rig.run("bank-rename");
                continue;
            }
            const int32_t s = own[next(uint32_t(own.size()))];
            rig.selectBank(s);
            if (gesture == 1) {
                rig.manager->bankList->wrapper->setParagraphText(s, CString(fresh.c_str()));
                rig.run("bank-rename");
            } else if (gesture == 2) {
                rig.run("bank-delete");
            } else {
                rig.run("bank-sort");
            }
        }
        // What this process last saw stored of its own banks.
        rig.manager->syncBeforeChange();
        std::ofstream out(stores.folder + "seen-" + std::string(1, letter));
        for (int32_t index : ownIndices()) out << str(rig.manager->userBanks.getBank(index - 2)->name) << "\n";
        return pmOnlyBusyRefusals(rig) ? 0 : 2;
    });
    EXPECT_EQ(codes, (std::vector<int>{0, 0}));
    const std::vector<std::string> final = pmBankNames(pmRun(item));
    for (char letter : {'x', 'y'}) {
        std::vector<std::string> stored, seen;
        for (const std::string& name : final)
            if (!name.empty() && name[0] == letter) stored.push_back(name);
        std::ifstream in(stores.folder + "seen-" + std::string(1, letter));
        for (std::string line; std::getline(in, line);) seen.push_back(line);
        EXPECT_FALSE(seen.empty()) << letter;
        EXPECT_EQ(stored, seen) << letter;
    }
}

}  // namespace qel

// --- Gestures after another process changed the banks: what the user selected, or a message ---

namespace qel {
namespace {

const char* const kPmMessageAttrs = R"(win-error-message-tag="ui:error-window")";

// Another process, with a window of its own, runs `gesture`; true when it ran without a message.
bool pmOtherProcess(const std::function<void(CPresetManagerRig&)>& gesture) {
    const std::vector<int> codes = pmRunForked(1, [&](int) {
        CPresetInstance other;
        CPresetManagerRig theirs(other, kPmMessageAttrs);
        gesture(theirs);
        return pmTakeMessages(theirs).empty() ? 0 : 2;
    });
    return codes == std::vector<int>{0};
}

void pmRenameEntry(CPresetManagerRig& rig, CTextView* list, int32_t entry, const char* text) {
    list->wrapper->setParagraphText(entry, CString(text));
    if (list == rig.manager->bankList)
        rig.run("bank-rename");
    else
        rig.runWith("preset-rename", {{"paragraph-index", std::to_string(entry)}});
}

// One bank record "name" of one preset "hei8:Init" whose "stereo" is v.
std::string pmInitBank(CPresetInstance& instance, const char* name, double v) {
    return counted(name) + i32(1) + renamedPresetRecord(instance, v, "hei8:Init");
}

// The value of "stereo" after activating preset `preset` of bank entry `entry`.
double pmActivated(CPresetManagerRig& rig, CPresetInstance& instance, int32_t entry, int32_t preset) {
    rig.selectBank(entry);
    rig.selectPreset(preset);
    instance.set("modWendarium.stereo", 0.5);
    rig.run("preset-activate");
    return instance.value("modWendarium.stereo");
}

}  // namespace

TEST_F(CPresetManagerTest, EveryGestureActsOnTheSelectedBankAfterAnotherProcessShiftedTheList) {
    // P, Q (q2, q1) and R (r1, r2), stored once by this window; Q and q1 selected. Then another process
    // deletes P through its window: Q moves up one place, and every gesture still acts on Q (and q1).
    struct Case {
        const char* name;
        std::function<void(CPresetManagerRig&)> gesture;
        const char* stored;
    };
    const char* const r = "|R=hei8:r1,hei8:r2";
    const Case cases[] = {
        {"bank delete", [](CPresetManagerRig& g) { g.run("bank-delete"); }, "alst R=hei8:r1,hei8:r2"},
        {"bank rename", [](CPresetManagerRig& g) { pmRenameEntry(g, g.manager->bankList, 3, "Renamed"); },
         "Renamed=hei8:q2,hei8:q1"},
        {"bank sort", [](CPresetManagerRig& g) { g.run("bank-sort"); }, "Q=hei8:q1,hei8:q2"},
        {"bank insert", [](CPresetManagerRig& g) { g.runWith("bank-add", {{"is-insert", "true"}}); },
         "Bank=|Q=hei8:q2,hei8:q1"},
        {"preset add", [](CPresetManagerRig& g) { g.runWith("preset-add", {}); }, "Q=hei8:q2,hei8:q1,hei8:Default"},
        {"preset insert", [](CPresetManagerRig& g) { g.runWith("preset-add", {{"is-insert", "true"}}); },
         "Q=hei8:q2,hei8:Default,hei8:q1"},
        {"preset rename", [](CPresetManagerRig& g) { pmRenameEntry(g, g.manager->presetList, 1, "one"); },
         "Q=hei8:q2,hei8:one"},
        {"preset delete", [](CPresetManagerRig& g) { g.run("preset-delete"); }, "Q=hei8:q2"},
    };
    // Removed by the other process instead: Q itself, or (for the preset gestures) q1. Then nothing is
    // changed, the user is told why, and the lists show the disk.
    CPmDecodeBatch batch;
    for (const std::string removed : {"P", "Q", "q1"}) {
        for (const Case& c : cases) {
            const std::string name(c.name);
            if (removed == "q1" && (name.rfind("preset", 0) != 0 || name == "preset add")) continue;
            SCOPED_TRACE(name + ", " + removed + " removed");
            CTempAppData stores;
            CPresetInstance instance;
            storeItem(getAppDataLocal(), "shared-banks",
                      pmList({pmBank(instance, "P", {}), pmBank(instance, "Q", {"hei8:q2", "hei8:q1"}),
                              pmBank(instance, "R", {"hei8:r1", "hei8:r2"})}),
                      kAppDataTagList);
            CPresetManagerRig rig(instance, kPmMessageAttrs);
            ASSERT_EQ(rig.error, "");
            rig.selectBank(2);
            rig.run("bank-sort");  // a store: from now on every bank and preset has its id
            rig.selectBank(3);
            rig.selectPreset(1);
            ASSERT_TRUE(pmOtherProcess([removed](CPresetManagerRig& theirs) {
                theirs.selectBank(removed == "P" ? 2 : 3);
                if (removed == "q1") theirs.selectPreset(1);
                theirs.run(removed == "q1" ? "preset-delete" : "bank-delete");
            }));
            const std::string disk = pmReadFile(rig.itemPath());
            c.gesture(rig);
            const std::vector<std::string> messages = pmTakeMessages(rig);
            if (removed == "P") {
                EXPECT_EQ(messages, std::vector<std::string>{});
                const std::string stored(c.stored);
                batch.add(c.name, rig.itemPath(), stored.rfind("alst ", 0) == 0 ? stored : "alst " + stored + r);
                continue;
            }
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_NE(messages[0].find(removed == "Q" ? "selected bank was changed or removed"
                                                      : "selected preset was changed or removed"),
                      std::string::npos)
                << messages[0];
            EXPECT_EQ(pmReadFile(rig.itemPath()), disk);
            EXPECT_EQ(rig.banks(), removed == "Q" ? "Session Bank|Factory ROM|P|R" : "Session Bank|Factory ROM|P|Q|R");
            if (removed == "Q") EXPECT_EQ(rig.manager->bankSelection(), 0);
            if (removed == "q1") EXPECT_EQ(rig.presets(), "q2");
        }
    }
    batch.check();
}

TEST_F(CPresetManagerTest, TwinBanksAreToldApartOrTheGestureIsRefused) {
    // P, then two banks "Live" with one preset "Init" each, "stereo" 0.1 in the first and 0.7 in the second;
    // the first selected. Another process deletes P. Stored by an older writer (no ids) the twins differ in
    // their presets' data; stored by this window they have ids. Either way the gesture acts on the 0.1 bank.
    struct Case {
        const char* name;
        std::function<void(CPresetManagerRig&)> gesture;
        const char* stored;
        int32_t first;   // the bank entry of the 0.1 bank's preset afterwards (-1: gone)
        int32_t second;  // the bank entry of the 0.7 bank, untouched
    };
    const Case cases[] = {
        {"bank delete", [](CPresetManagerRig& g) { g.run("bank-delete"); }, "alst Live=hei8:Init", -1, 2},
        {"bank rename", [](CPresetManagerRig& g) { pmRenameEntry(g, g.manager->bankList, 3, "Mine"); },
         "alst Mine=hei8:Init|Live=hei8:Init", 2, 3},
        {"preset rename", [](CPresetManagerRig& g) { pmRenameEntry(g, g.manager->presetList, 0, "Mine"); },
         "alst Live=hei8:Mine|Live=hei8:Init", 2, 3},
        {"preset delete", [](CPresetManagerRig& g) { g.run("preset-delete"); }, "alst Live=|Live=hei8:Init", -1, 3},
    };
    CPmDecodeBatch batch;
    for (const bool withIds : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (withIds ? " (ids)" : " (older writer)"));
            CTempAppData stores;
            CPresetInstance instance;
            storeItem(getAppDataLocal(), "shared-banks",
                      pmList({pmBank(instance, "P", {}), pmInitBank(instance, "Live", 0.1),
                              pmInitBank(instance, "Live", 0.7)}),
                      kAppDataTagList);
            CPresetManagerRig rig(instance, kPmMessageAttrs);
            ASSERT_EQ(rig.error, "");
            if (withIds) {
                rig.selectBank(2);
                rig.run("bank-sort");
            }
            rig.selectBank(3);
            rig.selectPreset(0);
            ASSERT_TRUE(pmOtherProcess([](CPresetManagerRig& theirs) {
                theirs.selectBank(2);
                theirs.run("bank-delete");
            }));
            c.gesture(rig);
            EXPECT_EQ(pmTakeMessages(rig), std::vector<std::string>{});
            batch.add(c.name, rig.itemPath(), c.stored);
            EXPECT_DOUBLE_EQ(pmActivated(rig, instance, c.second, 0), 0.7);
            if (c.first >= 0) EXPECT_DOUBLE_EQ(pmActivated(rig, instance, c.first, 0), 0.1);
        }
    }
    batch.check();

    // Twins that nothing tells apart (same name, no presets, no ids): after the other process's change the
    // gesture is refused with a message, the list shows the disk and no user bank stays selected.
    CTempAppData stores;
    CPresetInstance instance;
    storeItem(getAppDataLocal(), "shared-banks",
              pmList({pmBank(instance, "P", {}), pmBank(instance, "Bank", {}), pmBank(instance, "Bank", {})}),
              kAppDataTagList);
    CPresetManagerRig rig(instance, kPmMessageAttrs);
    ASSERT_EQ(rig.error, "");
    rig.selectBank(4);
    ASSERT_TRUE(pmOtherProcess([](CPresetManagerRig& theirs) {
        theirs.selectBank(2);
        theirs.run("bank-delete");
    }));
    const std::string before = pmReadFile(rig.itemPath());
    rig.run("bank-delete");
    const std::vector<std::string> messages = pmTakeMessages(rig);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("told apart"), std::string::npos) << messages[0];
    EXPECT_EQ(pmReadFile(rig.itemPath()), before);
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM|Bank|Bank");
    EXPECT_EQ(rig.manager->bankSelection(), 0);
    // Selected again, the bank is what the user sees: the gesture acts.
    rig.selectBank(3);
    rig.run("bank-delete");
    EXPECT_EQ(pmTakeMessages(rig), std::vector<std::string>{});
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM|Bank");
}

TEST_F(CPresetManagerTest, GestureWhileAnotherProcessHoldsTheBanksIsRefusedAtOnce) {
    CTempAppData stores;
    CPresetInstance instance;
    pmStoreTwoBanks(instance);
    CPresetManagerRig rig(instance, kPmMessageAttrs);
    ASSERT_EQ(rig.error, "");
    int held[2], release[2];
    ASSERT_EQ(pipe(held), 0);
    ASSERT_EQ(pipe(release), 0);
    const pid_t holder = fork();
    if (holder == 0) {
        // Another process stores a bank, then holds the item's lock until it is told to let go.
        CPresetInstance other;
        CPresetManagerRig theirs(other, kPmMessageAttrs);
        theirs.selectBank(3);
        theirs.runWith("bank-add", {});
        CAppDataItemLock lock(getAppDataLocal(), CString("shared-banks"));
        const char byte = lock.isHeld() ? 'y' : 'n';
        (void)!write(held[1], &byte, 1);
        char go;
        (void)!read(release[0], &go, 1);
        _exit(0);
    }
    ASSERT_GT(holder, 0);
    char byte = 0;
    ASSERT_EQ(read(held[0], &byte, 1), 1);
    EXPECT_EQ(byte, 'y');
    rig.selectBank(2);
    rig.runWith("bank-add", {});
    // The refusal came while the other process still holds the lock: the window did not wait for it.
    EXPECT_EQ(waitpid(holder, nullptr, WNOHANG), 0);
    std::vector<std::string> messages = pmTakeMessages(rig);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("being changed by another instance"), std::string::npos) << messages[0];
    EXPECT_EQ(rig.banks(), "Session Bank|Factory ROM|Alpha|Beta|Bank");
    CPmDecodeBatch batch;
    batch.add("while held", rig.itemPath(), "alst Alpha=hei8:A1,hei8:A2,hei8:A3|Beta=hei8:Zed,hei8:Ant|Bank=");
    (void)!write(release[1], "g", 1);
    waitpid(holder, nullptr, 0);
    for (int fd : {held[0], held[1], release[0], release[1]}) close(fd);
    // Once it is free, the same gesture goes through.
    rig.selectBank(2);
    rig.runWith("bank-add", {});
    EXPECT_EQ(pmTakeMessages(rig), std::vector<std::string>{});
    batch.add("after", rig.itemPath(), "alst Alpha=hei8:A1,hei8:A2,hei8:A3|Beta=hei8:Zed,hei8:Ant|Bank=|Bank=");
    batch.check();
}

TEST_F(CPresetManagerTest, TemporaryFileOfALiveWriterStaysAndOneOfAnEndedWriterGoes) {
    CTempAppData stores;
    CPresetInstance instance;
    pmStoreTwoBanks(instance);
    CPresetManagerRig rig(instance, kPmMessageAttrs);
    ASSERT_EQ(rig.error, "");
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    waitpid(ended, nullptr, 0);
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    const pid_t writer = fork();
    if (writer == 0) {
        char byte;
        (void)!read(gate[0], &byte, 1);
        _exit(0);
    }
    ASSERT_GT(writer, 0);
    const std::string folder = str(getAppDataLocal()->getFolder());
    const std::string live = folder + ".shared-banks.tmp-" + std::to_string(writer) + "-k2-0";
    const std::string left = folder + ".shared-banks.tmp-" + std::to_string(ended) + "-k1-0";
    pmWriteRaw(live, "in flight");
    pmWriteRaw(left, "left over");
    rig.selectBank(2);
    rig.runWith("bank-add", {});
    EXPECT_EQ(pmTakeMessages(rig), std::vector<std::string>{});
    EXPECT_EQ(pmReadFile(live), "in flight");
    EXPECT_FALSE(std::ifstream(left).good());
    (void)!write(gate[1], "g", 1);
    waitpid(writer, nullptr, 0);
    close(gate[0]);
    close(gate[1]);
    // Now that its writer has ended, the next store removes it too.
    rig.runWith("bank-add", {});
    EXPECT_FALSE(std::ifstream(live).good());
}

TEST_F(CPresetManagerTest, EveryDamagedCopyIsKept) {
    CTempAppData stores;
    CPresetInstance instance;
    auto cut = [](const std::string& list) { return list.substr(0, list.size() - 20); };
    const std::string first = cut(pmList({pmBank(instance, "Alpha", {"hei8:A1"}), pmBank(instance, "Beta", {"hei8:B1"}),
                                          pmBank(instance, "Gamma", {"hei8:G1"})}));
    const std::string second = cut(pmList({pmBank(instance, "Delta", {"hei8:D1"}), pmBank(instance, "Eps", {"hei8:E1"}),
                                           pmBank(instance, "Zeta", {"hei8:Z1"})}));
    storeItem(getAppDataLocal(), "shared-banks", first, kAppDataTagList);
    CPresetManagerRig rig(instance, kPmMessageAttrs);
    ASSERT_EQ(rig.error, "");
    rig.selectBank(1);
    rig.runWith("bank-add", {});
    std::vector<std::string> messages = pmTakeMessages(rig);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("\"shared-banks-damaged\""), std::string::npos) << messages[0];
    // Another damage of the item (another process, a broken disk): its bytes get a copy of their own.
    pmWriteBlockFile(rig.itemPath(), second, kBankListTag);
    rig.selectBank(1);
    rig.runWith("bank-add", {});
    messages = pmTakeMessages(rig);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_NE(messages[0].find("\"shared-banks-damaged-2\""), std::string::npos) << messages[0];
    for (const auto& [item, bytes] : {std::pair<const char*, std::string>{"shared-banks-damaged", first},
                                      {"shared-banks-damaged-2", second}}) {
        CByteBuffer kept;
        getAppDataLocal()->readItem(CString(item), kept, kAppDataTagList, true);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.data()), size_t(kept.size())), bytes) << item;
    }
    EXPECT_EQ(pmRun(rig.itemPath()), "alst Delta=hei8:D1|Eps=hei8:E1|Bank=");
}

}  // namespace qel

// --- Several processes at once, some killed mid-gesture ---

namespace qel {
namespace {

// The banks of a decoded "alst" line with their presets' display names.
std::vector<std::pair<std::string, std::vector<std::string>>> pmBanksWithPresets(const std::string& line) {
    std::vector<std::pair<std::string, std::vector<std::string>>> banks;
    if (line.rfind("alst ", 0) != 0 || line.size() == 5) return banks;
    std::istringstream in(line.substr(5));
    for (std::string bank; std::getline(in, bank, '|');) {
        const size_t equals = bank.find('=');
        std::vector<std::string> presets;
        std::istringstream list(bank.substr(equals + 1));
        for (std::string preset; std::getline(list, preset, ',');) presets.push_back(preset.substr(preset.find(':') + 1));
        banks.emplace_back(bank.substr(0, equals), presets);
    }
    return banks;
}

void pmJournal(int fd, const std::string& line) {
    const std::string text = line + "\n";
    (void)!write(fd, text.data(), text.size());
}

// One process of the stress test: gestures on its own banks (named after its letter) until the file "stop"
// appears. Before a gesture it journals what the gesture may create or change ("may ..."), after a gesture the
// user was told nothing about, what it did ("did ...").
int pmStressProcess(const std::string& folder, char letter, int life) {
    CPresetInstance instance;
    CPresetManagerRig rig(instance, kPmMessageAttrs);
    const int fd = open((folder + "journal-" + letter).c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    pmJournal(fd, "life");
    uint32_t random = 7u + uint32_t(letter) * 131u + uint32_t(life) * 7919u;
    auto next = [&](uint32_t n) { return (random = random * 1103515245u + 12345u) / 65536u % n; };
    int counter = 0;
    auto fresh = [&] { return std::string(1, letter) + std::to_string(life) + "n" + std::to_string(++counter); };
    auto quiet = [&] { return pmTakeMessages(rig).empty(); };
    while (access((folder + "stop").c_str(), F_OK) != 0) {
        rig.manager->syncBeforeChange();
        std::vector<int32_t> own;
        for (int32_t i = 0; i < rig.manager->userBanks.getCount(); ++i)
            if (str(rig.manager->userBanks.getBank(i)->name)[0] == letter) own.push_back(i);
        const uint32_t gesture = own.size() < 2 ? 0 : next(6);
        const std::string name = fresh();
        if (gesture == 0) {
            pmJournal(fd, "may bank " + name);
            rig.selectBank(1);
            rig.runWith("bank-add", {});
            if (!quiet()) continue;
            pmRenameEntry(rig, rig.manager->bankList, rig.manager->bankSelection(), name.c_str());
            if (quiet()) pmJournal(fd, "did bank " + name);
            continue;
        }
        const int32_t index = own[next(uint32_t(own.size()))];
        const std::string bank = str(rig.manager->userBanks.getBank(index)->name);
        const int32_t presets = rig.manager->userBanks.getBank(index)->getCount();
        rig.selectBank(index + 2);
        if (gesture == 1) {
            pmJournal(fd, "may rename " + bank + " " + name);
            pmRenameEntry(rig, rig.manager->bankList, index + 2, name.c_str());
            if (quiet()) pmJournal(fd, "did rename " + bank + " " + name);
        } else if (gesture == 2 && own.size() > 3) {
            pmJournal(fd, "may delete " + bank);
            rig.run("bank-delete");
            if (quiet()) pmJournal(fd, "did delete " + bank);
        } else if (gesture == 3 || (gesture == 4 && presets == 0)) {
            // A captured preset is "Default" until it is named.
            rig.runWith("preset-add", {});
            const int32_t added = rig.manager->presetSelection();
            if (!quiet() || added < 0) continue;
            pmJournal(fd, "may preset " + bank + " " + name);
            pmRenameEntry(rig, rig.manager->presetList, added, name.c_str());
            if (quiet()) pmJournal(fd, "did preset " + bank + " " + name);
        } else if (gesture == 4) {
            const int32_t p = int32_t(next(uint32_t(presets)));
            const std::string preset = str(rig.manager->userBanks.getBank(index)->getPreset(p)->getDisplayName());
            rig.selectPreset(p);
            pmJournal(fd, "may unpreset " + bank + " " + preset);
            rig.run("preset-delete");
            if (quiet()) pmJournal(fd, "did unpreset " + bank + " " + preset);
        } else {
            rig.run("bank-sort");
            quiet();
        }
    }
    close(fd);
    return 0;
}

}  // namespace

TEST_F(CPresetManagerTest, FourProcessesWithKillsKeepEveryGestureTheyReported) {
    // Four processes change their own banks and presets at once for a few seconds; every few hundred
    // milliseconds one of them is killed (-9) wherever it is and another starts in its place. Afterwards every
    // bank and preset that a process reported as saved is on disk and readable, nothing it reported as gone
    // is there, and no process changed another's banks (each name is used once, so a gesture that landed on
    // the wrong bank or preset leaves a reported one missing or an unknown one behind).
    CTempAppData stores;
    const std::string folder = stores.folder;
    auto start = [&](int slot, int life) {
        const pid_t child = fork();
        if (child == 0) _exit(pmStressProcess(folder, char('a' + slot), life));
        return child;
    };
    auto journalSize = [&](int slot) {
        struct stat st;
        return stat((folder + "journal-" + char('a' + slot)).c_str(), &st) == 0 ? int64_t(st.st_size) : 0;
    };
    constexpr int kProcesses = 4;
    std::vector<pid_t> running;
    std::vector<int> lives(kProcesses, 0);
    std::vector<int64_t> startedAt(kProcesses, 0);
    for (int slot = 0; slot < kProcesses; ++slot) running.push_back(start(slot, 0));
    // A process is killed only after it has journaled a few gestures of its life, so that slow builds
    // (sanitizers) do not kill every process before it does anything.
    int kills = 0;
    const auto begin = std::chrono::steady_clock::now();
    for (uint32_t round = 0; std::chrono::steady_clock::now() - begin < std::chrono::seconds(60); ++round) {
        usleep(250000);
        const int slot = int(round * 3u % kProcesses);
        if (journalSize(slot) - startedAt[size_t(slot)] < 120) continue;
        kill(running[size_t(slot)], SIGKILL);
        waitpid(running[size_t(slot)], nullptr, 0);
        startedAt[size_t(slot)] = journalSize(slot);
        running[size_t(slot)] = -1;
        if (++kills >= 8 && std::chrono::steady_clock::now() - begin > std::chrono::milliseconds(3000)) break;
        running[size_t(slot)] = start(slot, ++lives[size_t(slot)]);
    }
    pmWriteRaw(folder + "stop", "");
    for (pid_t child : running) {
        int status = 0;
        if (child < 0) continue;  // the last one killed
        ASSERT_EQ(waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    EXPECT_GE(kills, 8);
    // One more store clears what the killed writers left.
    {
        CPresetInstance instance;
        CPresetManagerRig rig(instance, kPmMessageAttrs);
        rig.selectBank(1);
        rig.runWith("bank-add", {});
        EXPECT_EQ(pmTakeMessages(rig), std::vector<std::string>{});
    }
    const std::string item = folder + "Brelmak/Audio Plug-Ins/Wendarium/shared-banks";
    const std::string line = pmRun(item);
    ASSERT_EQ(line.rfind("alst ", 0), 0u) << line;
    std::map<std::string, std::vector<std::string>> onDisk;
    for (const auto& [name, presets] : pmBanksWithPresets(line)) {
        EXPECT_TRUE(name == "Bank" || onDisk.count(name) == 0) << "twice: " << name;
        onDisk[name] = presets;
    }
    int reported = 0;
    for (int slot = 0; slot < kProcesses; ++slot) {
        const char letter = char('a' + slot);
        std::map<std::string, std::set<std::string>> expected;
        // Names a gesture may have given (also one cut short by a kill), and what a gesture that a kill cut
        // short may have changed or removed.
        std::set<std::string> mayExist = {"Default"}, uncertain;
        std::vector<std::string> inFlight;
        auto endLife = [&] {
            if (inFlight.size() >= 3 && inFlight[1] != "bank" && inFlight[1] != "preset") {
                uncertain.insert(inFlight[2]);
                if (inFlight[1] == "rename") mayExist.insert(inFlight[3]);
                if (inFlight[1] == "unpreset") uncertain.insert(inFlight[2] + "/" + inFlight[3]);
            }
            inFlight.clear();
        };
        std::ifstream journal(folder + "journal-" + letter);
        for (std::string entry; std::getline(journal, entry);) {
            std::istringstream words(entry);
            std::string state, what, a, b;
            words >> state >> what >> a >> b;
            if (state == "life") {
                endLife();
                continue;
            }
            if (state == "may") {
                mayExist.insert(what == "bank" ? a : what == "rename" ? b : what == "preset" ? b : "");
                inFlight = {state, what, a, b};
                continue;
            }
            inFlight.clear();
            ++reported;
            if (what == "bank") expected[a];
            if (what == "rename") {
                expected[b] = expected[a];
                expected.erase(a);
                // What a killed gesture left uncertain in the bank stays uncertain under its new name.
                if (uncertain.count(a) == 1) uncertain.insert(b);
                for (const std::string& preset : expected[b])
                    if (uncertain.count(a + "/" + preset) == 1) uncertain.insert(b + "/" + preset);
            }
            if (what == "delete") expected.erase(a);
            if (what == "preset") expected[a].insert(b);
            if (what == "unpreset") expected[a].erase(b);
        }
        endLife();
        for (const auto& [bank, presets] : expected) {
            if (uncertain.count(bank) == 1) continue;
            EXPECT_EQ(onDisk.count(bank), 1u) << "reported bank missing: " << bank;
            for (const std::string& preset : presets)
                if (uncertain.count(bank + "/" + preset) == 0)
                    EXPECT_EQ(std::count(onDisk[bank].begin(), onDisk[bank].end(), preset), 1)
                        << bank << "/" << preset;
        }
        for (const auto& [bank, presets] : onDisk) {
            if (bank.empty() || bank[0] != letter) continue;
            EXPECT_TRUE(expected.count(bank) == 1 || mayExist.count(bank) == 1) << "unknown bank " << bank;
            for (const std::string& preset : presets)
                EXPECT_TRUE(expected[bank].count(preset) == 1 || mayExist.count(preset) == 1)
                    << "unknown preset " << bank << "/" << preset;
        }
    }
    EXPECT_GE(reported, 8);
    CStringArray names;
    CSystem::listFilesStartingWith(CString((folder + "Brelmak/Audio Plug-Ins/Wendarium/").c_str()),
                                   CString(".shared-banks.tmp-"), names);
    EXPECT_EQ(names.count(), 0);
}

}  // namespace qel

// --- Stored items that a read finds damaged or cannot open ---

namespace qel {
namespace {

// The window of the test rig with the editor's plug-in control beside it, which reads "default-preset" when it
// starts and shows what it finds wrong in the manager's message window.
struct CPmWithControl {
    explicit CPmWithControl(CPresetInstance& instance) : rig(instance, kPmMessageAttrs) {
        const std::string view = str(rig.manager->getFullName());
        control = rig.editor.make<CPluginControl>("ui:plugin-control", "plugin-control",
                                                  {{"interface-client", "interface-client"},
                                                   {"param-registry", "param-registry"},
                                                   {"message-view", view.c_str()}});
        rig.editor.pump();
    }
    // Sets preset `preset` of the factory bank as the default (the audio side answers within the pump).
    void setFactoryDefault(int32_t preset) {
        rig.selectBank(1);
        rig.selectPreset(preset);
        rig.run("preset-set-default");
    }
    CPresetManagerRig rig;
    CPluginControl* control = nullptr;
};

bool pmContains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

}  // namespace

// A store refused for any cause the system gives names what was refused: the file the write tried (the end
// of the item's link) and the system's words for why, in the words of what the item holds; nothing is
// guessed. For the user banks, the default preset and the colour presets, each cause: a link into a folder
// that does not exist, a link into a folder without write permission, a write cut off part-way.
TEST_F(CPresetManagerTest, RefusedSaveNamesTheFileWrittenAndTheSystemsReason) {
    struct Item {
        const char* name;
        const char* item;
        const char* subject;  // the message's first words
        bool colours;
    };
    const Item items[] = {
        {"user banks", "shared-banks", "The user banks could not be saved:", false},
        {"default preset", "default-preset", "The default preset could not be saved:", false},
        {"colour presets", "uicolor-presets-user", "The colour presets could not be saved:", true},
    };
    struct Cause {
        const char* name;
        const char* place;  // the folder the item's link leads into, below the test's folder ("" : no link)
        int error;
        bool locked;        // that folder without write permission
        bool capped;        // written under a small file-size limit
        bool storeLocked = false;  // the store's own folder without write permission
        bool lockFile = false;     // the list's lock file there, but without any permission (lists only)
    };
    const Cause causes[] = {
        {"link into a folder that does not exist", "gone/", ENOENT, false, false},
        {"link into a folder without write permission", "locked/", EACCES, true, false},
        {"write cut off by the file-size limit", "", EFBIG, false, true},
        {"the store's folder without write permission", "", EACCES, false, false, true},
        {"a lock file that does not open", "", EACCES, false, false, false, true},
    };
    for (const Item& item : items)
        for (const Cause& cause : causes) {
            if (cause.lockFile && std::string(item.item) == "default-preset") continue;
            SCOPED_TRACE(std::string(item.name) + " / " + cause.name);
            CTempAppData stores;
            CPresetInstance instance;
            pmStoreTwoBanks(instance);
            CAppData* store = item.colours ? getAppDataGlobal() : getAppDataLocal();
            const std::string path = str(store->getFolder()) + item.item;
            std::string tried = path;
            std::system(("mkdir -p '" + str(store->getFolder()) + "'").c_str());
            if (*cause.place != 0) {
                tried = stores.folder + cause.place + item.item;
                if (cause.locked) {
                    ASSERT_EQ(mkdir((stores.folder + cause.place).c_str(), 0555), 0);
                }
                std::remove(path.c_str());
                ASSERT_EQ(symlink(tried.c_str(), path.c_str()), 0);
            }
            std::unique_ptr<CPresetManagerRig> rig =
                item.colours ? std::make_unique<CPresetManagerRig>(instance, CPresetManagerRig::CProductTemplate{
                                                                                 "ui:presets", ""})
                             : std::make_unique<CPresetManagerRig>(instance, kPmMessageAttrs);
            ASSERT_EQ(rig->error, "");
            ASSERT_EQ(pmTakeMessages(*rig), std::vector<std::string>{});
            // What the gesture would have changed: the colour presets, or the user banks.
            auto listed = [&] { return item.colours ? rig->presets() : rig->banks(); };
            const std::string before = listed();
            auto gesture = [&] {
                if (item.colours) {
                    rig->runWith("preset-add", {});
                } else if (std::string(item.item) == "shared-banks") {
                    rig->selectBank(2);
                    rig->runWith("bank-add", {});
                } else {
                    rig->selectBank(2);
                    rig->selectPreset(0);
                    rig->run("preset-set-default");
                }
            };
            const std::string storeFolder = str(store->getFolder());
            if (cause.storeLocked) {
                ASSERT_EQ(chmod(storeFolder.c_str(), 0555), 0);
            }
            const std::string lockFile = storeFolder + "." + item.item + ".lock";
            if (cause.lockFile) {
                std::ofstream(lockFile) << "";
                ASSERT_EQ(chmod(lockFile.c_str(), 0), 0);
            }
            {
                qel::testing::CWithoutFileAccessOverride asAUser;
                if (cause.capped)
                    underFileSizeLimit(16, gesture);
                else
                    gesture();
            }
            if (cause.storeLocked) chmod(storeFolder.c_str(), 0755);
            const std::vector<std::string> messages = pmTakeMessages(*rig);
            ASSERT_EQ(messages.size(), 1u);
            const std::string& told = messages[0];
            const bool list = std::string(item.item) != "default-preset";
            const std::string reason = std::string(std::strerror(cause.error)) + ").";
            const std::string written = std::string(item.subject) + "\n\"" + tried + "\"\ncould not be written (" + reason;
            // A change of a list takes the list's lock first: a lock file that cannot be made (in the store's
            // folder, or where the item's link ends) refuses it before any write, named by that folder.
            const std::string lockFolder = cause.storeLocked ? storeFolder : tried.substr(0, tried.rfind('/') + 1);
            const std::string locked =
                std::string(item.subject) + "\n\"" + lockFolder + "\"\ntakes no new file (" + reason;
            if (cause.lockFile) {
                EXPECT_TRUE(pmContains(told, std::string(item.subject) + "\n\"" + lockFile +
                                                 "\"\ncould not be written (" + reason))
                    << told;
                // Told at the gesture: not again when an editor opens.
                EXPECT_EQ(str(CStoredItemFault::describeStoreItems(store)), "");
                chmod(lockFile.c_str(), 0644);
            } else if (list && cause.storeLocked) {
                EXPECT_TRUE(pmContains(told, locked)) << told;
            } else if (list && *cause.place != 0) {
                EXPECT_TRUE(pmContains(told, written) || pmContains(told, locked)) << told;
            } else {
                EXPECT_TRUE(pmContains(told, written)) << told;
            }
            if (list) {
                EXPECT_TRUE(pmContains(told, "The last change was not made.")) << told;
            }
            EXPECT_FALSE(pmContains(told, "disk may be full")) << told;
            if (item.colours) {
                EXPECT_FALSE(pmContains(told, "bank")) << told;
            }
            EXPECT_EQ(listed(), before);
            rig.reset();
            if (cause.locked) chmod((stores.folder + cause.place).c_str(), 0755);
        }
}

// The colour presets' window, which uses the preset manager with the colour presets' words: a folder in
// their item's place refuses a save in those words, never in the user banks'.
TEST_F(CPresetManagerTest, ColourPresetsRefusedByAFolderAreToldAsColourPresets) {
    CTempAppData stores;
    CPresetInstance instance;
    const std::string path = str(getAppDataGlobal()->getFolder()) + "uicolor-presets-user";
    std::system(("mkdir -p '" + path + "'").c_str());
    CPresetManagerRig rig(instance, CPresetManagerRig::CProductTemplate{"ui:presets", ""});
    ASSERT_EQ(rig.error, "");
    // The folder is told as the window reads the item.
    std::vector<std::string> messages = pmTakeMessages(rig);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(pmContains(messages[0], "colour presets")) << messages[0];
    rig.runWith("preset-add", {});
    messages = pmTakeMessages(rig);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_TRUE(pmContains(messages[0], "The colour presets could not be saved")) << messages[0];
    EXPECT_TRUE(pmContains(messages[0], "\"" + path + "\" is a folder")) << messages[0];
    EXPECT_FALSE(pmContains(messages[0], "bank")) << messages[0];
    EXPECT_EQ(rig.presets(), "<no items>");
}

// A stored item that the user's process may not open (mode 000: a file another user's process left) is told
// when the window first reads it, with its path and the reason, and is never replaced: adding a bank, setting a
// default and two processes adding banks at once each leave its bytes as they were; a gesture that would
// replace it is refused with the same words. Nothing is copied aside (nothing could be read).
TEST_F(CPresetManagerTest, StoredItemThatCannotBeOpenedIsToldAndNeverReplaced) {
    const std::string reason = strerror(EACCES);
    std::map<std::string, std::string> files;
    {
        CTempAppData scratch;
        CPresetInstance instance;
        pmStoreTwoBanks(instance);
        storeItem(getAppDataLocal(), "default-preset", renamedPresetRecord(instance, 0.4, "hei8:Mine"),
                  kAppDataTagPreset);
        for (const char* item : {"shared-banks", "default-preset"})
            files[item] = pmReadFile(str(getAppDataLocal()->getFolder()) + item);
    }
    for (const char* item : {"shared-banks", "default-preset"}) {
        SCOPED_TRACE(item);
        const bool banks = std::string(item) == "shared-banks";
        // As a process of the plug-in that starts now finds them: its store has read nothing yet.
        CTempAppData stores;
        const std::string folder = str(getAppDataLocal()->getFolder());
        std::system(("mkdir -p '" + folder + "'").c_str());
        for (const auto& [name, bytes] : files) pmWriteRaw(folder + name, bytes);
        const std::string path = folder + item;
        const std::string stored = files[item];
        ASSERT_EQ(chmod(path.c_str(), 0), 0);
        {
            qel::testing::CWithoutFileAccessOverride asAUser;
            ASSERT_TRUE(qel::testing::isUnopenable(path));
            CPresetInstance instance;
            CPmWithControl window(instance);
            ASSERT_EQ(window.rig.error, "");
            std::vector<std::string> messages = pmTakeMessages(window.rig);
            ASSERT_EQ(messages.size(), 1u);
            EXPECT_TRUE(pmContains(messages[0], "cannot be read (" + reason + "):\n\"" + path + "\"")) << messages[0];
            EXPECT_EQ(window.rig.banks(), banks ? "Session Bank|Factory ROM" : "Session Bank|Factory ROM|Alpha|Beta");
            EXPECT_EQ(window.control->hasDefaultPreset, banks);

            window.rig.selectBank(1);
            window.rig.runWith("bank-add", {});
            messages = pmTakeMessages(window.rig);
            ASSERT_EQ(messages.size(), banks ? 1u : 0u);
            if (banks) {
                EXPECT_TRUE(pmContains(messages[0], "could not be saved:\n\"" + path + "\"\ncannot be read (" + reason +
                                                        ") and is not replaced"))
                    << messages[0];
                EXPECT_EQ(window.rig.banks(), "Session Bank|Factory ROM");
            }
            window.setFactoryDefault(1);
            messages = pmTakeMessages(window.rig);
            ASSERT_EQ(messages.size(), banks ? 0u : 1u);
            if (!banks)
                EXPECT_TRUE(pmContains(messages[0], "default preset could not be saved:\n\"" + path +
                                                        "\"\ncannot be read (" + reason + ") and is not replaced"))
                    << messages[0];
            // Two processes at once, each adding banks and setting the default.
            const std::vector<int> codes = pmRunForked(2, [&](int) {
                CPresetInstance theirs;
                CPmWithControl other(theirs);
                for (int i = 0; i < 3; ++i) {
                    other.rig.selectBank(1);
                    other.rig.runWith("bank-add", {});
                    other.setFactoryDefault(i);
                }
                for (const std::string& m : pmTakeMessages(other.rig))
                    if (!pmContains(m, "\"" + path + "\"\ncannot be read") &&
                        !pmContains(m, "being changed by another instance")) {
                        ADD_FAILURE() << m;
                        return 2;
                    }
                return 0;
            });
            EXPECT_EQ(codes, (std::vector<int>{0, 0}));
        }
        ASSERT_EQ(chmod(path.c_str(), 0600), 0);
        EXPECT_EQ(pmReadFile(path), stored);
        EXPECT_FALSE(std::ifstream(path + "-damaged").good());
    }
}

// A damaged stored item is told when the window or the editor first reads it, once, with the copy of its
// bytes kept aside then (or why none could be): the user banks and the last selection by the manager when it
// opens, the default preset by the editor's plug-in control when it starts. A save afterwards says no more, except a save that
// cannot be made (a folder or an unopenable file in the item's place), which is refused with its reason.
TEST_F(CPresetManagerTest, DamagedStoredItemIsToldWhenFirstRead) {
    std::string listBlock, presetBlock, selectionBlock, brokenList, brokenPreset;
    {
        CTempAppData stores;
        CPresetInstance instance;
        const std::string list = pmList({pmBank(instance, "Alpha", {"hei8:A1"}), pmBank(instance, "Beta", {"hei8:B1"})});
        brokenList = list.substr(0, list.size() - 20);
        const std::string preset = renamedPresetRecord(instance, 0.4, "hei8:Old");
        brokenPreset = preset.substr(0, preset.size() - 7);
        pmWriteBlockFile(stores.folder + "list", list, kBankListTag);
        pmWriteBlockFile(stores.folder + "preset", preset, kPresetTag);
        pmWriteBlockFile(stores.folder + "selection", counted("3 0"), kAppDataTagString);
        listBlock = pmReadFile(stores.folder + "list");
        presetBlock = pmReadFile(stores.folder + "preset");
        selectionBlock = pmReadFile(stores.folder + "selection");
    }
    enum EKind { kFile, kContent, kFolder, kPipe, kLinkToPipe, kUnopenable };
    const struct {
        const char* name;
        EKind kind;
        std::function<std::string(const std::string&)> bytes;  // the file, from the item's good block
    } cases[] = {
        {"cut", kFile, [](const std::string& b) { return b.substr(0, b.size() / 2); }},
        {"random bytes", kFile, [](const std::string&) { return std::string("\x93\x11zq\x00\xfe\x42 not a block", 20); }},
        {"empty", kFile, [](const std::string&) { return std::string(); }},
        {"broken record in a good block", kContent, nullptr},
        {"folder", kFolder, nullptr},
        {"pipe", kPipe, nullptr},
        // Its pipe is made in the test's own folder: a save that wrongly writes through the link replaces nothing
        // of the machine's.
        {"link to a pipe", kLinkToPipe, nullptr},
        {"mode 000", kUnopenable, [](const std::string& b) { return b; }},
    };
    const std::string reason = strerror(EACCES);
    for (const char* item : {"shared-banks", "default-preset", "preset-manager-selection"}) {
        const bool banks = std::string(item) == "shared-banks";
        const bool selection = std::string(item) == "preset-manager-selection";
        for (const auto& c : cases) {
            // A string holds no records to break.
            if (selection && c.kind == kContent) continue;
            SCOPED_TRACE(std::string(item) + " / " + c.name);
            // As a process of the plug-in that starts now finds it: its store has read nothing yet.
            CTempAppData stores;
            const std::string folder = str(getAppDataLocal()->getFolder());
            std::system(("mkdir -p '" + folder + "'").c_str());
            if (!banks) pmWriteRaw(folder + "shared-banks", listBlock);
            const std::string path = folder + item;
            const std::string pipePath = c.kind == kPipe ? path : c.kind == kLinkToPipe ? stores.folder + "pipe" : "";
            const std::string good = banks ? listBlock : selection ? selectionBlock : presetBlock;
            std::string onDisk;
            switch (c.kind) {
                case kFile:
                case kUnopenable:
                    onDisk = c.bytes(good);
                    pmWriteRaw(path, onDisk);
                    if (c.kind == kUnopenable) ASSERT_EQ(chmod(path.c_str(), 0), 0);
                    break;
                case kContent:
                    pmWriteBlockFile(path, banks ? brokenList : brokenPreset, banks ? kBankListTag : kPresetTag);
                    break;
                case kFolder: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
                case kPipe: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
                case kLinkToPipe:
                    ASSERT_EQ(mkfifo(pipePath.c_str(), 0644), 0);
                    ASSERT_EQ(symlink(pipePath.c_str(), path.c_str()), 0);
                    break;
            }
            qel::testing::CWithoutFileAccessOverride asAUser;
            if (c.kind == kUnopenable) ASSERT_TRUE(qel::testing::isUnopenable(path));
            std::vector<std::string> messages;
            const double seconds = qel::testing::secondsUnblocked(pipePath, [&] {
                CPresetInstance instance;
                CPmWithControl window(instance);
                ASSERT_EQ(window.rig.error, "");
                messages = pmTakeMessages(window.rig);
                ASSERT_EQ(messages.size(), 1u);
                EXPECT_TRUE(pmContains(messages[0], "\"" + path + "\"")) << messages[0];
                EXPECT_TRUE(pmContains(messages[0], banks ? "user banks" : selection ? "last selection" : "default preset"))
                    << messages[0];
                const std::string copy = "\"" + std::string(item) + "-damaged\"";
                switch (c.kind) {
                    case kFile:
                        EXPECT_TRUE(pmContains(messages[0], "saved as " + copy)) << messages[0];
                        EXPECT_EQ(pmReadFile(path + "-damaged"), onDisk);
                        break;
                    case kContent: {
                        EXPECT_TRUE(pmContains(messages[0], "saved as " + copy)) << messages[0];
                        CByteBuffer kept;
                        getAppDataLocal()->readItem(CString((std::string(item) + "-damaged").c_str()), kept,
                                                    banks ? kBankListTag : kPresetTag, true);
                        EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept.data()), size_t(kept.size())),
                                  banks ? brokenList : brokenPreset);
                        break;
                    }
                    case kFolder: EXPECT_TRUE(pmContains(messages[0], "there is a folder")) << messages[0]; break;
                    case kPipe:
                    case kLinkToPipe:
                        EXPECT_TRUE(pmContains(messages[0], "is not a regular file")) << messages[0];
                        break;
                    case kUnopenable:
                        EXPECT_TRUE(pmContains(messages[0], "cannot be read (" + reason + ")")) << messages[0];
                        break;
                }
                // The banks that could be read are shown.
                if (banks)
                    EXPECT_EQ(window.rig.banks(), c.kind == kContent ? "Session Bank|Factory ROM|Alpha"
                                                                     : "Session Bank|Factory ROM");
                // The save after it: told already, unless it cannot be made. (The selection is saved when the
                // window closes.)
                if (selection) {
                } else if (banks) {
                    window.rig.selectBank(1);
                    window.rig.runWith("bank-add", {});
                } else {
                    window.setFactoryDefault(1);
                }
                messages = pmTakeMessages(window.rig);
                const bool refused = !selection && (c.kind == kFolder || c.kind == kUnopenable);
                ASSERT_EQ(messages.size(), refused ? 1u : 0u) << (messages.empty() ? "" : messages[0]);
                if (refused) EXPECT_TRUE(pmContains(messages[0], "could not be saved")) << messages[0];
                // A second window of the process is not told again.
                CPresetInstance second;
                CPmWithControl again(second);
                EXPECT_EQ(pmTakeMessages(again.rig), std::vector<std::string>{});
            });
            EXPECT_LT(seconds, 5.0);
            EXPECT_FALSE(std::ifstream(path + "-damaged-2").good());
            if (c.kind == kLinkToPipe) {
                // The save replaced the link, as it would the pipe itself, and never wrote where it leads.
                struct stat info;
                EXPECT_TRUE(lstat(pipePath.c_str(), &info) == 0 && S_ISFIFO(info.st_mode)) << "the pipe was replaced";
            }
            if (c.kind == kUnopenable) {
                ASSERT_EQ(chmod(path.c_str(), 0600), 0);
                EXPECT_EQ(pmReadFile(path), onDisk);
            }
            if (c.kind == kFolder) rmdir(path.c_str());
        }
    }
}

}  // namespace qel
