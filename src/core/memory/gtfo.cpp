/*
 * Builds one text report of a fatal error in a static buffer and sends it to each output in turn.
 * The call site's file and line arrive through globals set before reallyGTFO runs. The order is
 * the optional hook, the debug output, the error echo and last reportError.
 */
#include "core/memory/gtfo.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

#include "core/core_hooks.h"
#include "core/memory/debug_print.h"
#include "core/memory/run.h"

const char* gtfoSourceFile = "";
int gtfoSourceLine;
int gtfoCalled;
GTFOReportHook gtfoReportHook;

namespace {

const int kReportSize = 12288;
// Static, so that a report needs no heap, which may be what has just failed.
char gReport[kReportSize];

// Appends to the report; text beyond the buffer is dropped and the report
// always keeps room for its terminating NUL.
struct SReport {
    int length = 0;

    void vappend(const char* format, va_list args)
    {
        int room = kReportSize - length;
        if (room <= 1)
            return;
        int n = vsnprintf(gReport + length, room, format, args);
        // vsnprintf returns the length the full text would have had. With room 10 and a result of
        // 25, length grows by 9, and later appends find room 1 and do nothing.
        if (n > 0)
            length += n < room ? n : room - 1;
    }

    void append(const char* format, ...) __attribute__((format(printf, 2, 3)))
    {
        va_list args;
        va_start(args, format);
        vappend(format, args);
        va_end(args);
    }
};

// The file name without its directories; both separators count on the host.
const char* bareFileName(const char* path)
{
    if (!path)
        return "";
    for (const char* p = path; *p; p++) {
        if (*p == '\\' || *p == '/')
            path = p + 1;
    }
    return path;
}

} // namespace

void reallyGTFO(const char* format, ...)
{
    // Set before any work is done, so an error raised while reporting cannot start a second report
    // over the first.
    if (gtfoCalled)
        abort();
    gtfoCalled = 1;
    gtfoSourceFile = bareFileName(gtfoSourceFile);

    SReport report;
    report.append("Msg: ");
    va_list args;
    va_start(args, format);
    report.vappend(format, args);
    va_end(args);
    report.append("\nFile: %s\nLine: %d\n", gtfoSourceFile, gtfoSourceLine);
    time_t now = time(nullptr);
    struct tm local;
    char timeText[64];
    localtime_r(&now, &local);
    asctime_r(&local, timeText);
    // asctime_r ends its text with a newline, so the format adds none.
    report.append("Time: %s", timeText);
    report.append("%s", revisionLine());
    if (gtfoReportHook)
        gtfoReportHook(gReport);

    debugPrint("\n\n-- FATAL ERROR --------------------------------------------------\n");
    debugPrint(gReport);
    debugPrint("\n\n");
    gFatalErrorEcho->printFatalError(gReport, gtfoSourceFile, gtfoSourceLine);
    reportError(gReport);
}
