/*
 * Checks the debug printer by the text that leaves it: captureReport runs a few prints and returns
 * what was written, which is compared with the expected lines. Text gathers until a line feed, a
 * full line or a flush, and indentation and channel filtering act on those lines. The indentation,
 * the channel statuses and the routine-line switch outlive the call that sets them, so a test that
 * changes one sets what it needs and undoes what could disturb others.
 */
#include "core/memory/debug_print.h"

#include <unistd.h>

#include "support/test_support.h"

namespace {

TEST(DebugPrint, LinesAreJoinedUntilTheLineFeed)
{
    std::string out = captureReport([] {
        debugPrintf("a");
        debugPrintf("b\n");
    });
    EXPECT_EQ("ab\n", out);
}

TEST(DebugPrint, RoutineLinesShowOnlyWhileAskedFor)
{
    // A routine line follows its channel as any other does, and shows only
    // while routine lines are shown.
    struct SCase {
        bool detail;
        int channelStatus;
        const char* expected;
    } const kCases[] = {
        { true, kDebugChannelDefault, "kept 7\n" },
        { false, kDebugChannelDefault, "" },
        { true, 0, "" },
    };
    for (const SCase& c : kCases) {
        setDebugDetailShown(c.detail);
        // Both settings persist, so each pass sets both. The second row hides the line by the
        // switch alone and the third by the channel alone.
        setChannelStatus("ROUTINE", c.channelStatus);
        EXPECT_EQ(c.expected, captureReport([] { debugDetail("ROUTINE", "kept %d\n", 7); })) << c.detail;
    }
    // Shown again for the tests that follow in the same process.
    setDebugDetailShown(true);
    EXPECT_TRUE(debugDetailShown());
}

TEST(DebugPrint, CarriageReturnsAreDropped)
{
    EXPECT_EQ(captureReport([] { debugPrint("one\ntwo\n"); }),
              captureReport([] { debugPrint("one\r\ntwo\r\n"); }));
}

TEST(DebugPrint, IndentationIsFiveSpacesALevel)
{
    // Two levels give ten spaces, put at the start of each line that has text; the empty line gets
    // none. Going down five from two stops at zero, so z starts at the margin.
    std::string out = captureReport([] {
        debugPrintIndent(1);
        debugPrintIndent(1);
        debugPrint("x\ny\n\n");
        debugPrintIndent(-5);
        debugPrint("z\n");
    });
    EXPECT_EQ("          x\n          y\n\nz\n", out);
}

TEST(DebugPrint, SilencedChannelsShowNothing)
{
    // Status 2 still hides debugText and 3 shows it, which fixes the threshold between them.
    std::string out = captureReport([] {
        setChannelStatus("AI", 2);
        debugText("AI", "hidden %d\n", 1);
        setChannelStatus("AI", 3);
        debugText("AI", "shown %d\n", 2);
    });
    EXPECT_EQ("shown 2\n", out);
    EXPECT_EQ(3, getChannelStatus("AI"));
}

TEST(DebugPrint, TheChannelThatEndsALineDecides)
{
    // A line is shown or dropped whole, by the channel that supplies its line feed. QUIET ends the
    // first line, so "start " is lost too; GENERAL ends the second, so QUIET's "begin " appears.
    std::string out = captureReport([] {
        setChannelStatus("QUIET", 0);
        debugText("GENERAL", "start ");
        debugText("QUIET", "end\n");
        debugText("QUIET", "begin ");
        debugText("GENERAL", "finish\n");
    });
    EXPECT_EQ("begin finish\n", out);
}

TEST(DebugPrint, LongLinesAreBrokenWithoutLosingText)
{
    std::string text(2500, 'q');
    text += "\n";
    std::string out = captureReport([&] { debugPrint(text.c_str()); });
    // 1019 characters a line; nothing is dropped.
    std::string expected;
    for (int length : { 1019, 1019, 462 })
        expected.append(length, 'q').append("\n");
    EXPECT_EQ(expected, out);
}

TEST(DebugPrint, FormattedTextIsCutAt975Characters)
{
    // The cut also removes the line feed at the end of the format, so the second print supplies
    // the only one in the result.
    std::string text(2000, 'w');
    std::string out = captureReport([&] { debugPrintf("%s\n", text.c_str()); debugPrint("\n"); });
    std::string expected(975, 'w');
    expected += '\n';
    EXPECT_EQ(expected, out);
}

TEST(DebugPrint, PendingTextIsFlushed)
{
    std::string out = captureReport([] {
        debugPrint("no line feed");
        // The first flush ends the pending line with a line feed; the second finds nothing pending
        // and must not add an empty line.
        debugPrintFlush();
        debugPrintFlush();
    });
    EXPECT_EQ("no line feed\n", out);
}

TEST(DebugPrint, DeepIndentationStaysInsideTheLine)
{
    std::string out = captureReport([] {
        // 300 levels of five spaces are 1500 columns, more than a line holds, so the indentation
        // itself has to be broken up. The matching -300 brings the level back for later tests.
        debugPrintIndent(300);
        debugPrint("deep\n");
        debugPrintIndent(-300);
    });
    // Every line fits the line buffer, and no text is lost.
    std::string text;
    size_t start = 0;
    while (start < out.size()) {
        size_t end = out.find('\n', start);
        ASSERT_NE(std::string::npos, end);
        EXPECT_LE(end - start, 1019u);
        text += out.substr(start, end - start);
        start = end + 1;
    }
    // The pieces were joined without their line feeds, so the word must come out whole after the
    // leading spaces.
    EXPECT_EQ("deep", text.substr(text.find_first_not_of(' ')));
}

TEST(DebugPrint, ATwentyFirstChannelIsReportedAndNotShown)
{
    // Filling the table is for good, so it happens in a child process.
    EXPECT_EXIT(
        {
            debugPrint("GENERAL is registered first\n");
            for (int i = 0; i < 30; i++) {
                // Thirty different names overrun a table of twenty, however many were registered
                // before. The child leaves by _exit, which does not flush stdio, hence the
                // explicit flush before it.
                char name[16];
                snprintf(name, sizeof name, "CH%d", i);
                setChannelStatus(name, 3);
            }
            debugText("EXTRA", "invisible\n");
            fflush(stderr);
            _exit(0);
        },
        testing::ExitedWithCode(0),
        "Debug channel status array is full!  Trying to add CH");
}

} // namespace
