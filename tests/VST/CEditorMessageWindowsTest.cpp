// The product's message windows drawn off-screen, as the user meets them: the built-in file chooser's
// "Replace File?" question, the error window a stored item's fault opens, and the message window. An
// instance of the plug-in with its editor tree built from the embedded "UserInterface.xml" on the
// off-screen window system and a virtual clock, at every offered UI scale and for texts that try the
// layout: short and long file names, a path of about 130 characters, a line without a space, other
// scripts, nothing at all, and a stored item's real path, quoted as the messages quote it. Every line of
// every window must be whole: the window grows to its text up to its limit (or to the width of the screen's
// work area) and a longer line wraps, every glyph's ink lies inside the clip the text is drawn in, every
// character of the text is drawn (a space only where a line wraps outside a quoted path goes), a line wraps
// inside a quoted path only after a '/', and centred lines stay centred. A message taller than the screen
// opens in a window that fits, its text scrolling, its buttons inside; a short one looks as it always did.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include "Audio/VST/CAudioWrapperVST3.h"
#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CErrorTrace.h"
#include "Core/CEventBridge.h"
#include "Core/CEventParams.h"
#include "Core/CObject.h"
#include "Core/TextTestSupport.h"
#include "Platform/CMainLoopTimers.h"
#include "Platform/COffscreenWindowSystem.h"
#include "Platform/CPollMainLoop.h"
#include "Platform/CSanitizerBuild.h"
#include "Project/CProductInit.h"
#include "UI/CLinearBitmap.h"
#include "UI/CStoredItemFault.h"
#include "UI/CTextParagraph.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CUpdateTimer.h"
#include "UI/CView.h"
#include "UI/CViewArea.h"
#include "UI/CViewClipRect.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/FrameCheckSupport.h"
#include "OffscreenEditorSupport.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace qel {
namespace {

using namespace Steinberg;

class CEditorMessageWindows : public COffscreenEditorTest {
protected:
    // The preferences under a long path, as a user's may be: every stored item's path is about 190
    // characters, and a message naming several fills many lines.
    static void SetUpTestSuite() {
        static char folder[] = "/tmp/qel-messages-XXXXXX";
        startFramework(folder,
                       "/home/a-user-with-a-long-name/.config/Preferences of the studio in the large hall/Shared "
                       "Plug-In Settings of every recording session/");
    }

    void SetUp() override {
        char pattern[] = "/tmp/qel-messages-chooser-XXXXXX";
        if (mkdtemp(pattern) != nullptr) folder = pattern;
        COffscreenEditorTest::SetUp();
    }
    void TearDown() override {
        close();
        COffscreenEditorTest::TearDown();
        if (!folder.empty()) std::system(("rm -rf '" + folder + "'").c_str());
    }

    // Builds the editor tree as the VST3 view does, at the given UI scale, and lets it settle.
    void open(double scale) {
        buildEditor(scale);
        mainWindow = dynamic_cast<CView*>(uiRoot->findObject(CString("ui.main-window")));
        ASSERT_NE(mainWindow, nullptr);
        settle();
    }
    void close() {
        closeEditor();
        mainWindow = nullptr;
    }
    // Runs the virtual loop for a second: the windows open, lay out and paint.
    void settle() {
        for (int i = 0; i < 40; ++i) tick();
    }
    // The newest window of a template opened by `opener`, or null.
    static CView* windowOf(CObject* opener, const char* tag) {
        CView* found = nullptr;
        for (int32_t i = 0; opener != nullptr && i < opener->childCount; ++i)
            if (opener->children[i]->getAttrString("window-tag") == tag)
                found = dynamic_cast<CView*>(opener->children[i]);
        return found;
    }
    void run(CObject* target, const char* event, CEventParams& p) {
        CErrorTrace* error = target->runEvent(CString(event), p);
        EXPECT_EQ(error, nullptr) << testing::takeText(error);
        settle();
    }

    // Saving over "<name>.cbf" in the built-in chooser: the question it asks.
    CView* askToReplace(const std::string& name) {
        EXPECT_EQ(std::system(("touch '" + folder + "/" + name + ".cbf'").c_str()), 0);
        CEventParams p;
        p.getOrAdd(CString("is-popup-toggle-always-create"))->value.setBool(true);
        p.getOrAdd(CString("popup-tag"))->value.setString(CString("ui:win-file-chooser"));
        p.getOrAdd(CString("owner-window"))->value.setString(CString("ui.main-window"));
        p.getOrAdd(CString("title"))->value.setString(CString("Save File"));
        p.getOrAdd(CString("chooser-mode"))->value.setInt(1);
        p.getOrAdd(CString("chooser-types"))->value.setString(CString("cbf"));
        p.getOrAdd(CString("chooser-extension"))->value.setString(CString("cbf"));
        p.getOrAdd(CString("chooser-name"))->value.setString(CString(name.c_str()));
        p.getOrAdd(CString("chooser-folder"))->value.setString(CString(folder.c_str()));
        run(mainWindow, "popup-toggle", p);
        CView* chooser = windowOf(mainWindow, "ui:win-file-chooser");
        if (chooser == nullptr) return nullptr;
        CEventParams none;
        run(chooser, "file-chooser-ok", none);
        return windowOf(chooser, "ui:win-confirmation");
    }
    CView* errorWindow(const CString& text) {
        mainWindow->openErrorPopup(text, CString("Preset Manager"), true);
        settle();
        return windowOf(mainWindow, "ui:win-error-message");
    }
    CView* messageWindow(const CString& text) {
        CEventParams p;
        p.getOrAdd(CString("popup-tag"))->value.setString(CString("ui:win-message"));
        p.getOrAdd(CString("owner-window"))->value.setString(CString("ui.main-window"));
        p.getOrAdd(CString("title"))->value.setString(CString("Message"));
        p.getOrAdd(CString("title-message"))->value.setString(text);
        run(mainWindow, "popup-toggle", p);
        return windowOf(mainWindow, "ui:win-message");
    }

    CView* questionWindow(const CString& text) {
        CEventParams p;
        p.getOrAdd(CString("popup-tag"))->value.setString(CString("ui:win-confirmation"));
        p.getOrAdd(CString("owner-window"))->value.setString(CString("ui.main-window"));
        p.getOrAdd(CString("title"))->value.setString(CString("Replace File?"));
        p.getOrAdd(CString("title-message"))->value.setString(text);
        run(mainWindow, "popup-toggle", p);
        return windowOf(mainWindow, "ui:win-confirmation");
    }
    // The newest window of a template anywhere in the editor tree, or null.
    CView* findWindow(const char* tag) {
        CView* found = nullptr;
        std::vector<CObject*> stack{uiRoot};
        while (!stack.empty()) {
            CObject* o = stack.back();
            stack.pop_back();
            for (int32_t i = 0; i < o->childCount; ++i) stack.push_back(o->children[i]);
            if (o->getAttrString("window-tag") == tag)
                if (auto* v = dynamic_cast<CView*>(o)) found = v;
        }
        return found;
    }

    std::string folder;
    CView* mainWindow = nullptr;
};

// Stored items left cut short at once, as a crash while everything is being saved leaves them: window
// positions, last folders, the frame rate, the selection. Each is first stored whole through its store, so
// that it is told afresh; repair() takes the items and the copies kept of them away again.
class CDamagedStoredItems {
public:
    explicit CDamagedStoredItems(size_t count) {
        const std::pair<CAppData*, const char*> all[] = {
            {getAppDataGlobal(), "winpos-plugin-settings"},        {getAppDataGlobal(), "winpos-plugin-global-settings"},
            {getAppDataGlobal(), "winpos-plugin-uicolor-editor"},  {getAppDataLocal(), "winpos-plugin-preset-manager"},
            {getAppDataLocal(), "defpath-bank"},                   {getAppDataLocal(), "defpath-preset"},
            {getAppDataGlobal(), "defpath-colors"},                {getAppDataGlobal(), "frames-per-second"},
            {getAppDataLocal(), "selected-preset"}};
        for (size_t i = 0; i < count && i < std::size(all); ++i) {
            const std::string path = testing::str(all[i].first->getFolder()) + all[i].second;
            EXPECT_TRUE(CAppData::writeString(all[i].first, CString(all[i].second),
                                              CString("a value the earlier session stored whole"), nullptr));
            std::ifstream in(path, std::ios::binary);
            const std::string whole(std::istreambuf_iterator<char>(in), {});
            EXPECT_GT(whole.size(), 8u) << path;
            std::ofstream(path, std::ios::binary | std::ios::trunc) << whole.substr(0, whole.size() / 2);
            paths.push_back(path);
        }
    }
    ~CDamagedStoredItems() {
        for (const std::string& path : paths)
            for (const std::string& at : {path, path + "-damaged", path + "-damaged-2", path + "-damaged-3"})
                std::remove(at.c_str());
    }
    CDamagedStoredItems(const CDamagedStoredItems&) = delete;
    CDamagedStoredItems& operator=(const CDamagedStoredItems&) = delete;

    std::vector<std::string> paths;
};

CString utf8(const std::string& text) {
    CString out;
    out.assignUtf8(text.c_str(), int(text.size()));
    return out;
}

// The characters of a text that show: no space, no line feed.
std::u32string shownCharacters(const CString& text) {
    std::u32string out;
    for (int32_t i = 0; i < text.length; ++i)
        if (text.unitAt(i) != U' ' && text.unitAt(i) != U'\n') out += text.unitAt(i);
    return out;
}

// What is wrong with how a paragraph's lines hold its characters ("" when nothing): every character is
// drawn but a line feed and a space where a line wraps outside the quoted `paths`, and a line that wraps
// inside one of them ends right after one of its '/', the next line going on with the next character.
std::string checkWholePaths(const CTextParagraph* paragraph, const std::vector<std::u32string>& paths) {
    const std::u32string text = testing::unitsOf(paragraph->text);
    std::vector<bool> inPath(text.size(), false), drawn(text.size(), false);
    for (const std::u32string& path : paths)
        for (size_t at = text.find(path); at != std::u32string::npos; at = text.find(path, at + 1))
            std::fill(inPath.begin() + long(at), inPath.begin() + long(at + path.size()), true);
    std::string faults;
    for (int32_t j = 0; j < paragraph->lineCount; ++j) {
        const CTextLine* line = paragraph->lines[j];
        for (int32_t k = 0; k < line->glyphCount; ++k) drawn[size_t(line->glyphs[k].textIndex)] = true;
        const CTextLine* next = j + 1 < paragraph->lineCount ? paragraph->lines[j + 1] : nullptr;
        if (line->glyphCount == 0 || next == nullptr || next->glyphCount == 0) continue;
        const size_t last = size_t(line->glyphs[line->glyphCount - 1].textIndex);
        const size_t first = size_t(next->glyphs[0].textIndex);
        if (first > last && inPath[last] && inPath[first] && text.find(U'\n', last) > first &&
            (first != last + 1 || text[last] != U'/'))
            faults += "line " + std::to_string(j + 1) + " wraps inside a path at character " + std::to_string(last) +
                      " ('" + char(text[last] < 128 ? text[last] : '?') + "')\n";
    }
    for (size_t i = 0; i < text.size(); ++i) {
        if (drawn[i] || text[i] == U'\n') continue;
        // A space a line wraps at: between a line's last glyph and the next line's first.
        bool atWrap = false;
        for (int32_t j = 0; j + 1 < paragraph->lineCount && !atWrap; ++j) {
            const CTextLine* line = paragraph->lines[j];
            const CTextLine* next = paragraph->lines[j + 1];
            const int32_t before = line->glyphCount > 0 ? line->glyphs[line->glyphCount - 1].textIndex : -1;
            const int32_t after = next->glyphCount > 0 ? next->glyphs[0].textIndex : int32_t(text.size());
            atWrap = int32_t(i) > before && int32_t(i) < after;
        }
        if (text[i] != U' ' || !atWrap || inPath[i])
            faults += "character " + std::to_string(i) + (inPath[i] ? " of a path" : "") + " is not drawn\n";
    }
    return faults;
}

// What is wrong with how the window shows its text ("" when every line is whole): `text` is what the
// window was asked to show, `limit` the text box's "max-width" in units, `room` the width of the screen's
// work area in points (a window as wide as that wraps its text below the limit), `paths` the paths it quotes.
std::string checkShown(CView* window, const platform::COffscreenWindow* frame, const CString& text, double limit,
                       double room, const std::vector<std::u32string>& paths) {
    auto* view = dynamic_cast<CTextView*>(window->findObject(CString(window->getFullName(), ".c.frame.message")));
    if (view == nullptr) return "no text view";
    std::string faults;
    auto fault = [&faults](const std::string& what) {
        if (faults.size() < 2000) faults += what + "\n";
    };
    CTextWrapper* wrapper = view->wrapper;
    wrapper->update();
    const double s = view->windowScale();
    const CRect& box = view->area->totalRect;
    // The box grows to the text up to its limit (a line wraps only there), and lies whole inside the window.
    if (box.width > limit * s + 0.5) fault("the box " + std::to_string(box.width) + " is past its limit");
    if (box.x < 0 || box.y < 0 || box.x + box.width > frame->pixelWidth() + 0.5 ||
        box.y + box.height > frame->pixelHeight() + 0.5)
        fault("the box sticks out of the window");
    const CRect& visible = view->area->clipRect;
    if (visible.x > box.x + 0.5 || visible.y > box.y + 0.5 || visible.x + visible.width < box.x + box.width - 0.5 ||
        visible.y + visible.height < box.y + box.height - 0.5)
        fault("the box is cut by what holds it");

    // Every character drawn, in order: the glyphs of all lines against the text.
    std::u32string drawn;
    int32_t lines = 0, glyphs = 0;
    for (int32_t i = 0; i < wrapper->getParagraphCount(); ++i) {
        const CTextParagraph* paragraph = wrapper->getParagraph(i);
        for (int32_t j = 0; j < paragraph->lineCount; ++j) {
            const CTextLine* line = paragraph->lines[j];
            ++lines;
            for (int32_t k = 0; k < line->glyphCount; ++k) {
                const char32_t c = paragraph->text.unitAt(line->glyphs[k].textIndex);
                if (line->glyphs[k].image != nullptr) ++glyphs;
                if (c != U' ') drawn += c;
            }
            // A centred line stays in the middle of its box.
            if (wrapper->textAlignment == 0 && line->width <= box.width &&
                std::fabs(line->x + line->width / 2 - box.width / 2) > 1.0)
                fault("line " + std::to_string(lines) + " is off centre: x " + std::to_string(line->x) + " width " +
                      std::to_string(line->width) + " in " + std::to_string(box.width));
            if (line->y + line->height > box.height + 0.5)
                fault("line " + std::to_string(lines) + " runs below the box");
        }
    }
    if (drawn != shownCharacters(text)) fault("the glyphs are not the text's characters");
    for (int32_t i = 0; i < wrapper->getParagraphCount(); ++i) {
        const std::string whole = checkWholePaths(wrapper->getParagraph(i), paths);
        if (!whole.empty()) fault("paragraph " + std::to_string(i) + ": " + whole);
    }
    int32_t hardLines = 0;
    for (int32_t i = 0; i < wrapper->getParagraphCount(); ++i) {
        const CString& t = wrapper->getParagraph(i)->text;
        hardLines += 1;
        for (int32_t k = 0; k < t.length; ++k) hardLines += t.unitAt(k) == U'\n' ? 1 : 0;
    }
    if (lines > hardLines && box.width < limit * s - 1.0 && frame->getContentFrame().width < room - 1.0)
        fault("the text wraps in a box of " + std::to_string(box.width) + " below its limit");

    // Every glyph as prepared for painting lies inside the clip it is painted in.
    if (view->lineCacheCount != lines)
        fault(std::to_string(view->lineCacheCount) + " of " + std::to_string(lines) + " lines prepared");
    const CPixelRect& clip = view->clipRects[size_t(view->paintClipIndex)]->clippedRect;
    int32_t prepared = 0, cut = 0;
    for (int32_t i = 0; i < view->lineCacheCount; ++i)
        for (const CTextGlyphItems& glyph : view->lineCache[size_t(i)].glyphs) {
            ++prepared;
            for (int32_t l = 0; l < glyph.layerCount; ++l) {
                const CRenderItem* item = glyph.layers[l];
                if (item == nullptr || item->alpha <= 0) continue;
                const int32_t left = glyph.pixelX + item->offsetX, right = left + item->width;
                const int32_t top = glyph.pixelY + item->offsetY, bottom = top + item->height;
                if (left < clip.x || right > clip.x + clip.width || top < clip.y || bottom > clip.y + clip.height) {
                    if (cut++ < 3)
                        fault("glyph ink " + std::to_string(left) + ".." + std::to_string(right) + " x " +
                              std::to_string(top) + ".." + std::to_string(bottom) + " outside the clip " +
                              std::to_string(clip.x) + ".." + std::to_string(clip.x + clip.width) + " x " +
                              std::to_string(clip.y) + ".." + std::to_string(clip.y + clip.height));
                }
            }
        }
    if (cut > 0) fault(std::to_string(cut) + " glyphs cut");
    if (prepared != glyphs) fault(std::to_string(prepared) + " of " + std::to_string(glyphs) + " glyphs prepared");
    return faults;
}

TEST_F(CEditorMessageWindows, EveryLineIsWholeAtEveryScale) {
    enum Kind { kReplace, kError, kMessage };
    const std::string path =
        "/home/a-user-with-a-long-name/.config/Preferences of the studio/Shared/Plug-In Settings/Audio Plug-Ins/"
        "Wendarium/shared-banks-2";  // 127 characters
    // A stored item's path as the store names it ("<preferences>/Brelmak/Audio Plug-Ins/Wendarium/ui-scale"),
    // and the message a refused save of it composes when a folder stands in its place.
    const std::string stored = testing::str(getAppDataLocal()->getFolder()) + "ui-scale";
    ASSERT_NE(stored.find("/Audio Plug-Ins/"), std::string::npos) << stored;
    std::error_code made;
    std::filesystem::create_directories(stored, made);
    ASSERT_TRUE(std::filesystem::is_directory(stored)) << stored << ": " << made.message();
    const CString told = CStoredItemFault::describeRefusedSetting(getAppDataLocal(), CString("ui-scale"));
    ASSERT_TRUE(std::filesystem::remove(stored, made)) << made.message();
    ASSERT_NE(testing::str(told).find("\"" + stored + "\""), std::string::npos) << testing::str(told);
    // The path after prose that grows by a short word a line (45 to 100 characters), so that at every scale
    // some line is full inside "Audio Plug-Ins".
    // Four such lines a message, so that each fits the screen whole and none scrolls.
    std::vector<std::string> padded;
    const std::string prose =
        "The stored file was cut short. As it is of no use to the app now, it is not read, and a copy of it is kept as";
    int count = 0;
    for (size_t cut = prose.find(' '); cut != std::string::npos; cut = prose.find(' ', cut + 1))
        if (prose.size() - cut - 1 >= 45 && prose.size() - cut - 1 <= 100) {
            if (count++ % 4 == 0) padded.emplace_back();
            padded.back() += (padded.back().empty() ? "" : "\n") + prose.substr(cut + 1) + " \"" + stored + "\"";
        }
    struct CCase {
        std::string name;
        Kind kind;
        std::string text;  // the file name for the question
        double limit;      // the text box's "max-width"
        std::vector<std::string> paths = {};  // the paths it quotes
    };
    std::vector<CCase> cases = {
        {"short file name", kReplace, "a", 400},
        {"long file name", kReplace, "Wendarium-bank-of-the-evening-session-in-the-large-hall-with-new-microphones",
         400},
        {"path", kError, "The user banks could not be saved:\n" + path + "\nNothing was changed.", 800},
        {"path ending at a separator", kMessage, "Just the folder is left: " + path.substr(0, path.rfind('/') + 1),
         600},
        {"no space", kError, std::string(60, '0') + std::string(60, 'W') + std::string(60, '/') + std::string(60, 'J'),
         800},
        {"other scripts", kMessage,
         "\xd0\x9e\xd1\x88\xd0\xb8\xd0\xb1\xd0\xba\xd0\xb0 \xe2\x80\x94 "
         "\xe6\x96\x87\xe4\xbb\xb6\xe6\x9c\xaa\xe6\x89\xbe"
         "\xe5\x88\xb0 \xe2\x80\x94 \xce\xa3\xcf\x86\xce\xac\xce\xbb\xce\xbc\xce\xb1 \xe2\x80\x94 \xd8\xae\xd8\xb7\xd8"
         "\xa3 \xe2\x80\x94 Gr\xc3\xb6\xc3\x9f"
         "e na\xc3\xafve caf\xc3\xa9 \xc2\xbfqu\xc3\xa9? \xe2\x80\x94 \xe2\x80\x94 "
         "\xe2\x80\x94 \xd0\x9e\xd1\x88\xd0\xb8\xd0\xb1\xd0\xba\xd0\xb0 "
         "\xd0\x9e\xd1\x88\xd0\xb8\xd0\xb1\xd0\xba\xd0\xb0",
         600},
        {"empty", kError, "", 800},
        {"a stored item's path in its message", kError, testing::str(told), 800, {stored}},
        {"a quoted path with several spaces", kMessage, "The user banks could not be saved:\n\"" + path + "\"", 600,
         {path}},
    };
    for (size_t i = 0; i < padded.size(); ++i)
        cases.push_back({"a stored item's path where lines end, part " + std::to_string(i + 1), kError, padded[i], 800,
                         {stored}});
#if QEL_ASAN_BUILD || QEL_TSAN_BUILD
    const std::vector<double> scales = {1.0, 1.75};
#else
    const std::vector<double> scales = {0.8, 1.0, 1.25, 1.5, 1.75, 2.0};
#endif
    for (double scale : scales) {
        open(scale);
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(scale));
            const size_t before = system.windows.size();
            CString shown;
            CView* window = nullptr;
            switch (c.kind) {
                case kReplace:
                    window = askToReplace(c.text);
                    shown = utf8("A file named \"" + c.text + ".cbf\" already exists. Do you want to replace it?");
                    break;
                case kError:
                    shown = utf8(c.text);
                    window = errorWindow(shown);
                    break;
                case kMessage:
                    shown = utf8(c.text);
                    window = messageWindow(shown);
                    break;
            }
            ASSERT_NE(window, nullptr) << "no window opened";
            ASSERT_GT(system.windows.size(), before);
            const platform::COffscreenWindow* frame = system.windows.back().get();
            testing::frames::writeIfAsked(
                frame, std::string("message-") + c.name + "-" + std::to_string(int(std::lround(scale * 100))));
            std::vector<std::u32string> paths;
            for (const std::string& p : c.paths) paths.push_back(testing::unitsOf(utf8(p)));
            EXPECT_EQ(checkShown(window, frame, shown, c.limit, system.screens[0].workArea.width, paths), "");
            // Closed again, then the chooser that asked.
            for (CView* w : {window, windowOf(mainWindow, "ui:win-file-chooser")})
                if (w != nullptr) {
                    CErrorTrace* error = w->runEvent(CString("close-window"));
                    EXPECT_EQ(error, nullptr) << testing::takeText(error);
                    settle();
                }
            EXPECT_EQ(system.windows.size(), 1u);
        }
        close();
    }
}


// The screen the tester met: 1920 x 1200 points, a panel along its bottom.
const platform::CScreenInfo kTesterScreen{{0, 0, 1920, 1200}, {0, 0, 1920, 1170}, 1.0};

bool holds(const CRect& outer, const CRect& r) {
    return r.x >= outer.x - 0.5 && r.y >= outer.y - 0.5 && r.x + r.width <= outer.x + outer.width + 0.5 &&
           r.y + r.height <= outer.y + outer.height + 0.5;
}

std::string describe(const CRect& r) {
    return std::to_string(int(std::lround(r.x))) + "," + std::to_string(int(std::lround(r.y))) + " " +
           std::to_string(int(std::lround(r.width))) + "x" + std::to_string(int(std::lround(r.height)));
}

// What keeps a message window from lying whole in the work area with its buttons inside it and every line of
// its text within reach ("" when nothing does): a text taller than its box shows a scroller bar, and the text
// is scrolled with the wheel from its first line to its end, as a user reads it; each line must stand whole
// in the visible part of the text (prepared for painting there) at some step.
std::string checkFitsTheScreen(CView* window, const platform::COffscreenWindow* frame, const CRect& workArea,
                               const std::vector<const char*>& buttons, const std::function<void()>& settle) {
    std::string faults;
    auto fault = [&faults](const std::string& what) {
        if (faults.size() < 2000) faults += what + "\n";
    };
    const platform::CPointRect f = frame->getContentFrame();
    const CRect onScreen{f.x, f.y, f.width, f.height};
    if (!holds(workArea, onScreen))
        fault("the window " + describe(onScreen) + " is not inside the work area " + describe(workArea));
    const CRect inWindow{0.0, 0.0, double(frame->pixelWidth()), double(frame->pixelHeight())};
    for (const char* name : buttons) {
        const std::string path = testing::str(window->getFullName()) + "." + name;
        auto* button = dynamic_cast<CView*>(window->findObject(CString(path.c_str())));
        if (button == nullptr || button->area == nullptr || !button->area->isEffectivelyVisible) {
            fault(std::string("no button ") + name);
            continue;
        }
        const CRect& r = button->area->totalRect;
        if (!(r.width >= 1) || !(r.height >= 1) || !holds(inWindow, r) || !holds(button->area->clipRect, r))
            fault(std::string("the button ") + name + " " + describe(r) + " is not whole inside the window " +
                  describe(inWindow) + " (shown " + describe(button->area->clipRect) + ")");
    }

    auto* view = dynamic_cast<CTextView*>(window->findObject(CString(window->getFullName(), ".c.frame.message")));
    if (view == nullptr) return faults + "no text view\n";
    CWindowRenderer* renderer = window->getWindowRenderer();
    if (renderer == nullptr) return faults + "no window renderer\n";
    if (!holds(inWindow, view->area->clipRect)) fault("the text's visible part sticks out of the window");
    CTextWrapper* wrapper = view->wrapper;
    std::vector<const CTextLine*> lines;
    for (int32_t i = 0; i < wrapper->getParagraphCount(); ++i)
        for (int32_t j = 0; j < wrapper->getParagraph(i)->lineCount; ++j) lines.push_back(wrapper->getParagraph(i)->lines[j]);
    // A text taller than what shows of it has its scroller bar beside it, whole in the window.
    double textWidth = 0.0, textHeight = 0.0;
    wrapper->getTextSize(textWidth, textHeight);
    if (textHeight > view->area->clipRect.height + 0.5) {
        const std::string path = testing::str(window->getFullName()) + ".c.frame.message.scroller-v";
        auto* bar = dynamic_cast<CView*>(window->findObject(CString(path.c_str())));
        if (bar == nullptr || bar->area == nullptr || !(bar->area->totalRect.width >= 1) ||
            !holds(inWindow, bar->area->totalRect))
            fault("the text scrolls without a scroller bar in the window");
    }
    std::vector<bool> reached(lines.size(), false);
    const double k = renderer->pointsPerPixel();
    double last = -1.0;
    for (int step = 0; step < 400; ++step) {
        const CRect& box = view->area->totalRect;
        const CRect& visible = view->area->clipRect;
        for (size_t i = 0; i < lines.size(); ++i) {
            const CRect r{box.x + lines[i]->x, box.y + lines[i]->y, lines[i]->width, lines[i]->height};
            bool prepared = false;
            for (int32_t c = 0; c < view->lineCacheCount; ++c) prepared = prepared || view->lineCache[size_t(c)].y == lines[i]->y;
            if (holds(visible, r) && prepared) reached[i] = true;
        }
        const double offset = view->getAttrDouble("offset-y");
        if (offset == last) break;
        last = offset;
        CEventParams p;
        p.getOrAdd(CString("x"))->value.setDouble(f.x + (visible.x + visible.width / 2) * k);
        p.getOrAdd(CString("y"))->value.setDouble(f.y + (visible.y + visible.height / 2) * k);
        p.getOrAdd(CString("delta"))->value.setInt(-1);
        CErrorTrace* error = renderer->runEvent(CString("mouse-wheel"), p);
        if (error != nullptr) fault("the wheel: " + testing::takeText(error));
        settle();
    }
    const size_t shown = size_t(std::count(reached.begin(), reached.end(), true));
    if (shown != lines.size()) {
        size_t first = 0;
        while (first < reached.size() && reached[first]) ++first;
        fault(std::to_string(lines.size() - shown) + " of " + std::to_string(lines.size()) +
              " lines never shown whole, the first of them line " + std::to_string(first + 1) + " (text " +
              describe(view->area->totalRect) + ", shown " + describe(view->area->clipRect) + ")");
    }
    return faults;
}

// A message taller than the screen, as a tester met it: nine stored items damaged at once under preferences
// with a long path, told when the editor opens, at UI scale 2 and 1.75 on a 1920 x 1200 screen (and five at
// 2), and long texts in the message and the question windows; on a smaller screen a message also wider than
// it. Each window opens whole in the screen's work area, its buttons whole inside it, and its text scrolls
// (the wheel) to its last line; every line is reached.
TEST_F(CEditorMessageWindows, MessageTallerThanTheScreenScrollsInsideAWindowThatFits) {
    enum Kind { kDamaged, kError, kMessage, kQuestion };
    std::string manyLines, longPath;
    for (int i = 1; i <= 80; ++i) manyLines += "Line " + std::to_string(i) + " of a long report.\n";
    for (int i = 0; i < 40; ++i) longPath += "/Folder of the session number " + std::to_string(i);
    // A smaller screen, narrower than the error window's widest text at scale 2.
    const platform::CScreenInfo small{{0, 0, 1280, 800}, {0, 0, 1280, 770}, 1.0};
    const struct {
        const char* name;
        Kind kind;
        double scale;
        size_t items;
        std::string text;
        const platform::CScreenInfo& screen;
    } cases[] = {
        {"nine damaged items", kDamaged, 2.0, 9, "", kTesterScreen},
        {"nine damaged items", kDamaged, 1.75, 9, "", kTesterScreen},
        {"five damaged items", kDamaged, 2.0, 5, "", kTesterScreen},
        {"nine damaged items on a smaller screen", kDamaged, 2.0, 9, "", small},
        {"many lines", kError, 1.0, 0, manyLines, kTesterScreen},
        {"many lines", kMessage, 2.0, 0, manyLines, kTesterScreen},
        {"a path of over a thousand characters", kQuestion, 2.0, 0,
         "A file named \"" + longPath + "/bank.cbf\" already exists. Do you want to replace it?", kTesterScreen},
        {"a path of over a thousand characters on a smaller screen", kError, 2.0, 0, longPath, small},
        {"many lines", kQuestion, 1.25, 0, manyLines, kTesterScreen},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(c.scale));
        system.screens = {c.screen};
        std::unique_ptr<CDamagedStoredItems> damaged;
        if (c.kind == kDamaged) damaged = std::make_unique<CDamagedStoredItems>(c.items);
        open(c.scale);
        CView* window = nullptr;
        std::vector<const char*> buttons;
        switch (c.kind) {
            case kDamaged:
                window = findWindow("ui:win-error-message");
                buttons = {"c.frame.buttons.close", "window-title.close"};
                break;
            case kError:
                window = errorWindow(utf8(c.text));
                buttons = {"c.frame.buttons.close", "c.frame.buttons.copy-to-clipboard", "window-title.close"};
                break;
            case kMessage:
                window = messageWindow(utf8(c.text));
                buttons = {"c.frame.buttons.close"};
                break;
            case kQuestion:
                window = questionWindow(utf8(c.text));
                buttons = {"c.frame.buttons.confirm", "c.frame.buttons.close"};
                break;
        }
        ASSERT_NE(window, nullptr) << "no window opened";
        if (c.kind == kDamaged) {
            const std::string told = testing::str(window->getAttrString("title-message"));
            for (const std::string& path : damaged->paths) EXPECT_NE(told.find("\"" + path + "\""), std::string::npos) << path;
            EXPECT_GT(damaged->paths.front().size(), 180u);
        }
        const platform::COffscreenWindow* frame = system.windows.back().get();
        testing::frames::writeIfAsked(frame, std::string("message-fits-") + c.name + "-" +
                                                 std::to_string(int(std::lround(c.scale * 100))));
        const platform::CPointRect& room = c.screen.workArea;
        EXPECT_EQ(checkFitsTheScreen(window, frame, CRect{room.x, room.y, room.width, room.height}, buttons,
                                     [this] { tick(); tick(); }),
                  "");
        close();
    }
}

// A short message on the same screen looks as it always did (the frame by checksum): its window grows to its
// text, shows no scroller, and fits the screen with its buttons.
TEST_F(CEditorMessageWindows, ShortMessageLooksAsBefore) {
    enum Kind { kError, kMessage, kQuestion };
    const struct {
        const char* name;
        Kind kind;
        double scale;
        uint64_t sum;
    } cases[] = {
        {"error", kError, 1.0, 18380585165559455591ull},      {"error", kError, 2.0, 9959131204828078552ull},
        {"message", kMessage, 1.0, 9702747538716024936ull},   {"message", kMessage, 2.0, 172037060006228837ull},
        {"question", kQuestion, 1.0, 16660218135414273312ull}, {"question", kQuestion, 2.0, 3683229832417020602ull},
    };
    system.screens = {kTesterScreen};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " at scale " + std::to_string(c.scale));
        open(c.scale);
        CView* window = nullptr;
        std::vector<const char*> buttons;
        switch (c.kind) {
            case kError:
                window = errorWindow(utf8("The preset \"Evening\" could not be saved."));
                buttons = {"c.frame.buttons.close", "c.frame.buttons.copy-to-clipboard", "window-title.close"};
                break;
            case kMessage:
                window = messageWindow(utf8("The bank was saved."));
                buttons = {"c.frame.buttons.close"};
                break;
            case kQuestion:
                window = questionWindow(utf8("A file named \"Evening.cbf\" already exists. Do you want to replace it?"));
                buttons = {"c.frame.buttons.confirm", "c.frame.buttons.close"};
                break;
        }
        ASSERT_NE(window, nullptr) << "no window opened";
        const platform::COffscreenWindow* frame = system.windows.back().get();
        testing::frames::writeIfAsked(frame, std::string("message-short-") + c.name + "-" +
                                                 std::to_string(int(std::lround(c.scale * 100))));
        auto* view = dynamic_cast<CTextView*>(window->findObject(CString(window->getFullName(), ".c.frame.message")));
        ASSERT_NE(view, nullptr);
        double textWidth = 0.0, textHeight = 0.0;
        view->wrapper->getTextSize(textWidth, textHeight);
        EXPECT_GE(view->area->clipRect.height + 0.5, std::ceil(textHeight)) << "the text is cut";
        auto* scroller = dynamic_cast<CView*>(window->findObject(CString(window->getFullName(), ".c.frame.message.scroller-v")));
        if (scroller != nullptr) {
            EXPECT_LT(scroller->area->totalRect.width, 0.5) << "a scroller shows";
        }
        EXPECT_EQ(checkFitsTheScreen(window, frame, CRect{0, 0, 1920, 1170}, buttons, [this] { tick(); }), "");
        EXPECT_EQ(testing::frames::checksum(frame), c.sum);
        close();
    }
}

}  // namespace
}  // namespace qel
