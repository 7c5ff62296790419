// Feeds outside bytes to the bitmap font reader as the game loads its fonts:
// the bytes are the file "data\Fuzz.fnt" of a temporary disc, read through
// CBitFont::loadFnt. A font that loads is measured, fitted, wrapped and
// queued for drawing over texts that walk its glyphs; its table must be in
// order and its batch must never pass 1000 vertices.

#include <string.h>

#include <string>

#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "fuzz_support.h"
#include "platform/gx/apidll_table.h"
#include "render/resources/font.h"

namespace {

std::string gFontPath;

void setUpOnce()
{
    if (gFontPath.empty())
        gFontPath = makeFuzzDiscFolder("data") + "/Fuzz.fnt";
}

void check(bool ok, const char* what)
{
    checkFuzzRule(ok, "font", what);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    setUpOnce();
    setUpFuzzTarget();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const u8* data, size_t size)
{
    setUpOnce();
    writeFuzzFile(gFontPath, data, size);
    CBitFont font;
    DynamicString error;
    CStrList warnings;
    if (!font.loadFnt("Fuzz.fnt", error, warnings)) {
        check(!error.isEmpty(), "a failed load gives its reason");
        check(font.glyphCount == 0 && gFontCount == 0, "a failed load leaves no font");
        return 0;
    }
    check(gFontCount == 1, "a loaded font is listed");
    for (int i = 1; i < font.glyphCount; i++)
        check(memcmp(font.glyphs[i - 1].code, font.glyphs[i].code, 4) < 0, "the glyphs are in order");
    for (int i = 0; i < font.glyphCount; i++)
        check(font.glyphs[i].page < CBitFont::kMaxPages, "every page is one of eight");

    // Texts of every glyph the font has, and some it may not.
    std::string text;
    for (int i = 0; i < font.glyphCount && text.size() < 3000; i++) {
        const u8* c = font.glyphs[i].code;
        text.append((const char*)c, strnlen((const char*)c, 4));
        if (i % 7 == 6)
            text += i % 14 == 13 ? '\n' : ' ';
    }
    text += "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80 \xE2\x82";
    APImode = 1;
    for (float scale : { 1.0f, 0.5f, 2.5f }) {
        font.setScale(scale);
        font.getTextWidth(text.c_str());
        font.getTextHeight(text.c_str());
        for (int repeat = 0; repeat < 3; repeat++) {
            font.drawText(text.c_str(), 3, 4, 0xFFFFFFFF, 0xFF000000);
            check(font.queuedVertices <= CBitFont::kMaxBatchVertices, "the batch holds at most 1000 vertices");
        }
        font.flush();
        char rows[8][48];
        font.wrapText(text.c_str(), &rows[0][0], 8, 48, 120);
        for (const char* row : rows)
            check(strnlen(row, 48) < 48, "every wrapped row is terminated");
        char out[32];
        int consumed = 0;
        font.fitText(text.c_str(), out, sizeof out, 90, 0x2F, &consumed);
        check(consumed >= 0 && (size_t)consumed <= text.size(), "fitting consumes the text it was given");
    }
    APImode = 0;
    return 0;
}
