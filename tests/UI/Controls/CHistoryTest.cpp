// The undo history view on a real instance: three changes make four entries; the buttons follow the
// position at both ends; undo, redo and a choice from the list move the audio side's history; a view
// without its children or without a client.
#include <gtest/gtest.h>

#include "../../Core/TextTestSupport.h"
#include "../ParamBindingTestSupport.h"
#include "../PresetChannelTestSupport.h"
#include "../ViewClassTestSupport.h"
#include "UI/Controls/CControlsClasses.h"
#include "UI/Controls/CHistory.h"

namespace qel {
namespace {

using namespace qel::testing;

// Suite fixture whose only work is the one registration below, done once before the first test of
// the suite runs.
class CHistoryTest : public ::testing::Test {
protected:
    // Added to the resource map, which stays: other suites of the program read the product's fonts and
    // image sets from it.
    static void SetUpTestSuite() { registerResourceTable(gFactoryResourceTable); }
};

// Scheme template with three placeholders that historyScheme replaces: the client's name, the log
// flag, and either a select-button view or nothing, which is how a history without that child is
// built.
const char* const kHistoryView =
    R"(<ui:view name="main" is-root-view="true" window="ui.main-window.window-renderer" width="100" height="100">
      <ui:history name="history" interface-client="%CLIENT%" is-log-enabled="%LOG%">
        <ui:value-list-manual name="history-list"/>
        <ui:view name="button-undo"/>
        <ui:view name="button-redo"/>
        %SELECT%
      </ui:history>
    </ui:view>)";

// Each placeholder occurs once in the template, so one find-and-replace per key is enough; for
// example ("no-client", false, false) gives a history with is-log-enabled="false" and no
// button-select element.
std::string historyScheme(const char* client, bool log, bool withSelect) {
    std::string text = kHistoryView;
    auto put = [&text](const std::string& key, const std::string& value) { text.replace(text.find(key), key.size(), value); };
    put("%CLIENT%", client);
    put("%LOG%", log ? "true" : "false");
    put("%SELECT%", withSelect ? "<ui:view name=\"button-select\"/>" : "");
    return text;
}

// The editor's "ui" with the window parts and the history view, loaded from scheme text.
class CHistoryRig {
public:
    // Builds a fresh editor over the given instance, registers the classes the scheme uses, and
    // loads the window parts plus the history scheme as one document; the load error is kept as
    // text rather than asserted, so a test can expect a failure.
    CHistoryRig(CPresetInstance& instance, const char* client = "interface-client", bool log = true,
                bool withSelect = true)
        : editor(instance) {
        registerBindingClasses();
        registerViewTreeClasses();
        registerMissingClasses(gControlsClassTable);
        ui = editor.make<CObject>("core:object", "ui", {});
        const std::string xml = std::string("<?xml version=\"1.0\"?>\n<ui>\n") + kWindowParts +
                                historyScheme(client, log, withSelect) + "\n</ui>\n";
        // takeText turns the returned trace into a string, empty on success, which is why the
        // tests compare error with "".
        error = takeText(ui->loadXMLData(CString(compileSchemeText(xml, "history").c_str()), false));
        // Stays null when the load failed or the object found is not a CHistory.
        history = dynamic_cast<CHistory*>(ui->findObject(CString(".main.history")));
        // Lets queued editor work run so the view's first state is in place before any check.
        editor.pump();
    }
    // "is-disabled" of undo and redo as "undo/redo" with 1 = off.
    std::string buttons() {
        // For example "1/0" means undo is disabled and redo enabled, as at the start of a history
        // that has later entries.
        return std::to_string(history->undoButton->getAttrInt("is-disabled")) + "/" +
               std::to_string(history->redoButton->getAttrInt("is-disabled"));
    }
    // Captions of the history list in order; the first one is the start entry.
    std::vector<std::string> entries() {
        std::vector<std::string> out;
        for (int32_t i = 0; i < history->historyList->values.count(); ++i)
            out.push_back(history->historyList->values[i].narrowed().narrowText());
        return out;
    }
    // Pumping after the event lets the audio side's answer reach the view before the caller checks
    // buttons or values.
    void click(const char* event) {
        ASSERT_EQ(history->runEvent(CString(event)), nullptr);
        editor.pump();
    }

    CPresetEditor editor;
    CObject* ui = nullptr;
    CHistory* history = nullptr;
    std::string error;
};

// The entry is passed in the change context so the parameter change is recorded into it, then
// submitted as one captioned undo step.
void changeWithUndo(CPresetInstance& instance, double v, const char* caption) {
    auto* entry = new CAudioParamUndoData();
    entry->caption = CString(caption);
    CAudioParamChangeContext context{entry, nullptr, false};
    setGroup(instance.param("modWendarium.stereo"), 0, {v}, context);
    instance.base->submitUndoData(entry);
}

TEST_F(CHistoryTest, ThreeChangesThenUndoRedoAndAChoiceFromTheList) {
    CTempAppData stores;
    CPresetInstance instance;
    CHistoryRig rig(instance);
    ASSERT_EQ(rig.error, "");
    ASSERT_NE(rig.history, nullptr);
    // The history list is empty until the audio side is asked for it and the answer is pumped
    // through.
    rig.editor.audio->requestUndoHistory();
    rig.editor.pump();
    EXPECT_EQ(rig.entries(), (std::vector<std::string>{"Undo history start"}));
    // With only the start entry there is nothing to undo or redo, so both buttons are disabled.
    EXPECT_EQ(rig.buttons(), "1/1");

    // Set without an undo entry, so 0.1 becomes the value that undoing back to the start restores.
    instance.set("modWendarium.stereo", 0.1);
    changeWithUndo(instance, 0.2, "First");
    changeWithUndo(instance, 0.3, "Second");
    changeWithUndo(instance, 0.4, "Third");
    rig.editor.pump();
    EXPECT_EQ(rig.entries(), (std::vector<std::string>{"Undo history start", "First", "Second", "Third"}));
    struct Step {
        const char* event;
        int32_t index;  // for "popup-result"
        double stereo;
        const char* buttons;
        int32_t selected;
    };
    // The fifth step undoes again at position 0 and changes nothing. The popup-result with index 3
    // jumps from position 1 to 3 at once, giving 0.4. The redo after it at the end also changes
    // nothing, and the final choice of index 0 goes back to 0.1.
    const Step steps[] = {
        {nullptr, 0, 0.4, "0/1", 3},         {"undo-clicked", 0, 0.3, "0/0", 2}, {"undo-clicked", 0, 0.2, "0/0", 1},
        {"undo-clicked", 0, 0.1, "1/0", 0},  {"undo-clicked", 0, 0.1, "1/0", 0}, {"redo-clicked", 0, 0.2, "0/0", 1},
        {"popup-result", 3, 0.4, "0/1", 3},  {"redo-clicked", 0, 0.4, "0/1", 3}, {"popup-result", 0, 0.1, "1/0", 0},
    };
    for (const Step& s : steps) {
        // Only a list choice carries an index parameter; undo and redo go through click.
        if (s.event != nullptr && std::string(s.event) == "popup-result") {
            CEventParams params;
            params.getOrAdd("index")->value.setInt(s.index);
            ASSERT_EQ(rig.history->runEvent(CString("popup-result"), params), nullptr);
            rig.editor.pump();
        } else if (s.event != nullptr) {
            rig.click(s.event);
        }
        const std::string what = std::string(s.event ? s.event : "start") + " " + std::to_string(s.index);
        EXPECT_DOUBLE_EQ(instance.value("modWendarium.stereo"), s.stereo) << what;
        EXPECT_EQ(rig.buttons(), s.buttons) << what;
        // The select button's selected item follows the history position: 3 after three changes, 0
        // at the start.
        EXPECT_EQ(rig.history->selectButton->getAttrInt("selected-item"), s.selected) << what;
    }
}

TEST_F(CHistoryTest, ChildrenAndClientCases) {
    CTempAppData stores;
    CPresetInstance instance;
    {
        // Without the log the select button is not needed and never touched.
        CHistoryRig rig(instance, "interface-client", false, false);
        EXPECT_EQ(rig.error, "");
        // With logging off and no select child, the load succeeds and the pointer is left null.
        EXPECT_EQ(rig.history->selectButton, nullptr);
    }
    {
        CHistoryRig rig(instance, "interface-client", true, false);
        // With logging on, a missing select child makes the load fail, and the message names the
        // child.
        EXPECT_NE(rig.error.find("Unable to find object '.button-select'"), std::string::npos) << rig.error;
    }
    {
        CCollectingConsole console;
        // A client name that resolves to nothing: the load still succeeds, both buttons stay
        // disabled, and the clicks return no error.
        CHistoryRig rig(instance, "no-client", false, false);
        EXPECT_EQ(rig.error, "");
        EXPECT_EQ(rig.buttons(), "1/1");
        rig.click("undo-clicked");
        rig.click("redo-clicked");
        // One line says so; the load's timing lines aside, nothing else is logged.
        int said = 0;
        for (const std::string& line : console.lines) {
            if (line.find("no interface client 'no-client'") != std::string::npos) ++said;
            else EXPECT_NE(line.find(" time"), std::string::npos) << line;
        }
        // The missing client is reported exactly once, across the load and both clicks.
        EXPECT_EQ(said, 1);
    }
}

}  // namespace
}  // namespace qel
