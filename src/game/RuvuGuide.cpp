#include "game/RuvuGuide.h"

#include <math.h>

#include "actors/paths/camera_path_actor.h"
#include "core/math/mathutil.h"
#include "core/memory/profile.h"
#include "core/text/strutil.h"
#include "game/FloorGameplay.h"
#include "game/RuvuPlayer.h"
#include "gamebase/gamebase.h"

int CRuvuGuide::fileVersion = CRuvuGuide::kFileVersion;
CEntityClassType CRuvuGuide::classType("CRuvuGuide", &CRuvuGuide::CreateFunc, &CRuvuGuide::fileVersion,
                                       CRuvuGuide::kFileVersion, &CActor::classType, sizeof(CRuvuGuide));

namespace {

ProfileTag gTagProcess("CRuvuGuide_process");
ProfileTag gTagRender("CRuvuGuide_render");

// Shared by every guide of the level.
CCameraPathActor* camPathGuide;
CCameraPathActor* camPathActor;
CRuvuPlayer* ruvuPlayer;
float animationLength;

const float kSideBand = 3.0f;
const float kDepthBand = 5.0f;
const float kFacingChangeTime = 0.5f;

CCameraPathActor* findPath(const char* name)
{
    CActor* actor = gGameBase->findActorByName(name);
    return actor && actor->isOfTypeHash(CCameraPathActor::classType.getNameHash()) ? (CCameraPathActor*)actor
                                                                                    : nullptr;
}

// The world position of the key the follower is at (fraction dropped).
CVector followerKeyPos(const CCameraPathActor* path, const CActor* follower)
{
    if (!path)
        return kZeroVector;
    return path->getWKeyPos((int)path->getFollowerKey(follower));
}

} // namespace

void CRuvuGuide::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    addModelProperties<CRuvuGuide>(classType);
    if (DromelVirtualMachine::isInitialised())
        exportModelFunctions<CRuvuGuide>("bool syncWith(@CRuvuGuide withWhom, string animationName)");
}

bool CRuvuGuide::setup(String& error, CStrList& warnings)
{
    if (gGameBase && stristr(gGameBase->levelName, "Hall"))
        modelInstance.setModelName(gFloorGame->getGuide());
    camPathGuide = findPath("Guide_Path");
    camPathActor = findPath("CameraPathActor0");
    CActor* player = gGameBase ? gGameBase->findActorByName("RuvuPlayer0") : nullptr;
    ruvuPlayer = player && player->isOfTypeHash(CRuvuPlayer::classType.getNameHash()) ? (CRuvuPlayer*)player : nullptr;
    if (!CActorBase::setup(error, warnings))
        return false;
    if (!modelInstance.cache(error, warnings, false))
        return false;
    modelInstance.setAnimation(kAnimWalk, 0.0f, 0.0f, 0);
    if (!setupModel(error, warnings))
        return false;
    facingAnimation = kAnimWalk;
    return true;
}

int CRuvuGuide::chooseFacingAnimation(const CVector& p, const CVector& g, int current)
{
    const float px = fabsf(p.x), gx = fabsf(g.x);
    const bool outside = px < gx - kSideBand || px > gx + kSideBand;
    if (outside && fabsf(p.z - g.z) < kDepthBand) {
        if (p.x < g.x)
            return kAnimFacingLeft;
        if (p.x > g.x)
            return kAnimFacingRight;
        return current;
    }
    if (px > gx - kSideBand && px < gx + kSideBand)
        return kAnimFacingAhead;
    return kAnimStanding;
}

void CRuvuGuide::process(float dt)
{
    if (flags & kActorFlag_CinematControl)
        return;
    PROFILE_ENTER(gTagProcess);
    advanceModel(dt);
    if (gGameBase && !stristr(gGameBase->levelName, "Entrance") && camPathGuide) {
        const CVector p = followerKeyPos(camPathActor, ruvuPlayer);
        const CVector g = followerKeyPos(camPathGuide, this);
        animationLength -= dt;
        if (camPathGuide->isFollowerPaused(this)) {
            if (modelInstance.getCurrentAnimation(0) == kAnimWalk) {
                facingAnimation = chooseFacingAnimation(p, g, facingAnimation);
                startAnimation(facingAnimation, -1.0f);
                animationLength = modelInstance.getCurrentAnimationLength(0);
            } else if (animationLength <= kFacingChangeTime) {
                const int next = facingAnimation == kAnimFacingLeft    ? kAnimFacingLeft + 1
                                 : facingAnimation == kAnimFacingRight ? kAnimFacingRight + 1
                                 : facingAnimation == kAnimFacingAhead ? kAnimStanding
                                                                       : -1;
                if (next >= 0) {
                    facingAnimation = next;
                    startAnimation(next, -1.0f);
                }
            }
        } else {
            startAnimation(kAnimWalk, -1.0f);
        }
    }
    finishModelFrame();
    PROFILE_EXIT(gTagProcess);
}
