/*
 * Runs the modal dialog against a scripted remote and checks the choice it returns, what it draws
 * and how it leaves the controller records. play queues the button presses by frame, wiiRunDialog
 * then runs its own frames and consumes them, and CScopedScreenRecorder takes the place of the
 * renderer while it lives. The script must be queued first, because wiiRunDialog does not return
 * until a choice is confirmed.
 */
#include "platform/wiidialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/host.h"
#include "console/host_input.h"
#include "platform/controller.h"
#include "platform/gcflags.h"
#include "platform/gcsave.h"
#include "platform/romfont.h"
#include "platform/wiicont.h"
#include "platform/wiimu.h"
#include "screen_recorder.h"
#include "support/input_support.h"

namespace {

class Dialog : public testing::Test {
protected:
    void SetUp() override
    {
        hostInputReset();
        initControls();
    }
    void TearDown() override
    {
        killControls();
        hostInputReset();
    }
    // Presses each button for one frame, a frame apart, once the remote is
    // read (a new remote is read after 20 polls). "c:" buttons are the
    // classic controller's; "hold:" keeps the button down for 10 frames.
    void play(const std::vector<std::string>& presses, const char* extension = "")
    {
        std::string s = std::string("remote connect ") + extension + "\n@30\n";
        for (const std::string& p : presses) {
            // rfind with position 0 tests for the prefix only. A plain "down" is pressed at frame
            // 30 and let go at 31, and the next button follows at 32.
            bool classic = p.rfind("c:", 0) == 0;
            bool hold = p.rfind("hold:", 0) == 0;
            std::string button = classic ? p.substr(2) : hold ? p.substr(5) : p;
            std::string kind = classic ? "classic-" : "";
            s += "remote " + kind + "press " + button + "\n@+" + (hold ? "10" : "1") + "\n";
            s += "remote " + kind + "release " + button + "\n@+1\n";
        }
        inputScript(s.c_str());
    }
};

TEST_F(Dialog, MovesAndWrapsThenConfirms)
{
    struct {
        const char* name;
        int choices;
        int selection;
        std::vector<std::string> presses;
        int expected;
    } const kCases[] = {
        { "confirm at once keeps the first highlight", 2, 1, { "a" }, 1 },
        { "down from the second wraps to the first", 2, 1, { "down", "a" }, 0 },
        { "up from the first wraps to the second", 2, 0, { "up", "a" }, 1 },
        { "three choices: down, down", 3, 0, { "down", "down", "a" }, 2 },
        { "three choices: down three times wraps", 3, 0, { "down", "down", "down", "a" }, 0 },
        { "up then up", 3, 2, { "up", "up", "a" }, 0 },
        { "a held direction moves once", 3, 0, { "hold:down", "a" }, 1 },
        { "the classic controller's pad and a", 3, 0, { "c:down", "c:down", "c:a" }, 2 },
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        hostInputReset();
        killControls();
        initControls();
        play(c.presses, c.presses.back() == "c:a" ? "classic" : "");
        CScopedScreenRecorder recorder;
        // A null third text makes it a dialog with two choices, so the highlight wraps after index
        // 1 instead of 2.
        int got = wiiRunDialog("Choose one.", "First", "Second", c.choices == 3 ? "Third" : nullptr, -1,
                               c.selection);
        EXPECT_EQ(got, c.expected);
        EXPECT_TRUE(enableWiiHomeButtonThreaded);
    }
}

TEST_F(Dialog, ReadsOnlyTheGivenController)
{
    play({ "down", "a" });
    gController[1].type = eControllerRemote;
    // Were this confirm counted, the dialog would end at once with 0 instead of 1.
    gController[1].pressed[28] = 1;   // a confirm on another record is ignored
    CScopedScreenRecorder recorder;
    EXPECT_EQ(wiiRunDialog("Text", "One", "Two", nullptr, 0, 0), 1);
    EXPECT_EQ(gController[1].pressed[28], 0);   // cleared by the closing debounce
}

TEST_F(Dialog, LayoutAndColours)
{
    play({ "down", "a" });
    // Set to something known, so a dialog that changes it to read the classic controller and does
    // not put it back would fail.
    gController[0].acceptedExtension = eAcceptNunchuk;
    CScopedScreenRecorder recorder;
    ASSERT_EQ(wiiRunDialog("Line", "Yes", "No", nullptr, -1, 0), 1);
    EXPECT_EQ(gController[0].acceptedExtension, eAcceptNunchuk);   // restored

    const SScreenRecord& r = CScopedScreenRecorder::record();
    ASSERT_FALSE(r.frames.empty());
    const auto& frame = r.frames.back();
    // The A glyph, "Line", "Yes", "No".
    ASSERT_EQ(frame.size(), 1u + 4 + 3 + 2);
    // Quad 0 is the glyph, 1 to 4 the text, 5 to 7 the first choice and 8 to 9 the second.
    const float lineHeight = gROMFont->lineHeight();
    EXPECT_TRUE(frame[0].button);
    EXPECT_FLOAT_EQ(frame[0].v[0].x, 0.08f * 640);
    // The block is five lines high and centred: with a line height of 24, top is (480 - 120) / 2 =
    // 180 and the choices start at 228 and 252.
    const float top = (480 - lineHeight * 5) / 2;
    EXPECT_FLOAT_EQ(frame[1].v[0].y, top);
    EXPECT_FLOAT_EQ(frame[5].v[0].y, top + 2 * lineHeight);   // first choice
    EXPECT_FLOAT_EQ(frame[8].v[0].y, top + 3 * lineHeight);   // second choice
    EXPECT_EQ(frame[5].v[0].diffuse, (u32)kDialogChoiceColour);
    EXPECT_EQ(frame[8].v[0].diffuse, (u32)kDialogHighlightColour);
    // The first frame still highlights choice 0, as the scripted down has not moved it yet.
    EXPECT_EQ(r.frames.front()[5].v[0].diffuse, (u32)kDialogHighlightColour);
}

TEST_F(Dialog, StorageDialogGoesToTheDataManagerOnTheSecondChoice)
{
    CScopedScreenRecorder recorder;
    // The presses are queued inside the child, so the parent's input stays untouched for the
    // second play.
    EXPECT_EXIT(
        {
            play({ "down", "a" });
            showStorageErrorDialog(kStorageCorruptData, 0, true);
        },
        testing::ExitedWithCode(kHostExitDataManager), "");
    play({ "a" });
    EXPECT_EQ(showStorageErrorDialog(kStorageCorruptData, 0, false), 0);
}

TEST(DialogDeathTest, EmptyMessageIsFatal)
{
    EXPECT_EXIT(wiiRunDialog("", "a", "b", nullptr, -1, 0), testing::ExitedWithCode(kHostExitFatal),
                "Empty message passed to wiiRunDialog");
}

} // namespace
