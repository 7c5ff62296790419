/*
 * Fills a box with drifting translucent quads that face the camera. setup scatters the pieces and
 * works out where they fade near the box's sides; process moves them and runs the timer of the
 * filling and emptying states. addToDisplayList copies the pieces, with their colours for the
 * current fill, into memory of the display list, and displayListCallback later sorts and draws
 * that copy. The sine and cosine tables are shared by all fogs and filled by setup, so setup has
 * to come before drawing.
 */
#include "actors/volfog.h"

#include <math.h>
#include <string.h>

#include "core/math/mathutil.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/text/strlist.h"
#include "actorbase/actor_base_globals.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "platform/gx/vertex_formats.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"

int CVolFog::fileVersion = CVolFog::kFileVersion;
CEntityClassType CVolFog::classType("CVolFog", &CVolFog::CreateFunc, &CVolFog::fileVersion, CVolFog::kFileVersion,
                                    &CActor::classType, sizeof(CVolFog));

u8 CVolFog::gRenderVolFog = 1;
const float CVolFog::kFadeVelocityRatio = 0.1f;
float CVolFog::sinTable[kAngleSteps];
float CVolFog::cosTable[kAngleSteps];

static ProfileTag gTagVolFogProcess("CVolFog_process");
static ProfileTag gTagVolFogAddToDisplayList("CVolFog_addToDisplayList");
static ProfileTag gTagVolFogCallback("CVolFog_basicDisplayListCallback");

namespace {

// Quads go to the renderer's scratch buffer, drawn whenever it holds this
// many vertices.
const int kFogBatchVertices = 8188;

// Scripts know this as dissipateFog. Nothing happens unless the first argument yields a fog
// object.
void dissipateFogProxy(void* block)
{
    CScriptArgs args(block);
    if (CVolFog* fog =
            static_cast<CVolFog*>(scriptActorObject(args, 0, "CVolFog", "startDissipate", &CVolFog::classType)))
        fog->startDissipate();
}

// The fade range of x or z for a drift component v: only a drift towards
// + fades, the faces it crosses.
void fogFadeAcross(float halfExtent, float v, float* lo, float* hi)
{
    if (v > 0.0f) {
        // The faded margin grows with the drift up to a tenth of the half extent. For a half
        // extent of 10, a drift of 0.5 gives f = 0.05 and limits of -9.5 and 9.5; any drift from 1
        // up gives -9 and 9.
        float f = v * CVolFog::kFadeVelocityRatio;
        f = f < 0.1f ? f : 0.1f;
        *lo = -halfExtent * (1.0f - f);
        *hi = halfExtent * (1.0f - f);
    } else {
        *lo = -halfExtent - 0.1f;
        *hi = halfExtent + 0.1f;
    }
}

// Shifts by one whole span, which keeps the overshoot: 10.5 in the range -10 to 10 becomes -9.5. A
// value exactly on a limit stays. Only one span is applied per call, so a step longer than the box
// can leave the piece outside it for a while.
float fogWrap(float value, float lo, float hi)
{
    const float span = hi - lo;
    if (value > hi)
        value -= span;
    else if (value < lo)
        value += span;
    return value;
}

} // namespace

// The state starts as full, so a fog without a fill time appears at full density from its first
// frame.
CVolFog::CVolFog()
    : type(eVolFogBillboard), size(20.0f, 10.0f, 20.0f), pieceCount(50), pieceSize(10.0f),
      pieceVelocity(0.0f, 0.0f, 0.0f), maxOpacity(0.05f), rollingFog(0), fillTime(0.0f), emptyTime(0.0f),
      rgb(0xFFFFFF), useSubtractiveColor(false), ambient(0.0f), state(eFogFull), timer(0.0f),
      fadeMin(0.0f, 0.0f, 0.0f), fadeMax(0.0f, 0.0f, 0.0f)
{
    materialName = "volfog";
    fogTex.setName("volfog.tga");
    flags |= kActorFlag_Drawn;
}

CVolFog::~CVolFog() {}

void CVolFog::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    // The parent's properties are taken over first and the fog's own added after them. Each size
    // given has to match the type of its member.
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CVolFog, member)
    classType.add(CEntityProperty::eString, "Material (GEN3)", "materialName", OFFSET(materialName), true,
                  sizeof(DynamicString));
    classType.add(CEntityProperty::eTextureStruct, "Texture (GEN2)", "fogTex", OFFSET(fogTex), true,
                  sizeof(textureStruct));
    classType.add(CEntityProperty::eInt, "Type", "type", OFFSET(type), true, 4);
    classType.add(CEntityProperty::eCVector, "size", "size", OFFSET(size), true, sizeof(CVector));
    classType.add(CEntityProperty::eInt, "Piece count", "pieceCount", OFFSET(pieceCount), true, 4);
    classType.add(CEntityProperty::eFloat, "Piece size", "pieceSize", OFFSET(pieceSize), true, 4);
    classType.add(CEntityProperty::eCVector, "Piece velocity", "pieceVelocity", OFFSET(pieceVelocity), true,
                  sizeof(CVector));
    classType.add(CEntityProperty::eFloat, "Max opacity", "maxOpacity", OFFSET(maxOpacity), true, 4);
    classType.add(CEntityProperty::eInt, "Rolling fog (requires Y velocity)", "rollingFog", OFFSET(rollingFog), true,
                  4);
    classType.add(CEntityProperty::eFloat, "Fill time", "fillTime", OFFSET(fillTime), true, 4);
    classType.add(CEntityProperty::eFloat, "Empty time", "emptyTime", OFFSET(emptyTime), true, 4);
    classType.add(CEntityProperty::eUnsigned, "Color", "rgb", OFFSET(rgb), true, 4);
    classType.add(CEntityProperty::eBool, "Subtractive color", "useSubtractiveColor", OFFSET(useSubtractiveColor),
                  true, 1);
    classType.add(CEntityProperty::eFloat, "Ambient", "ambient", OFFSET(ambient), true, 4);
#undef OFFSET
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CVolFog", "CActor", -1);
    DromelVirtualMachine::exportNativeFunction("CVolFog", "void dissipateFog()", dissipateFogProxy);
}

void VolFogGlobals::initClass()
{
    DromelVirtualMachine::exportEnum("EVolFogType");
    DromelVirtualMachine::exportEnumValue("EVolFogType", "eVolFogBillboard", CVolFog::eVolFogBillboard);
    DromelVirtualMachine::exportEnumValue("EVolFogType", "eVolFogPlanar", CVolFog::eVolFogPlanar);
    DromelVirtualMachine::exportEnumValue("EVolFogType", "eVolFogTypeMax", CVolFog::eVolFogTypeMax);
}

int CVolFog::getMemorySizeInBytes()
{
    return CActor::getMemorySizeInBytes() + (int)sizeof(CVolFog);
}

bool CVolFog::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    if (pieceCount < 0) {
        error.printf("Fog '%s' has a negative piece count %d", getName(), (int)pieceCount);
        return false;
    }
    // The limit must be applied before the arrays are sized: the depth array in
    // displayListCallback has room for kMaxPieces entries and isn't checked there.
    if (pieceCount > kMaxPieces) {
        warnings.addf("Fog '%s' has %d pieces; %d are kept", getName(), (int)pieceCount, (int)kMaxPieces);
        pieceCount = kMaxPieces;
    }
    if (!CMini3D::cacheTexture(&fogTex, error, warnings))
        return false;

    positions.n(pieceCount);
    rotations.n(pieceCount);
    // Pieces live in the actor's own space, centred on x and z but rising from 0 to size.y;
    // process and pieceColour rely on the same box.
    const float hx = size.x / 2.0f, hz = size.z / 2.0f;
    for (int i = 0; i < pieceCount; i++) {
        positions[i].x = fRand(-hx, hx);
        positions[i].y = fRand(0.0f, size.y);
        positions[i].z = fRand(-hz, hz);
        // One random number carries the whole look of a piece: displayListCallback takes two
        // mirror flags from its low bits and the angle from the rest.
        rotations[i] = iRand(0, 65535);
    }
    // One full turn in kAngleSteps steps. Every fog writes the same values, so a later setup
    // doesn't disturb the others.
    for (int k = 0; k < kAngleSteps; k++) {
        const float a = 6.2831853f * (float)k / (float)kAngleSteps;
        sinTable[k] = sinf(a);
        cosTable[k] = cosf(a);
    }
    setBoundingBox(CBoundingBox3D(CVector(-hx, -0.1f, -hz), CVector(hx, size.y + 0.1f, hz)));
    // With the timer at its full length getFillFactor starts from 0, so the fog begins invisible.
    if (fillTime > 0.0f) {
        state = eFogFilling;
        timer = fillTime;
    }

    fogFadeAcross(hx, pieceVelocity.x, &fadeMin.x, &fadeMax.x);
    fogFadeAcross(hz, pieceVelocity.z, &fadeMin.z, &fadeMax.z);
    // Unlike x and z, the height fades at both ends even without an upward drift. With a size.y of
    // 10 the limits are 1 and 9, while a rise of 0.5 narrows the margins to 0.5 and 9.5.
    if (pieceVelocity.y > 0.0f) {
        float f = pieceVelocity.y * 0.1f;
        f = f < 0.1f ? f : 0.1f;
        fadeMin.y = size.y * f;
        fadeMax.y = size.y * (1.0f - f);
    } else {
        fadeMin.y = 0.1f * size.y;
        fadeMax.y = 0.9f * size.y;
    }
    flags |= kActorFlag_Processes;
    return true;
}

void CVolFog::process(float dt)
{
    ProfileScope profile(gTagVolFogProcess);
    // A fog out of sight stands still altogether: neither its pieces nor its fill and empty timers
    // advance, so a dissipation begun unseen waits until the fog is visible.
    if (!wasVisible(1))
        return;
    if (state == eFogFilling) {
        timer -= dt;
        if (timer <= 0.0f) {
            timer = 0.0f;
            state = eFogFull;
        }
    } else if (state == eFogEmptying) {
        timer -= dt;
        if (timer <= 0.0f) {
            // Ready to fill again when a script enables it.
            if (fillTime > 0.0f) {
                // The next state is prepared before the actor is disabled. With a fill time it
                // returns from nothing, without one at full density.
                state = eFogFilling;
                timer = fillTime;
            } else {
                state = eFogFull;
                timer = 0.0f;
            }
            if (gGameBase)
                gGameBase->enableActor(this, false);
            return;
        }
    }
    const float hx = size.x / 2.0f, hz = size.z / 2.0f;
    // The loop goes by the size of the array, not by pieceCount, which is an exposed property and
    // could differ from it after setup.
    for (int i = 0; i < positions.n(); i++) {
        CVector& p = positions[i];
        p = p + pieceVelocity * dt;
        p.x = fogWrap(p.x, -hx, hx);
        p.y = fogWrap(p.y, 0.0f, size.y);
        p.z = fogWrap(p.z, -hz, hz);
    }
}

// Without an empty time the request is ignored. A call always sets the timer to its full length,
// so emptying starts at full density even when the fog was still filling or already fading.
void CVolFog::startDissipate()
{
    if (emptyTime <= 0.0f)
        return;
    state = eFogEmptying;
    timer = emptyTime;
}

// The share of full density, from 0 to 1. With a time of 4 and 1 left on the timer, filling gives
// 0.75 and emptying 0.25. The tests for a positive time keep the divisions away from zero.
float CVolFog::getFillFactor() const
{
    if (state == eFogFilling && fillTime > 0.0f)
        return 1.0f - timer / fillTime;
    if (state == eFogEmptying && emptyTime > 0.0f)
        return timer / emptyTime;
    return 1.0f;
}

// Packs a piece's colour as alpha, red, green, blue from the top byte down. The fades of the three
// axes multiply, so a piece near an edge or corner is fainter than one near a single side.
u32 CVolFog::pieceColour(const CVector& p, float fill) const
{
    const float hx = size.x / 2.0f, hz = size.z / 2.0f;
    float a = maxOpacity * fill;
    // Each fade is 1 at the limit and falls to 0 at the side of the box. With hx = 10 and
    // fadeMax.x = 9, a piece at 9.5 keeps half its opacity. This hides the jump when process wraps
    // a piece to the other side. Without a drift towards + the limits lie outside the box and
    // neither branch is taken.
    if (p.x < fadeMin.x)
        a = a * (1.0f - (p.x - fadeMin.x) / (-hx - fadeMin.x));
    else if (p.x > fadeMax.x)
        a = a * (1.0f - (p.x - fadeMax.x) / (hx - fadeMax.x));
    if (p.y < fadeMin.y)
        a *= p.y / fadeMin.y;
    else if (p.y > fadeMax.y)
        a *= 1.0f - (p.y - fadeMax.y) / (size.y - fadeMax.y);
    if (p.z < fadeMin.z)
        a *= 1.0f - (p.z - fadeMin.z) / (-hz - fadeMin.z);
    else if (p.z > fadeMax.z)
        a *= 1.0f - (p.z - fadeMax.z) / (hz - fadeMax.z);
    float alpha = 255.0f * a;
    // Clamped before the conversion, since a negative or too large value would not fit the byte.
    alpha = alpha > 255.0f ? 255.0f : alpha > 0.0f ? alpha : 0.0f;
    const u32 alphaByte = (u32)alpha << 24;
    if (fill <= 0.0f)
        return alphaByte;
    // The colour is scaled by the fill as well as the opacity. White at a fill of 0.5 with a
    // maximum opacity of 0.05, away from the sides, gives alpha 6 and 127 in each channel.
    const u32 r = (u32)(fill * (float)((rgb >> 16) & 0xFF));
    const u32 g = (u32)(fill * (float)((rgb >> 8) & 0xFF));
    const u32 b = (u32)(fill * (float)(rgb & 0xFF));
    return alphaByte | (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
}

void CVolFog::addToDisplayList(CDisplayList& list)
{
    ProfileScope profile(gTagVolFogAddToDisplayList);
    if (!gRenderVolFog)
        return;
    // Puts the actor's transform on the list, so the box and the pieces can stay in local space.
    // Both exits below have to undo it with instanceRestore.
    instance(list);
    const int seen = list.checkBox(getBoundingBox(), eDLNodeHasTransparent | eDLNodeAllUnlit);
    if (!(seen & eDLNodeHasTransparent)) {
        list.instanceRestore();
        return;
    }
    // Set only after the box has passed the test, so a culled fog isn't marked as seen in this
    // frame.
    lastVisibleFrame = (s32)gFrameNumber;

    const int count = positions.n();
    // One block holds the header, then all positions, all rotations and all colours. Rounding up
    // to a multiple of 8 (20 becomes 24) keeps the arrays aligned behind the header. The pointer
    // sums below must follow the same order and sizes.
    const int header = ((int)sizeof(SRenderData) + 7) & ~7;
    const int bytes = (header + count * (int)(sizeof(CVector) + sizeof(s32) + sizeof(u32)) + 7) & ~7;
    u8* block = (u8*)list.allocUserData(bytes, nullptr);
    SRenderData* data = (SRenderData*)block;
    data->fog = this;
    const bool generation3 = list.renderOptions.lightingGeneration == 3;
    data->material = nullptr;   // this class loads no material for generation 3
    // The list gets a pointer into the actor, not a copy, so the actor must still exist when the
    // list is drawn.
    data->texture = generation3 ? nullptr : &fogTex;
    data->pieceCount = count;
    data->pieceSize = pieceSize;
    data->positions = (CVector*)(block + header);
    data->rotations = (s32*)(data->positions + count);
    data->colours = (u32*)(data->rotations + count);
    const float fill = getFillFactor();
    // The copy lets the callback reorder the pieces freely and keeps them as they were when the
    // list was built, whatever process does later.
    for (int i = 0; i < count; i++) {
        data->positions[i] = positions[i];
        data->rotations[i] = rotations[i];
        data->colours[i] = pieceColour(positions[i], fill);
    }
    if (CDisplayListNode* node = list.addNodeNoTrivialReject(getBoundingBox(), displayListCallback, seen, 0, data))
        node->sortBias = 1000.0f;
    list.instanceRestore();
}

void CVolFog::displayListCallback(SDisplayListCallbackInfo* info)
{
    ProfileScope profile(gTagVolFogCallback);
    if (info->scene && info->scene->mirror)
        return;
    SRenderData& data = *(SRenderData*)info->node->userData;
    const int count = data.pieceCount;
    // Neither a material nor a texture (a generation-3 list): nothing to
    // draw the pieces with.
    if (count <= 0 || (!data.material && !data.texture))
        return;
    // The rows of the matrix are the camera's axes seen from the fog's space. Scaling them to
    // pieceSize makes the quads face the camera whatever the length of the rows. As corners lie
    // one such vector to either side, a pieceSize of 10 gives quads 20 across. A row of zero
    // length yields a zero vector instead of a division by zero.
    const float* m = CMini3D::vptr->matrix;
    CVector right(m[0], m[4], m[8]), up(m[1], m[5], m[9]);
    const float rl = right.length(), ul = up.length();
    right = rl > 0.0f ? right * (data.pieceSize / rl) : CVector(0.0f, 0.0f, 0.0f);
    up = ul > 0.0f ? up * (data.pieceSize / ul) : CVector(0.0f, 0.0f, 0.0f);

    // Back to front: an exchange sort over every pair, the farthest first.
    static float depth[kMaxPieces];
    for (int i = 0; i < count; i++) {
        const CVector& p = data.positions[i];
        depth[i] = p.x * m[2] + p.y * m[6] + p.z * m[10] + m[14];
    }
    for (int i = 0; i < count; i++) {
        for (int j = i + 1; j < count; j++) {
            // Blended quads need the far ones drawn first. Depths 3, 9, 5 become 9, 3, 5 in the
            // first pass and 9, 5, 3 in the second. Equal depths are left in place. Position,
            // rotation and colour must be swapped together, as all three are matched by index
            // alone.
            if (depth[i] >= depth[j])
                continue;
            const float d = depth[i];
            depth[i] = depth[j];
            depth[j] = d;
            const CVector p = data.positions[i];
            data.positions[i] = data.positions[j];
            data.positions[j] = p;
            const s32 r = data.rotations[i];
            data.rotations[i] = data.rotations[j];
            data.rotations[j] = r;
            const u32 c = data.colours[i];
            data.colours[i] = data.colours[j];
            data.colours[j] = c;
        }
    }

    // Read before the default states are set, so that the values put back at the end are those of
    // the caller.
    const u32 polyFlag = CMini3D::polyFlag;
    const int blend = CMini3D::mtb, destBlend = CMini3D::destBlendFlag, blendFlag = CMini3D::blendFlag;
    const int fogFlag = CMini3D::fogFlag, cullMode = CMini3D::cullMode;
    CMini3D::setDefaultMaterialStates();
    CMini3D::texture(data.texture, 0);
    CMini3D::setMultiTextureBlend(0);
    CMini3D::setTextureTransform(nullptr, 0);
    CMini3D::setTextureClamp(3, 0);
    CMini3D::setAlphaRef(0);
    CMini3D::blendFlag = 1;
    CMini3D::setDestBlend(0);
    CMini3D::fogFlag = 0;
    CMini3D::setCullMode(2);
    CMini3D::polyFlag = 0x40;

    SD3DLVertex* v = (SD3DLVertex*)CMini3D::tempVertexBuffer;
    int pending = 0;
    for (int i = 0; i < count; i++) {
        const int r = data.rotations[i];
        // Bit 0 mirrors the quad sideways and bit 1 upside down; the rest chooses the angle. A
        // value of 7 mirrors both ways and uses step 7 / 4 = 1.
        const CVector R = (r & 1) ? right * -1.0f : right;
        const CVector U = (r & 2) ? up * -1.0f : up;
        const int k = (r / 4) % kAngleSteps;
        const float c = cosTable[k], s = sinTable[k];
        const CVector& P = data.positions[i];
        const CVector corners[4] = { P + R - U, P - R - U, P - R + U, P + R + U };
        // The corners stay put and the texture turns about its centre (0.5, 0.5) instead. At angle
        // 0 the coordinates run from about -0.21 to 1.21, and at an eighth of a turn they reach
        // -0.5 and 1.5, so they regularly leave the range 0 to 1.
        const float uv[4][2] = {
            { 0.5f + 0.707f * (c + s), 0.5f - 0.707f * (c - s) },
            { 0.5f - 0.707f * (c - s), 0.5f - 0.707f * (c + s) },
            { 0.5f - 0.707f * (c + s), 0.5f + 0.707f * (c - s) },
            { 0.5f + 0.707f * (c - s), 0.5f + 0.707f * (c + s) },
        };
        for (int q = 0; q < 4; q++)
            v[pending++] = SD3DLVertex{ corners[q].x, corners[q].y, corners[q].z, 0.0f, data.colours[i], 0,
                                        uv[q][0], uv[q][1] };
        // Tested after a whole quad is written. The limit is 2047 quads of four vertices, so a
        // batch never splits a quad, and the last piece sends whatever is left.
        if (i == count - 1 || pending >= kFogBatchVertices) {
            CMini3D::quadList(kSD3DLVertexDesc, v, pending);
            pending = 0;
        }
    }

    CMini3D::polyFlag = polyFlag;
    CMini3D::setMultiTextureBlend(blend);
    CMini3D::setDestBlend(destBlend);
    CMini3D::blendFlag = blendFlag;
    CMini3D::fogFlag = fogFlag;
    CMini3D::setCullMode(cullMode);
}
