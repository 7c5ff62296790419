/*
 * Records what the widgets draw, as copies of the vertices paired with the texture handle last
 * selected on stage 0. SetUp starts a texture cache over that back end, puts pictures and the font
 * on the test's disc and loads them; takeDrawn then hands over the lists gathered in gDrawn. The
 * lists and the handle counter are shared by all tests of the program, so SetUp clears them.
 */
#include "support/ui_fixture.h"

#include <algorithm>
#include <map>

#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_cache.h"
#include "support/apidll_recorder.h"
#include "support/font_support.h"
#include "support/material_support.h"
#include "ui/uiparts.h"

namespace {

std::vector<SDrawnList> gDrawn;
int gBound;   // the handle on stage 0
int gNextHandle;

// Copies the vertices, so the record does not depend on the drawing code's buffer after the call.
void keep(const void* v, int n)
{
    const SD3DTLVertex* p = (const SD3DTLVertex*)v;
    gDrawn.push_back(SDrawnList{ std::vector<SD3DTLVertex>(p, p + n), gBound });
}

const SAPIDLLEntries& drawingEntries()
{
    static const SAPIDLLEntries e = [] {
        SAPIDLLEntries c = recordingEntries();
        c.allocateTexture = [](const SAPITextureFormat*, int) -> int { return ++gNextHandle; };
        c.selectTexture = [](int handle, int stage) -> int {
            if (stage == 0)
                gBound = handle;
            return 1;
        };
        c.quadList = [](const CVertexDesc* desc, const void* v, int n, int) -> int {
            // Compares the descriptor's address. Quads of another format are skipped, since keep
            // reads the data as SD3DTLVertex.
            if (desc == kSD3DTLVertexDesc)
                keep(v, n);
            return 1;
        };
        // The indices are dropped: a vertex that several triangles use is kept once, in the
        // array's order.
        c.polyListD3DTL = [](const void* v, int n, const u16*, int, int) -> int {
            keep(v, n);
            return 1;
        };
        return c;
    }();
    return e;
}

} // namespace

float SDrawnList::minX() const
{
    // An empty list answers this start value, and maxX answers -1e30, so its minimum lies above
    // its maximum.
    float m = 1e30f;
    for (const SD3DTLVertex& p : v)
        m = std::min(m, p.x);
    return m;
}
float SDrawnList::maxX() const
{
    float m = -1e30f;
    for (const SD3DTLVertex& p : v)
        m = std::max(m, p.x);
    return m;
}
float SDrawnList::minY() const
{
    float m = 1e30f;
    for (const SD3DTLVertex& p : v)
        m = std::min(m, p.y);
    return m;
}
float SDrawnList::maxY() const
{
    float m = -1e30f;
    for (const SD3DTLVertex& p : v)
        m = std::max(m, p.y);
    return m;
}

void UIDrawTest::SetUp()
{
    unbindRecordingEntries();
    CMini3D::init();
    gDrawn.clear();
    gNextHandle = 0;
    gBound = 0;
    initTexture(256);
    bindRecordingEntries(drawingEntries(), 1);
    CMini3D::setWindow(0.0f, 0.0f, 640.0f, 480.0f);
    addGameFont(disc);
    for (const char* name : { "ui/menu_frame", "ui/hud_up_arrow", "ui/menu_slider", "white" })
        addPicture(name, 0xFFFFFFFFu);
    addPicture("_swatch_gray_000", 0xFF000000u);
    CMini3D::cache2DTextures();
    font = new CBitFont;
    ASSERT_TRUE(font->loadFnt("ui\\RuvuFont.fnt"));
    font->cacheUngracefully();
    // Both takes throw away what the set-up recorded and drew, so the test starts with nothing
    // drawn.
    takeRecordedCalls();
    takeDrawn();
}

void UIDrawTest::TearDown()
{
    // The font goes first, while the texture cache it was cached in still exists.
    delete font;
    font = nullptr;
    killTexture();
    // The built-in textures' handles name slots of the cache just gone.
    for (textureStruct* t : { &CMini3D::whiteTexture, &CMini3D::blackTexture })
        t->slot = 0;
    unbindRecordingEntries();
    CMini3D::init();
    takeRecordedCalls();
}

std::vector<SDrawnList> UIDrawTest::takeDrawn()
{
    // Text waits in the fonts until it is flushed; without this it would be missing here and turn
    // up in a later take.
    flushAllFonts();
    std::vector<SDrawnList> out;
    out.swap(gDrawn);
    return out;
}

void UIDrawTest::addPicture(const std::string& name, u32 argb)
{
    std::vector<u8> rgba(16 * 16 * 4);
    // Four bytes a texel in the order R, G, B, A: 0xFF000000 gives 0, 0, 0, 255, an opaque black.
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = (u8)(argb >> 16);
        rgba[i + 1] = (u8)(argb >> 8);
        rgba[i + 2] = (u8)argb;
        rgba[i + 3] = (u8)(argb >> 24);
    }
    disc.addFile("art/" + name + ".tex", textureFileBytes(3, 16, 16, rgba));
}
