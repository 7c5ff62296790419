/*
 * Turns letter designs written as rows of '#' and '.' into a packed 4-bit texture and a table of
 * advances, then answers lookups in both. OSInitFont walks the codes 0x20 to 0xFF: designOf
 * composes each one on a small grid, columnsUsed finds its inked columns, and putTexel writes it
 * at double size into its cell. The caller's buffer is then kept in gFont, not copied, so it has
 * to outlive the lookups. Before that, lookups give a width of 0 and a null image. Lookups repeat
 * the designOf test, so a code the builder skipped is answered as '?'.
 */
#include "console/font.h"

#include <string.h>

namespace {

enum {
    kDesignWidth = 5,
    kDesignRows = 12,      // 3 rows of marks, 7 of the letter, 2 of descender
    kPixel = 2,            // design pixels are 2 x 2 sheet pixels
    // Five design pixels take 10 sheet pixels. The 2 left over stay blank, so a letter of full
    // width never touches the cell to its right.
    kCellWidth = 12,
    kCellHeight = 24,
    // The 3 mark rows and 7 letter rows, doubled, reach the baseline at 20; the 2 descender rows
    // add the 4 of kDescent and fill the cell's 24. The row offsets in designOf depend on the same
    // split, so they change together.
    kAscent = 20,
    kDescent = 4,
    kLeading = 26,
    kFirst = 0x20,
    kLast = 0xFF,
    kInvalid = '?',
    kColumns = 16,
    kRows = 14,            // 16 x 14 cells hold 0x20 to 0xFF
    // Both sheet dimensions have to stay multiples of 8, because putTexel addresses whole 8 x 8
    // tiles: 192 / 8 = 24 tiles across and 336 / 8 = 42 down.
    kSheetWidth = kColumns * kCellWidth,    // 192
    kSheetHeight = kRows * kCellHeight,     // 336
    // Two texels share a byte: 192 * 336 / 2 = 32256 bytes.
    kSheetSize = kSheetWidth * kSheetHeight / 2,
    kHeaderSize = 64,
    // The table is indexed by the character code itself, not by its distance from kFirst, so its
    // first 32 entries go unused and stay zero.
    kWidthTableSize = 256,
    kSheetOffset = kHeaderSize + kWidthTableSize,
    // A blank character has no inked columns to measure, so its advance is fixed here.
    kSpaceAdvance = 8,
};

static_assert(sizeof(OSFontHeader) <= kHeaderSize, "the header fits its place");
static_assert(kSheetOffset + kSheetSize <= OS_FONT_SIZE_ANSI, "the font fits the caller's buffer");
// This covers only the offset, 64 + 256 = 320. The sheet's address is aligned only when the
// caller's buffer is aligned to 32 bytes as well.
static_assert(kSheetOffset % 32 == 0, "the sheet is 32-byte aligned");

// Printable ASCII: seven rows from the cap height down to the baseline, then
// two rows of descender.
struct SGlyph {
    char ch;
    // Each row needs at least kDesignWidth characters, since putRows reads that many without
    // looking for the string's end. Anything but '#' counts as blank.
    const char* rows[9];
};

// Searched from the front by findGlyph, so the order is free. Two kinds of entry must stay: '?',
// which stands in for characters without a design, and each base letter named in kComposed, which
// designOf uses without testing the search result. The space is absent because designOf handles it
// first.
const SGlyph kGlyphs[] = {
    { '!', { "..#..", "..#..", "..#..", "..#..", "..#..", ".....", "..#..", ".....", "....." } },
    { '"', { ".#.#.", ".#.#.", ".....", ".....", ".....", ".....", ".....", ".....", "....." } },
    { '#', { ".#.#.", ".#.#.", "#####", ".#.#.", "#####", ".#.#.", ".#.#.", ".....", "....." } },
    { '$', { "..#..", ".####", "#.#..", ".###.", "..#.#", "####.", "..#..", ".....", "....." } },
    { '%', { "##...", "##..#", "...#.", "..#..", ".#...", "#..##", "...##", ".....", "....." } },
    { '&', { ".##..", "#..#.", "#.#..", ".#...", "#.#.#", "#..#.", ".##.#", ".....", "....." } },
    { '\'', { "..#..", "..#..", ".....", ".....", ".....", ".....", ".....", ".....", "....." } },
    { '(', { "...#.", "..#..", ".#...", ".#...", ".#...", "..#..", "...#.", ".....", "....." } },
    { ')', { ".#...", "..#..", "...#.", "...#.", "...#.", "..#..", ".#...", ".....", "....." } },
    { '*', { ".....", "..#..", "#.#.#", ".###.", "#.#.#", "..#..", ".....", ".....", "....." } },
    { '+', { ".....", "..#..", "..#..", "#####", "..#..", "..#..", ".....", ".....", "....." } },
    { ',', { ".....", ".....", ".....", ".....", ".....", ".##..", ".##..", "..#..", ".#..." } },
    { '-', { ".....", ".....", ".....", "#####", ".....", ".....", ".....", ".....", "....." } },
    { '.', { ".....", ".....", ".....", ".....", ".....", ".##..", ".##..", ".....", "....." } },
    { '/', { ".....", "....#", "...#.", "..#..", ".#...", "#....", ".....", ".....", "....." } },
    { '0', { ".###.", "#...#", "#..##", "#.#.#", "##..#", "#...#", ".###.", ".....", "....." } },
    { '1', { "..#..", ".##..", "..#..", "..#..", "..#..", "..#..", ".###.", ".....", "....." } },
    { '2', { ".###.", "#...#", "....#", "...#.", "..#..", ".#...", "#####", ".....", "....." } },
    { '3', { "#####", "...#.", "..#..", "...#.", "....#", "#...#", ".###.", ".....", "....." } },
    { '4', { "...#.", "..##.", ".#.#.", "#..#.", "#####", "...#.", "...#.", ".....", "....." } },
    { '5', { "#####", "#....", "####.", "....#", "....#", "#...#", ".###.", ".....", "....." } },
    { '6', { "..##.", ".#...", "#....", "####.", "#...#", "#...#", ".###.", ".....", "....." } },
    { '7', { "#####", "....#", "...#.", "..#..", ".#...", ".#...", ".#...", ".....", "....." } },
    { '8', { ".###.", "#...#", "#...#", ".###.", "#...#", "#...#", ".###.", ".....", "....." } },
    { '9', { ".###.", "#...#", "#...#", ".####", "....#", "...#.", ".##..", ".....", "....." } },
    { ':', { ".....", ".##..", ".##..", ".....", ".##..", ".##..", ".....", ".....", "....." } },
    { ';', { ".....", ".##..", ".##..", ".....", ".##..", ".##..", "..#..", ".#...", "....." } },
    { '<', { "...#.", "..#..", ".#...", "#....", ".#...", "..#..", "...#.", ".....", "....." } },
    { '=', { ".....", ".....", "#####", ".....", "#####", ".....", ".....", ".....", "....." } },
    { '>', { ".#...", "..#..", "...#.", "....#", "...#.", "..#..", ".#...", ".....", "....." } },
    { '?', { ".###.", "#...#", "....#", "...#.", "..#..", ".....", "..#..", ".....", "....." } },
    { '@', { ".###.", "#...#", "....#", ".##.#", "#.#.#", "#.#.#", ".###.", ".....", "....." } },
    { 'A', { ".###.", "#...#", "#...#", "#####", "#...#", "#...#", "#...#", ".....", "....." } },
    { 'B', { "####.", "#...#", "#...#", "####.", "#...#", "#...#", "####.", ".....", "....." } },
    { 'C', { ".###.", "#...#", "#....", "#....", "#....", "#...#", ".###.", ".....", "....." } },
    { 'D', { "###..", "#..#.", "#...#", "#...#", "#...#", "#..#.", "###..", ".....", "....." } },
    { 'E', { "#####", "#....", "#....", "####.", "#....", "#....", "#####", ".....", "....." } },
    { 'F', { "#####", "#....", "#....", "####.", "#....", "#....", "#....", ".....", "....." } },
    { 'G', { ".###.", "#...#", "#....", "#.###", "#...#", "#...#", ".####", ".....", "....." } },
    { 'H', { "#...#", "#...#", "#...#", "#####", "#...#", "#...#", "#...#", ".....", "....." } },
    { 'I', { ".###.", "..#..", "..#..", "..#..", "..#..", "..#..", ".###.", ".....", "....." } },
    { 'J', { "..###", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##..", ".....", "....." } },
    { 'K', { "#...#", "#..#.", "#.#..", "##...", "#.#..", "#..#.", "#...#", ".....", "....." } },
    { 'L', { "#....", "#....", "#....", "#....", "#....", "#....", "#####", ".....", "....." } },
    { 'M', { "#...#", "##.##", "#.#.#", "#.#.#", "#...#", "#...#", "#...#", ".....", "....." } },
    { 'N', { "#...#", "#...#", "##..#", "#.#.#", "#..##", "#...#", "#...#", ".....", "....." } },
    { 'O', { ".###.", "#...#", "#...#", "#...#", "#...#", "#...#", ".###.", ".....", "....." } },
    { 'P', { "####.", "#...#", "#...#", "####.", "#....", "#....", "#....", ".....", "....." } },
    { 'Q', { ".###.", "#...#", "#...#", "#...#", "#.#.#", "#..#.", ".##.#", ".....", "....." } },
    { 'R', { "####.", "#...#", "#...#", "####.", "#.#..", "#..#.", "#...#", ".....", "....." } },
    { 'S', { ".####", "#....", "#....", ".###.", "....#", "....#", "####.", ".....", "....." } },
    { 'T', { "#####", "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", ".....", "....." } },
    { 'U', { "#...#", "#...#", "#...#", "#...#", "#...#", "#...#", ".###.", ".....", "....." } },
    { 'V', { "#...#", "#...#", "#...#", "#...#", "#...#", ".#.#.", "..#..", ".....", "....." } },
    { 'W', { "#...#", "#...#", "#...#", "#.#.#", "#.#.#", "#.#.#", ".#.#.", ".....", "....." } },
    { 'X', { "#...#", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", "#...#", ".....", "....." } },
    { 'Y', { "#...#", "#...#", ".#.#.", "..#..", "..#..", "..#..", "..#..", ".....", "....." } },
    { 'Z', { "#####", "....#", "...#.", "..#..", ".#...", "#....", "#####", ".....", "....." } },
    { '[', { ".###.", ".#...", ".#...", ".#...", ".#...", ".#...", ".###.", ".....", "....." } },
    { '\\', { ".....", "#....", ".#...", "..#..", "...#.", "....#", ".....", ".....", "....." } },
    { ']', { ".###.", "...#.", "...#.", "...#.", "...#.", "...#.", ".###.", ".....", "....." } },
    { '^', { "..#..", ".#.#.", "#...#", ".....", ".....", ".....", ".....", ".....", "....." } },
    { '_', { ".....", ".....", ".....", ".....", ".....", ".....", ".....", "#####", "....." } },
    { '`', { ".#...", "..#..", ".....", ".....", ".....", ".....", ".....", ".....", "....." } },
    { 'a', { ".....", ".....", ".###.", "....#", ".####", "#...#", ".####", ".....", "....." } },
    { 'b', { "#....", "#....", "#.##.", "##..#", "#...#", "#...#", "####.", ".....", "....." } },
    { 'c', { ".....", ".....", ".###.", "#....", "#....", "#...#", ".###.", ".....", "....." } },
    { 'd', { "....#", "....#", ".##.#", "#..##", "#...#", "#...#", ".####", ".....", "....." } },
    { 'e', { ".....", ".....", ".###.", "#...#", "#####", "#....", ".###.", ".....", "....." } },
    { 'f', { "..##.", ".#..#", ".#...", "###..", ".#...", ".#...", ".#...", ".....", "....." } },
    { 'g', { ".....", ".....", ".####", "#...#", "#...#", ".####", "....#", "....#", ".###." } },
    { 'h', { "#....", "#....", "#.##.", "##..#", "#...#", "#...#", "#...#", ".....", "....." } },
    { 'i', { "..#..", ".....", ".##..", "..#..", "..#..", "..#..", ".###.", ".....", "....." } },
    { 'j', { "...#.", ".....", "..##.", "...#.", "...#.", "...#.", "...#.", "#..#.", ".##.." } },
    { 'k', { "#....", "#....", "#..#.", "#.#..", "##...", "#.#..", "#..#.", ".....", "....." } },
    { 'l', { ".##..", "..#..", "..#..", "..#..", "..#..", "..#..", ".###.", ".....", "....." } },
    { 'm', { ".....", ".....", "##.#.", "#.#.#", "#.#.#", "#...#", "#...#", ".....", "....." } },
    { 'n', { ".....", ".....", "#.##.", "##..#", "#...#", "#...#", "#...#", ".....", "....." } },
    { 'o', { ".....", ".....", ".###.", "#...#", "#...#", "#...#", ".###.", ".....", "....." } },
    { 'p', { ".....", ".....", "####.", "#...#", "#...#", "####.", "#....", "#....", "#...." } },
    { 'q', { ".....", ".....", ".####", "#...#", "#...#", ".####", "....#", "....#", "....#" } },
    { 'r', { ".....", ".....", "#.##.", "##..#", "#....", "#....", "#....", ".....", "....." } },
    { 's', { ".....", ".....", ".####", "#....", ".###.", "....#", "####.", ".....", "....." } },
    { 't', { ".#...", ".#...", "###..", ".#...", ".#...", ".#..#", "..##.", ".....", "....." } },
    { 'u', { ".....", ".....", "#...#", "#...#", "#...#", "#..##", ".##.#", ".....", "....." } },
    { 'v', { ".....", ".....", "#...#", "#...#", "#...#", ".#.#.", "..#..", ".....", "....." } },
    { 'w', { ".....", ".....", "#...#", "#...#", "#.#.#", "#.#.#", ".#.#.", ".....", "....." } },
    { 'x', { ".....", ".....", "#...#", ".#.#.", "..#..", ".#.#.", "#...#", ".....", "....." } },
    { 'y', { ".....", ".....", "#...#", "#...#", "#...#", ".####", "....#", "....#", ".###." } },
    { 'z', { ".....", ".....", "#####", "...#.", "..#..", ".#...", "#####", ".....", "....." } },
    { '{', { "...#.", "..#..", "..#..", ".#...", "..#..", "..#..", "...#.", ".....", "....." } },
    { '|', { "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", "..#..", ".....", "....." } },
    { '}', { ".#...", "..#..", "..#..", "...#.", "..#..", "..#..", ".#...", ".....", "....." } },
    { '~', { ".....", ".....", ".#...", "#.#.#", "...#.", ".....", ".....", ".....", "....." } },
};

// Marks over (or, for the cedilla, under) a base letter: two rows each.
enum EMark { eGrave, eAcute, eCircumflex, eTilde, eDiaeresis, eRing, eCedilla };

// Indexed by EMark, so the rows have to keep the order of that enumeration.
const char* const kMarks[][2] = {
    { ".#...", "..#.." },   // grave
    { "...#.", "..#.." },   // acute
    { "..#..", ".#.#." },   // circumflex
    { ".#..#", "#.##." },   // tilde
    { ".....", ".#.#." },   // diaeresis
    { "..#..", ".#.#." },   // ring (its lower half is the letter's own top)
    { "..#..", ".##.." },   // cedilla, under the baseline
};

// The Latin-1 letters made of a base letter and a mark.
struct SComposed {
    // Unsigned, because designOf compares it with an int code: as a signed char, 0xC0 would be -64
    // and match nothing.
    u8 ch;
    char base;
    u8 mark;
};

// Latin-1 letters found neither here nor in kSigns, such as 0xC6 or 0xD8, have no design and are
// shown as '?'. A code should stand in only one of the two tables, as designOf takes the first
// match and looks in kSigns first.
const SComposed kComposed[] = {
    { 0xC0, 'A', eGrave }, { 0xC1, 'A', eAcute }, { 0xC2, 'A', eCircumflex }, { 0xC3, 'A', eTilde },
    { 0xC4, 'A', eDiaeresis }, { 0xC5, 'A', eRing }, { 0xC7, 'C', eCedilla },
    { 0xC8, 'E', eGrave }, { 0xC9, 'E', eAcute }, { 0xCA, 'E', eCircumflex }, { 0xCB, 'E', eDiaeresis },
    { 0xCC, 'I', eGrave }, { 0xCD, 'I', eAcute }, { 0xCE, 'I', eCircumflex }, { 0xCF, 'I', eDiaeresis },
    { 0xD1, 'N', eTilde },
    { 0xD2, 'O', eGrave }, { 0xD3, 'O', eAcute }, { 0xD4, 'O', eCircumflex }, { 0xD5, 'O', eTilde },
    { 0xD6, 'O', eDiaeresis },
    { 0xD9, 'U', eGrave }, { 0xDA, 'U', eAcute }, { 0xDB, 'U', eCircumflex }, { 0xDC, 'U', eDiaeresis },
    { 0xDD, 'Y', eAcute },
    { 0xE0, 'a', eGrave }, { 0xE1, 'a', eAcute }, { 0xE2, 'a', eCircumflex }, { 0xE3, 'a', eTilde },
    { 0xE4, 'a', eDiaeresis }, { 0xE5, 'a', eRing }, { 0xE7, 'c', eCedilla },
    { 0xE8, 'e', eGrave }, { 0xE9, 'e', eAcute }, { 0xEA, 'e', eCircumflex }, { 0xEB, 'e', eDiaeresis },
    { 0xEC, 'i', eGrave }, { 0xED, 'i', eAcute }, { 0xEE, 'i', eCircumflex }, { 0xEF, 'i', eDiaeresis },
    { 0xF1, 'n', eTilde },
    { 0xF2, 'o', eGrave }, { 0xF3, 'o', eAcute }, { 0xF4, 'o', eCircumflex }, { 0xF5, 'o', eTilde },
    { 0xF6, 'o', eDiaeresis },
    { 0xF9, 'u', eGrave }, { 0xFA, 'u', eAcute }, { 0xFB, 'u', eCircumflex }, { 0xFC, 'u', eDiaeresis },
    { 0xFD, 'y', eAcute }, { 0xFF, 'y', eDiaeresis },
};

// Latin-1 signs of their own.
struct SSign {
    u8 ch;
    // Laid out like the rows of SGlyph and placed at the same height, so the seventh row rests on
    // the baseline.
    const char* rows[9];
};

const SSign kSigns[] = {
    { 0xA1, { "..#..", ".....", "..#..", "..#..", "..#..", "..#..", "..#..", ".....", "....." } },
    { 0xBF, { "..#..", ".....", "..#..", ".#...", "#....", "#...#", ".###.", ".....", "....." } },
    { 0xAB, { ".....", "..#.#", ".#.#.", "#.#..", ".#.#.", "..#.#", ".....", ".....", "....." } },
    { 0xBB, { ".....", "#.#..", ".#.#.", "..#.#", ".#.#.", "#.#..", ".....", ".....", "....." } },
    { 0xB0, { ".##..", "#..#.", ".##..", ".....", ".....", ".....", ".....", ".....", "....." } },
    { 0xAA, { ".###.", "...#.", ".###.", ".###.", ".....", ".....", ".....", ".....", "....." } },
    { 0xBA, { ".##..", "#..#.", ".##..", "####.", ".....", ".....", ".....", ".....", "....." } },
    { 0xDF, { ".##..", "#..#.", "#..#.", "###..", "#..#.", "#..#.", "#.##.", "#....", "....." } },
};

// One character's design: kDesignRows rows of kDesignWidth pixels.
struct SDesign {
    // Row 0 is the top of the cell. Letters start at row 3 and the baseline lies under row 9.
    bool set[kDesignRows][kDesignWidth];
    // Tells a drawn character from a blank one. When it is false, columnsUsed has no real range to
    // give and OSInitFont uses the fixed advance.
    bool any;
};

// Only sets pixels and never clears them, so a mark can be laid over a letter already in the
// design. There is no bounds check: firstRow + count must not exceed kDesignRows, which the calls
// here just meet with 3 + 9 and 10 + 2.
void putRows(SDesign& d, const char* const* rows, int count, int firstRow)
{
    for (int r = 0; r < count; r++)
        for (int c = 0; c < kDesignWidth; c++)
            if (rows[r][c] == '#') {
                d.set[firstRow + r][c] = true;
                d.any = true;
            }
}

const SGlyph* findGlyph(char ch)
{
    for (const SGlyph& g : kGlyphs)
        if (g.ch == ch)
            return &g;
    return nullptr;
}

// Builds the design of a code in d and answers whether there is one. A space succeeds with an
// empty design, while an unknown code fails with an empty design; callers need the result to tell
// the two apart.
bool designOf(int ch, SDesign& d)
{
    // Needed because putRows only adds pixels and callers pass an uninitialised design.
    memset(&d, 0, sizeof d);
    if (ch == ' ' || ch == 0xA0)
        return true;
    // Below 0x80 the cast to char keeps the value whether char is signed or not. Codes such as
    // 0x7F, with no entry, end here as unknown.
    if (ch < 0x80) {
        const SGlyph* g = findGlyph((char)ch);
        if (!g)
            return false;
        putRows(d, g->rows, 9, 3);
        return true;
    }
    for (const SSign& s : kSigns) {
        if (s.ch == ch) {
            putRows(d, s.rows, 9, 3);
            return true;
        }
    }
    for (const SComposed& k : kComposed) {
        if (k.ch != ch)
            continue;
        const SGlyph* g = findGlyph(k.base);
        putRows(d, g->rows, 9, 3);
        bool lower = k.base >= 'a';
        // The dot of the 'i' is row 0 of its glyph, so row 3 of the design. Left in place it would
        // merge with the upper row of the mark, which lands on that same row.
        if (k.base == 'i')   // the mark takes the place of the dot
            memset(d.set[3], 0, sizeof d.set[3]);
        if (k.mark == eCedilla) {
            putRows(d, kMarks[k.mark], 2, 10);
        } else {
            // Capitals carry the mark above the cap height, small letters
            // just above the x-height.
            putRows(d, kMarks[k.mark], 2, lower ? 3 : 1);
        }
        return true;
    }
    return false;
}

// The design's columns in use, so that narrow letters advance less.
void columnsUsed(const SDesign& d, int* first, int* last)
{
    *first = kDesignWidth;
    *last = -1;
    for (int r = 0; r < kDesignRows; r++)
        for (int c = 0; c < kDesignWidth; c++)
            if (d.set[r][c]) {
                if (c < *first) *first = c;
                if (c > *last) *last = c;
            }
}

// I4: 8 x 8 texel tiles in rows of tiles, 4 bytes a tile row, the left texel
// of each pair in the high nibble.
void putTexel(u8* sheet, int x, int y, u8 intensity)
{
    int tilesAcross = kSheetWidth / 8;
    int tile = (y / 8) * tilesAcross + x / 8;
    u8* p = sheet + tile * 32 + (y % 8) * 4 + (x % 8) / 2;
    if (x % 2 == 0)
        *p = (u8)((*p & 0x0F) | intensity << 4);
    else
        *p = (u8)((*p & 0xF0) | intensity);
}

// The buffer of the latest successful OSInitFont, owned by the caller; null until then.
OSFontHeader* gFont;

// Composes the whole design just to learn whether it exists, which keeps the answer in step with
// what OSInitFont draws and needs no font in memory. The range test comes first, so control codes
// never reach designOf.
bool hasGlyph(int ch)
{
    SDesign d;
    return ch >= kFirst && ch <= kLast && designOf(ch, d);
}

// The result lies in kFirst to kLast whatever the input, so it can index the width table and, less
// kFirst, the cells. A newline or a zero byte becomes '?' too.
int glyphOf(u8 ch)
{
    return hasGlyph(ch) ? (int)ch : (int)kInvalid;
}

} // namespace

u16 OSGetFontEncode()
{
    return OS_FONT_ENCODE_ANSI;
}

BOOL OSInitFont(OSFontHeader* font)
{
    if (!font)
        return FALSE;
    // Clears only the 32576 bytes in use, not the caller's whole buffer. The zeros matter: they
    // are the sheet's background, which is never drawn, and the advance of each code that has no
    // design.
    memset(font, 0, kSheetOffset + kSheetSize);
    font->fontType = OS_FONT_ENCODE_ANSI;
    font->firstChar = kFirst;
    font->lastChar = kLast;
    font->invalChar = kInvalid;
    font->ascent = kAscent;
    font->descent = kDescent;
    // The widest advance equals the cell: a letter using columns 0 to 4 gets (4 - 0 + 2) * 2 = 12.
    font->width = kCellWidth;
    font->leading = kLeading;
    font->cellWidth = kCellWidth;
    font->cellHeight = kCellHeight;
    font->sheetSize = kSheetSize;
    font->sheetFormat = 0;   // I4
    font->sheetColumn = kColumns;
    font->sheetRow = kRows;
    font->sheetWidth = kSheetWidth;
    font->sheetHeight = kSheetHeight;
    font->sheetCount = 1;
    font->widthTable = kHeaderSize;
    font->sheetImage = kSheetOffset;

    u8* widths = (u8*)font + kHeaderSize;
    u8* sheet = (u8*)font + kSheetOffset;
    for (int ch = kFirst; ch <= kLast; ch++) {
        SDesign d;
        // The cell stays blank and the advance 0. The lookups below never land on such an entry,
        // since glyphOf sends these codes to '?'.
        if (!designOf(ch, d))
            continue;
        int first, last;
        columnsUsed(d, &first, &last);
        // One of the 2 makes the column count inclusive, the other adds a blank column as the gap
        // to the next letter. '!' uses column 2 alone and advances (2 - 2 + 2) * 2 = 4 pixels.
        widths[ch] = (u8)(d.any ? (last - first + 2) * kPixel : (int)kSpaceAdvance);
        // Cells run left to right, then down. 'A' (0x41) is cell 33, so column 1 of row 2, with
        // its corner at x = 12, y = 48.
        int cell = ch - kFirst;
        int x0 = (cell % kColumns) * kCellWidth;
        int y0 = (cell / kColumns) * kCellHeight;
        for (int r = 0; r < kDesignRows; r++)
            for (int c = 0; c < kDesignWidth; c++)
                if (d.set[r][c])
                    for (int dy = 0; dy < kPixel; dy++)
                        for (int dx = 0; dx < kPixel; dx++)
                            putTexel(sheet, x0 + (c - first) * kPixel + dx, y0 + r * kPixel + dy, 15);
    }
    // Set only once the font is complete. A null argument returns earlier and leaves the previous
    // font current.
    gFont = font;
    return TRUE;
}

// The string must not be null, but width may be. At the terminator the pointer comes back unmoved,
// so a walk cannot run past the end, yet the width given is that of '?'; a caller adding up widths
// has to stop on the zero byte, not on a zero width.
const char* OSGetFontWidth(const char* string, s32* width)
{
    u8 ch = (u8)*string;
    // The table is found through the offset in the header, and its entries are single bytes in
    // pixels.
    if (width)
        *width = gFont ? ((u8*)gFont + gFont->widthTable)[glyphOf(ch)] : 0;
    return ch ? string + 1 : string;
}

// Each output may be null. The position comes from the layout constants alone, so it is valid even
// before OSInitFont, while the image is then null. '?' is cell 31, at x = 15 * 12 = 180 and y =
// 24.
const char* OSGetFontTexture(const char* string, void** image, s32* x, s32* y, s32* width)
{
    int cell = glyphOf((u8)*string) - kFirst;
    if (image)
        *image = gFont ? (u8*)gFont + gFont->sheetImage : nullptr;
    if (x)
        *x = (cell % kColumns) * kCellWidth;
    if (y)
        *y = (cell / kColumns) * kCellHeight;
    // Leaves the width and the step to the next character to OSGetFontWidth, so both functions
    // treat the terminator and unknown characters alike.
    return OSGetFontWidth(string, width);
}
