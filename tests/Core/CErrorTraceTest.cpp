// Error records, message formatting, context lines and the log sink.
#include <unistd.h>
#include "Core/CErrorTrace.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "TextTestSupport.h"

namespace qel {
namespace {

using testing::CCollectingConsole;
using testing::linesOf;
using testing::str;

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(CErrorTrace, MessageTemplatesFillPlaceholdersAndLoseTheirId) {
    struct Case {
        const char* messageTemplate;
        const char* a1;
        const char* a2;
        const char* expected;
    };
    const Case cases[] = {
        {"@qelstr_CAttrDoubler_init_TargetNotFound Target object '%1' not found.", "gain", "",
         "Target object 'gain' not found."},
        {"@qelstr_CObject_registerCreator", "x", "", "@qelstr_CObject_registerCreator"},  // no blank: kept
        {"Plain text %1.", "x", "", "Plain text x."},                                        // no id
        {"@id 100%% sure", "", "", "100% sure"},
        {"@id a%0b%zc", "x", "", "abc"},     // '%' and a non-placeholder vanish together
        {"@id end%", "x", "", "end"},         // trailing '%' is dropped
        {"@id [%7][%9]", "x", "y", "[][]"},   // only %1..%5 can be filled
        {"@id %1-%1", "x", "", "x-x"},        // a placeholder used twice
        {"@id %2%1", "x", "y", "yx"},
        {"@id %1", "%2", "B", "%2"},          // arguments are never rescanned
        {"@id  two blanks", "", "", " two blanks"},  // only the first blank ends the id
    };
    for (const Case& c : cases) {
        CErrorTrace* trace = addErrorContext(nullptr, CString("Core/X.cpp"), 1, CString("o"),
                                             CString(c.messageTemplate), CString(c.a1), CString(c.a2));
        ASSERT_EQ(trace->lines.count(), 2) << c.messageTemplate;
        EXPECT_EQ(str(trace->lines[0]), c.expected) << c.messageTemplate;
        freeErrorTrace(trace);
    }
}

TEST(CErrorTrace, ContextLinesNamePathLineAndObject) {
    CErrorTrace* trace = addErrorContext(nullptr, CString("Core/CObject.cpp"), 875, gEmptyString);
    EXPECT_EQ(addErrorContext(trace, CString("Core/CObject.cpp"), 875, CString("a.b")), trace);
    EXPECT_EQ(addErrorContext(trace, CString("Core/CObject.h"), -3, gEmptyString), trace);
    EXPECT_EQ(linesOf(trace), (std::vector<std::string>{"", "Core/CObject.cpp( 875 )",
                                                         "Core/CObject.cpp( 875 ) // a.b",
                                                         "Core/CObject.h( -3 )"}));
    freeErrorTrace(trace);
}

TEST(CErrorTrace, ChainReadsInnermostFirstAndLaterMessagesAppend) {
    CErrorTrace* trace = addErrorContext(
        nullptr, CString("Core/CAttrDoubler.cpp"), 33, CString("a.b"),
        CString("@qelstr_CAttrDoubler_init_TargetNotFound Target object '%1' not found."), CString("gain"));
    EXPECT_EQ(passErrorContext(trace, "Core/CObject.cpp", 99, CString("a.b")), trace);
    EXPECT_EQ(passErrorContext(nullptr, "Core/CObject.cpp", 99, CString("a.b")), nullptr);
    // A pass-through with an empty template on a record with lines adds only the context line.
    EXPECT_EQ(addErrorContext(trace, CString("Core/CObject.h"), 1775, gEmptyString), trace);
    EXPECT_EQ(addErrorContext(trace, CString("Core/CApplication.cpp"), 181, gEmptyString,
                              CString("@qelstr_X_y_Z Second %1 of %2."), CString("1"), CString("2")),
              trace);
    EXPECT_EQ(str(getErrorTraceText(trace)),
              "Target object 'gain' not found.\n"
              "Core/CAttrDoubler.cpp( 33 ) // a.b\n"
              "Core/CObject.cpp( 99 ) // a.b\n"
              "Core/CObject.h( 1775 )\n"
              "Second 1 of 2.\n"
              "Core/CApplication.cpp( 181 )\n");
    CString text = takeErrorTraceText(&trace);
    EXPECT_EQ(trace, nullptr);
    EXPECT_TRUE(text.length > 0);
    EXPECT_TRUE(takeErrorTraceText(&trace).isEmpty());
}

TEST(CErrorTrace, SourcePathsAreTrimmedAfterSources) {
    EXPECT_STREQ(trimSourcePath("/work/x/Sources/Core/CObject.h"), "Core/CObject.h");
    EXPECT_STREQ(trimSourcePath("/a/Sources/b/Sources/Core/C.h"), "Core/C.h");
    EXPECT_STREQ(trimSourcePath("tests/Core/X.cpp"), "tests/Core/X.cpp");
}

TEST(CErrorTrace, WideArgumentsMakeAWideLine) {
    CString wide;
    wide.assignUtf8("\xCE\x94x");  // U+0394 then 'x'
    ASSERT_TRUE(wide.isWide);
    CErrorTrace* trace =
        addErrorContext(nullptr, CString("P"), 1, gEmptyString, CString("@id n=%1"), wide);
    const CString& line = trace->lines[0];
    EXPECT_TRUE(line.isWide);
    ASSERT_EQ(line.length, 4);
    EXPECT_EQ(line.unitAt(2), char32_t(0x394));
    EXPECT_FALSE(trace->lines[1].isWide);

    // The log takes the low 8 bits of each unit.
    CCollectingConsole console;
    logErrorTrace(trace);
    ASSERT_EQ(console.lines.size(), 2u);
    EXPECT_EQ(console.lines[0], std::string("n=\x94x"));
    freeErrorTrace(trace);
}

TEST(CErrorTrace, TakeErrorTextReturnsLinesAndFreesTheRecord) {
    CString out("stale");
    EXPECT_FALSE(takeErrorText(nullptr, out, true));
    EXPECT_TRUE(out.isEmpty());

    auto makeThreeLines = [] {
        CErrorTrace* t = addErrorContext(nullptr, CString("A"), 1, CString("x"), CString("@i Broken."));
        return addErrorContext(t, CString("B"), 2, gEmptyString);
    };
    EXPECT_TRUE(takeErrorText(makeThreeLines(), out, false));
    EXPECT_EQ(str(out), "Broken.\n");
    EXPECT_TRUE(takeErrorText(makeThreeLines(), out, true));
    EXPECT_EQ(str(out), "Broken.\nA( 1 ) // x\nB( 2 )\n");
}

TEST(CErrorTrace, PrintAppErrorPrintsOnlyRecordsWithAMessage) {
    CErrorTrace* silent = addErrorContext(nullptr, CString("A"), 1, gEmptyString);
    ::testing::internal::CaptureStdout();
    printAppError(&silent);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(silent, nullptr);

    CErrorTrace* loud = addErrorContext(nullptr, CString("A"), 1, gEmptyString, CString("@i Oops."));
    ::testing::internal::CaptureStdout();
    printAppError(&loud);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "\nOops.\nA( 1 )\n");
    EXPECT_EQ(loud, nullptr);
}

TEST(CErrorTrace, ShowAppErrorLogsEveryLineAndFrees) {
    CCollectingConsole console;
    CErrorTrace* none = nullptr;
    showAppError(&none);
    EXPECT_TRUE(console.lines.empty());

    CErrorTrace* trace = addErrorContext(nullptr, CString("Core/CApplication.cpp"), 7, gEmptyString,
                                         CString("@qelstr_CApplication_initRootObject Cannot start."));
    showAppError(&trace);
    EXPECT_EQ(trace, nullptr);
    EXPECT_EQ(console.lines, (std::vector<std::string>{"Cannot start.", "Core/CApplication.cpp( 7 )"}));
}

TEST(CErrorTrace, LogCutsLongLinesButTheRecordKeepsThem) {
    const std::string longText(1500, 'q');
    CErrorTrace* trace =
        addErrorContext(nullptr, CString("P"), 1, gEmptyString, CString(longText.c_str()));
    EXPECT_EQ(trace->lines[0].length, 1500);
    CCollectingConsole console;
    logErrorTrace(trace);
    EXPECT_EQ(console.lines[0], std::string(1023, 'q'));
    freeErrorTrace(trace);
}

TEST(CLogSink, ConsoleReceivesLinesAndResetClearsIt) {
    CCollectingConsole console;
    writeLogLine("first", true);
    writeLogLinef("loadXMLData \"%s\" init time: %.4f s", "SharedData.xml", 0.25);
    EXPECT_EQ(console.lines,
              (std::vector<std::string>{"first", "loadXMLData \"SharedData.xml\" init time: 0.2500 s"}));
    resetLog();
    EXPECT_TRUE(console.lines.empty());
}

TEST(CLogSink, FileIsTruncatedByTheFirstWriteAndAfterReset) {
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + "qel_log_sink_test.txt";
    {
        std::ofstream old(path);
        old << "left over from an earlier run\n";
    }
    setLogFilePath(path.c_str());
    writeLogLine("one", true);
    writeLogLine("two", false);
    writeLogLine("", true);
    EXPECT_EQ(readFile(path), "one\ntwo\n");
    resetLog();
    writeLogLine("three", true);
    EXPECT_EQ(readFile(path), "three\n");
    setLogFilePath("");
    writeLogLine("not written", true);
    EXPECT_EQ(readFile(path), "three\n");
    std::remove(path.c_str());
}

TEST(CLogSink, LinesFromManyThreadsStayWhole) {
    const std::string path = ::testing::TempDir() + std::to_string(getpid()) + "_" + "qel_log_sink_threads.txt";
    setLogFilePath(path.c_str());
    constexpr int kThreads = 4;
    constexpr int kLines = 100;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string line = "thread " + std::to_string(t) + std::string(200, char('a' + t));
            for (int i = 0; i < kLines; ++i) writeLogLine(line.c_str(), true);
        });
    }
    for (auto& th : threads) th.join();
    setLogFilePath("");
    std::istringstream in(readFile(path));
    std::string line;
    int counts[kThreads] = {};
    while (std::getline(in, line)) {
        ASSERT_EQ(line.size(), 8u + 200u);
        const int t = line[7] - '0';
        ASSERT_TRUE(t >= 0 && t < kThreads);
        EXPECT_EQ(line, "thread " + std::to_string(t) + std::string(200, char('a' + t)));
        ++counts[t];
    }
    for (int t = 0; t < kThreads; ++t) EXPECT_EQ(counts[t], kLines);
    std::remove(path.c_str());
}

}  // namespace
}  // namespace qel
