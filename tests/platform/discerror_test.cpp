/*
 * Checks what the player sees and what the caller gets back when the disc drive reports a problem.
 * A test puts the drive into a state, by an input script or directly, then reads or asks for a
 * status check while a recorder keeps the frames drawn. Screens are recognised by their number of
 * glyph quads, compared with the same text wrapped by the test. The asynchronous cases add a
 * second thread, so there the order of queueing, setting the problem and cancelling matters. Fatal
 * errors end the program and are tested in child processes.
 */
#include "platform/gcdvd.h"

#include <gtest/gtest.h>
#include <string.h>

#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <string>
#include <thread>

#include "console/dvd.h"
#include "console/host.h"
#include "console/host_input.h"
#include "console/sc.h"
#include "core/io/woxstream_file.h"
#include "core/text/strlist.h"
#include "platform/gcflags.h"
#include "platform/gcmessage.h"
#include "platform/romfont.h"
#include "screen_recorder.h"
#include "support/disc_support.h"
#include "support/input_support.h"

namespace {

// Console language and input script for one test; the drive ends ready.
struct SDiscErrorScene {
    // The old language is saved before it is overwritten, and the destructor puts it back. The
    // option is global, so a test that left it changed would alter the texts of later ones.
    explicit SDiscErrorScene(int language = SC_LANG_ENGLISH)
    {
        savedLanguage = hostOptions().language;
        hostOptions().language = language;
        hostInputReset();
    }
    ~SDiscErrorScene()
    {
        hostInputReset();
        hostOptions().language = savedLanguage;
    }
    int savedLanguage;
};

std::string text(EDiscErrorText which)
{
    char out[512];
    // The size is passed along because discErrorText cuts its text to the buffer; a message of 512
    // bytes or more would come back shortened.
    discErrorText(which, out, sizeof out);
    return out;
}

TEST(DiscErrorText, ChosenByLanguage)
{
    // The texts are single-byte Latin-1, so \xE9 is one character and one glyph. The escape ends
    // at the r only because r is not a hex digit. Japanese has no text of its own and gets the
    // English one.
    struct {
        int language;
        const char* insertDisc;
        const char* cannotReadStart;
    } const kCases[] = {
        { SC_LANG_ENGLISH, "Please insert the ruvu Disc.", "The Disc could not be read.\n" },
        { SC_LANG_FRENCH, "Veuillez ins\xE9rer le disque ruvu.", "Impossible de lire le disque.\n" },
        { SC_LANG_SPANISH, "Inserta el disco de ruvu.", "No se puede leer el disco.\n" },
        { SC_LANG_GERMAN, "Bitte schiebe die ruvu-Disc ein.", "Diese Disc kann nicht gelesen werden.\n" },
        { SC_LANG_ITALIAN, "Inserisci il disco di ruvu.", "Impossibile leggere il disco.\n" },
        { SC_LANG_DUTCH, "Voer de disk van ruvu in.", "De disk kan niet worden gelezen.\n" },
        { SC_LANG_JAPANESE, "Please insert the ruvu Disc.", "The Disc could not be read.\n" },
    };
    for (const auto& c : kCases) {
        SDiscErrorScene scene(c.language);
        EXPECT_EQ(text(eDiscErrorInsertDisc), c.insertDisc);
        // rfind with position 0 can match only at the start, so this is a prefix test. The rest of
        // the message is left open.
        EXPECT_EQ(text(eDiscErrorCannotRead).rfind(c.cannotReadStart, 0), 0u) << c.language;
        EXPECT_EQ(std::string(discErrorTextKey(eDiscErrorFatal)).rfind("WII:", 0), 0u);
    }
}

TEST(DiscErrorText, BoundedToTheBuffer)
{
    SDiscErrorScene scene;
    char out[12];
    // The filler makes a missing terminator show up, since the string would then run on with x.
    // Twelve bytes hold eleven characters and the terminator: "The Disc co".
    memset(out, 'x', sizeof out);
    discErrorText(eDiscErrorCannotRead, out, sizeof out);
    EXPECT_EQ(std::string(out), "The Disc co");
}

// The number of glyph quads the screen of this text draws a frame.
size_t glyphsOf(const std::string& message)
{
    CStrList lines;
    // The width, about 540 pixels, has to be the one the screen wraps at. Another width breaks the
    // lines elsewhere, and the sum can change. Each byte of a line counts as one quad, spaces
    // included.
    wrapText(message.c_str(), lines, 0.844f * 640);
    size_t n = 0;
    for (int i = 0; i < lines.n(); i++)
        n += strlen(lines[i]);
    return n;
}

TEST(DiscError, NoDiscScreenUntilTheDiscIsBackThenTheReadSucceeds)
{
    struct {
        int language;
    } const kCases[] = { { SC_LANG_ENGLISH }, { SC_LANG_GERMAN } };
    for (const auto& c : kCases) {
        SDiscErrorScene scene(c.language);
        CScopedDiscRoot disc;
        std::string data(200, 'q');
        // The different ending shows that the read reached the end of the file, which a run of
        // equal letters would not.
        data += "end";
        disc.addFile("data/file.bin", data);
        CScopedScreenRecorder recorder;
        CInStreamFile in;
        // The file is opened while the disc is still in, so the problem is met by the reads and
        // not by the open. The path uses a backslash, although the file was added with a forward
        // slash.
        ASSERT_TRUE(in.open("data\\file.bin", eFileModeBinary));
        inputScript("disc nodisc\n@+4\ndisc busy\n@+2\ndisc ready\n");
        // Applies the first script line now. The later ones come due while the error screen is
        // running, inside the read below.
        hostInputUpdate();
        ASSERT_EQ(DVDGetDriveStatus(), kDVDStateNoDisc);

        std::string got;
        for (int ch = in.getChar(); ch >= 0; ch = in.getChar())
            got += (char)ch;
        EXPECT_EQ(got, data);

        const SScreenRecord& r = CScopedScreenRecorder::record();
        // The screen stays while the drive is busy after the disc came back.
        ASSERT_GE(r.frames.size(), 6u);
        EXPECT_GE(r.resets, 1);
        size_t glyphs = glyphsOf(text(eDiscErrorInsertDisc));
        for (const auto& frame : r.frames)
            EXPECT_EQ(frame.size(), glyphs);
        // Centred about the middle of the screen.
        const auto& frame = r.frames[0];
        // The left edge of the first quad and the right edge of the last one. Their middle should
        // be half of the 640 pixel width, with some room for uneven glyph widths.
        float left = frame.front().v[0].x, right = frame.back().v[1].x;
        EXPECT_NEAR((left + right) / 2, 320.0f, 12.0f);
        EXPECT_FALSE(inDiscError);
    }
}

TEST(DiscError, WrongDiscAsksForTheReadAgain)
{
    SDiscErrorScene scene(SC_LANG_FRENCH);
    CScopedScreenRecorder recorder;
    inputScript("disc wrong\n@+3\ndisc ready\n");
    hostInputUpdate();
    // True tells the caller to issue the read again, because the command that met the problem is
    // lost.
    EXPECT_TRUE(checkDVDStatusCode(kDVDStateWrongDisc));
    const SScreenRecord& r = CScopedScreenRecorder::record();
    EXPECT_GE(r.frames.size(), 3u);
    EXPECT_EQ(r.frames[0].size(), glyphsOf(text(eDiscErrorInsertDisc)));
    EXPECT_EQ(DVDGetDriveStatus(), kDVDStateEnd);
}

TEST(DiscError, RetryScreenThenTheNextProblemGetsItsOwn)
{
    SDiscErrorScene scene;
    CScopedScreenRecorder recorder;
    inputScript("disc retry\n@+2\ndisc nodisc\n@+2\ndisc ready\n");
    hostInputUpdate();
    // False, unlike the wrong disc above: a read to retry stays with the drive and needs no second
    // request.
    EXPECT_FALSE(checkDVDStatusCode(kDVDStateRetry));
    const SScreenRecord& r = CScopedScreenRecorder::record();
    // The two waits of 2 give at least four frames. Only the first and last are compared, so the
    // exact frame of the change does not matter.
    ASSERT_GE(r.frames.size(), 4u);
    EXPECT_EQ(r.frames.front().size(), glyphsOf(text(eDiscErrorCannotRead)));
    EXPECT_EQ(r.frames.back().size(), glyphsOf(text(eDiscErrorInsertDisc)));
}

TEST(DiscError, TheDriveIsLookedAtBetweenFramesWithoutARead)
{
    SDiscErrorScene scene;
    CScopedScreenRecorder recorder;
    // The recorder is shared by both calls, so this one must add no frame, or the front frame
    // checked further down would be the wrong one.
    checkDriveBetweenFrames();
    EXPECT_TRUE(CScopedScreenRecorder::record().frames.empty()) << "a ready drive shows nothing";
    inputScript("disc wrong\n@+3\ndisc retry\n@+2\ndisc ready\n");
    hostInputUpdate();
    checkDriveBetweenFrames();
    const SScreenRecord& r = CScopedScreenRecorder::record();
    // Waits of 3 and 2 make five frames, all from the single call above: it does not return
    // between the two problems.
    ASSERT_GE(r.frames.size(), 5u);
    EXPECT_EQ(r.frames.front().size(), glyphsOf(text(eDiscErrorInsertDisc)));
    EXPECT_EQ(r.frames.back().size(), glyphsOf(text(eDiscErrorCannotRead))) << "the next problem's own screen";
    EXPECT_EQ(DVDGetDriveStatus(), kDVDStateEnd);
}

TEST(DiscError, QuietStatusesShowNothing)
{
    SDiscErrorScene scene;
    CScopedScreenRecorder recorder;
    for (int status : { kDVDStateEnd, kDVDStateBusy }) {
        EXPECT_FALSE(checkDVDStatusCode(status));
    }
    EXPECT_TRUE(CScopedScreenRecorder::record().frames.empty());
}

TEST(DiscError, ReadSizeIsRoundedDownTo32)
{
    SDiscErrorScene scene;
    CScopedDiscRoot disc;
    disc.addFile("f.bin", std::string(300, 'z'));
    DVDFileInfo file;
    ASSERT_TRUE(DVDOpen("f.bin", &file));
    alignas(32) u8 buffer[320];
    // 100 is cut to 96 and 31 to 0, multiples of 32. A negative length is refused with -1 and is
    // not rounded.
    EXPECT_EQ(errorCheckDVDRead(&file, buffer, 100, 0), 96);
    EXPECT_EQ(errorCheckDVDRead(&file, buffer, 31, 0), 0);
    EXPECT_EQ(errorCheckDVDRead(&file, buffer, -5, 0), -1);
    // The failure is used up by one read, so the same request succeeds right after it.
    DVDHostFailNextReads(1);
    EXPECT_EQ(errorCheckDVDRead(&file, buffer, 64, 0), -1);
    EXPECT_EQ(errorCheckDVDRead(&file, buffer, 64, 0), 64);
    DVDClose(&file);
}

// Waits, yielding, until done answers true or the limit passes; false then.
template <typename F>
bool waitUntil(F done)
{
    // The limit counts tries, not time, so it does not depend on a clock. The condition is tested
    // before the first yield, and one that already holds returns at once.
    for (long spins = 0; spins < 20000000; spins++) {
        if (done())
            return true;
        sched_yield();
    }
    return false;
}

TEST(DiscError, ACheckedReadWaitsOutADiscProblemMetByItsAsynchronousRead)
{
    struct SCase {
        const char* name;
        s32 problem;             // the drive's state when it takes up the read
        EDiscErrorText screen;
        bool readSucceeds;       // else the caller reads again, and that succeeds
    } const kCases[] = {
        { "retry", kDVDStateRetry, eDiscErrorCannotRead, true },
        { "no disc", kDVDStateNoDisc, eDiscErrorInsertDisc, false },
        { "wrong disc", kDVDStateWrongDisc, eDiscErrorInsertDisc, false },
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SDiscErrorScene scene;
        CScopedDiscRoot disc;
        std::string data;
        // The letters repeat every 26 bytes, so offset 32 starts with 'g' and offset 0 with 'a'. A
        // read from the wrong place would not match.
        for (int i = 0; i < 256; i++)
            data += (char)('a' + i % 26);
        disc.addFile("f.bin", data);
        disc.addFile("blocker.bin", std::string(64, 'b'));
        disc.addFile("later.bin", std::string(64, 'l'));
        DVDFileInfo file, blocker, later;
        ASSERT_TRUE(DVDOpen("f.bin", &file));
        ASSERT_TRUE(DVDOpen("blocker.bin", &blocker));
        ASSERT_TRUE(DVDOpen("later.bin", &later));
        CScopedScreenRecorder recorder;

        // The drive is kept busy with another command, so the read waits in
        // its queue; a read queued behind it at a lower priority waits too.
        alignas(32) static u8 blockerBuffer[32], laterBuffer[32];
        // Holds the next asynchronous read, the blocker, in the busy state until it is cancelled.
        DVDHostStopNextAsyncReads(1, kDVDStateBusy);
        ASSERT_TRUE(DVDReadAsyncPrio(&blocker, blockerBuffer, 32, 0, nullptr, 0));
        // The other reads may be issued only once the blocker occupies the drive; otherwise one of
        // them could be taken up first and held in its place.
        DVDHostWaitForHeldRead();
        ASSERT_TRUE(DVDReadAsyncPrio(&later, laterBuffer, 32, 0, nullptr, 3));

        // The screens sleep: on a thread of their own, so that the main
        // thread's virtual clock stays put.
        alignas(32) static u8 buffer[128];
        // The buffer is static and keeps the bytes of the case before, which would let a read that
        // copied nothing pass.
        memset(buffer, 0, sizeof buffer);
        // -100 is a value no read here returns, so it cannot be mistaken for a failure or a byte
        // count.
        std::atomic<int> result{ -100 };
        std::atomic<bool> finished{ false };
        std::thread reader([&] {
            result = errorCheckDVDRead(&file, buffer, 96, 32);
            // Set after the result, so a thread that sees it true can also rely on the result
            // being there.
            finished = true;
        });
        // The read must be waiting in the drive's queue: a read that does
        // not go through the queue is over at once.
        bool queued = waitUntil([&] { return finished || DVDGetCommandBlockStatus(&file.block) == kDVDStateWaiting; });
        EXPECT_TRUE(queued && !finished) << "the read did not wait in the drive's queue";

        // The disc problem comes as the drive takes the read up; it is over
        // once the reader's screen has looked at the drive a few times.
        int queries = DVDHostDriveStatusQueries();
        // The problem has to be in place before the blocker is cancelled. Cancelling frees the
        // drive, which takes up the waiting read at once and would otherwise find nothing wrong.
        DVDHostSetDriveStatus(c.problem);
        DVDCancel(&blocker.block);
        EXPECT_TRUE(waitUntil([&] { return finished || DVDHostDriveStatusQueries() >= queries + 3; }));
        DVDHostSetDriveStatus(kDVDStateEnd);
        // The join comes before the recorded frames are looked at, because the reader thread draws
        // them.
        reader.join();

        const SScreenRecord& r = CScopedScreenRecorder::record();
        ASSERT_GE(r.frames.size(), 2u);
        EXPECT_EQ(r.frames.front().size(), glyphsOf(text(c.screen)));
        EXPECT_FALSE(inDiscError);
        // Losing the disc empties the drive's queue; a read to retry does not.
        EXPECT_TRUE(waitUntil([&] {
            s32 s = DVDGetCommandBlockStatus(&later.block);
            return s != kDVDStateWaiting && s != kDVDStateBusy;
        }));
        EXPECT_EQ(DVDGetCommandBlockStatus(&later.block), c.readSucceeds ? kDVDStateEnd : kDVDStateCanceled);

        if (c.readSucceeds) {
            EXPECT_EQ(result, 96);
        } else {
            EXPECT_EQ(result, -1);
            // Cleared again so that the bytes compared below can only come from the second read.
            memset(buffer, 0, sizeof buffer);
            EXPECT_EQ(errorCheckDVDRead(&file, buffer, 96, 32), 96);
        }
        EXPECT_EQ(std::string((char*)buffer, 96), data.substr(32, 96));
        // Drops any hold that was not used up, so it cannot catch a read of the next case.
        DVDHostStopNextAsyncReads(0, kDVDStateEnd);
        DVDClose(&file);
        DVDClose(&blocker);
        DVDClose(&later);
    }
}

TEST(DiscError, ACheckedReadTheDriveGaveUpOnFailsAndTheNextOneReads)
{
    // Commands that stay in their state until cancelled: the read fails
    // rather than waiting for a transfer that will never come.
    struct SCase {
        // The state the held read stays in. Only the wrong disc has a screen, and it is drawn
        // once, since the drive itself is ready.
        s32 status;
        size_t frames;   // of the screen the status shows
    } const kCases[] = { { kDVDStateWrongDisc, 1 }, { kDVDStateCanceled, 0 }, { kDVDStateMotorStopped, 0 } };
    for (const SCase& c : kCases) {
        SDiscErrorScene scene;
        CScopedDiscRoot disc;
        disc.addFile("f.bin", std::string(64, 'z'));
        DVDFileInfo file;
        ASSERT_TRUE(DVDOpen("f.bin", &file));
        CScopedScreenRecorder recorder;
        alignas(32) static u8 buffer[64];
        memset(buffer, 0, sizeof buffer);
        // Only one read is held, so the second request below goes through on the same open file.
        DVDHostStopNextAsyncReads(1, c.status);
        EXPECT_EQ(errorCheckDVDRead(&file, buffer, 64, 0), -1) << c.status;
        EXPECT_EQ(CScopedScreenRecorder::record().frames.size(), c.frames) << c.status;
        EXPECT_EQ(errorCheckDVDRead(&file, buffer, 64, 0), 64) << c.status;
        EXPECT_EQ(std::string((char*)buffer, 64), std::string(64, 'z'));
        DVDClose(&file);
    }
}

TEST(DiscErrorDeathTest, FatalDriveErrorEndsOnTheFatalScreen)
{
    // The statement runs in a child process, so the drive state it sets and the objects it never
    // destroys do not reach later tests. The pattern is matched against what the child writes to
    // stderr. If the call returned, the exit code would not be the fatal one and the test would
    // fail; the last case ends with _exit(0) for that reason.
    EXPECT_EXIT(
        {
            SDiscErrorScene scene(SC_LANG_ITALIAN);
            checkDVDStatusCode(kDVDStateFatalError);
        },
        testing::ExitedWithCode(kHostExitFatal),
        "yes, we're hitting the fatal error!(.|\n)*Si \xE8 verificato un errore\\.");
    // Here the status is not passed in by the test: the read has to meet it in the drive and end
    // the program itself.
    EXPECT_EXIT(
        {
            SDiscErrorScene scene;
            CScopedDiscRoot disc;
            disc.addFile("f.bin", std::string(64, 'z'));
            DVDFileInfo file;
            DVDOpen("f.bin", &file);
            alignas(32) u8 buffer[64];
            DVDHostSetDriveStatus(kDVDStateFatalError);
            errorCheckDVDRead(&file, buffer, 64, 0);
        },
        testing::ExitedWithCode(kHostExitFatal), "An error has occurred\\.");
    // Between frames too, with no read to meet it.
    EXPECT_EXIT(
        {
            SDiscErrorScene scene;
            DVDHostSetDriveStatus(kDVDStateFatalError);
            checkDriveBetweenFrames();
            _exit(0);
        },
        testing::ExitedWithCode(kHostExitFatal), "An error has occurred\\.");
}

TEST(DiscErrorDeathTest, EmptyMessageIsFatal)
{
    // An empty text would give a screen with nothing on it, so it ends the program even for a
    // status that can normally be waited out.
    EXPECT_EXIT(wiiDVDRetry("", kDVDStateNoDisc), testing::ExitedWithCode(kHostExitFatal),
                "Empty message passed to wiiDVDRetry");
}

} // namespace
