#include "console/fatal_screen.h"

#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "console/font.h"
#include "console/frame_writer.h"
#include "console/gx.h"
#include "console/gx_state.h"
#include "console/host.h"
#include "console/os.h"
#include "console/png_file.h"
#include "console/vi.h"

namespace {

// The ROM font's glyphs, read back through the texture decoder rather than
// the screen's own sheet reading.
struct SFontOracle {
    SFontOracle()
    {
        alignas(32) static u8 data[OS_FONT_SIZE_ANSI];
        header = (OSFontHeader*)data;
        EXPECT_TRUE(OSInitFont(header));
        sheet.resize((size_t)header->sheetWidth * header->sheetHeight * 4);
        EXPECT_TRUE(gxDecodeTexture(data + header->sheetImage, GX_TF_I4, header->sheetWidth, header->sheetHeight,
                                    nullptr, 0, 0, sheet.data()));
    }
    // The intensity (0-255) of the glyph of ch at (x, y) of its cell.
    int texel(char ch, int x, int y) const
    {
        void* image;
        s32 cellX, cellY, advance;
        char s[2] = { ch, 0 };
        OSGetFontTexture(s, &image, &cellX, &cellY, &advance);
        return sheet[((size_t)(cellY + y) * header->sheetWidth + cellX + x) * 4];
    }
    int advance(char ch) const
    {
        s32 w;
        char s[2] = { ch, 0 };
        OSGetFontWidth(s, &w);
        return w;
    }
    int ink(char ch) const
    {
        int n = 0;
        for (int y = 0; y < header->cellHeight; y++)
            for (int x = 0; x < header->cellWidth; x++)
                n += texel(ch, x, y) > 0;
        return n;
    }
    OSFontHeader* header;
    std::vector<u8> sheet;
};

const GXColor kInk = { 250, 200, 40, 255 };
const GXColor kPaper = { 20, 40, 120, 255 };

bool isColour(const u8* p, GXColor c)
{
    return p[0] == c.r && p[1] == c.g && p[2] == c.b && p[3] == 255;
}

// A painted picture with guard bytes on both sides.
struct SPicture {
    SPicture(int w, int h) : width(w), height(h), bytes((size_t)w * h * 4 + 2 * kGuard, 0xA5) {}
    u8* rgba() { return bytes.data() + kGuard; }
    const u8* at(int x, int y) const { return bytes.data() + kGuard + ((size_t)y * width + x) * 4; }
    bool guardsIntact() const
    {
        for (int i = 0; i < kGuard; i++)
            if (bytes[i] != 0xA5 || bytes[bytes.size() - 1 - i] != 0xA5)
                return false;
        return true;
    }
    static const int kGuard = 64;
    int width, height;
    std::vector<u8> bytes;
};

// The margins the text keeps: a sixteenth of the width, a twelfth of the height.
int marginX(int width) { return width / 16; }
int marginY(int height) { return height / 12; }

TEST(FatalScreen, EachGlyphOfTheSheetInTheForegroundAtItsPlace)
{
    SFontOracle font;
    // An accented letter, a character the sheet has no glyph for (shown as
    // the invalid character) and a second line.
    const char* text = "Hi! \xE9t\x7F\nOK";
    SPicture pic(320, 200);
    fatalScreenPaint(kInk, kPaper, text, pic.rgba(), pic.width, pic.height);
    ASSERT_TRUE(pic.guardsIntact());

    std::vector<bool> ink((size_t)pic.width * pic.height, false);
    int x = marginX(pic.width), y = marginY(pic.height);
    for (const char* p = text; *p; p++) {
        if (*p == '\n') {
            x = marginX(pic.width);
            y += font.header->leading;
            continue;
        }
        char shown = *p == '\x7F' ? (char)font.header->invalChar : *p;
        for (int cy = 0; cy < font.header->cellHeight; cy++)
            for (int cx = 0; cx < font.header->cellWidth; cx++)
                if (font.texel(shown, cx, cy))
                    ink[(size_t)(y + cy) * pic.width + x + cx] = true;
        x += font.advance(shown);
    }
    int inkPixels = 0, wrong = 0;
    for (int py = 0; py < pic.height; py++)
        for (int px = 0; px < pic.width; px++) {
            bool expected = ink[(size_t)py * pic.width + px];
            inkPixels += expected;
            wrong += !isColour(pic.at(px, py), expected ? kInk : kPaper);
        }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inkPixels, 200);
}

// Where the text's ink lies: its bounding box, the rows that carry ink and
// the number of ink pixels.
struct SInk {
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
    int pixels = 0;
    int otherColours = 0;
    int lines = 0;   // runs of rows with ink
};

SInk inkOf(const SPicture& pic)
{
    SInk s;
    bool previousRow = false;
    for (int y = 0; y < pic.height; y++) {
        bool row = false;
        for (int x = 0; x < pic.width; x++) {
            const u8* p = pic.at(x, y);
            if (isColour(p, kInk)) {
                row = true;
                s.pixels++;
                s.left = std::min(s.left, x);
                s.right = std::max(s.right, x);
                s.top = std::min(s.top, y);
                s.bottom = std::max(s.bottom, y);
            } else if (!isColour(p, kPaper)) {
                s.otherColours++;
            }
        }
        s.lines += row && !previousRow;
        previousRow = row;
    }
    return s;
}

TEST(FatalScreen, LongTextWrapsInsideTheMarginsAndNeverOverrunsThePicture)
{
    SFontOracle font;
    std::string many;
    for (int i = 0; i < 40; i++)
        many += "line\n";
    struct SCase {
        const char* name;
        int width, height;
        std::string text;
        int lines;          // lines of ink expected
        bool everyGlyph;    // all of the text fits
    } const kCases[] = {
        { "words", 200, 200, "Press the Eject Button, remove the Disc, and turn off the power.", 5, true },
        { "one long word", 200, 120, std::string(40, 'W'), 3, true },
        { "spaces at the break", 200, 120, "AAAAAAAAAAAAAA        BBBB", 2, true },
        { "more lines than fit", 200, 100, many, 3, false },
        { "a picture smaller than a glyph", 8, 8, "Fatal", 0, false },
        { "empty", 64, 64, "", 0, true },
    };
    for (const SCase& c : kCases) {
        SCOPED_TRACE(c.name);
        SPicture pic(c.width, c.height);
        fatalScreenPaint(kInk, kPaper, c.text.c_str(), pic.rgba(), c.width, c.height);
        ASSERT_TRUE(pic.guardsIntact());
        SInk ink = inkOf(pic);
        EXPECT_EQ(ink.otherColours, 0);
        EXPECT_EQ(ink.lines, c.lines);
        if (ink.pixels) {
            EXPECT_GE(ink.left, marginX(c.width));
            EXPECT_LT(ink.right, c.width - marginX(c.width));
            EXPECT_GE(ink.top, marginY(c.height));
            EXPECT_LT(ink.bottom, c.height - marginY(c.height));
        }
        if (c.everyGlyph) {
            int expected = 0;
            for (char ch : c.text)
                expected += ch == '\n' ? 0 : font.ink(ch);
            EXPECT_EQ(ink.pixels, expected);
        }
    }
}

TEST(FatalScreen, GlyphsMixByTheForegroundAlpha)
{
    struct SCase {
        u8 alpha;
        u8 expected;   // the ink's channels, white on black
    } const kCases[] = { { 255, 255 }, { 128, 128 }, { 0, 0 } };
    for (const SCase& c : kCases) {
        SPicture pic(120, 60);
        fatalScreenPaint(GXColor{ 255, 255, 255, c.alpha }, GXColor{ 0, 0, 0, 0 }, "MMM", pic.rgba(), 120, 60);
        int brightest = 0;
        for (int y = 0; y < 60; y++)
            for (int x = 0; x < 120; x++) {
                brightest = std::max(brightest, (int)pic.at(x, y)[0]);
                EXPECT_EQ(pic.at(x, y)[3], 255);   // the screen is opaque whatever the colours say
            }
        EXPECT_EQ(brightest, c.expected) << (int)c.alpha;
    }
}

TEST(FatalScreen, ShownAtTheDisplaySizeUntilTheNextDisplayCopy)
{
    struct SCase {
        GXRenderModeObj* mode;
    } const kCases[] = { { &GXPal528IntDf }, { &GXNtsc480IntDf } };
    for (const SCase& c : kCases) {
        VIConfigure(c.mode);
        fatalScreenShow(kInk, kPaper, "Shown");
        SGXPicture shown = gxDisplayPicture(nullptr);
        ASSERT_TRUE(shown.rgba);
        EXPECT_EQ(shown.width, c.mode->fbWidth);
        EXPECT_EQ(shown.height, c.mode->xfbHeight);
        std::vector<u8> expected((size_t)shown.width * shown.height * 4);
        fatalScreenPaint(kInk, kPaper, "Shown", expected.data(), shown.width, shown.height);
        EXPECT_EQ(memcmp(shown.rgba, expected.data(), expected.size()), 0);
    }
    // A display copy after it is what the display shows from then on.
    GXSetDispCopySrc(0, 0, 32, 16);
    GXSetDispCopyDst(32, 16);
    GXCopyDisp(nullptr, GX_FALSE);
    EXPECT_EQ(gxDisplayPicture(nullptr).width, 32);
}

// The directory a death test's child writes its output to: named after the
// parent test process, which both sides can tell whichever way the child is
// started.
std::string deathOutputDir(pid_t parent)
{
    return "/tmp/ruvu-fatal-screen-" + std::to_string((long)parent);
}

TEST(FatalScreenDeathTest, OSFatalLeavesItsScreenAsTheLastFrame)
{
    // The child makes the directory: the test's own start runs again in the
    // child, so anything made here would be made there too and left behind.
    std::string dir = deathOutputDir(getpid());
    remove((dir + "/last_frame.png").c_str());
    EXPECT_EXIT(
        {
            std::string out = deathOutputDir(getppid());
            mkdir(out.c_str(), 0777);
            snprintf(hostOptions().outputDir, sizeof hostOptions().outputDir, "%s", out.c_str());
            VIConfigure(&GXNtsc480IntDf);
            frameWriterLastOption(nullptr);
            OSFatal(kInk, kPaper, "Game over for good.\nNothing more to see.");
        },
        testing::ExitedWithCode(kHostExitFatal), "Game over for good\\.\nNothing more to see\\.");

    std::vector<u8> got;
    int w = 0, h = 0;
    ASSERT_TRUE(pngRead((dir + "/last_frame.png").c_str(), got, &w, &h));
    remove((dir + "/last_frame.png").c_str());
    rmdir(dir.c_str());
    ASSERT_EQ(w, 640);
    ASSERT_EQ(h, 480);
    std::vector<u8> expected((size_t)w * h * 4);
    fatalScreenPaint(kInk, kPaper, "Game over for good.\nNothing more to see.", expected.data(), w, h);
    EXPECT_EQ(memcmp(got.data(), expected.data(), expected.size()), 0);
}

} // namespace
