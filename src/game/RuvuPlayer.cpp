/*
 * Lets the player halt and look round while riding a camera path. Each frame process turns away a
 * parent that is not a camera path and a level whose name lacks "Floor", then either stops both
 * followers and turns the player by the controller, or resumes them once nothing holds them. The
 * outcome is kept in gFloorGame, where playerStopped lasts from frame to frame.
 */
#include "game/RuvuPlayer.h"

#include "actors/paths/camera_path_actor.h"
#include "core/memory/debug_print.h"
#include "core/text/strutil.h"
#include "framework/dromel.h"
#include "game/FloorGameplay.h"
#include "game/hud/RuvuHUD.h"
#include "game/game.h"
#include "game/gameview.h"

int CRuvuPlayer::fileVersion = CRuvuPlayer::kFileVersion;
CEntityClassType CRuvuPlayer::classType("CRuvuPlayer", &CRuvuPlayer::CreateFunc, &CRuvuPlayer::fileVersion,
                                        CRuvuPlayer::kFileVersion, &CActor::classType, sizeof(CRuvuPlayer));

// Radians a second of look at full deflection.
static const float kLookRate = 0.4f;

void CRuvuPlayer::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
    if (DromelVirtualMachine::isInitialised())
        DromelVirtualMachine::exportClass(kScriptName, "CActor", -1);
}

bool CRuvuPlayer::setup(String& error, CStrList& warnings)
{
    // The base setup has to come first, because the flags are then assigned whole and replace what
    // it left in them.
    if (!CActorBase::setup(error, warnings))
        return false;
    // The player is processed wherever the level's rooms place it (a set
    // without rooms too): the hall's stop and look need it every frame.
    flags = kActorFlag_Collides | kActorFlag_Processes | kActorFlag_AlwaysProcess;
    return true;
}

void CRuvuPlayer::process(float dt)
{
    CActor* parent = getAttachParent();
    if (!parent)
        return;
    if (!parent->isOfTypeHash(CCameraPathActor::classType.getNameHash())) {
        debugPrint("RUVU: ERROR: CRuvuPlayer will only work with a CCameraPathActor parent!\n");
        return;
    }
    if (!gGameBase || !stristr(gGameBase->levelName, "Floor"))
        return;
    CFloorGameplay& floor = *gFloorGame;
    SController* controller = gGame->getPlayerPhysicalController(localPlayerIndex);
    const SControlInstance* controls =
        localPlayerIndex >= 0 && localPlayerIndex < kMaxLocalPlayers ? &gGame->controlInstances[localPlayerIndex]
                                                                      : nullptr;
    const CRuvuHUD* hud = CRuvuHUD::GetInstance();
    const int options = hud ? hud->buttonCount() : 0;
    // Without a HUD the button count is 0, so a missing HUD does not block the stop.
    if (controller && controller->pressed[1] && options == 0 && floor.voiceTimer <= 0.0f && !floor.itemDialogueOpen) {
        floor.pauseBoth();
        floor.playerStopped = true;
        // Clearing atListedDoor here lets the other branch resume the walk later; with
        // keepInteraction set, the door goes on holding the player.
        if (!floor.keepInteraction) {
            floor.atListedDoor = false;
            floor.itemsActive = false;
        }
        // First a rate, then an angle: half deflection gives 0.2 radians a second, and at a dt of
        // 0.05 that adds 0.01 to the view's angle. Without controls the rate is 0.
        lookAngles.pitch = kLookRate * (controls ? controls->getControlState(eControlCameraP) : 0.0f);
        lookAngles.heading = kLookRate * (controls ? controls->getControlState(eControlCameraH) : 0.0f);
        lookAngles.bank = 0.0f;
        const CEulerAngles& view = gMainView->angles;
        lookAngles.pitch = view.pitch + lookAngles.pitch * dt;
        lookAngles.heading = view.heading + lookAngles.heading * dt;
        lookAngles.bank = view.bank;
        setPosEulerAngles(nullptr, &lookAngles);
    } else if (floor.voiceTimer <= 0.0f && !floor.itemDialogueOpen && !floor.atListedDoor && !floor.guideMenuOpen &&
               !floor.npcTalkPending && !floor.exitPromptOpen) {
        // Reached in each frame that nothing holds the walk, not only in the one where the button
        // is let go.
        floor.resumeBoth();
        floor.playerStopped = false;
        floor.keepInteraction = false;
        parent->positionAttachedActors();
    }
}
