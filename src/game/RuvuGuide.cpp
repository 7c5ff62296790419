/*
 * Runs a guide that walks along a camera path and turns to the player whenever the path holds it.
 * Setup names the model for a hall level, looks up the paths and the player, and starts the walk;
 * process then advances the model and asks the path whether this guide is paused. A pause reached
 * while walking picks a turn from the player's position, and a hold follows once that turn has
 * nearly run out. When the path moves on, the walk comes back. The actors found and the time left
 * are file-level state that setup must fill before process uses them.
 */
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

const float kSameSpot = 0.5f;   // ft: closer than this the guide keeps its facing
const float kFacingChangeTime = 0.5f;

CCameraPathActor* findPath(const char* name)
{
    CActor* actor = gGameBase->findActorByName(name);
    // The class is checked before the cast, so an actor of this name but of another class counts
    // as no path.
    return actor && actor->isOfTypeHash(CCameraPathActor::classType.getNameHash()) ? (CCameraPathActor*)actor
                                                                                    : nullptr;
}

} // namespace

void CRuvuGuide::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    // The registered parent is CActor, not the C++ base CSkeletonModelActor, so the model's
    // properties are added in a step of their own.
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

// The larger offset decides, and a tie goes to ahead or behind: right -3, ahead 1 gives 10, while
// right 2, ahead -2 gives 12.
int CRuvuGuide::chooseFacingAnimation(float right, float ahead, int current)
{
    if (fabsf(right) < kSameSpot && fabsf(ahead) < kSameSpot)
        return current;
    if (fabsf(ahead) >= fabsf(right))
        return ahead > 0.0f ? kAnimFacingAhead : kAnimTurnAround;
    return right < 0.0f ? kAnimFacingLeft : kAnimFacingRight;
}

int CRuvuGuide::facingHoldFor(int animation)
{
    switch (animation) {
    case kAnimFacingLeft: return kAnimFacingLeft + 1;
    case kAnimFacingRight: return kAnimFacingRight + 1;
    case kAnimTurnAround: return kAnimTurnAround + 1;
    case kAnimFacingAhead: return kAnimStanding;
    // Takes in the holds themselves, so a hold that already plays is not started again each frame.
    default: return -1;
    }
}

void CRuvuGuide::process(float dt)
{
    if (flags & kActorFlag_CinematControl)
        return;
    PROFILE_ENTER(gTagProcess);
    advanceModel(dt);
    if (gGameBase && !stristr(gGameBase->levelName, "Entrance") && camPathGuide) {
        animationLength -= dt;
        if (camPathGuide->isFollowerPaused(this)) {
            // Only a guide still in its walk picks a turn; on later frames the turn or its hold
            // plays instead. Without a player the offset is zero, and the last facing is kept.
            if (modelInstance.getCurrentAnimation(0) == kAnimWalk) {
                // Where the player stands, in the guide's own axes: its
                // right is the body's +x, its front the body's +z.
                const CVector toPlayer = (ruvuPlayer ? ruvuPlayer->getPos() : getPos()) - getPos();
                const CMatrix& m = getDirMat();
                const float right = toPlayer.dotProduct(m.getBodyXAxisInInertialSpace());
                const float ahead = toPlayer.dotProduct(m.getBodyZAxisInInertialSpace());
                facingAnimation = chooseFacingAnimation(right, ahead, facingAnimation);
                startAnimation(facingAnimation, -1.0f);
                animationLength = modelInstance.getCurrentAnimationLength(0);
            } else if (animationLength <= kFacingChangeTime) {
                const int next = facingHoldFor(facingAnimation);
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
