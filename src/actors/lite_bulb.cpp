/*
 * Runs a lamp: a light record that is rebuilt every frame and queued as a dynamic light, with an
 * optional model whose lit and unlit parts follow the switch. Set-up checks the light type, caches
 * the model and textures and records the rest pose; each processed frame then moves the lamp,
 * advances flicker and gobo animation, and lets updateLightInfo turn that state into colour,
 * intensity and textures. A colour of 0 means dark, and process queues no light for it. Moves go
 * through setPos, which keeps the light record's placement equal to the actor's.
 */
#include "actors/lite_bulb.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include "core/math/mathutil.h"
#include "core/memory/profile.h"
#include "core/script_binding.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "actorbase/actor_base_globals.h"
#include "framework/dromel.h"
#include "render/resources/mini3d.h"
#include "render/resources/model.h"
#include "render/scene/beam.h"
#include "render/scene/display_list.h"
#include "render/scene/dynamic_light_queue.h"
#include "world/skybox.h"

int CLiteBulb::fileVersion = CLiteBulb::kFileVersion;
CEntityClassType CLiteBulb::classType("CLiteBulb", &CLiteBulb::CreateFunc, &CLiteBulb::fileVersion,
                                      CLiteBulb::kFileVersion, &CActor::classType, sizeof(CLiteBulb));

static ProfileTag gTagLiteBulbProcess("CLiteBulb_process");
static ProfileTag gTagLiteBulbRender("CLiteBulb_render");

static const char kDefaultSpot[] = "lights\\default_spot.tga";
static const char kDefaultOmniFalloff[] = "lights\\default_omni_falloff.tga";
// Gobo names the level editor wrote for "no gobo chosen".
static const char kEditorDefaultGobo[] = "spot_gobo_default.";

namespace {

// The keys and labels of the gobo frames' properties, which live as long
// as the class.
struct SGoboKeys {
    char keys[CLiteBulb::kMaxGoboFrames][16];
    char labels[CLiteBulb::kMaxGoboFrames][16];
    char influenceKeys[CLiteBulb::kMaxInfluences][12];
    char influenceLabels[CLiteBulb::kMaxInfluences][16];

    // Keys count influences from 0 and labels from 1, so hActor0 is shown as "Influence 1".
    SGoboKeys()
    {
        for (int i = 0; i < CLiteBulb::kMaxGoboFrames; i++) {
            snprintf(keys[i], sizeof keys[i], "goboList[%d]", i);
            snprintf(labels[i], sizeof labels[i], "Frame %d", i);
        }
        for (int i = 0; i < CLiteBulb::kMaxInfluences; i++) {
            snprintf(influenceKeys[i], sizeof influenceKeys[i], "hActor%d", i);
            snprintf(influenceLabels[i], sizeof influenceLabels[i], "Influence %d", i + 1);
        }
    }
};

const SGoboKeys& goboKeys()
{
    // Built on the first call, so class registration does not depend on the order in which static
    // objects are initialised.
    static const SGoboKeys keys;
    return keys;
}

CLiteBulb* scriptBulb(const CScriptArgs& args, const char* function)
{
    // Slot 0 holds the bulb, which is why the proxies read their flag from slot 1. They do nothing
    // when this gives null.
    return static_cast<CLiteBulb*>(scriptActorObject(args, 0, "CLiteBulb", function, &CLiteBulb::classType));
}

void activateProxy(void* block)
{
    CScriptArgs args(block);
    if (CLiteBulb* bulb = scriptBulb(args, "activate"))
        bulb->activate(args.getBool(1));
}

void activateFlickerProxy(void* block)
{
    CScriptArgs args(block);
    if (CLiteBulb* bulb = scriptBulb(args, "activateFlicker"))
        bulb->activateFlicker(args.getBool(1));
}

// The swing angle of a displacement across a pendulum of that signed
// length; an upright pendulum of no length is left straight.
float swingAngle(float across, float length)
{
    // The sign of the length decides the direction of the tilt: 10 across a length of -50 gives
    // atan(-0.2), about -0.197 radians.
    if (length != 0.0f)
        return atanf(across / length);
    // Dividing by a zero length is avoided by taking the limit: a quarter turn towards the
    // displacement's side, or no turn without a displacement.
    return across > 0.0f ? 1.5707964f : across < 0.0f ? -1.5707964f : 0.0f;
}

} // namespace

// Part numbers of -1 mean that no part was found. Flicker starts in an on phase of no length, so
// the first flicker call with a positive time step ends it and draws an off phase.
CLiteBulb::CLiteBulb()
    : onRGB(0x808080), onIntensity(1.0f), isOn(true), goboCount(1), goboFPS(10.0f), connectToLightning(false),
      turnOffDuringLightning(false), collisionFlag(0), groundType(0), useFlicker(false), offRGB(0),
      offIntensity(1.0f), interpolateFlicker(false), minFlickerOnTime(0.05f), maxFlickerOnTime(0.25f),
      minFlickerOffTime(0.05f), maxFlickerOffTime(0.25f), heightOffset(50.0f), deltaMultiplier(10.0f),
      goboTime(0.0f), onPart(-1), offPart(-1), switchParts(false), flickerOnPhase(true), phaseLength(0.0f),
      phaseTimer(0.0f), influenceCount(0), influenceCentre(0.0f, 0.0f, 0.0f), setupOrient(0.0f, 0.0f, 0.0f)
{
    // The record's general defaults come first, because the lines after them override some of the
    // same fields.
    lightInfo.setDefaults();
    lightInfo.lightType = eLightOmni;
    lightInfo.size = CVector(32.0f, 32.0f, 32.0f);
    lightInfo.lightSetFlag = true;
    lightInfo.castSetShadows = false;
    lightInfo.lightActorFlag = true;
    lightInfo.castActorShadows = false;
    lightInfo.blendMode = 1;
    lightInfo.innerRange = 0.0f;
    lightInfo.range = 22.0f;
    falloffTex.setName(kDefaultOmniFalloff);
    goboList[0].setName(kDefaultSpot);
    memset(influences, 0, sizeof influences);
}

CLiteBulb::~CLiteBulb()
{
    for (HActor& h : hActor)
        h = HActor();
    lightInfo.freeMemory();
}

void CLiteBulb::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    // The parent's properties are taken over before the bulb adds its own.
    classType.inheritParentProperties();
    const SGoboKeys& keys = goboKeys();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CLiteBulb, member)
    // The light's switches are bytes in its record.
    classType.add(CEntityProperty::eInt, "Type", "lightInfo.lightType", OFFSET(lightInfo.lightType), true, 4);
    classType.add(CEntityProperty::eCVector, "Size", "lightInfo.size", OFFSET(lightInfo.size), true, sizeof(CVector));
    classType.add(CEntityProperty::eTextureStruct, "Falloff texture", "falloffTex", OFFSET(falloffTex), true,
                  sizeof(textureStruct));
    classType.add(CEntityProperty::eBool, "Light set geometry", "lightInfo.lightSetFlag",
                  OFFSET(lightInfo.lightSetFlag), true, 1);
    classType.add(CEntityProperty::eBool, "Dynamic set shadows", "lightInfo.castSetShadows",
                  OFFSET(lightInfo.castSetShadows), true, 1);
    classType.add(CEntityProperty::eBool, "Light actors", "lightInfo.lightActorFlag",
                  OFFSET(lightInfo.lightActorFlag), true, 1);
    classType.add(CEntityProperty::eBool, "Cast dynamic actor shadows", "lightInfo.castActorShadows",
                  OFFSET(lightInfo.castActorShadows), true, 1);
    classType.add(CEntityProperty::eInt, "Blend mode", "lightInfo.blendMode", OFFSET(lightInfo.blendMode), true, 4);
    classType.add(CEntityProperty::eUnsigned, "Color", "onRGB", OFFSET(onRGB), true, 4);
    classType.add(CEntityProperty::eFloat, "Intensity", "onIntensity", OFFSET(onIntensity), true, 4);
    classType.add(CEntityProperty::eBool, "Is initially ON", "isOn", OFFSET(isOn), true, 1);
    classType.add(CEntityProperty::eFloat, "Gobo FPS", "goboFPS", OFFSET(goboFPS), true, 4);
    for (int i = 0; i < kMaxGoboFrames; i++)
        classType.add(CEntityProperty::eTextureStruct, keys.labels[i], keys.keys[i],
                      OFFSET(goboList) + i * sizeof(textureStruct), true, sizeof(textureStruct));
    classType.add(CEntityProperty::eBool, "Connect switch to lightning", "connectToLightning",
                  OFFSET(connectToLightning), true, 1);
    classType.add(CEntityProperty::eBool, "Turn off light during lightning", "turnOffDuringLightning",
                  OFFSET(turnOffDuringLightning), true, 1);
    classType.add(CEntityProperty::eCModelInstance, "Model File", "modelInstance", OFFSET(modelInstance), true,
                  sizeof(CModelInstance));
    classType.add(CEntityProperty::eInt, "Should collide", "collisionFlag", OFFSET(collisionFlag), true, 4);
    classType.add(CEntityProperty::eInt, "Ground Type", "groundType", OFFSET(groundType), true, 4);
    classType.add(CEntityProperty::eBool, "Should Flicker", "useFlicker", OFFSET(useFlicker), true, 1);
    classType.add(CEntityProperty::eUnsigned, "Flicker OFF color", "offRGB", OFFSET(offRGB), true, 4);
    classType.add(CEntityProperty::eFloat, "Flicker OFF intensity", "offIntensity", OFFSET(offIntensity), true, 4);
    classType.add(CEntityProperty::eBool, "Interpolate flicker", "interpolateFlicker", OFFSET(interpolateFlicker),
                  true, 1);
    classType.add(CEntityProperty::eFloat, "Min flicker ON time", "minFlickerOnTime", OFFSET(minFlickerOnTime), true,
                  4);
    classType.add(CEntityProperty::eFloat, "Max flicker ON time", "maxFlickerOnTime", OFFSET(maxFlickerOnTime), true,
                  4);
    classType.add(CEntityProperty::eFloat, "Min flicker OFF time", "minFlickerOffTime", OFFSET(minFlickerOffTime),
                  true, 4);
    classType.add(CEntityProperty::eFloat, "Max flicker OFF time", "maxFlickerOffTime", OFFSET(maxFlickerOffTime),
                  true, 4);
    classType.add(CEntityProperty::eFloat, "Height offset", "heightOffset", OFFSET(heightOffset), true, 4);
    classType.add(CEntityProperty::eFloat, "Multiplier on position offset", "deltaMultiplier",
                  OFFSET(deltaMultiplier), true, 4);
    for (int i = 0; i < kMaxInfluences; i++)
        classType.add(CEntityProperty::eHActor, keys.influenceLabels[i], keys.influenceKeys[i],
                      OFFSET(hActor) + i * sizeof(HActor), true, sizeof(HActor));
#undef OFFSET
    // Without a running script machine the properties are still registered and only the script
    // exports are skipped.
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CLiteBulb", "CActor", -1);
    DromelVirtualMachine::exportNativeFunction("CLiteBulb", "void activate(bool flag)", activateProxy);
    DromelVirtualMachine::exportNativeFunction("CLiteBulb", "void activateFlicker(bool flag)", activateFlickerProxy);
}

// ---- Level text ---------------------------------------------------------------------------------

bool CLiteBulb::readPropertyText(const char* name, CInStream& in, String& error)
{
    // Handles text keys that differ from the registered property names, and passes everything else
    // to CActor. The gobo count has to come before the frames it covers, because the loop below
    // recognises only that many frame keys.
    if (!__zevi_stricmp(name, "goboCount")) {
        int count = 0;
        if (!CRWBase::readText_int(in, &count, error))
            return false;
        // The frames are a fixed table: a larger count would name frames
        // past it.
        if (count < 0 || count > kMaxGoboFrames) {
            error.printf("goboCount %d is outside 0 to %d", count, (int)kMaxGoboFrames);
            return false;
        }
        goboCount = count;
        return true;
    }
    // With a count of 3 the keys goboList_0 to goboList_2 are accepted, while goboList_3 falls
    // through to the parent. Before any count is read, the constructor's 1 applies.
    for (int i = 0; i < goboCount; i++) {
        char key[24];
        snprintf(key, sizeof key, "goboList_%d", i);
        if (!__zevi_stricmp(name, key))
            return readText_textureStruct(in, &goboList[i], error) != 0;
    }
    if (!__zevi_stricmp(name, "lightInfo.lightMode")) {
        int type = 0;
        if (!CRWBase::readText_int(in, &type, error))
            return false;
        // Any number is stored here; setup is where a type that no light has gets refused.
        lightInfo.lightType = (ELightType)type;
        return true;
    }
    // Maps text keys to record fields whose names differ: innerFalloff fills innerRange, fallOff
    // fills range and nearClip fills nearPlane.
    static const struct {
        const char* key;
        float CBasicLightInfo::*value;
    } kLightValues[] = {
        { "lightInfo.innerFalloff", &CBasicLightInfo::innerRange },
        { "lightInfo.fallOff", &CBasicLightInfo::range },
        { "lightInfo.focalLength", &CBasicLightInfo::focalLength },
        { "lightInfo.nearClip", &CBasicLightInfo::nearPlane },
    };
    for (const auto& v : kLightValues)
        if (!__zevi_stricmp(name, v.key))
            return CRWBase::readText_float(in, &(lightInfo.*v.value), error) != 0;
    return CActor::readPropertyText(name, in, error);
}

bool CLiteBulb::writeText(CWriter& writer, String& error)
{
    // The count is written before the frames so that readPropertyText knows how many frame keys to
    // accept. The first write that fails stops the rest, leaving its error in place.
    bool ok = CActor::writeText(writer, error) && writer.write_int("goboCount", &goboCount, error);
    for (int i = 0; ok && i < goboCount; i++) {
        char key[24];
        snprintf(key, sizeof key, "goboList_%d", i);
        ok = write_textureStruct(writer, key, &goboList[i], error);
    }
    return ok && writer.write_float("lightInfo.innerFalloff", &lightInfo.innerRange, error) &&
           writer.write_float("lightInfo.fallOff", &lightInfo.range, error) &&
           writer.write_float("lightInfo.focalLength", &lightInfo.focalLength, error) &&
           writer.write_float("lightInfo.nearClip", &lightInfo.nearPlane, error);
}

// ---- Set-up ---------------------------------------------------------------------------------------

CModelInstance* CLiteBulb::getModelInstancePtr()
{
    // An empty model name means the lamp has no model.
    return modelInstance.getModelName()[0] ? &modelInstance : nullptr;
}

void CLiteBulb::showPart(bool on)
{
    // True only when the model has both parts, so a model with just one of them is never switched.
    if (!switchParts)
        return;
    modelInstance.setPartStatus(onPart, on);
    modelInstance.setPartStatus(offPart, !on);
}

bool CLiteBulb::setup(String& error, CStrList& warnings)
{
    // Prepares the lamp in an order that matters: the parent first, then the light record, the
    // model, the bounds, the textures, the flags and the influences. The last step runs
    // updateLightInfo once, so the record already holds usable values before the first processed
    // frame.
    if (!CActor::setup(error, warnings))
        return false;
    // The level gives the type as a number; one no light has is the
    // level's fault, told as its error rather than the game's fatal exit.
    if (!isLightType(lightInfo.lightType)) {
        error.printf("CLiteBulb '%s' has bogus light type %d.", getName(), (int)lightInfo.lightType);
        return false;
    }
    copyCut(lightInfo.name, sizeof lightInfo.name, getName());
    // The same placement fields are copied again by setPos on every move; precomputeStuff must
    // follow them, as it works from the record.
    lightInfo.position = pos;
    lightInfo.orientation = orient;
    lightInfo.axes = dirMat;
    lightInfo.colour = onRGB;
    lightInfo.intensity = onIntensity;
    lightInfo.precomputeStuff();

    // Cleared first so that a lamp without a model, or one set up again, keeps no part numbers
    // from earlier.
    onPart = offPart = -1;
    switchParts = false;
    const bool hasModel = modelInstance.getModelName()[0] != 0;
    if (hasModel) {
        if (!modelInstance.cache(error, warnings, false))
            return false;
        onPart = modelInstance.findPartByName("light_on");
        offPart = modelInstance.findPartByName("light_off");
        // A negative number means the part is missing.
        switchParts = onPart >= 0 && offPart >= 0;
        showPart(isOn);
    }

    const CVector& s = lightInfo.size;
    CBoundingBox3D box;
    // Bounds are in the lamp's own frame. Spot and directional lights reach from the origin along
    // +z, while the others are centred: the default size of 32 gives -16 to 16 on each axis.
    if (lightInfo.lightType == eLightSpot) {
        const float w = lightInfo.range * lightInfo.focalLength / 18.0f;
        box = CBoundingBox3D(CVector(-w, -w, 0.0f), CVector(w, w, lightInfo.range));
    } else if (lightInfo.lightType == eLightDirectional) {
        box = CBoundingBox3D(CVector(-s.x / 2.0f, -s.y / 2.0f, 0.0f), CVector(s.x / 2.0f, s.y / 2.0f, s.z));
    } else {
        box = CBoundingBox3D(s * -0.5f, s * 0.5f);
    }
    // The model may stick out of the lit volume, so the bounds are grown to hold both.
    if (hasModel)
        box.add(modelInstance.getBoundingBox());
    setBoundingBox(box);

    // Compares only the prefix, ignoring case; the -1 leaves out the terminating zero, so any file
    // extension matches. This must come before the caching below, or the editor's placeholder name
    // would be looked up as a texture.
    for (int i = 0; i < goboCount; i++)
        if (!__zevi_strnicmp(goboList[i].name, kEditorDefaultGobo, (int)sizeof kEditorDefaultGobo - 1))
            goboList[i].setName(kDefaultSpot);
    if (!CMini3D::cacheTexture(&falloffTex, error, warnings))
        return false;
    for (int i = 0; i < goboCount; i++)
        if (!CMini3D::cacheTexture(&goboList[i], error, warnings))
            return false;

    // A lamp without a model has nothing to draw or to bump into, so both flags go. Its light does
    // not need them, since process queues it.
    if (hasModel) {
        flags |= kActorFlag_Drawn;
        if (collisionFlag != 0)
            flags |= kActorFlag_Collides;
        else
            flags &= ~(u32)kActorFlag_Collides;
    } else {
        flags &= ~(u32)(kActorFlag_Drawn | kActorFlag_Collides);
    }

    // Resolves the handles into a packed table, skipping empty ones. Each handle adds at most one
    // entry, so the table cannot overflow if it is as long as hActor.
    influenceCount = 0;
    CVector sum(0.0f, 0.0f, 0.0f);
    for (HActor& h : hActor) {
        if (CActor* a = h.ptr()) {
            influences[influenceCount++] = a;
            sum = sum + a->getWorldBoundsCentre();
        }
    }
    // The rest centre is the mean of the objects' centres: x values of 0 and 10 give 5. Without
    // influences it is the lamp's own position, which avoids a division by zero and gives the
    // lightning jitter its centre.
    influenceCentre = influenceCount > 0 ? sum * (1.0f / (float)influenceCount) : pos;
    // Kept as the rest orientation. Swing adds its tilt to this rather than to the current angles,
    // so tilts do not pile up from frame to frame.
    setupOrient = orient;
    updateLightInfo();
    return true;
}

void CLiteBulb::setPos(const CVector* newPos, const CMatrix* mat)
{
    // The parent updates pos, orient and dirMat first; copying them earlier would leave the light
    // a move behind.
    CActor::setPos(newPos, mat);
    lightInfo.position = pos;
    lightInfo.orientation = orient;
    lightInfo.axes = dirMat;
    lightInfo.precomputeStuff();
}

void CLiteBulb::activate(bool on)
{
    // Changes the switch and the model's parts at once, but the light record follows only at the
    // next updateLightInfo. When connectToLightning is set, process overwrites the switch every
    // frame.
    isOn = on;
    showPart(on);
}

// ---- The frame ---------------------------------------------------------------------------------------

bool CLiteBulb::lightningFlashing() const
{
    // A level without a sky box has no lightning.
    return gSkyBox && gSkyBox->lightningLevel > 0.0f;
}

void CLiteBulb::swing()
{
    // Moves and tilts the lamp by how far the influencing objects have drifted from their rest
    // centre. It needs at least one influence, since it divides by their number; process checks
    // that before calling.
    CVector sum(0.0f, 0.0f, 0.0f);
    for (int i = 0; i < influenceCount; i++)
        sum = sum + influences[i]->getWorldBoundsCentre();
    const CVector M = sum * (1.0f / (float)influenceCount);
    const CVector& B = influenceCentre;
    const CVector D = M - B;
    CEulerAngles angles = setupOrient;
    if (heightOffset > 0.0f) {
        // A lamp hanging from a pivot above the centre tilts away from where
        // the centre went.
        const float length = M.y - (B.y + heightOffset);
        // The length is negative while the centre is below the pivot. With a height offset of 50
        // and a centre moved 10 along z at the same height, it is -50 and the pitch changes by
        // about -0.197 radians, or -11.3 degrees.
        angles.pitch += swingAngle(D.z, length);
        angles.bank += swingAngle(D.x, length);
    }
    // The drift is scaled, then added to the rest centre: at the default multiplier of 10, a
    // centre that moved 0.5 puts the lamp 5 away from it.
    const CVector at = B + D * deltaMultiplier;
    CMatrix m;
    m.genMatrix(angles);
    setPos(&at, &m);
}

void CLiteBulb::flicker(float dt)
{
    // Counts the current phase down and, once it has run out, switches to the other phase with a
    // newly drawn length. At most one switch happens per call, and time left over from a long
    // frame is dropped.
    phaseTimer -= dt;
    if (phaseTimer > 0.0f)
        return;
    flickerOnPhase = !flickerOnPhase;
    phaseTimer = flickerOnPhase ? fRand(minFlickerOnTime, maxFlickerOnTime)
                                : fRand(minFlickerOffTime, maxFlickerOffTime);
    showPart(flickerOnPhase);
    // The full length is kept beside the running timer so that updateLightInfo can work out how
    // far the phase has got.
    phaseLength = phaseTimer;
}

void CLiteBulb::process(float dt)
{
    // The profile enter and exit are a pair, so an early return added between them would need its
    // own exit.
    PROFILE_ENTER(gTagLiteBulbProcess);
    if (influenceCount > 0)
        swing();
    // While the switch is off the phase and its timer stand still, and flicker resumes from there.
    if (useFlicker && isOn)
        flicker(dt);
    if (goboCount < 2) {
        goboTime = 0.0f;
    } else {
        const float count = (float)goboCount;
        goboTime += dt * goboFPS;
        // Wraps the time into the range from 0 to the count: with 4 frames, 9.5 becomes 1.5.
        // Because floor rounds down, a negative rate works too, and -0.5 becomes 3.5.
        goboTime -= count * floorf(goboTime / count);
    }
    if (connectToLightning) {
        // The switch is worked out afresh each frame, so the lamp is on only while lightning
        // flashes.
        isOn = false;
        if (lightningFlashing()) {
            isOn = true;
            lightInfo.intensity = 8.0f * gSkyBox->lightningLevel;
            // The jitter starts from the fixed centre each time, not from the last position, so
            // the lamp cannot wander off. A random value of 0.75 shifts an axis by 0.05.
            CVector at = influenceCentre;
            at.x += -0.1f + 0.2f * randomUnit();
            at.y += -0.1f + 0.2f * randomUnit();
            at.z += -0.1f + 0.2f * randomUnit();
            setPos(&at, nullptr);
        }
    }
    // Runs after everything that changes the switch, the phase or the gobo time, and before the
    // test below, which reads the colour it sets.
    updateLightInfo();
    // A dark light, or one that lights neither the level nor the actors, is not queued.
    if (lightInfo.colour != 0 && (lightInfo.lightSetFlag || lightInfo.lightActorFlag)) {
        if (roomCount >= kMaxRooms)
            reinsertIntoBsp();
        addDynamicLightNextFrame(lightInfo);
    }
    PROFILE_EXIT(gTagLiteBulbProcess);
}

void CLiteBulb::updateLightInfo()
{
    // Both dark exits set only the colour; intensity and textures keep their old values, which
    // does not show because process skips a light of colour 0.
    if (!isOn || (turnOffDuringLightning && lightningFlashing())) {
        lightInfo.colour = 0;
        return;
    }
    if (useFlicker) {
        // With an off colour of 0 the off phase goes dark at once, even when interpolation is on.
        // Only the on phase then fades, rising from black.
        if (!flickerOnPhase && offRGB == 0) {
            lightInfo.colour = 0;
            return;
        }
        // The fraction t runs from 0 to 1 as the timer runs down: 0.05 left of 0.2 gives 0.75.
        // Each phase starts from the other's values and ends at its own, so between an off
        // intensity of 1 and an on intensity of 3, that point of the on phase gives 2.5.
        if (interpolateFlicker) {
            // A phase of no length is over as soon as it starts.
            const float t = phaseLength > 0.0f ? 1.0f - phaseTimer / phaseLength : 1.0f;
            if (flickerOnPhase) {
                lightInfo.colour = lerpARGB(offRGB, onRGB, t);
                lightInfo.intensity = offIntensity + t * (onIntensity - offIntensity);
            } else {
                lightInfo.colour = lerpARGB(onRGB, offRGB, t);
                lightInfo.intensity = onIntensity + t * (offIntensity - onIntensity);
            }
        } else {
            lightInfo.colour = flickerOnPhase ? onRGB : offRGB;
            lightInfo.intensity = flickerOnPhase ? onIntensity : offIntensity;
        }
    } else {
        lightInfo.colour = onRGB;
        lightInfo.intensity = onIntensity;
    }
    if (goboCount > 0) {
        // The fraction is cut off to give the frame number. Rounding in the wrap can leave the
        // time equal to the count, so the index is held at the last frame. With no frames the gobo
        // pointer is left as it was.
        const int frame = (int)goboTime;
        lightInfo.setGoboTexturePtr(&goboList[frame < goboCount ? frame : goboCount - 1]);
    }
    lightInfo.setFalloffTexturePtr(&falloffTex);
}

void CLiteBulb::addToDisplayList(CDisplayList& list)
{
    PROFILE_ENTER(gTagLiteBulbRender);
    // Paired with instanceRestore below, which has to run whether or not a model was drawn.
    instance(list);
    if (modelInstance.getModelName()[0] && modelInstance.isCached()) {
        SModelRenderOptions options;
        options.setDefaults();
        // The frame number is noted only when the model was really added to the list, so a lamp
        // without a visible model does not count as seen.
        if (modelInstance.addToDisplayList(list, options))
            lastVisibleFrame = (s32)gFrameNumber;
    }
    list.instanceRestore();
    PROFILE_EXIT(gTagLiteBulbRender);
}
