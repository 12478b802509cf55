// The command-line renderer as a user starts it: its help, and a wrong option.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace qel {
namespace {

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

}  // namespace
}  // namespace qel
