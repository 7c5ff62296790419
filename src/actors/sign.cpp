/*
 * Draws a line of text that scrolls endlessly across a flat board, cut off at the board's edges.
 * setup takes the font's measures and the text scale, process moves the scroll offset, and
 * addToDisplayList copies the text and offset into a display list node. The node's callback then
 * runs renderData, which lays out three copies of the text in a row through addCharacter and draws
 * the quads that remain. The font, its measures, the pen and the colour are static and shared by
 * all signs, so renderData sets pen and colour anew for each sign. Whatever changes the message
 * must call measure afterwards, because scrolling and layout both rely on textWidth and length.
 */
#include "actors/sign.h"

#include <string.h>

#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/script_checks.h"
#include "actorbase/actor_base_globals.h"
#include "framework/dromel.h"
#include "platform/gx/vertex_formats.h"
#include "render/resources/font.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"

int CSign::fileVersion = CSign::kFileVersion;
CEntityClassType CSign::classType("CSign", &CSign::CreateFunc, &CSign::fileVersion, CSign::kFileVersion,
                                  &CActor::classType, sizeof(CSign));

// While this is null, setup zeroes the measures, characters have no width and renderData draws
// nothing.
CBitFont* CSign::matrixFont;
float CSign::maxCharWidth, CSign::maxCharHeight, CSign::spaceWidth, CSign::charScale;
// The pen: renderData places it at the start of the row and addCharacter moves it on by each
// character.
float CSign::mx, CSign::my;
u32 CSign::clr;

static ProfileTag gTagSignProcess("CSign_process");
static ProfileTag gTagSignAddToDisplayList("CSign_addToDisplayList");
static ProfileTag gTagSignRenderData("CSign_renderData");

namespace {

// The drawing's quads: six indices each, two triangles from the first of
// four vertices, made once.
u16 gSignQuadIndices[CSign::kMaxQuads * 6];

void buildSignQuadIndices()
{
    // Once built, the second index is 1, so it serves as the mark that the table is ready. The
    // first could not, being 0 either way.
    if (gSignQuadIndices[1] != 0)
        return;
    for (int q = 0; q < CSign::kMaxQuads; q++) {
        // Quad 1 starts at vertex 4 and gets the indices 4, 5, 6 and 4, 6, 7.
        const u16 n = (u16)(q * 4);
        u16* i = &gSignQuadIndices[q * 6];
        i[0] = n;
        i[1] = (u16)(n + 1);
        i[2] = (u16)(n + 2);
        i[3] = n;
        i[4] = (u16)(n + 2);
        i[5] = (u16)(n + 3);
    }
}

// The glyph of one byte of the text; null when the font has none.
const SBitFontGlyph* signGlyph(char c)
{
    // getCharInfo takes a string, so the single byte is given a terminator.
    const char text[2] = { c, 0 };
    return CSign::matrixFont ? CSign::matrixFont->getCharInfo(text) : nullptr;
}

// Must give the same widths by which addCharacter moves the pen, or the copies of the text would
// not join at textWidth. A character without a glyph takes no room in either.
float signCharWidth(char c)
{
    if (c == ' ')
        return CSign::spaceWidth * CSign::charScale;
    const SBitFontGlyph* g = signGlyph(c);
    return g ? (float)g->width * CSign::charScale : 0.0f;
}

void signRenderCallback(SDisplayListCallbackInfo* info)
{
    CSign::renderData(*(const CSign::SRenderData*)info->node->userData);
}

// Null means there is no usable sign in the slot, and the callers then do nothing.
CSign* scriptSign(const CScriptArgs& args, int slot, const char* function)
{
    return static_cast<CSign*>(scriptActorObject(args, slot, "CSign", function, &CSign::classType));
}

void getMessageProxy(void* block)
{
    // Slot 0 takes the returned string here, so the sign itself is in slot 1. setMessage returns
    // nothing and has its sign in slot 0 and the text in slot 1.
    CScriptArgs args(block);
    if (CSign* sign = scriptSign(args, 1, "getMessage"))
        args.setString(0, sign->getMessage());
}

void setMessageProxy(void* block)
{
    CScriptArgs args(block);
    CSign* sign = scriptSign(args, 0, "setMessage");
    if (!sign)
        return;
    // A null string is an empty text; a forged one is refused.
    if (args.getWord(1) == 0) {
        sign->setMessage(nullptr);
        return;
    }
    // A refused string leaves the old message standing.
    if (const char* text = scriptStringArgument(args, 1, "CSign", "setMessage"))
        sign->setMessage(text);
}

} // namespace

CSign::CSign() : scrollX(-3.0f), red(255), green(0), blue(0), width(10.0f), height(1.0f), offset(0.0f),
                 textWidth(0.0f), length(0)
{
    message[0] = 0;
}

CSign::~CSign() {}

void CSign::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CSign, member)
    classType.add(CEntityProperty::eCString, "Message", "message", OFFSET(message), true, kMessageSize);
    classType.add(CEntityProperty::eFloat, "Scroll speed X", "scrollX", OFFSET(scrollX), true, 4);
    classType.add(CEntityProperty::eInt, "Red", "red", OFFSET(red), true, 4);
    classType.add(CEntityProperty::eInt, "Green", "green", OFFSET(green), true, 4);
    classType.add(CEntityProperty::eInt, "Blue", "blue", OFFSET(blue), true, 4);
#undef OFFSET
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CSign", "CActor", -1);
    DromelVirtualMachine::exportNativeFunction("CSign", "string getMessage()", getMessageProxy);
    DromelVirtualMachine::exportNativeFunction("CSign", "void setMessage(string text)", setMessageProxy);
}

bool CSign::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // The board is centred in x and stands on y 0: with a width of 10 and a height of 1 it runs
    // from -5 to 5 and from 0 to 1. renderData clips against this same box.
    setBoundingBox(CBoundingBox3D(CVector(-width / 2.0f, 0.0f, -0.1f), CVector(width / 2.0f, height, 0.1f)));
    flags = (flags & ~(u32)kActorFlag_Collides) | kActorFlag_Drawn | kActorFlag_Processes;
    if (matrixFont) {
        maxCharWidth = (float)matrixFont->maxGlyphWidth * matrixFont->getScale();
        maxCharHeight = (float)matrixFont->maxGlyphHeight * matrixFont->getScale();
        spaceWidth = (float)matrixFont->getSpaceWidth();
    } else {
        maxCharWidth = maxCharHeight = spaceWidth = 0.0f;
    }
    // Board units per font unit: a height of 1 and a tallest character of 16 give 0.0625. Without
    // a font the scale is 0 instead of a division by zero.
    charScale = maxCharHeight > 0.0f ? height / maxCharHeight : 0.0f;
    // The message property is registered by its offset and may be filled without setMessage, so
    // the terminator is enforced and the text measured here. measure needs charScale, hence it
    // comes last.
    message[kMessageSize - 1] = 0;
    measure();
    return true;
}

void CSign::measure()
{
    length = (int)strlen(message);
    textWidth = 0.0f;
    for (int i = 0; i < length; i++)
        textWidth += signCharWidth(message[i]);
}

void CSign::setMessage(const char* text)
{
    // Clearing the whole array and copying one byte less than its size keeps the terminator, so a
    // longer text is simply cut off. The text must not point into this message, which is wiped
    // first.
    memset(message, 0, sizeof message);
    if (text)
        strncpy(message, text, kMessageSize - 1);
    measure();
}

void CSign::process(float dt)
{
    ProfileScope profile(gTagSignProcess);
    // The offset stays between 0 and textWidth. Both ends look alike, as the copies repeat at that
    // distance, so jumping from one to the other does not show. With scrollX -3 and dt 0.1, an
    // offset of 0.2 becomes -0.1 and is set to textWidth.
    offset += scrollX * dt;
    if (offset > textWidth)
        offset = 0.0f;
    else if (offset < 0.0f)
        offset = textWidth;
}

void CSign::addToDisplayList(CDisplayList& list)
{
    ProfileScope profile(gTagSignAddToDisplayList);
    instance(list);
    CDisplayListNode* node = list.addNode(getBoundingBox(), signRenderCallback,
                                          eDLNodeHasTransparent | eDLNodeAllUnlit, sizeof(SRenderData), nullptr);
    // Without a node there is nothing to fill, but the instance must still be restored below.
    if (node) {
        SRenderData* data = (SRenderData*)node->userData;
        data->sign = this;
        // The callback draws from this copy, so a later setMessage or process does not alter a
        // node already listed. Colour and board size are still read through the sign pointer, so
        // the sign must live until the node is drawn.
        memcpy(data->message, message, sizeof data->message);
        data->message[kMessageSize - 1] = 0;
        data->offset = offset;
        data->textWidth = textWidth;
        data->length = length;
    }
    list.instanceRestore();
}

void CSign::addCharacter(char c, float boardWidth, float boardHeight, SD3DLVertex* vertices, int& vertexCount,
                         u16* indices, int& triangleCount)
{
    (void)indices;
    if (c == ' ') {
        mx += spaceWidth * charScale;
        return;
    }
    const SBitFontGlyph* g = signGlyph(c);
    if (!g)
        return;
    const float advance = (float)g->width * charScale;
    float x0 = mx, x1 = mx + advance;
    float y0 = my, y1 = my + (float)g->height * charScale;
    const float left = -boardWidth / 2.0f, right = boardWidth / 2.0f;
    // The pen moves before the test below, so characters off the board still take up their room.
    mx += advance;
    // Quads without width or height are dropped too, which keeps the divisions below from having a
    // zero divisor.
    if (x1 < left || x0 > right || y1 < 0.0f || y0 > boardHeight || x1 <= x0 || y1 <= y0)
        return;
    float uL = g->uMin, uR = g->uMax, vT = g->vMin, vB = g->vMax;
    // Each cut works from what the cuts before it left.
    if (x0 < left) {
        // Moves the texture edge by the share of the quad cut away. A glyph from -5.5 to -4.5 with
        // u from 0.2 to 0.4 loses half at a left edge of -5, so uL becomes 0.3.
        uL += (left - x0) / (x1 - x0) * (uR - uL);
        x0 = left;
    }
    if (x1 > right) {
        uR -= (x1 - right) / (x1 - x0) * (uR - uL);
        x1 = right;
    }
    if (y0 < 0.0f) {
        vB += (0.0f - y0) / (y1 - y0) * (vT - vB);
        y0 = 0.0f;
    }
    if (y1 > boardHeight) {
        // vT belongs to the upper edge y1 and vB to the lower edge y0. A quad from 0 to 2 on a
        // board of height 1, with vT 0 and vB 0.5, gets vT 0.25.
        vT -= (y1 - boardHeight) / (y1 - y0) * (vT - vB);
        y1 = boardHeight;
    }
    // The corners go round from lower left over upper left and upper right to lower right, the
    // order the index table expects.
    SD3DLVertex* v = &vertices[vertexCount];
    v[0] = SD3DLVertex{ x0, y0, 0.0f, 0.0f, clr, 0, uL, vB };
    v[1] = SD3DLVertex{ x0, y1, 0.0f, 0.0f, clr, 0, uL, vT };
    v[2] = SD3DLVertex{ x1, y1, 0.0f, 0.0f, clr, 0, uR, vT };
    v[3] = SD3DLVertex{ x1, y0, 0.0f, 0.0f, clr, 0, uR, vB };
    vertexCount += 4;
    triangleCount += 2;
}

void CSign::renderData(const SRenderData& data)
{
    ProfileScope profile(gTagSignRenderData);
    // An empty text must stop here, since the length is the divisor that picks the characters
    // below.
    if (!data.sign || data.length <= 0 || !matrixFont)
        return;
    buildSignQuadIndices();
    const CSign& sign = *data.sign;
    CMini3D::setDefaultMaterialStates();
    // Only the low byte of each colour counts, so 256 acts as 0; alpha is always full. Red 255
    // alone gives 0xFFFF0000.
    clr = 0xFF000000u | ((u32)sign.red & 0xFF) << 16 | ((u32)sign.green & 0xFF) << 8 | ((u32)sign.blue & 0xFF);
    // Three copies reach from offset - 2 * textWidth to offset + textWidth, so -textWidth to
    // textWidth is covered at every offset. A text 6 wide at offset 2 runs from -10 to 8 and fills
    // a board from -5 to 5.
    mx = data.offset - 2.0f * data.textWidth;
    my = 0.0f;
    // The quads go to the renderer's shared scratch buffer; more than 256
    // characters on the board in one frame are left out rather than written
    // past the quad lists.
    SD3DLVertex* vertices = (SD3DLVertex*)CMini3D::tempVertexBuffer;
    int vertexCount = 0, triangleCount = 0;
    const int characters = 3 * data.length;
    // The limit counts vertices made, not characters tried, so those off the board use up none of
    // it. The remainder starts the text again for each copy.
    for (int i = 0; i < characters && vertexCount < kMaxQuads * 4; i++)
        addCharacter(data.message[i % data.length], sign.width, sign.height, vertices, vertexCount,
                     gSignQuadIndices, triangleCount);
    if (vertexCount == 0)
        return;
    // These settings are shared by the whole renderer, so they are saved before the font and blend
    // changes and put back at the end.
    const int alphaRef = CMini3D::alphaRef;
    const u32 polyFlag = CMini3D::polyFlag;
    const int destBlend = CMini3D::destBlendFlag, blendFlag = CMini3D::blendFlag;
    matrixFont->selectTexture(0, 0);
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(0);
    CMini3D::polyFlag = 0xC0;
    const CBoundingBox3D& box = sign.getBoundingBox();
    // If this returns false the quads are skipped, but the restoring below still runs.
    if (CMini3D::setClipping(box.min, box.max))
        CMini3D::polyList(vertices, vertexCount, gSignQuadIndices, triangleCount);
    CMini3D::setAlphaRef(alphaRef);
    CMini3D::polyFlag = polyFlag;
    CMini3D::setDestBlend(destBlend);
    CMini3D::blendFlag = blendFlag;
}
