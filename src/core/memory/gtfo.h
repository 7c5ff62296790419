// The fatal exit: the one way the program stops on an error it cannot
// recover from. Call sites use GTFO(format, ...), which stores the source
// position and calls reallyGTFO.
#pragma once

extern const char* gtfoSourceFile;   // may hold directories; the report shows the bare name
extern int gtfoSourceLine;
extern int gtfoCalled;               // 1 while a fatal error is being reported

// Reports the message with the source position, the time and the build, shows
// it through the editor's error hook and ends in the platform's fatal screen.
// A second fatal error during the report aborts at once.
[[noreturn]] void reallyGTFO(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Called with the report before the fatal exit shows it; null in the game.
// A program that must outlive fatal exits (a fuzz target, for which a loader's
// fatal exit on bad bytes is a refusal like any other) sets one that does not
// return. One that returns lets the exit go on.
typedef void (*GTFOReportHook)(const char* report);
extern GTFOReportHook gtfoReportHook;

#define GTFO(...) (gtfoSourceFile = __FILE__, gtfoSourceLine = __LINE__, reallyGTFO(__VA_ARGS__))

