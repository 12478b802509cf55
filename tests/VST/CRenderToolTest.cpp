// The command-line renderer as a user starts it: its help, a wrong option, and the stored default preset it
// renders from (or tells it could not use).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../Core/NoFileAccessOverrideSupport.h"
#include "VST3TestSupport.h"

namespace qel {
namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

struct CToolRun {
    int status = -1;
    std::string out, err;
};

CToolRun runRenderTool(const std::string& arguments) {
    const std::string errPath = ::testing::TempDir() + "render-tool-" + std::to_string(getpid()) + ".err";
    const std::string command = std::string("'") + QEL_RENDER_TOOL + "' " + arguments + " 2>'" + errPath + "'";
    CToolRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[4096];
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.out.append(buffer, n);
    const int status = pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::ifstream err(errPath);
    std::stringstream text;
    text << err.rdbuf();
    run.err = text.str();
    std::remove(errPath.c_str());
    return run;
}

// An attribute of the shared scheme's "project" object.
std::string projectAttribute(const char* name) {
    std::ifstream scheme(std::string(QEL_PROJECT_DIR) + "/SharedData.xml");
    std::stringstream text;
    text << scheme.rdbuf();
    std::smatch match;
    const std::string all = text.str();
    return std::regex_search(all, match, std::regex(std::string(name) + "=\"([^\"]*)\"")) ? match[1].str() : "";
}

TEST(RenderTool, HelpSucceedsAndNamesVersionDateAndMaker) {
    const std::string version = projectAttribute("app-version"), maker = projectAttribute("app-vendor");
    ASSERT_FALSE(version.empty());
    ASSERT_FALSE(maker.empty());
    for (const char* option : {"--help", "-h"}) {
        SCOPED_TRACE(option);
        const CToolRun run = runRenderTool(option);
        EXPECT_EQ(run.status, 0);
        EXPECT_EQ(run.err, "");
        std::smatch header;
        ASSERT_TRUE(std::regex_search(run.out, header,
                                      std::regex("^wendarium-render \\(([A-Z][a-z]{2}) ([ 0-3][0-9]) ([0-9]{4})\\) "
                                                 "Copyright \\(c\\) ([0-9]{4}) (.*)\\n")))
            << run.out;
        EXPECT_EQ(header[4].str(), header[3].str());
        EXPECT_EQ(header[5].str(), maker);
        EXPECT_NE(run.out.find("version " + version + "."), std::string::npos) << run.out;
        EXPECT_NE(run.out.find("-h, --help: prints this text."), std::string::npos);
    }
}

TEST(RenderTool, UnknownOptionFailsWithItsMessage) {
    const CToolRun run = runRenderTool("--bogus");
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "wendarium-render: Invalid argument name in \"--bogus\" specified at command line position 1.\n\n");
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The tool started as a user starts it, with the preferences folder `preferences` (the plug-in's settings), in
// the folder `work`. Without the file access override of root, it meets files' mode bits as any user does:
// the two capabilities leave the bounding set, so the tool cannot regain them when it starts.
CToolRun runRenderToolIn(const std::string& work, const std::string& preferences, const std::vector<std::string>& arguments,
                         bool withoutFileAccessOverride) {
    const std::string outPath = work + "tool.out", errPath = work + "tool.err";
    // Everything the child needs is made before the fork: other threads of this program may hold the heap's
    // lock, so the child only makes system calls.
    std::vector<char*> argv = {const_cast<char*>(QEL_RENDER_TOOL)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const std::string preferencesVariable = "QEL_PREFERENCES_DIR=" + preferences;
    std::vector<char*> environment = {const_cast<char*>(preferencesVariable.c_str())};
    for (char** variable = environ; *variable != nullptr; ++variable)
        if (std::strncmp(*variable, "QEL_PREFERENCES_DIR=", 20) != 0) environment.push_back(*variable);
    environment.push_back(nullptr);
    CToolRun run;
    const pid_t child = fork();
    if (child == 0) {
        if (withoutFileAccessOverride)
            for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) prctl(PR_CAPBSET_DROP, cap, 0, 0, 0);
        const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || chdir(work.c_str()) != 0) _exit(126);
        dup2(out, 1);
        dup2(err, 2);
        execve(argv[0], argv.data(), environment.data());
        _exit(127);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    run.out = readFile(outPath);
    run.err = readFile(errPath);
    return run;
}

// The samples of a WAVE file (its "data" chunk).
std::string waveData(const std::string& path) {
    const std::string file = readFile(path);
    for (size_t at = 12; at + 8 <= file.size();) {
        const uint32_t size = uint32_t(uint8_t(file[at + 4])) | uint32_t(uint8_t(file[at + 5])) << 8 |
                              uint32_t(uint8_t(file[at + 6])) << 16 | uint32_t(uint8_t(file[at + 7])) << 24;
        if (file.compare(at, 4, "data") == 0) return file.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return std::string();
}

// A stored default preset as the plug-in keeps it: an instance's state (a preset block) with the output
// gain at -6 dB.
std::string defaultPresetAtMinus6dB() {
    auto instance = qel::testing::newInstance();
    if (!instance) return std::string();
    for (int32 i = 0; i < instance->controller->getParameterCount(); ++i) {
        ParameterInfo info;
        if (instance->controller->getParameterInfo(i, info) != kResultOk) continue;
        bool gain = true;
        const char* const name = "OGain";
        for (int k = 0; k < 6; ++k) gain = gain && info.title[k] == char16(name[k]);
        if (!gain) continue;
        String128 text = {'-', '6', 0};
        ParamValue value = 0;
        EXPECT_EQ(instance->controller->getParamValueByString(info.id, text, value), kResultOk);
        instance->controller->setParamNormalized(info.id, value);
    }
    const std::vector<uint8_t> state = instance->getState();
    return std::string(state.begin(), state.end());
}

// A stored default preset that cannot be used is told on stderr (the item, why, and what the render used
// instead), the render is the factory settings' render and succeeds, and the item is left as it is: no copy
// made, nothing written. A good one is used without a word. A factory preset chosen with -p replaces every value,
// so the stored default preset plays no part then and is not told of, whatever it holds.
TEST(RenderTool, StoredDefaultPresetThatCannotBeUsedIsToldAndLeftAsItIs) {
    char pattern[] = "/tmp/qel-render-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string work = std::string(pattern) + "/", preferences = work + "prefs/";
    const std::string store = preferences + "Brelmak/Audio Plug-Ins/Wendarium/", item = store + "default-preset";
    ASSERT_EQ(std::system(("mkdir -p '" + store + "'").c_str()), 0);
    const std::string good = defaultPresetAtMinus6dB();
    ASSERT_GT(good.size(), 12u);
    ASSERT_EQ(good.compare(0, 4, "aprs"), 0);

    const CToolRun factory = runRenderToolIn(work, preferences, {"-o", "factory.wav"}, false);
    ASSERT_EQ(factory.status, 0) << factory.err;
    ASSERT_EQ(factory.err, "");
    const std::string factoryRender = waveData(work + "factory.wav");
    ASSERT_GT(factoryRender.size(), 1000u);
    const CToolRun quieter = runRenderToolIn(work, preferences, {"-o", "quieter.wav", "-s", "OGain=-6"}, false);
    ASSERT_EQ(quieter.status, 0) << quieter.err;
    const std::string quieterRender = waveData(work + "quieter.wav");
    ASSERT_NE(quieterRender, factoryRender);
    const std::vector<std::string> presetArguments = {"-o", "preset.wav", "-p", "Vocal Air"};
    const CToolRun preset = runRenderToolIn(work, preferences, presetArguments, false);
    ASSERT_EQ(preset.status, 0) << preset.err;
    const std::string presetRender = waveData(work + "preset.wav");
    ASSERT_NE(presetRender, factoryRender);

    auto writeItem = [&](const std::string& bytes) {
        std::ofstream(item, std::ios::binary) << bytes;
    };
    const struct Case {
        const char* name;
        std::function<void()> make;
        const char* why;  // empty: used
    } cases[] = {
        {"good", [&] { writeItem(good); }, ""},
        {"cut", [&] { writeItem(good.substr(0, good.size() / 2)); }, "damaged"},
        {"random bytes",
         [&] {
             std::string bytes(300, 0);
             uint32_t seed = 7;
             for (char& c : bytes) c = char((seed = seed * 1664525u + 1013904223u) >> 24);
             writeItem(bytes);
         },
         "damaged"},
        {"zeros", [&] { writeItem(std::string(300, '\0')); }, "damaged"},
        {"unreadable",
         [&] {
             writeItem(good);
             ASSERT_EQ(chmod(item.c_str(), 0), 0);
         },
         "it cannot be read: Permission denied"},
        {"folder", [&] { ASSERT_EQ(mkdir(item.c_str(), 0755), 0); }, "a folder stands in its place"},
        {"link to a missing file", [&] { ASSERT_EQ(symlink("../elsewhere/preset", item.c_str()), 0); },
         "a link to \"../elsewhere/preset\", which does not exist"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::system(("rm -rf '" + item + "'").c_str());
        c.make();
        const std::string listed = "ls -lA --time-style=full-iso '" + store + "' '" + item + "' 2>&1";
        auto listing = [&] {
            std::string text;
            FILE* pipe = popen(listed.c_str(), "r");
            char buffer[4096];
            for (size_t n; pipe != nullptr && (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) text.append(buffer, n);
            if (pipe != nullptr) pclose(pipe);
            return text;
        };
        const std::string before = listing(), bytesBefore = readFile(item);
        if (std::string(c.name) == "unreadable") {
            qel::testing::CWithoutFileAccessOverride asAUser;
            ASSERT_TRUE(qel::testing::isUnopenable(item));
        }
        const CToolRun run = runRenderToolIn(work, preferences, {"-o", "out.wav"}, true);
        EXPECT_EQ(run.status, 0) << run.err;
        const std::string told = *c.why == 0 ? std::string()
                                             : "wendarium-render: the stored default preset \"" + item +
                                                   "\" could not be used (" + c.why +
                                                   "): rendering from the factory settings\n";
        EXPECT_EQ(run.err, told);
        // (Compared whole, not printed: a render is megabytes.)
        EXPECT_TRUE(waveData(work + "out.wav") == (*c.why == 0 ? quieterRender : factoryRender))
            << (*c.why == 0 ? "not the render of the stored preset" : "not the factory settings' render");
        EXPECT_EQ(listing(), before);
        EXPECT_EQ(readFile(item), bytesBefore);
        const CToolRun chosen = runRenderToolIn(work, preferences, presetArguments, true);
        EXPECT_EQ(chosen.status, 0) << chosen.err;
        EXPECT_EQ(chosen.err, "");
        EXPECT_TRUE(waveData(work + "preset.wav") == presetRender) << "not the factory preset's render";
        EXPECT_EQ(listing(), before);
        chmod(item.c_str(), 0644);
    }
    std::system(("rm -rf '" + work + "'").c_str());
}

}  // namespace
}  // namespace qel
