/*
 * Builds a light shaft from preset numbers, animates it and draws it from copies. During set-up,
 * init turns the presets into the shaft's two beam layers; setup then derives the dust's layers,
 * the bounding box and the base alpha from the outer one, so init has to come first. Each frame
 * process advances strobe, fade, dust and lightning by changing timers, angles and the beams'
 * alpha. addToDisplayList copies the beams and settings into a node, and displayListCallback draws
 * from that copy. The script calls set timers and switch processing on; process does the rest.
 */
#include "actors/vollite.h"

#include <string.h>

#include "core/math/mathutil.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "actorbase/actor_base_globals.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "render/resources/mini3d.h"
#include "render/scene/display_list.h"
#include "render/scene/dynamic_light_queue.h"
#include "world/skybox.h"

int CVolLite::fileVersion = CVolLite::kFileVersion;
CEntityClassType CVolLite::classType("CVolLite", &CVolLite::CreateFunc, &CVolLite::fileVersion,
                                     CVolLite::kFileVersion, &CActor::classType, sizeof(CVolLite));

static ProfileTag gTagVolLiteAddToDisplayList("CVolLite_addToDisplayList");
static ProfileTag gTagVolLiteCallback("CVolLite_displayListCallback");

namespace {

const float kQuarterTurn = 0.78539816f;   // π/4

// Argument 0 is the actor that the script calls on, so the functions' own parameters start at 1.
// The proxies test the result and do nothing when no CVolLite comes back.
CVolLite* scriptLight(const CScriptArgs& args, const char* function)
{
    return static_cast<CVolLite*>(scriptActorObject(args, 0, "CVolLite", function, &CVolLite::classType));
}

void stirDustProxy(void* block)
{
    CScriptArgs args(block);
    if (CVolLite* light = scriptLight(args, "stirDust"))
        light->stirDust(args.getFloat(1), args.getFloat(2), args.getFloat(3));
}

void fadeInProxy(void* block)
{
    CScriptArgs args(block);
    if (CVolLite* light = scriptLight(args, "fadeIn"))
        light->fadeIn(args.getFloat(1));
}

void fadeOutProxy(void* block)
{
    CScriptArgs args(block);
    if (CVolLite* light = scriptLight(args, "fadeOut"))
        light->fadeOut(args.getFloat(1));
}

// Without a sky box the level is 0, so a light that dims with lightning keeps its full alpha.
float lightningLevel()
{
    return gSkyBox ? gSkyBox->lightningLevel : 0.0f;
}

// An alpha byte from a level, truncated and kept in 0..255.
u32 alphaFrom(float value)
{
    // Both limits are tested before the cast, so the conversion never sees a value outside 0 to
    // 255. A NaN fails both tests and gives 0. For example 191.25 gives 191, and the negative
    // product of a lightning level above 1 gives 0.
    return value >= 255.0f ? 255u : value > 0.0f ? (u32)value : 0u;
}

} // namespace

// lit starts true because addToDisplayList draws nothing while it is false, and the strobe alone
// changes it. strobeTimer starts at 0, so a strobing light switches at its first processed frame.
// setup replaces baseAlpha from the beam's colour.
CVolLite::CVolLite()
    : color(8), diameter(0), length(0), addDynamicLightFlag(0), type(eFlareAndShaft), shaftThickness(0),
      shaftShape(0), dustType(eDustNone), intensity(0), fadeDuringLightning(false), strobeFlash(0),
      minOffTime(0.05f), maxOffTime(0.15f), minOnTime(0.05f), maxOnTime(0.15f), useCustomFlareColor(0), flareR(0),
      flareG(0), flareB(0), skipRenderOnPS3(false), lit(true), strobeTimer(0.0f), dustRampUp(0.0f),
      dustSustain(0.0f), dustRampDown(0.0f), dustRemaining(0.0f), fadeState(eFadeNone), fadeDuration(0.0f),
      fadeTimer(0.0f), baseAlpha(0xFF)
{
    squareTex.setName("vollite_square.tga");
    dustTex.setName("fx\\dust_vollite.tga");
    dustAngle[0] = dustAngle[1] = 0.0f;
    dustScroll[0] = dustScroll[1] = 0.0f;
    processPriority = kProcessPriority;
}

CVolLite::~CVolLite() {}

void CVolLite::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
// The macros turn the member's name into the level-text key with #key, so renaming a member also
// renames its key in the levels.
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CVolLite, member)
#define INT(label, key) classType.add(CEntityProperty::eInt, label, #key, OFFSET(key), true, 4)
#define FLOAT(label, key) classType.add(CEntityProperty::eFloat, label, #key, OFFSET(key), true, 4)
    INT("Color", color);
    INT("Diameter", diameter);
    INT("Length", length);
    INT("Add Dynamic light (!Expensive!)", addDynamicLightFlag);
    INT("Type", type);
    INT("Shaft Thickness", shaftThickness);
    INT("Shaft Shape", shaftShape);
    classType.add(CEntityProperty::eTextureStruct, "Square texture", "squareTex", OFFSET(squareTex), true,
                  sizeof(textureStruct));
    INT("Dust Type", dustType);
    classType.add(CEntityProperty::eTextureStruct, "Dust texture", "dustTex", OFFSET(dustTex), true,
                  sizeof(textureStruct));
    INT("Intensity", intensity);
    classType.add(CEntityProperty::eBool, "Fade during lightning", "fadeDuringLightning",
                  OFFSET(fadeDuringLightning), true, 1);
    INT("Strobe flash flare", strobeFlash);
    FLOAT("Min strobe OFF time", minOffTime);
    FLOAT("Max strobe OFF time", maxOffTime);
    FLOAT("Min strobe ON time", minOnTime);
    FLOAT("Max strobe ON time", maxOnTime);
    INT("Use custom flare color", useCustomFlareColor);
    INT("Flare color - R", flareR);
    INT("Flare color - G", flareG);
    INT("Flare color - B", flareB);
    classType.add(CEntityProperty::eBool, "Skip render on PS3", "skipRenderOnPS3", OFFSET(skipRenderOnPS3), true, 1);
#undef FLOAT
#undef INT
#undef OFFSET
    // The properties are registered before this test, so they are known even when there is no
    // script machine; just the exports are left out.
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CVolLite", "CActor", -1);
    DromelVirtualMachine::exportNativeFunction(
        "CVolLite", "void stirDust(float rampUpTime, float sustainTime, float rampDownTime)", stirDustProxy);
    DromelVirtualMachine::exportNativeFunction("CVolLite", "void fadeIn(float duration)", fadeInProxy);
    DromelVirtualMachine::exportNativeFunction("CVolLite", "void fadeOut(float duration)", fadeOutProxy);
}

bool CVolLite::readPropertyText(const char* name, CInStream& in, String& error)
{
    // The key is taken only for an old file version and otherwise falls through to the base class
    // like any other. dustType keeps its value if the bool can't be read.
    if (fileVersion <= kLastAddDustVersion && __zevi_stricmp(name, "addDust") == 0) {
        bool add = false;
        if (!CRWBase::readText_bool(in, &add, error))
            return false;
        dustType = add ? eDustAlways : eDustNone;
        return true;
    }
    return CActor::readPropertyText(name, in, error);
}

// ---- The presets --------------------------------------------------------------------------------

u32 CVolLite::lightColour(int preset)
{
    // The words are 0xAARRGGBB: preset 4 is red 0xFF, green 0x78 and blue 0x3C. They are separate
    // from the much dimmer beam colours that init picks for the same number, so a new colour
    // preset needs an entry in both switches, or its dynamic light is white.
    switch (preset) {
    case 2:
        return 0xFFFF0000u;
    case 4:
        return 0xFFFF783Cu;
    case 5:
        return 0xFF0000FFu;
    case 7:
        return 0xFF404028u;
    case 9:
        return 0xFF4B2715u;
    case 11:
        return 0xFF404080u;
    case 12:
        return 0xFF408040u;
    case 13:
        return 0xFF404080u;
    default:
        return 0xFFFFFFFFu;
    }
}

void CVolLite::init()
{
    SBeam b;
    SBeamLayer& in = b.layer[0];
    SBeamLayer& out = b.layer[1];
    in.startColour = 0xFF333333u;
    in.endColour = 0u;

    // Colour 7 and the default keep the brighter 0x33 inner layer; the other presets drop it to
    // 0x11. The inner layer is grey for every preset, so the tint comes from the outer layer.
    bool darkInner = true;
    switch (color) {
    case 2:
        out.startColour = 0xFF280000u, out.endColour = 0u;
        break;
    case 4:
        out.startColour = 0xFF552814u, out.endColour = 0u;
        break;
    case 5:
        out.startColour = 0xFF000028u, out.endColour = 0u;
        break;
    case 7:
        out.startColour = 0xFF0F0F0Au, out.endColour = 0xFF070704u;
        darkInner = false;
        break;
    case 9:
        out.startColour = 0xFF190D07u, out.endColour = 0u;
        break;
    case 11:
        out.startColour = 0xFF080809u, out.endColour = 0xFF070708u;
        break;
    case 12:
        out.startColour = 0xFF080A08u, out.endColour = 0xFF070907u;
        break;
    case 13:
        out.startColour = 0xFF040307u, out.endColour = 0xFF030307u;
        break;
    default:
        out.startColour = 0xFF060605u, out.endColour = 0xFF050504u;
        darkInner = false;
        break;
    }
    if (darkInner)
        in.startColour = 0xFF111111u;

    // Radii: inner start, inner end, outer start, outer end.
    float r[4];
    switch (diameter) {
    case 6:
        r[0] = length == 2 ? 0.125f : 0.1125f, r[1] = 0.5f, r[2] = 0.125f, r[3] = 1.25f;
        break;
    case 5:
        r[0] = length == 2 ? 0.25f : 0.225f, r[1] = 1.0f, r[2] = 0.25f, r[3] = 2.5f;
        break;
    case 0:
        r[0] = length == 2 ? 0.5f : 0.45f, r[1] = 2.0f, r[2] = 0.5f, r[3] = 5.0f;
        break;
    case 1:
        r[0] = 0.7f, r[1] = 3.0f, r[2] = 1.25f, r[3] = 6.0f;
        break;
    case 3:
        r[0] = 9.0f, r[1] = 9.0f, r[2] = 18.0f, r[3] = 18.0f;
        break;
    case 4:
        r[0] = 12.0f, r[1] = 12.0f, r[2] = 24.0f, r[3] = 24.0f;
        break;
    // Diameter 2 and unknown values land here. This is the one branch where the length picks
    // between whole sets of radii; for diameters 6, 5 and 0 it alters just the inner start, and
    // for 1, 3 and 4 nothing.
    default:
        if (length == 3)
            r[0] = 0.85f, r[1] = 7.0f, r[2] = 3.0f, r[3] = 11.0f;
        else if (length == 2)
            r[0] = 0.85f, r[1] = 4.0f, r[2] = 1.85f, r[3] = 8.0f;
        else
            r[0] = 0.5f, r[1] = 4.0f, r[2] = 1.85f, r[3] = 8.0f;
        break;
    }
    in.startWidth = r[0], in.endWidth = r[1], out.startWidth = r[2], out.endWidth = r[3];

    // Lengths and segments: inner length, outer length, inner segment,
    // outer segment.
    float l[4];
    switch (length) {
    case 0:
        l[0] = 7.0f, l[1] = 12.0f, l[2] = 0.25f, l[3] = 0.5f;
        break;
    case 1:
        l[0] = 10.0f, l[1] = 20.0f, l[2] = 0.35f, l[3] = 0.6f;
        break;
    case 3:
        l[0] = 50.0f, l[1] = 60.0f;
        l[2] = diameter == 0 ? 0.25f : diameter == 1 ? 0.55f : 0.85f;
        l[3] = diameter == 0 ? 0.8f : diameter == 1 ? 1.0f : 1.8f;
        break;
    case 4:
        l[0] = 3.5f, l[1] = 6.0f, l[2] = 0.125f, l[3] = 0.25f;
        break;
    case 5:
        l[0] = 1.75f, l[1] = 3.0f, l[2] = 0.0625f, l[3] = 0.125f;
        break;
    // Length 2 has no case of its own and shares this branch with unknown values. As with length
    // 3, the spacings also depend on the diameter number.
    default:
        l[0] = 15.0f, l[1] = 40.0f;
        l[2] = diameter == 0 ? 0.25f : diameter == 1 ? 0.55f : 0.7f;
        l[3] = diameter == 0 ? 0.8f : diameter == 1 ? 1.0f : 1.7f;
        break;
    }
    in.length = l[0], out.length = l[1], in.spacing = l[2], out.spacing = l[3];

    if (intensity == 1 || intensity == 2) {
        const float k = intensity == 1 ? 2.0f : 3.0f;
        in.spacing *= k;
        out.spacing *= k;
    }
    // Has to follow the radii and intensity steps, because it recomputes the start radii from the
    // end radii and multiplies spacings that may already be scaled. It also overrides the inner
    // colour, whichever preset chose it.
    if (shaftThickness == 1) {
        in.startWidth = 0.5f * in.endWidth;
        out.startWidth = 0.7f * out.endWidth;
        in.spacing *= 1.75f;
        out.spacing *= 1.25f;
        in.startColour = 0xFF111111u;
    }
    shaft.setBeamInfo(&b);
}

// ---- Set-up and the frame ------------------------------------------------------------------------

bool CVolLite::needsProcessing() const
{
    // setup and process both use this test for the processing flag, so a new moving part has to be
    // counted here or process may switch it off. Stirred dust and fades count only while they run,
    // which is why stirDust and startFade set the flag themselves.
    return (type == eFlareOnly && strobeFlash) || fadeDuringLightning || addDynamicLightFlag ||
           dustType == eDustAlways || (dustType == eDustStirred && dustRemaining > 0.0f) || fadeState != eFadeNone;
}

bool CVolLite::isDustDrawn() const
{
    return dustType == eDustAlways || (dustType == eDustStirred && dustRemaining > 0.0f);
}

bool CVolLite::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    flags |= kActorFlag_Drawn;
    if (needsProcessing())
        flags |= kActorFlag_Processes;
    else
        flags &= ~(u32)kActorFlag_Processes;
    flags &= ~(u32)kActorFlag_Collides;
    init();
    const SBeamLayer& out = shaft.beam.layer[1];
    if (dustType != eDustNone) {
        SBeam d;
        // The dust's layers sit just inside the shaft, scaled from its outer layer after intensity
        // and thickness were applied. With diameter 0, length 0 and no such adjustment, outer
        // radii 0.5 to 5 at spacing 0.5 give layers of 0.425 to 4.0 at 0.875 and 0.45 to 4.25 at
        // 0.75.
        d.layer[0] = SBeamLayer{ out.length, 0.85f * out.startWidth, 0.8f * out.endWidth, 1.75f * out.spacing,
                                 0xFF404040u, 0u };
        d.layer[1] = SBeamLayer{ out.length, 0.9f * out.startWidth, 0.85f * out.endWidth, 1.5f * out.spacing,
                                 0xFF303030u, 0u };
        dust.setBeamInfo(&d);
    }
    if (!CBeamEffect::cache(error, warnings))
        return false;
    // Each texture is cached under the condition that makes the drawing use it: the square one for
    // shaft shape 1, the dust one for either dust type. If the conditions in displayListCallback
    // change, these have to follow.
    if (shaftShape == 1 && !CMini3D::cacheTexture(&squareTex, error, warnings))
        return false;
    if (dustType != eDustNone && !CMini3D::cacheTexture(&dustTex, error, warnings))
        return false;
    // The box takes the outer end radius to each side and reaches 2 plus that radius beyond the
    // shaft's end: radius 5 and length 12 give z from 0 to 19.
    const float re = out.endWidth;
    setBoundingBox(CBoundingBox3D(CVector(-re, -re, 0.0f), CVector(re, re, out.length + 2.0f + re)));
    // Every colour preset gives the outer start an alpha of 0xFF, so this is 255. Fades and
    // lightning scale from it.
    baseAlpha = out.startColour >> 24;
    fadeDuration = fadeTimer = 0.0f;
    return true;
}

void CVolLite::process(float dt)
{
    // The timer is clamped to exactly 0 so that the equality test works. lit still holds the state
    // that is ending, so a light that is on draws its next wait from the off times and only then
    // flips. Time past zero is dropped, not carried into the next wait.
    if (strobeFlash) {
        strobeTimer = strobeTimer - dt > 0.0f ? strobeTimer - dt : 0.0f;
        if (strobeTimer == 0.0f) {
            strobeTimer = lit ? fRand(minOffTime, maxOffTime) : fRand(minOnTime, maxOnTime);
            lit = !lit;
        }
    }
    if (fadeState != eFadeNone)
        processFade(dt);
    if (dustType != eDustNone)
        processDust(dt);
    // Scaling from baseAlpha, not from the present alpha, keeps the dimming from compounding frame
    // after frame. A lightning level of 0.25 gives 255 * 0.75, cut to 191.
    if (fadeDuringLightning)
        shaft.setAlpha(alphaFrom((float)baseAlpha * (1.0f - lightningLevel())));
    // The light is queued afresh on each lit frame, which is why its flag alone keeps the actor
    // processing. In the strobe's off spells the scene light goes out as well.
    if (lit && addDynamicLightFlag)
        addDynamicLight();
    // Tested last, after the fade and the dust have counted down, so a light whose last movement
    // ended in this frame stops now.
    if (!needsProcessing())
        flags &= ~(u32)kActorFlag_Processes;
}

void CVolLite::processFade(float dt)
{
    // The timer counts down for both kinds of fade, and startFade lets only positive durations
    // through, so the divisions below have a non-zero divisor. With base alpha 255, duration 2 and
    // 0.5 left, a fade-out sets 63 and a fade-in 191.
    fadeTimer -= dt;
    if (fadeState == eFadeOut) {
        if (fadeTimer > 0.0f) {
            shaft.setAlpha(alphaFrom((float)baseAlpha * fadeTimer / fadeDuration));
            return;
        }
        // The state is cleared before the actor is disabled, so a light enabled again later does
        // not resume the old fade.
        fadeState = eFadeNone;
        fadeTimer = 0.0f;
        if (gGameBase)
            gGameBase->enableActor(this, false);
        return;
    }
    if (fadeTimer > 0.0f) {
        shaft.setAlpha(alphaFrom((float)baseAlpha * (1.0f - fadeTimer / fadeDuration)));
        return;
    }
    fadeState = eFadeNone;
    fadeTimer = 0.0f;
    shaft.setAlpha(baseAlpha);
}

float CVolLite::stirLevel() const
{
    // dustRemaining runs down from the sum of the three times, so a large value means the ramp up.
    // With times 1, 2 and 4, 6.5 left gives 0.5, 5 left gives 1 and 1 left gives 0.25. A ramp of
    // length 0 never meets its condition, so neither division is by zero.
    if (dustRemaining > dustSustain + dustRampDown)
        return (dustRampUp + dustSustain + dustRampDown - dustRemaining) / dustRampUp;
    if (dustRemaining < dustRampDown)
        return dustRemaining / dustRampDown;
    return 1.0f;
}

void CVolLite::processDust(float dt)
{
    // The value before this frame's step decides whether the dust is stirred, so the step that
    // reaches 0 still sets the alpha and turns the dust once more.
    const float before = dustRemaining;
    const bool stirred = dustType == eDustStirred && before > 0.0f;
    if (stirred) {
        dustRemaining = before - dt > 0.0f ? before - dt : 0.0f;
        float level = stirLevel();
        if (fadeDuringLightning)
            level *= 1.0f - lightningLevel();
        dust.setAlpha(alphaFrom(255.0f * level));
        if (dustRemaining == 0.0f)
            flags &= ~(u32)kActorFlag_Processes;
    }
    if (dustType != eDustAlways && !stirred)
        return;
    // The turning factor of stirred dust climbs from 1 towards 2 as the time runs out: with 3.5 of
    // 7 seconds left it is 1.5. Dust that is always on keeps 1.
    float k = 1.0f;
    const float total = dustRampUp + dustSustain + dustRampDown;
    if (stirred && total > 0.0f)
        k = 1.0f + (1.0f - before / total);
    // The two angles run opposite ways. At factor 1 the first goes 0.393 radians a second, a full
    // turn in 16 seconds, and the second about 0.024, a turn in some 267 seconds.
    dustAngle[0] = wrap2Pi(dustAngle[0] - kQuarterTurn * 0.5f * k * dt);
    dustAngle[1] = wrap2Pi(dustAngle[1] + kQuarterTurn * 0.03f * k * dt);
    // The scrolls ignore the turning factor and stay in 0 to 1, wrapping every 4 and about 3.3
    // seconds. One subtraction is enough as long as dt stays below those times.
    dustScroll[0] += 0.25f * dt;
    if (dustScroll[0] >= 1.0f)
        dustScroll[0] -= 1.0f;
    dustScroll[1] += 0.3f * dt;
    if (dustScroll[1] >= 1.0f)
        dustScroll[1] -= 1.0f;
}

void CVolLite::addDynamicLight()
{
    CDynamicLightInfo light;
    light.setDefaults();
    light.lightType = eLightSpot;
    light.position = getPos();
    light.orientation = getOrient();
    light.axes = getDirMat();
    // These figures repeat the outer end radii, and kDepths the outer lengths, that init uses for
    // the same presets, so a change there has to be made here too. With diameter 0 and length 0
    // the light's size is 15 by 15 by 13.2.
    float across = 5.0f;
    if (diameter == 0)
        across = 5.0f;
    else if (diameter == 1)
        across = 6.0f;
    else if (diameter == 2)
        across = length == 3 ? 11.0f : 8.0f;
    static const float kDepths[6] = { 12.0f, 20.0f, 40.0f, 60.0f, 6.0f, 3.0f };
    const float depth = length >= 0 && length < 6 ? kDepths[length] : 10.0f;
    light.size = CVector(across * 3.0f, across * 3.0f, depth * 1.1f);
    light.intensity = 4.0f;
    light.blendMode = 1;
    light.colour = lightColour(color);
    light.setDefaultGoboTexture();
    light.setDefaultFalloffTexture();
    light.precomputeStuff();
    addDynamicLightNextFrame(light);
    light.freeMemory();
}

// ---- Scripts ---------------------------------------------------------------------------------------

void CVolLite::stirDust(float rampUp, float sustain, float rampDown)
{
    // A new stir replaces one still running and starts again with the ramp up. A total of 0 or
    // less leaves nothing remaining, and processDust then does not count the dust as stirred.
    dustRampUp = rampUp;
    dustSustain = sustain;
    dustRampDown = rampDown;
    dustRemaining = rampUp + sustain + rampDown;
    flags |= kActorFlag_Processes;
}

// A refused duration leaves a running fade untouched. An accepted one replaces it and counts over
// the full alpha range, whatever the alpha is at that moment.
void CVolLite::startFade(int state, float duration)
{
    if (duration <= 0.0f)
        return;
    fadeState = state;
    fadeTimer = fadeDuration = duration;
    flags |= kActorFlag_Processes;
}

void CVolLite::fadeIn(float duration)
{
    startFade(eFadeIn, duration);
}

void CVolLite::fadeOut(float duration)
{
    startFade(eFadeOut, duration);
}

// ---- Drawing -----------------------------------------------------------------------------------------

void CVolLite::addToDisplayList(CDisplayList& list)
{
    ProfileScope profile(gTagVolLiteAddToDisplayList);
    // Leaving before instance keeps the instance and instanceRestore calls paired.
    if (!lit)
        return;
    instance(list);
    const int seen = list.checkBox(getBoundingBox(), eDLNodeHasTransparent | eDLNodeAllUnlit);
    if (seen & eDLNodeHasTransparent) {
        SRenderData* data = (SRenderData*)list.allocUserData((int)sizeof(SRenderData), nullptr);
        memset((void*)data, 0, sizeof *data);
        // What the callback reads is copied by value, so changes to the actor after this point do
        // not reach a node already in the list.
        data->shaft = shaft.beam;
        data->dust = dust.beam;
        data->type = type;
        data->shaftShape = shaftShape;
        data->useCustomFlareColor = useCustomFlareColor;
        data->flareR = flareR;
        data->flareG = flareG;
        data->flareB = flareB;
        data->strobeFlash = strobeFlash;
        data->dustDrawn = isDustDrawn() ? 1 : 0;
        data->dustAngle[0] = dustAngle[0];
        data->dustAngle[1] = dustAngle[1];
        data->dustScroll[0] = dustScroll[0];
        data->dustScroll[1] = dustScroll[1];
        data->squareTex = squareTex;
        data->dustTex = dustTex;
        // The call can return null, hence the test. The bias is the diameter of the box's bounding
        // sphere.
        if (CDisplayListNode* node = list.addNodeNoTrivialReject(getBoundingBox(), displayListCallback, seen, 0, data))
            node->sortBias = 2.0f * getBoundingRadius();
    }
    list.instanceRestore();
}

void CVolLite::displayListCallback(SDisplayListCallbackInfo* info)
{
    ProfileScope profile(gTagVolLiteCallback);
    SRenderData& data = *(SRenderData*)info->node->userData;
    CBeamEffect beam;
    beam.setBeamInfo(&data.shaft);
    CMini3D::setDefaultMaterialStates();
    if (data.type != eShaftOnly) {
        // A custom colour is packed as 0xFFRRGGBB from the low 8 bits of each value, so 300 counts
        // as 44. Zero stands for no custom colour; custom black is 0xFF000000 and stays distinct
        // from it.
        const u32 flare = data.useCustomFlareColor ? 0xFF000000u | ((u32)data.flareR & 0xFF) << 16 |
                                                         ((u32)data.flareG & 0xFF) << 8 | ((u32)data.flareB & 0xFF)
                                                   : 0u;
        beam.renderFlare(flare, 1.0f);
    }
    // Sets the states back after the flare, so that the shaft does not depend on whether a flare
    // was drawn before it.
    CMini3D::setDefaultMaterialStates();
    // A flare-only light ends here and shows no dust, even when dustDrawn is set.
    if (data.type == eFlareOnly)
        return;
    if (data.shaftShape == 1)
        beam.render(&data.squareTex, 1, false, 0.0f, 0.0f);
    else
        beam.render(nullptr, -1, true, 0.0f, 0.0f);
    if (!data.dustDrawn)
        return;
    // The dust has its own beam and is drawn in two calls, each with its own angle and scroll, so
    // the two slide over each other.
    CBeamEffect dustBeam;
    dustBeam.setBeamInfo(&data.dust);
    dustBeam.render(&data.dustTex, 0, true, data.dustAngle[0], data.dustScroll[0]);
    dustBeam.render(&data.dustTex, 1, true, data.dustAngle[1], data.dustScroll[1]);
}
