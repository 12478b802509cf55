// Error records, message templates and the log sink.
//
// Nothing in the framework throws. An operation that can fail returns a CErrorTrace pointer: null means
// success. The code that detects a failure creates the record with addErrorContext (a message line, then a
// context line naming the source file, line and object); every caller that passes the failure on adds its
// own context line to the same record and returns it, so a record that reaches the top reads innermost
// place first. Whoever ends the chain (logs it, shows it, turns it into text) frees the record; a record has
// exactly one holder at a time and belongs to that holder's thread.
//
// Message templates are literals "@qelstr_Class_method_Key English text with %1..%9"; the id up to the
// first blank is removed when the line is added, so records never carry ids.
//
// The log sink (writeLogLine) may be called from any thread. It hands each line to an attached console and,
// when a log-file path is configured, appends it to that file under a recursive mutex. It never touches the
// process's standard streams and never shows a dialog. In this product no console is attached and the path
// is empty, so logging costs one test; tests attach an in-memory console.
//
// Costs: records are built only on failure paths; success costs one null test per call.
#pragma once
#include <cstdint>

#include "Core/CCheckedObject.h"
#include "Core/CString.h"
#include "Core/CStringArray.h"

namespace qel {

// The error record: message and context lines, oldest first. Line 0 is the message of the failure that
// created the record (empty when it was reported without one). One pooled block; free with freeErrorTrace.
struct CErrorTrace {
    CStringArray lines;

    static void* operator new(size_t size);
    static void operator delete(void* block);
};

// The path of a source file as context lines show it: the part after the last "Sources/" (so
// ".../Sources/Core/CObject.h" reads "Core/CObject.h"), or the whole path when it has none.
constexpr const char* trimSourcePath(const char* path) {
    const char* result = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (p[0] == 'S' && p[1] == 'o' && p[2] == 'u' && p[3] == 'r' && p[4] == 'c' && p[5] == 'e' &&
            p[6] == 's' && p[7] == '/')
            result = p + 8;
    }
    return result;
}
#define QEL_SOURCE_PATH (::qel::trimSourcePath(__FILE__))

// Adds to `trace` (a new record when null): the formatted message when `message` is not empty (an empty
// line 0 when it is empty and the record is new), then the context line "path( line ) // context", or
// "path( line )" when context is empty. a1..a5 fill %1..%5; %6..%9 yield nothing. Returns the record.
[[nodiscard]] CErrorTrace* addErrorContext(CErrorTrace* trace, const CString& sourcePath, int32_t line,
                             const CString& context, const CString& message = gEmptyString,
                             const CString& a1 = gEmptyString, const CString& a2 = gEmptyString,
                             const CString& a3 = gEmptyString, const CString& a4 = gEmptyString,
                             const CString& a5 = gEmptyString);

// Passes a record on with this caller's place and no message; null stays null (no record is created).
[[nodiscard]] inline CErrorTrace* passErrorContext(CErrorTrace* trace, const char* sourcePath, int32_t line,
                                     const CString& context) {
    return trace ? addErrorContext(trace, CString(sourcePath), line, context) : nullptr;
}

// The shorthands of the chain, each with this place and an empty context: `return QEL_PASS(err);` passes a
// callee's record on (null stays null); `return QEL_FAIL("@qelstr_... %1", a1);` starts a record here;
// `QEL_TRY(expr);` runs an operation and returns its failure with this place added.
#define QEL_PASS(trace) ::qel::passErrorContext((trace), QEL_SOURCE_PATH, __LINE__, ::qel::gEmptyString)
// The same, naming the object whose operation failed (its full path) as the context.
#define QEL_PASS_IN(trace, object) \
    ::qel::passErrorContext((trace), QEL_SOURCE_PATH, __LINE__, (object)->getFullName())
#define QEL_FAIL(...) \
    ::qel::addErrorContext(nullptr, ::qel::CString(QEL_SOURCE_PATH), __LINE__, ::qel::gEmptyString, __VA_ARGS__)
#define QEL_TRY(expr)                                             \
    do {                                                          \
        if (::qel::CErrorTrace* e_ = (expr)) return QEL_PASS(e_); \
    } while (0)

// Frees the record, its lines and its block; null does nothing.
void freeErrorTrace(CErrorTrace* trace);

// Fills %1..%9 from args (argCount entries, pointers may not be null); "%%" is one '%'; '%' followed by
// anything else, or by the end, yields nothing. Arguments are inserted verbatim, never rescanned.
CString formatMessage(const CString& messageTemplate, const CString* const* args, int argCount);

// Every line followed by "\n"; the record is kept.
CString getErrorTraceText(const CErrorTrace* trace);
// getErrorTraceText of *holder (empty for null), then frees the record and clears the holder.
CString takeErrorTraceText(CErrorTrace** holder);
// Empties out; for null returns false. Otherwise appends every line (allLines) or line 0 alone, each
// followed by "\n", frees the record and returns true.
bool takeErrorText(CErrorTrace* trace, CString& out, bool allLines);

// Writes every line of the record to the log sink (at most 1023 bytes of each, narrowed); keeps the record.
void logErrorTrace(const CErrorTrace* trace);
// Logs the record, then frees it; null does nothing. For failures with no caller to report to.
inline void logAndFree(CErrorTrace* trace) {
    if (trace == nullptr) return;
    logErrorTrace(trace);
    freeErrorTrace(trace);
}
// Writes an empty line and then every line, as UTF-8, to standard output (developer builds and tools).
void printErrorTrace(const CErrorTrace* trace);
// printErrorTrace when line 0 is not empty; then frees the record and clears the holder.
void printAppError(CErrorTrace** holder);
// The end of every chain with no caller to return to (start-up, plug-in initialisation, editor creation,
// thread entry): logs the record, frees it and clears the holder. No dialog is shown.
void showAppError(CErrorTrace** holder);

// An attached console window: receives every log line on the writing thread, guards itself.
class CConsole : public CCheckedObject {
public:
    ~CConsole() override = default;
    virtual void clearLines() = 0;
    virtual void addLine(const char* text) = 0;
};

// The log sink: hands text to the console (if any), then appends it, plus "\n" when addNewLine, to the log
// file when a path is set. The first file write after start-up or resetLog truncates the file. Failures to
// open or write are ignored.
void writeLogLine(const char* text, bool addNewLine);
// printf-style trace line: formatted into at most 1023 bytes, written with a new line.
void writeLogLinef(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Clears the console's lines and makes the next file write truncate the file.
void resetLog();
// Attaches (or with null detaches) the console; the caller keeps it alive while attached. Returns once no
// call into the previous console is in flight, so it may then be destroyed; never call it from inside a
// console's own addLine or clear.
void setLogConsole(CConsole* console);
// The log file: empty (the default in this product) switches file logging off. The build may set
// QEL_LOG_FILE_PATH; tests and tools set it here. The next write truncates the new file.
void setLogFilePath(const char* path);

}  // namespace qel
