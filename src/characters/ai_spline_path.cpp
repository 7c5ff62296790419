/*
 * Turns a spline path into one whose key durations are arc lengths, so time along it measures
 * distance. The base class sets the path up first, then each segment is converted to Bezier form
 * and measured, and the timing is rebuilt from the results. A small script binding answers whether
 * the path is occupied.
 */
#include "characters/ai_spline_path.h"

#include "actorbase/actor_base_globals.h"
#include "core/math/spline.h"
#include "core/script_binding.h"
#include "core/script_checks.h"
#include "framework/dromel.h"

int CAiSplinePath::fileVersion = CAiSplinePath::kFileVersion;
CEntityClassType CAiSplinePath::classType("CAiSplinePath", &CAiSplinePath::CreateFunc, &CAiSplinePath::fileVersion,
                                          CAiSplinePath::kFileVersion, &CSplinePath::classType,
                                          sizeof(CAiSplinePath));

namespace {

// The arc-length tolerance of a segment's duration.
const float kLengthTolerance = 0.01f;

void aisplinepath_isOccupied_proxy(void* block)
{
    CScriptArgs args(block);
    // Word 0 is the result slot and word 1 the object. A null object raises a script error and
    // leaves the result unwritten.
    if (args.getWord(1) == 0) {
        scriptRaise("CAiSplinePath", "isOccupied", "called on a NULL object");
        return;
    }
    const CAiSplinePath* path = static_cast<const CAiSplinePath*>(
        scriptActorObject(args, 1, "CAiSplinePath", "isOccupied", &CAiSplinePath::classType));
    if (path)
        args.setBool(0, path->isOccupied());
}

} // namespace

CAiSplinePath::CAiSplinePath() : CSplinePath((int)sizeof(SSplineKey)) {}

CAiSplinePath::~CAiSplinePath() {}

void CAiSplinePath::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    // Without a running script machine the entity class is still registered, and just the script
    // exports are skipped.
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CAiSplinePath", "CSplinePath", -1);
    DromelVirtualMachine::exportNativeFunction("CAiSplinePath", "bool isOccupied()", aisplinepath_isOccupied_proxy);
}

bool CAiSplinePath::setup(String& error, CStrList& warnings)
{
    if (!CSplinePath::setup(error, warnings))
        return false;
    // For at³ + bt² + ct + d with t from 0 to 1, the inner control points lie at thirds. On one
    // axis, a = b = 0, c = 3, d = 1 gives 1, 2, 3, 4, a segment of length 3.
    const float third = 1.0f / 3.0f;
    const float twoThirds = 2.0f / 3.0f;
    for (int i = 0; i < getKeyCount(); i++) {
        // The segment's Bezier control points from its cubic coefficients.
        const C3DCubicSpline& s = getSplineFromKey(i);
        const CVector a(s.ax, s.ay, s.az), b(s.bx, s.by, s.bz), c(s.cx, s.cy, s.cz), d(s.dx, s.dy, s.dz);
        const CVector p0 = d;
        const CVector p1 = d + c * third;
        const CVector p2 = d + b * third + c * twoThirds;
        const CVector p3 = a + b + c + d;
        setKeyDuration(i, approxBezierLength(p0, p1, p2, p3, kLengthTolerance));
    }
    // The start times and the time table follow the new durations.
    setupPath();
    // Clears just these three bits, and the other flags keep their values.
    flags &= ~(u32)(kActorFlag_Drawn | kActorFlag_Collides | kActorFlag_Processes);
    return true;
}
