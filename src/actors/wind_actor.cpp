/*
 * Turns two angles into a world direction and scales it by a magnitude drawn at random.
 * computeWindVector does the trigonometry and keeps the result in windDirection; process and
 * getWindVel only multiply that by a fresh draw. The direction is renewed by setup and by the four
 * setters, so writing heading or pitch directly has no effect until one of them runs. Scripts
 * reach the same setters through proxies that initClass exports.
 */
#include "actors/wind_actor.h"

#include <math.h>

#include "actorbase/actor_base_globals.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/script_binding.h"
#include "framework/dromel.h"

int CWindActor::fileVersion = CWindActor::kFileVersion;
CEntityClassType CWindActor::classType("CWindActor", &CWindActor::CreateFunc, &CWindActor::fileVersion,
                                       CWindActor::kFileVersion, &CActor::classType, sizeof(CWindActor));

// The program's wind outside any level: made with the program (the entity
// table builds itself for entities made before main) and never set up.
static CWindActor ourWind;
// Points at a static object, so it must not be deleted.
CWindActor* gWind = &ourWind;

namespace {

// The vector at length, or zero for a zero vector.
CVector atLength(const CVector& v, float length)
{
    const float n = sqrtf(v.x * v.x + v.y * v.y + v.z * v.z);
    // Keeps the division below from a zero length.
    if (n <= 0.0f)
        return CVector(0.0f, 0.0f, 0.0f);
    return v * (length / n);
}

// Argument 0 of a script call is the actor itself; the proxies test the result for null and then
// drop the call.
CWindActor* scriptWind(const CScriptArgs& args, const char* function)
{
    return static_cast<CWindActor*>(scriptActorObject(args, 0, "CWindActor", function, &CWindActor::classType));
}

// Makes one function that takes the script's argument block: setHeading becomes setHeadingProxy,
// and its name is also passed on as text. The new value is argument 1, since argument 0 is the
// actor.
#define WIND_SETTER(function)                                                                                   \
    void function##Proxy(void* block)                                                                           \
    {                                                                                                           \
        CScriptArgs args(block);                                                                                \
        if (CWindActor* wind = scriptWind(args, #function))                                                     \
            wind->function(args.getFloat(1));                                                                   \
    }
WIND_SETTER(setHeading)
WIND_SETTER(setPitch)
WIND_SETTER(setMagnitudeMax)
WIND_SETTER(setMagnitudeMin)
#undef WIND_SETTER

} // namespace

// The zero direction makes process and getWindVel give zero wind until setup or a setter has run.
CWindActor::CWindActor()
    : triggerSize(5.0f, 9.0f, 5.0f), heading(0.0f), pitch(0.0f), magMax(0.0f), magMin(0.0f),
      windDirection(0.0f, 0.0f, 0.0f), windVector(0.0f, 0.0f, 0.0f)
{
}

CWindActor::~CWindActor() {}

// The properties are added whether or not scripts are in use; only the exports need the virtual
// machine, hence the return between the two.
void CWindActor::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CWindActor, member)
    classType.add(CEntityProperty::eCVector, "Size", "triggerSize", OFFSET(triggerSize), true, sizeof(CVector));
    classType.add(CEntityProperty::eFloat, "Horizontal Angle", "heading", OFFSET(heading), true, sizeof(float));
    classType.add(CEntityProperty::eFloat, "Vertical Angle", "pitch", OFFSET(pitch), true, sizeof(float));
    classType.add(CEntityProperty::eFloat, "Force Magnitude", "magMax", OFFSET(magMax), true, sizeof(float));
    // The value under this label is the lower bound of the draw, not a spread around magMax: 2
    // with a magMax of 10 gives magnitudes from 2 to 10.
    classType.add(CEntityProperty::eFloat, "Fluxuation", "magMin", OFFSET(magMin), true, sizeof(float));
#undef OFFSET
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CWindActor", "CActor", -1);
    DromelVirtualMachine::exportNativeFunction("CWindActor", "void setHeading(float angle)", setHeadingProxy);
    DromelVirtualMachine::exportNativeFunction("CWindActor", "void setPitch(float angle)", setPitchProxy);
    DromelVirtualMachine::exportNativeFunction("CWindActor", "void setMagnitudeMax(float mag)", setMagnitudeMaxProxy);
    DromelVirtualMachine::exportNativeFunction("CWindActor", "void setMagnitudeMin(float mag)", setMagnitudeMinProxy);
}

void CWindActor::computeWindVector()
{
    const float h = heading * 3.1415927f / 180.0f, p = pitch * 3.1415927f / 180.0f;
    // Before the turn to world axes, heading 0 and pitch 0 give (0, 0, 1), heading 90 gives (1, 0,
    // 0), and pitch 90 at heading 0 gives (0, -1, 0). Pitch acts through the cosine of the
    // heading, so at heading 90 it changes nothing. The squares already add up to 1; atLength only
    // takes out rounding.
    const CVector d(sinf(h), -cosf(h) * sinf(p), cosf(h) * cosf(p));
    // The actor's own facing enters here and is not read again in process, so a later turn of the
    // actor shows only after the next computation.
    windDirection = getDirMat().xformB2I(atLength(d, 1.0f));
    windVector = windDirection * magMax;
}

bool CWindActor::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    // The processing flag is left as it is, since process has to run for windVector to flicker.
    flags &= ~(u32)(kActorFlag_Drawn | kActorFlag_Collides);
    // The default size of 5, 9, 5 gives x and z from -2.5 to 2.5 and y from 0 to 9. A later change
    // of triggerSize does not alter the box.
    setBoundingBox(CBoundingBox3D(CVector(-triggerSize.x / 2.0f, 0.0f, -triggerSize.z / 2.0f),
                                  CVector(triggerSize.x / 2.0f, triggerSize.y, triggerSize.z / 2.0f)));
    computeWindVector();
    return true;
}

// The flicker's magnitude: one draw, always made so that the sequence of
// draws does not depend on the wind; no largest magnitude is no wind, whatever
// the smallest.
static float flickerMagnitude(float magMin, float magMax)
{
    const float m = fRand(magMin, magMax);
    return magMax > 0.0f ? m : 0.0f;
}

void CWindActor::process(float)
{
    // From the kept direction: a frame of no wind does not lose it.
    windVector = windDirection * flickerMagnitude(magMin, magMax);
}

// Makes a draw of its own instead of returning windVector, so two calls in one frame can differ
// from each other and from getWindVector.
bool CWindActor::getWindVel(const CVector&, CVector* wind) const
{
    *wind = windDirection * flickerMagnitude(magMin, magMax);
    return true;
}

void CWindActor::setHeading(float angle)
{
    // Both ends are accepted, though 0 and 360 are the same direction. A refused angle leaves the
    // old wind in place.
    if (angle > 360.0f || angle < 0.0f) {
        debugPrintf("setHeading called on %s with bogus value %f!!!\n", getName(), (double)angle);
        return;
    }
    heading = angle;
    computeWindVector();
}

void CWindActor::setPitch(float angle)
{
    if (angle > 180.0f || angle < -180.0f) {
        debugPrintf("setPitch called on %s with bogus value %f!!!\n", getName(), (double)angle);
        return;
    }
    pitch = angle;
    computeWindVector();
}

// A maximum of 0 stops the wind, because flickerMagnitude then returns 0.
void CWindActor::setMagnitudeMax(float magnitude)
{
    if (magnitude < 0.0f) {
        debugPrintf("setMagnitudeMax called on %s with negative value %f!!!\n", getName(), (double)magnitude);
        return;
    }
    magMax = magnitude;
    computeWindVector();
}

void CWindActor::setMagnitudeMin(float magnitude)
{
    if (magnitude < 0.0f) {
        debugPrintf("setMagnitudeMin called on %s with negative value %f!!!\n", getName(), (double)magnitude);
        return;
    }
    magMin = magnitude;
    // The computation does not read magMin: windVector goes to magMax, and the new minimum first
    // counts at the next draw.
    computeWindVector();
}
