// CSV tables of control-surface points: the import examples as small files (completion rows at 20 and
// 20000 Hz, snapping, duplicates, comments, the two formats' limits), refused files that leave the layer
// alone, and save -> load round trips in both formats through a temporary file.
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <sstream>

#include "../../Core/CEventTestSupport.h"
#include "../../Core/NoFileAccessOverrideSupport.h"
#include "../../Core/NotRegularFileSupport.h"
#include "ControlSurfaceTestSupport.h"

namespace qel::testing {
namespace {

// The process id in the name keeps parallel test runs apart. Cases that reuse a name overwrite the
// same file.
std::string csvTempPath(const char* name) {
    return ::testing::TempDir() + std::to_string(getpid()) + "_" + name + ".csv";
}

// Written in binary so "\r\n" and missing final newlines reach the parser byte for byte.
std::string writeCsvFile(const char* name, const std::string& text) {
    const std::string path = csvTempPath(name);
    std::ofstream(path, std::ios::binary) << text;
    return path;
}

// Read in binary so saved "\r\n" line ends can be compared exactly.
std::string readCsvFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Format 1 layer "curve" on an xy list (simple-xy mode: the list is the points), format 2 layer "bands" with a count of at most 8; both have ranges.
struct CCsvFixture {
    // Each fixture builds fresh bridges. The xy curve has x 20..20000 and y -12..12, and is
    // replaced by five points (100,1) to (500,5). The band bridges hold a count of 2 with
    // frequencies 100 and 200, gains 1 and 2, widths 1 and 1, and dyn 0 and 0. Dyn's extra {2.5}
    // is the value that three-cell rows receive.
    explicit CCsvFixture(int format) {
        rig.tree.bridge("xy-bridge", "plugin.xy-bridge");
        rig.infos.emplace_back(new CAudioParamInfo());
        makeXYBridgeInfo(*rig.infos.back(), "Curve", {1000.0, 0.0}, 20.0, 20000.0, -12.0, 12.0);
        rig.tree.client->answer("plugin.xy-bridge", *rig.infos.back(), {});
        setXY({100.0, 1.0, 200.0, 2.0, 300.0, 3.0, 400.0, 4.0, 500.0, 5.0});
        rig.bridge("count-bridge", "Bands", 0.0, 8.0, {2.0});
        rig.bridge("freq-bridge", "Frequency", 20.0, 96000.0, {100.0, 200.0});
        rig.bridge("gain-bridge", "Gain", -12.0, 12.0, {1.0, 2.0});
        rig.bridge("bw-bridge", "Width", 0.0, 4.0, {1.0, 1.0});
        rig.bridge("dyn-bridge", "Dyn", 0.0, 10.0, {0.0, 0.0}, "real", {2.5});
        // Any format other than 1, including 0, gets the "bands" layer.
        const std::string layer = format == 1 ? R"(<ui:control-surface-layer name="curve" is-editable="true"
                min-max-x="ui.mm" min-max-y="ui.mm">
                <ui:ui-param name="ui-param-xy" bridge="ui.xy-bridge"/>
              </ui:control-surface-layer>)"
                                              : R"(<ui:control-surface-layer name="bands" is-editable="true"
                min-max-x="ui.mm" min-max-y="ui.mm">
                <ui:ui-param name="ui-param-count" bridge="ui.count-bridge"/>
                <ui:ui-param name="ui-param-x" bridge="ui.freq-bridge"/>
                <ui:ui-param name="ui-param-y" bridge="ui.gain-bridge"/>
                <ui:ui-param name="ui-param-bw" bridge="ui.bw-bridge"/>
                <ui:ui-param name="ui-param-dyn" bridge="ui.dyn-bridge"/>
              </ui:control-surface-layer>)";
        registerTestEventClasses();
        // Load and save failures are reported only through these view-commands, which set
        // csv-error to "load" or "save". A save failure also forwards its title-message to
        // ui.watch. Simple-xy mode is switched on for format 1 only.
        const std::string error = rig.load(std::string(R"(<ui:min-max name="mm" min="0" max="1"/>
            <test:listener name="watch"/>
            <test:control-surface name="s" is-root-view="true" color-swatch="ui.swatch"
              interface-client="ui.client" csv-table-format=")") + std::to_string(format) + "\" " +
                                           (format == 1 ? "is-simple-xy-param-mode=\"true\"" : "") + R"(>
              <ui:view-command name="c1" on-event="error-csv-load" set-attr="csv-error" set-attr-value="load"/>
              <ui:view-command name="c2" on-event="error-csv-save" set-attr="csv-error" set-attr-value="save"/>
              <ui:view-command name="c3" on-event="error-csv-save" run-event="on-note" run-event-target="ui.watch"
                               run-event-forward-params="title-message"/>
              )" + layer + R"(
            </test:control-surface>)",
                                           "csv");
        EXPECT_EQ(error, "");
        surface = rig.find<CSurfaceProbe>("s");
        // Cleared so each test sees only the steps recorded by its own load or save.
        rig.tree.client->history.clear();
    }
    // Values are read as (x, y) pairs that replace the whole list. An odd count drops the last
    // value through integer division, and the vector stays alive for the synchronous onParamChange
    // call.
    void setXY(std::vector<double> values) {
        CAudioParamChange change;
        change.elementSize = 2;
        change.count = static_cast<int32_t>(values.size() / 2);
        change.isReplacing = true;
        change.values = values.data();
        rig.tree.client->listeners[rig.listenId("xy-bridge")]->onParamChange(change);
    }
    CSurfaceLayerData& layer() { return *surface->layers.at(0); }
    // The layer's x and y (plain) per element.
    std::vector<std::pair<double, double>> xyPoints() {
        std::vector<std::pair<double, double>> out;
        CUIParam* p = layer().paramXY;
        // getValue(i, -1) gives plain values, not normalised ones.
        for (int32_t i = 0; i < p->getElementCount(-1); ++i) out.emplace_back(p->getValue(i, -1)[0], p->getValue(i, -1)[1]);
        return out;
    }
    // Stays empty until an error view-command has run.
    std::string csvError() { return str(surface->getAttrString("csv-error")); }
    CSurfaceRig rig;
    CSurfaceProbe* surface = nullptr;
};

using CsvPoints = std::vector<std::pair<double, double>>;

TEST(CControlSurfaceCsv, FormatOneExamples) {
    struct Case {
        const char* what;
        const char* text;
        CsvPoints points;
    };
    const Case cases[] = {
        {"one row gets both completion points", "1000;-3\n", {{20.0, 0.0}, {1000.0, -3.0}, {20000.0, 0.0}}},
        {"near the ends: snapped, the later row wins", "19.95;1\n20000.05;2\n", {{20.0, 0.0}, {20000.0, 2.0}}},
        {"nearly equal frequencies: the later one", "1000;1\n1000.05;2\n", {{20.0, 0.0}, {1000.05, 2.0}, {20000.0, 0.0}}},
        {"comma, blank and comment", "500, 2 # note\n", {{20.0, 0.0}, {500.0, 2.0}, {20000.0, 0.0}}},
        {"unterminated last line", "20;4\r\n20000;5", {{20.0, 4.0}, {20000.0, 5.0}}},
        {"rows out of order, short rows and words skipped", "9000;1\n300\nabc;2\n30;3\n",
         {{20.0, 0.0}, {30.0, 3.0}, {9000.0, 1.0}, {20000.0, 0.0}}},
    };
    // A fresh fixture per case, so every load starts from the five initial points. The
    // "unterminated last line" rows already cover 20 and 20000, so no completion rows are added.
    // The short row "300" and the word row "abc;2" are dropped, and the remaining rows are sorted.
    for (const Case& c : cases) {
        CCsvFixture f(1);
        const std::string path = writeCsvFile("format1", c.text);
        ASSERT_EQ(f.surface->loadCsv(CString(path.c_str())), nullptr) << c.what;
        const CsvPoints got = f.xyPoints();
        ASSERT_EQ(got.size(), c.points.size()) << c.what;
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_NEAR(got[i].first, c.points[i].first, 1e-9) << c.what << " " << i;
            EXPECT_NEAR(got[i].second, c.points[i].second, 1e-9) << c.what << " " << i;
        }
        // One parameter changed: the step is named after it.
        EXPECT_EQ(f.rig.tree.client->history, (std::vector<std::string>{"Curve change (1)"})) << c.what;
        EXPECT_EQ(f.csvError(), "") << c.what;
    }
}

TEST(CControlSurfaceCsv, FilesWithoutUsableRowsLeaveTheLayerAlone) {
    struct Case {
        int format;
        const char* what;
        const char* text;
    };
    // The last case has nine three-cell rows, one more than the count bridge's maximum of 8.
    const Case cases[] = {
        {1, "empty file", ""},
        {1, "only out of range", "50000;1\n10;2\n"},
        {1, "only words", "freq;gain\n"},
        {2, "rows of two cells", "1000;1\n2000;2\n"},
        {2, "more rows than the count allows", "100;1;1\n200;1;1\n300;1;1\n400;1;1\n500;1;1\n600;1;1\n700;1;1\n"
                                               "800;1;1\n900;1;1\n"},
    };
    for (const Case& c : cases) {
        CCsvFixture f(c.format);
        const std::string path = writeCsvFile("refused", c.text);
        const CsvPoints before = c.format == 1 ? f.xyPoints() : CsvPoints{};
        const int32_t count = f.layer().pointCount;
        // loadCsv still returns nullptr; the refusal shows only as csv-error.
        ASSERT_EQ(f.surface->loadCsv(CString(path.c_str())), nullptr) << c.what;
        EXPECT_EQ(f.csvError(), "load") << c.what;
        EXPECT_EQ(f.layer().pointCount, count) << c.what;
        if (c.format == 1) EXPECT_EQ(f.xyPoints(), before) << c.what;
        EXPECT_TRUE(f.rig.tree.client->history.empty()) << c.what;
    }
    CCsvFixture missing(1);
    ASSERT_EQ(missing.surface->loadCsv(CString(csvTempPath("no-such-file").c_str())), nullptr);
    EXPECT_EQ(missing.csvError(), "load");
}

// A chosen name that is not a regular file is refused at once (read, /dev/zero would be one endless line)
// with the load's message, and the layer stays as it was.
TEST(CControlSurfaceCsv, NameThatIsNotARegularFileIsRefusedAtOnce) {
    // mkdtemp rewrites the X's in the array in place, so the folder name is read from pattern
    // afterwards.
    char pattern[] = "/tmp/qel-csv-kinds-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string folder = std::string(pattern) + "/";
    for (const CNotRegularFile& file : makeNotRegularFiles(folder, ".csv")) {
        SCOPED_TRACE(file.kind);
        CCsvFixture f(1);
        const CsvPoints before = f.xyPoints();
        CErrorTrace* error = nullptr;
        // The load is timed and must finish in under a second, which shows it did not start
        // reading the special file.
        const double seconds =
            secondsUnblocked(folder + "pipe.csv", [&] { error = f.surface->loadCsv(CString(file.path().c_str())); });
        EXPECT_LT(seconds, 1.0);
        EXPECT_EQ(error, nullptr) << takeText(error);
        EXPECT_EQ(f.csvError(), "load");
        EXPECT_EQ(f.xyPoints(), before);
        EXPECT_TRUE(f.rig.tree.client->history.empty());
    }
    // Removes the whole folder with its special files through the shell.
    std::system(("rm -rf '" + folder + "'").c_str());
}

TEST(CControlSurfaceCsv, FormatTwoRowsAndDefaults) {
    CCsvFixture f(2);
    // The first row has three cells, so dyn takes the 2.5 default. The second row's extra cells
    // beyond four are ignored as far as these checks go. Sorting puts both 100 Hz rows before
    // 50000.
    const std::string path = writeCsvFile("format2", "50000;3;1.5\n100;-1;2;7;Peaking\n100;2;0.5;1\n");
    ASSERT_EQ(f.surface->loadCsv(CString(path.c_str())), nullptr);
    CSurfaceLayerData& l = f.layer();
    ASSERT_EQ(l.pointCount, 3);
    // Sorted by frequency; both rows at 100 Hz stay; 50000 Hz is inside this format's limit.
    EXPECT_DOUBLE_EQ(l.paramX->getValue(2, -1)[0], 50000.0);
    EXPECT_DOUBLE_EQ(l.paramX->getValue(0, -1)[0], 100.0);
    EXPECT_DOUBLE_EQ(l.paramX->getValue(1, -1)[0], 100.0);
    EXPECT_DOUBLE_EQ(l.paramY->getValue(2, -1)[0], 3.0);
    EXPECT_DOUBLE_EQ(l.paramBw->getValue(2, -1)[0], 1.5);
    EXPECT_DOUBLE_EQ(l.paramDyn->getValue(2, -1)[0], 2.5);  // three cells: the dyn default
    // Format 2 names the step after the load, where format 1 named it after the curve parameter.
    EXPECT_EQ(f.rig.tree.client->history, (std::vector<std::string>{"CSV file load (1)"}));
}

TEST(CControlSurfaceCsv, ProductFormatDoesNothing) {
    CCsvFixture f(0);
    const std::string path = writeCsvFile("format0", "1000;-3\n");
    // With format 0 neither call reports an error, the count bridge's 2 points stay, and no output
    // file appears.
    ASSERT_EQ(f.surface->loadCsv(CString(path.c_str())), nullptr);
    ASSERT_EQ(f.surface->saveCsv(CString(csvTempPath("format0-out").c_str())), nullptr);
    EXPECT_EQ(f.layer().pointCount, 2);
    EXPECT_FALSE(std::ifstream(csvTempPath("format0-out")).good());
}

TEST(CControlSurfaceCsv, SaveThenLoadRoundTrips) {
    for (int format : {1, 2}) {
        CCsvFixture f(format);
        // Format 1 saves these three points. Format 2 saves the bridges' initial bands.
        if (format == 1) f.setXY({20.0, -1.5, 440.0, 3.25, 20000.0, 0.0});
        const std::string path = csvTempPath("roundtrip");
        ASSERT_EQ(f.surface->saveCsv(CString(path.c_str())), nullptr);
        // The save must leave no file behind at the path plus ".writing".
        EXPECT_FALSE(std::ifstream(path + ".writing").good());
        const std::string text = readCsvFile(path);
        // Values are written with two decimals and "\r\n" after every row. Format 2 rows are
        // frequency;gain;width;dyn.
        if (format == 1) EXPECT_EQ(text, "20.00;-1.50\r\n440.00;3.25\r\n20000.00;0.00\r\n");
        else EXPECT_EQ(text, "100.00;1.00;1.00;0.00\r\n200.00;2.00;1.00;0.00\r\n");
        // A second, fresh fixture proves the file alone restores the points. Its four-cell rows
        // keep dyn 0 rather than the 2.5 default.
        CCsvFixture g(format);
        ASSERT_EQ(g.surface->loadCsv(CString(path.c_str())), nullptr) << format;
        if (format == 1) {
            const CsvPoints want{{20.0, -1.5}, {440.0, 3.25}, {20000.0, 0.0}};
            const CsvPoints got = g.xyPoints();
            ASSERT_EQ(got.size(), want.size());
            for (size_t i = 0; i < got.size(); ++i) {
                EXPECT_NEAR(got[i].first, want[i].first, 1e-9) << i;
                EXPECT_NEAR(got[i].second, want[i].second, 1e-9) << i;
            }
        } else {
            ASSERT_EQ(g.layer().pointCount, 2);
            for (int i = 0; i < 2; ++i) {
                EXPECT_DOUBLE_EQ(g.layer().paramX->getValue(i, -1)[0], 100.0 * (i + 1));
                EXPECT_DOUBLE_EQ(g.layer().paramY->getValue(i, -1)[0], 1.0 * (i + 1));
                EXPECT_DOUBLE_EQ(g.layer().paramDyn->getValue(i, -1)[0], 0.0);
            }
        }
    }
}

// A chosen file that is a link to a file kept elsewhere stays a link: that file is replaced.
TEST(CControlSurfaceCsv, SaveOverALinkKeepsTheLink) {
    CCsvFixture f(2);
    const std::string kept = writeCsvFile("kept", "old\r\n"), link = csvTempPath("link");
    // The link points at a file already holding "old", so a successful save must both keep the
    // link and rewrite that file.
    ASSERT_EQ(symlink(kept.c_str(), link.c_str()), 0);
    ASSERT_EQ(f.surface->saveCsv(CString(link.c_str())), nullptr);
    char held[4096] = {};
    EXPECT_GT(readlink(link.c_str(), held, sizeof held - 1), 0) << "the link was replaced";
    EXPECT_EQ(readCsvFile(kept), "100.00;1.00;1.00;0.00\r\n200.00;2.00;1.00;0.00\r\n");
    std::remove(link.c_str());
    std::remove(kept.c_str());
}

TEST(CControlSurfaceCsv, SavingWithoutRangesOrIntoAMissingFolder) {
    CCsvFixture f(1);
    // A save into a missing folder reports "save" through the view-command while returning
    // nullptr.
    const std::string bad = ::testing::TempDir() + "no/such/folder/out.csv";
    ASSERT_EQ(f.surface->saveCsv(CString(bad.c_str())), nullptr);
    EXPECT_EQ(f.csvError(), "save");
    // Without a y range nothing is written and no file is created.
    f.layer().minMaxY.reset();
    const std::string path = csvTempPath("no-range");
    ASSERT_EQ(f.surface->saveCsv(CString(path.c_str())), nullptr);
    EXPECT_FALSE(std::ifstream(path).good());
}

// A file the user picked that cannot be written: the message names it and the system's reason (strerror's
// words for the cause made), after the words the window always had.
TEST(CControlSurfaceCsv, RefusedSaveTellsTheFileAndTheSystemsReason) {
    const std::string folder = ::testing::TempDir() + std::to_string(getpid()) + "_refused/";
    const std::string locked = folder + "locked/";
    // The "locked" folder is made read-only and execute-only (0555) so that nothing can be created
    // in it, and "missing/" is never made.
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    ASSERT_EQ(mkdir(locked.c_str(), 0555), 0);
    const struct {
        const char* folder;
        int cause;
    } places[] = {{"missing/", ENOENT}, {"locked/", EACCES}};
    for (const auto& place : places) {
        SCOPED_TRACE(place.folder);
        CCsvFixture f(1);
        const std::string path = folder + place.folder + "out.csv";
        auto* watch = f.rig.find<CTestListener>("watch");
        ASSERT_NE(watch, nullptr);
        // "-" means the listener was never run; an empty string means it ran without parameters.
        std::string told = "-";
        watch->action = [&told](CTestListener*, CEventParams* p) -> CErrorTrace* {
            told = p == nullptr ? "" : str(p->getString("title-message"));
            return nullptr;
        };
        {
            // The save runs inside this scope only, so the expected failures come from the folders
            // themselves.
            CWithoutFileAccessOverride asAUser;
            ASSERT_EQ(f.surface->saveCsv(CString(path.c_str())), nullptr);
        }
        EXPECT_EQ(f.csvError(), "save");
        EXPECT_EQ(told, "File write error.\n\"" + path + "\"\ncould not be written (" +
                                        std::strerror(place.cause) + ").");
        // A refused save must not leave even a partial file at the chosen path.
        EXPECT_NE(access(path.c_str(), F_OK), 0);
    }
    // rmdir removes only empty folders, which holds here because no save created anything.
    rmdir(locked.c_str());
    rmdir(folder.c_str());
}

}  // namespace
}  // namespace qel::testing
