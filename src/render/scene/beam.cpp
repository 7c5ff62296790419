/*
 * Blends packed colours and draws a light shaft and its flare as quads in the renderer's current
 * object frame. render() steps along each layer of the beam, blending width and colour from start
 * to end, and sends the quads in batches from CMini3D's scratch vertex buffer. renderFlare() draws
 * two quads at the origin, sized by how directly the shaft faces the viewer. Both change CMini3D's
 * global blend, fog and poly settings and put them back before returning, but leave their texture
 * selected. The textures are shared by all beams and go through cache().
 */
#include "render/scene/beam.h"

#include <math.h>

#include "core/memory/profile.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "platform/gx/vertex_formats.h"
#include "render/resources/mini3d.h"
#include "render/resources/texture_struct.h"

namespace {

int channel(u32 colour, int shift)
{
    return (int)((colour >> shift) & 0xFF);
}

u32 clampChannel(int value, int shift)
{
    if (value < 0)
        value = 0;
    if (value > 255)
        value = 255;
    return (u32)value << shift;
}

const int kShifts[4] = { 24, 16, 8, 0 };

} // namespace

u32 lerpARGB(u32 a, u32 b, float t)
{
    u32 out = 0;
    for (int shift : kShifts) {
        const float ca = (float)channel(a, shift);
        // t is not limited to 0..1 here; the clamp below catches any overshoot. Channels 10 and 20
        // at t = 0.25 give 12.5, stored as 12.
        const float value = ca + t * ((float)channel(b, shift) - ca);
        // Clamped before the conversion, which a value far outside an int
        // (or not a number) would not survive.
        out |= clampChannel(value >= 255.0f ? 255 : value > 0.0f ? (int)value : 0, shift);
    }
    return out;
}

u32 modifyARGB(u32 a, u32 b, bool add)
{
    u32 out = 0;
    // Each channel is worked out as a signed int, so a carry or borrow cannot spill into its
    // neighbour: 0xF0 + 0x20 stops at 0xFF, and 0x10 - 0x20 stops at 0.
    for (int shift : kShifts)
        out |= clampChannel(add ? channel(a, shift) + channel(b, shift) : channel(a, shift) - channel(b, shift), shift);
    return out;
}

// ---- The shaft ------------------------------------------------------------------------------------

static ProfileTag gTagRender("CBeamEffect_render");
static ProfileTag gTagRenderFlare("CBeamEffect_renderFlare");

static textureStruct namedTexture(const char* name)
{
    textureStruct t;
    t.setName(name);
    return t;
}
textureStruct CBeamEffect::flareTex = namedTexture("hotspot1.tga");
textureStruct CBeamEffect::innerFlareTex = namedTexture("spikeyglow.tga");
textureStruct CBeamEffect::beamTex = namedTexture("glowSoft2.tga");

// Quads drawn per call: the renderer's scratch buffer holds 8188 vertices
// of this size with room to spare.
static const int kMaxPendingVertices = 8188;

CBeamEffect::CBeamEffect()
{
    // The values are length, start width, end width, spacing, start colour and end colour. An end
    // colour of 0 fades alpha as well as red, green and blue to nothing.
    beam.layer[0] = SBeamLayer{10.0f, 0.35f, 2.0f, 0.4f, 0xFF333333u, 0u};
    beam.layer[1] = SBeamLayer{20.0f, 0.55f, 5.0f, 0.75f, 0xFF320050u, 0u};
}

bool CBeamEffect::cache(String& error, CStrList& warnings)
{
    return CMini3D::cacheTexture(&flareTex, error, warnings) && CMini3D::cacheTexture(&innerFlareTex, error, warnings) &&
           CMini3D::cacheTexture(&beamTex, error, warnings);
}

void CBeamEffect::setBeamInfo(const SBeam* b)
{
    if (b)
        beam = *b;
}

void CBeamEffect::setAlpha(unsigned int alpha)
{
    // End colours keep their own alpha, so the fade along the shaft starts from the new value and
    // still ends where it did.
    for (SBeamLayer& l : beam.layer)
        l.startColour = (l.startColour & 0x00FFFFFFu) | (alpha & 0xFFu) << 24;
}

static CVector normalisedOrZero(const CVector& v)
{
    const float len = v.length();
    // A zero vector stays zero, which avoids a division by zero.
    return len > 0.0f ? v * (1.0f / len) : CVector(0.0f, 0.0f, 0.0f);
}

static void drawPending(SD3DLVertex* vertices, int* count)
{
    if (*count > 0)
        CMini3D::quadList(kSD3DLVertexDesc, vertices, *count);
    *count = 0;
}

void CBeamEffect::render(textureStruct* texture, int layer, bool spin, float angle, float phase)
{
    PROFILE_ENTER(gTagRender);
    const float* m = CMini3D::vptr->matrix;
    // These matrix elements give the viewer's right and up directions in the object's frame, so
    // quads built on them face the camera. Normalising keeps any scale in the matrix out of the
    // widths.
    const CVector right = normalisedOrZero(CVector(m[0], m[4], m[8]));
    const CVector up = normalisedOrZero(CVector(m[1], m[5], m[9]));
    const int fogFlag = CMini3D::fogFlag, clipping = CMini3D::getClipEnable(), blendFlag = CMini3D::blendFlag;
    const int destBlend = CMini3D::destBlendFlag;
    const u32 polyFlag = CMini3D::polyFlag;
    CMini3D::fogFlag = 0;
    CMini3D::enableClipping();
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(1);
    CMini3D::polyFlag = 0x40;
    CMini3D::texture(texture ? texture : &beamTex, 10);

    // A negative layer selects 0 to 1. A layer above 1 draws nothing, because the loop also stops
    // at 1.
    const int first = layer < 0 ? 0 : layer, last = layer < 0 ? 1 : layer;
    SD3DLVertex* v = (SD3DLVertex*)CMini3D::tempVertexBuffer;
    for (int li = first; li <= last && li <= 1; li++) {
        const SBeamLayer& l = beam.layer[li];
        // The count is truncated: length 20 at spacing 0.75 gives 26 quads. A spacing of zero or
        // less, or a length shorter than the spacing, gives none, so the division by n below is
        // never reached with n = 0.
        const int n = l.spacing > 0.0f ? (int)(l.length / l.spacing) : 0;
        int pending = 0;
        for (int i = 0; i < n; i++) {
            float t = ((float)i + phase) / (float)n;
            // A phase outside 0..1 can push t past the ends. Only the width and colour blend is
            // held in range; the quad's position below still follows the phase.
            t = t < 0.0f ? 0.0f : t > 1.0f ? 1.0f : t;
            const float w = l.startWidth + t * (l.endWidth - l.startWidth);
            const u32 colour = lerpARGB(l.startColour, l.endColour, t);
            CVector X = right * w, Y = up * w;
            if (spin) {
                // The angle grows by 4 pi over the shaft, two full turns, on top of the caller's
                // angle.
                const float a = 4.0f * 3.14159265f * t + angle;
                const float c = cosf(a), s = sinf(a);
                X = (right * c + up * s) * w;
                Y = (up * c - right * s) * w;
            }
            const CVector centre(0.0f, 0.0f, ((float)i + phase) * l.spacing);
            const CVector corners[4] = {centre + X - Y, centre - X - Y, centre - X + Y, centre + X + Y};
            const float uv[4][2] = {{1, 1}, {0, 1}, {0, 0}, {1, 0}};
            for (int k = 0; k < 4; k++)
                v[pending++] = SD3DLVertex{corners[k].x, corners[k].y, corners[k].z, 0.0f, colour, 0, uv[k][0], uv[k][1]};
            // Four vertices are added at a time and 8188 is 2047 x 4, so the limit is met exactly
            // and a quad is never split between batches.
            if (pending >= kMaxPendingVertices)
                drawPending(v, &pending);
        }
        // Sends what is left of this layer, or nothing if the count is already zero, and the next
        // layer starts again at the front of the buffer.
        drawPending(v, &pending);
    }

    CMini3D::polyFlag = polyFlag;
    CMini3D::setDestBlend(destBlend);
    CMini3D::blendFlag = blendFlag;
    if (clipping)
        CMini3D::enableClipping();
    else
        CMini3D::disableClipping();
    CMini3D::fogFlag = fogFlag;
    PROFILE_EXIT(gTagRender);
}

static void flareQuad(float s, u32 colour)
{
    const SD3DLVertex q[4] = {
        {-s, s, 0.0f, 0.0f, colour, 0, 1.0f, 1.0f},
        {-s, -s, 0.0f, 0.0f, colour, 0, 0.0f, 1.0f},
        {s, -s, 0.0f, 0.0f, colour, 0, 0.0f, 0.0f},
        {s, s, 0.0f, 0.0f, colour, 0, 1.0f, 0.0f},
    };
    CMini3D::quadList(kSD3DLVertexDesc, q, 4);
}

void CBeamEffect::renderFlare(unsigned int colour, float size)
{
    PROFILE_ENTER(gTagRenderFlare);
    const float d = normalisedOrZero(CMini3D::getViewVector()).z;
    // With layer 1's default start colour 0xFF320050, the outer quad gets 0xFF8250A0 and the inner
    // one 0x88120030, its green clamped at 0.
    const u32 outer = colour ? colour : modifyARGB(beam.layer[1].startColour, 0x00505050u, true);
    const u32 inner = colour ? colour : modifyARGB(beam.layer[1].startColour, 0x77202020u, false);
    const float len = beam.layer[0].length;
    float s = (len < 1.0f ? 1.0f : len > 15.0f ? 15.0f : len) * 0.6f * size;
    // d is 1 when the normalised view vector lies along +z. The size falls linearly to zero at d =
    // 0.5: a layer 0 length of 10 with size 1 gives 6 at d = 1 and 3 at d = 0.75.
    s = d > 0.5f ? s * 2.0f * (d - 0.5f) : 0.0f;
    // Pushes a frame that turns the flare as d changes; instanceRestore below must match it.
    CMini3D::instance(CEulerAngles(0.0f, 0.0f, 3.14159265f * (1.0f - d)), CVector(0.0f, 0.0f, 0.0f));
    const int destBlend = CMini3D::destBlendFlag, fogFlag = CMini3D::fogFlag, blendFlag = CMini3D::blendFlag;
    const u32 polyFlag = CMini3D::polyFlag;
    CMini3D::setDestBlend(1);
    CMini3D::blendFlag = 1;
    CMini3D::fogFlag = 0;
    CMini3D::polyFlag = 0x40;
    CMini3D::texture(&flareTex, 10);
    flareQuad(s, outer);
    CMini3D::texture(&innerFlareTex, 0);
    flareQuad(s * 0.5f, inner);
    CMini3D::instanceRestore();
    CMini3D::setDestBlend(destBlend);
    CMini3D::fogFlag = fogFlag;
    CMini3D::polyFlag = polyFlag;
    CMini3D::blendFlag = blendFlag;
    PROFILE_EXIT(gTagRenderFlare);
}
