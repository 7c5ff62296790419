/*
 * Builds, resets and describes the character: its registration with the entity and script systems,
 * its saved variant name, its set-up, and the questions about which animation range is playing.
 * Set-up goes from the variant's model through the base's set-up to cloth and ranges, then the
 * box, the body and geoms, and last the events and sound cues. The constructor and setup share
 * init, which resets run-time state and leaves the loaded model and the cues alone. The range
 * questions rest on the indices findAniRanges stores, where -1 stands for a range the skeleton
 * lacks.
 */
#include "characters/character.h"
#include "characters/model_variant.h"

#include <new>
#include <string.h>
#include <strings.h>

#include "animation/bonesim.h"
#include "animation/character_info.h"
#include "animation/character_info_variant.h"
#include "animation/dfm_model.h"
#include "animation/skeleton.h"
#include "characters/ai_controller_base.h"
#include "core/math/mathutil.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "core/script_binding.h"
#include "core/vartable.h"
#include "framework/dromel.h"
#include "framework/entity_class.h"
#include "gamebase/gamebase.h"
#include "physics/world/physics.h"
#include "physics/world/soft_body.h"
#include "world/world_hooks.h"

int CCharacter::fileVersion = CCharacter::kFileVersion;
CEntityClassType CCharacter::classType("CCharacter", nullptr, &CCharacter::fileVersion, CCharacter::kFileVersion,
                                       &CCharacterBase::classType, sizeof(CCharacter));
bool CCharacter::sGVarDebugAINodeStage = false;
float CCharacter::sGVarAIDamageDealtScalar = 0.5f;

namespace {

// Argument bytes of a script call, four for each argument: a character alone takes 4, a character
// with a name or a path point takes 8.
const int kOneCharacterArgs = 4;
const int kCharacterAndNameArgs = 8;
const float kStoppedProcessRadius = 250.0f;
// The box height of a character without a model whose capsule height was not set; the class starts
// that height at -999.
const float kUnsetBoxHeight = 6.0f;

// In the order of EAniRange: findAniRanges stores the index of name i in aniRanges[i], so moving
// an entry here without the enum makes isJumping and the others ask about the wrong range.
const char* const kRangeNames[CCharacter::eRangeCount] = {
    "standAni",   "turnAni",    "dodgeAni",      "jumpAni",      "noGravity",      "noCollision",
    "hurtAni",    "bigHurtAni", "getupAni",      "weaponAni",    "firingAni",      "recoilAni",
    "masterSyncAni", "slaveSyncAni", "lockedTransAni", "noCodeLookAt",
};

// Indexed by EVoice. The nulls at 0, 7, 8, 19 and 20 keep the places of situations without a text,
// so that "die" lands on 21.
const char* const kVoiceSituationNames[eVoiceCount] = {
    nullptr,   "ambient", "ambient_loop", "alerted", "attack", "attack_secondary", "combat_success", nullptr,
    nullptr,   "environmental", "taunt", "acknowledge", "help_response", "conversation", "help", "winded",
    "struggle", "hurt",   "hurt_ally",    nullptr,   nullptr,  "die",
};

bool isNoneName(const char* name) { return strcasecmp(name, "none") == 0; }

} // namespace

CCharacter::CCharacter()
    : deathEvent("void <actor>_onDeath(@CCharacter character)", kOneCharacterArgs),
      aiInitEvent("void <actor>_onAIInit(@CCharacter character)", kOneCharacterArgs),
      rallyPointByNameEvent("void <actor>_reachedRallyPoint(@CCharacter character, String destName)",
                            kCharacterAndNameArgs),
      rallyPointByPathPointEvent("void <actor>_reachedRallyPoint(@CCharacter character, @CPathPoint point)",
                                 kCharacterAndNameArgs),
      attackCompletedEvent("void <actor>_completedAttack(@CCharacter character)", kOneCharacterArgs)
{
    for (SVoiceSituation& s : voiceSituations)
        s = SVoiceSituation{ 0.0f, true };
    // At -1 each range counts as absent, so range questions asked before set-up answer false.
    for (int& range : aniRanges)
        range = -1;
    // The list has no initialiser in the class, and init resets only ignoreCount, so the entries
    // get their first value here.
    for (CCharacter*& c : ignoreList)
        c = nullptr;
    setChannelStatus(DEBUG_CHANNEL_CHARACTER, 2);
    variantName = "standard";
    // A virtual call from a constructor runs this class's init, not a kind's override, because the
    // kind's part does not exist yet. The body is still null at this point.
    init();
    pushVelocity = CVector(0.0f, 0.0f, 0.0f);
    physicsMode = ePhysicsModeSimulated;
    bodyLocked = false;
    secondaryChannel = 0;
    timeOnPlatform = 0.0f;
    ragdollOnPlatform = false;
}

CCharacter::~CCharacter()
{
    // The hero list holds plain pointers, and scripts see its first slot as gLocalHero, so a hero
    // that goes must empty its slot or both would keep a dangling pointer.
    for (CActor*& hero : gHeroList)
        if (hero == this)
            hero = nullptr;
    if (gameView) {
        gGameViews->stopFollowing(gameView);
        gameView = nullptr;
    }
    delete clothSim;
    clothSim = nullptr;
    delete softBody;
    softBody = nullptr;
    // In a destructor this reaches this class's version, not a kind's override; a kind that
    // creates more has to free it in its own destructor.
    killBodyAndGeom();
    aiController = nullptr;
}

void CCharacter::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    classType.inheritParentProperties();
#define OFFSET(member) ENTITY_MEMBER_OFFSET(CCharacter, member)
    classType.add(CEntityProperty::eCDeformableModelInstance, "Model", "modelInstance", OFFSET(modelInstance), true,
                  sizeof(CDeformableModelInstance));
    classType.add(CEntityProperty::eString, "Character info file", "charInfoFilename", OFFSET(charInfoFilename),
                  true, sizeof(String));
    classType.add(CEntityProperty::eCEventCommand, "On Death Event", "deathEvent", OFFSET(deathEvent), true,
                  sizeof(CEventCommand));
    classType.add(CEntityProperty::eCEventCommand, "AI initialization event", "aiInitEvent", OFFSET(aiInitEvent),
                  true, sizeof(CEventCommand));
    classType.add(CEntityProperty::eInt, "Spawn Type", "spawnType", OFFSET(spawnType), true, 4);
#undef OFFSET
    // The tweakables are optional: without a variable table the two statics keep their initial
    // values of false and 0.5.
    if (gGVars) {
        gGVars->insertBool("Character", "Display AI Node Stage", &sGVarDebugAINodeStage);
        gGVars->insertFloat("GB AI", "Damage dealt scalar", &sGVarAIDamageDealtScalar, 0.01f, 1.0f, 0.01f);
    }
    // Levels can use the class without a script machine; everything below is for scripts alone.
    if (!DromelVirtualMachine::isInitialised())
        return;
    DromelVirtualMachine::exportClass("CCharacter", "CCharacterBase", -1);
    initClass_IMPL();
    DromelVirtualMachine::forwardDeclareClass("CAiEntity");
    DromelVirtualMachine::forwardDeclareClass("CWayPoint");
    char error[256] = "";
    // The address of the first hero slot is exported, not its present content, so scripts see
    // whichever actor stands there when they read it.
    DromelVirtualMachine::exportGlobalVariable("@CActor gLocalHero", &gHeroList[0], nullptr, error);
    DromelVirtualMachine::forwardDeclareClass("CDialogDatabaseEntry");
}

int CCharacter::getMemorySizeInBytes()
{
    // The model instance is embedded in the character, so its plain size comes off before its own
    // figure goes on; otherwise it would count twice. Cloth and soft body add the size of their
    // objects alone.
    int size = CEntity::getMemorySizeInBytes() - (int)sizeof(CDeformableModelInstance) + modelInstance.getMemoryUsage();
    if (clothSim)
        size += (int)sizeof(CClothSim);
    if (softBody)
        size += (int)sizeof(CSoftBodySim);
    return size;
}

// The variant name is not among the properties initClass registers, so this and writeText carry it
// by hand under the same name; a change to one needs the other.
bool CCharacter::readPropertyText(const char* name, CInStream& in, String& error)
{
    if (strcasecmp(name, "charInfoVariantName") == 0)
        return CRWBase::readText_String(in, &variantName, error) != 0;
    return CActorBase::readPropertyText(name, in, error);
}

bool CCharacter::writeText(CWriter& writer, String& error)
{
    if (!CActorBase::writeText(writer, error))
        return false;
    return writer.write_String("charInfoVariantName", &variantName, error);
}

bool CCharacter::setup(String& error, CStrList& warnings)
{
    playerControlWords[0] = playerControlWords[1] = 0;

    // This must come before the base's set-up and the caching below, because it decides which
    // model modelInstance names. The variant name is "standard" unless the level text or a kind
    // changed it.
    if (!charInfoFilename.isEmpty() &&
        !takeCharacterVariant(charInfoFilename, variantName, modelInstance, &charInfo, &variant, error, warnings))
        return false;

    if (!CActorBase::setup(error, warnings))
        return false;

    // Without a model name the head bone, cloth, ranges and look-at are all skipped, and the
    // character lives on its capsule alone.
    if (modelInstance.getModelName()[0]) {
        if (!modelInstance.cache(error, warnings, true))
            return false;
        // Reset first, so that a set-up with another model cannot keep a bone index of the old
        // skeleton.
        headBone = -1;
        if (CSkeleton* skeleton = modelInstance.getSkeletonPtr()) {
            headBone = skeleton->findBoneByName("bip01 head", nullptr);
            // A rig that names its head otherwise says which bone it is.
            if (headBone < 0)
                headBone = skeleton->headBone;
        }
        // The variant's parts and materials go onto the cached model, so this has to follow the
        // cache call.
        if (variant) {
            if (!charInfo->setupVariantModelInstance(variant, &modelInstance, error))
                return false;
            if (variant->getClothFidelity() != 0) {
                // A repeated set-up keeps the cloth object and loads it again. The non-throwing
                // new turns a failed allocation into a null, which lets the message name the
                // character.
                if (!clothSim) {
                    clothSim = new (std::nothrow) CClothSim;
                    if (!clothSim)
                        GTFO("Out of memory for the cloth of %s", getName());
                }
                if (!loadModelCloth(*clothSim, modelInstance, error))
                    return false;
            }
        }
        // Needs the skeleton of the cached model; before that every range would be stored as -1.
        findAniRanges();
        lookatController.init(this);
    }

    if (needsSoftBody() && !setupSoftBody(error, warnings))
        return false;

    verifyCollisionSetup(warnings);

    // The box has its floor at the feet. With the starting radius of 1 and height of -999, a
    // character without a model gets (-1, 0, -1) to (1, 6, 1).
    CBoundingBox3D box;
    if (!modelInstance.getModelName()[0]) {
        const float r = capsuleRadius;
        const float h = capsuleHeight > 0.0f ? capsuleHeight : kUnsetBoxHeight;
        box = CBoundingBox3D(CVector(-r, 0.0f, -r), CVector(r, h, r));
    } else {
        box = modelInstance.getGoodBoundingBox();
    }
    setBoundingBox(box);

    modelInstance.poseToAnimation();
    flags |= kActorFlag_Collides;

    // Set-up can run on a character that already has a body, so the old body and geoms go before
    // new ones are made. The placing calls come last because they need what the create calls made.
    killBodyAndGeom();
    computeCog();
    createBody();
    createGeom();
    createBallGeom();
    updateGeom();
    setSimPos();

    if (aiController) {
        aiController->setup();
        aiController->slamToIdleGoal("CCharacter::setup");
    }

    // Resolved before aiInitEvent is called below; the first command that fails ends set-up with
    // its reason.
    CEventCommand* const events[] = { &rallyPointByNameEvent, &rallyPointByPathPointEvent, &attackCompletedEvent,
                                      &deathEvent, &aiInitEvent };
    for (CEventCommand* event : events)
        if (!event->setup(error))
            return false;

    // init runs a second time now that the body exists, so its closing physics mode is set with a
    // body present. It comes before the AI-init event because it would otherwise wipe what the
    // script sets on the character.
    init();
    callEventCommandPassingThis(aiInitEvent);

    modelInstance.setPoser(this);

    // A cue the sound definitions lack leaves its handle empty and the
    // set-up's error text as it was: the character just stays silent.
    DynamicString cueError;
    const char* voice = variant ? variant->getVoiceName() : "none";
    if (!isNoneName(voice)) {
        // Starts at 1 since eVoiceNone has no cue. A voice called guard would give situation 5 the
        // cue "character/guard/attack_secondary". A kind can leave out a situation by clearing its
        // cacheCue before set-up.
        for (int situation = 1; situation < eVoiceCount; situation++) {
            if (!voiceSituations[situation].cacheCue)
                continue;
            FastString name;
            name.printf("character/%s/%s", voice, getVoiceSituationName((EVoice)situation));
            voiceCues[situation].cache(name, cueError, warnings, false);
        }
    }
    // Asked through the virtual method, so a kind may step with another set of sounds than its
    // voice; here both names come from the variant.
    const char* base = getFootstepBaseName();
    if (!isNoneName(base)) {
        for (int type = 0; type < kGroundTypeCount; type++) {
            FastString name;
            name.printf("character/%s/footstep/footstep_%s", base, getGroundTypeCode(type));
            footstepCues[type].cache(name, cueError, warnings, false);
        }
    }
    return true;
}

void CCharacter::init()
{
    // Every part record is cleared here, so a kind has to call setupPartInfo after init, and again
    // after each later one.
    initPartInfo();
    floorHeightCache = kNoFloor;
    floorGroundType = 0;
    touchingFloor = onTopOfAnotherGeom = false;
    pendingHeadingChange = platformHeadingChange = 0.0f;
    autonomyVector = CVector(0.0f, 0.0f, 0.0f);
    velocity = CVector(0.0f, 0.0f, 0.0f);
    noGravityFrame = 0;
    characterCollisionSuspended = false;
    // The count alone empties the list; pointers left in ignoreList past it are stale and must not
    // be read.
    ignoreCount = 0;
    factor = 0.25f;
    ragdollStartRequest = false;
    ragdollRequestVelocity = ragdollRequestImpulseVelocity = ragdollRequestImpulsePoint = CVector(0.0f, 0.0f, 0.0f);
    ragdollAnimateTime = ragdollStopValue = ragdollDamageStrength = 0.0f;
    ragdollAttackId = 0;
    ragdollDamageType = 100;
    restCheckPosition = CVector(0.0f, 0.0f, 0.0f);
    restCheckTimer = ragdollHitCooldown = 0.0f;
    lastRagdollImpact = false;
    lastRagdollImpactPoint = lastRagdollImpactNormal = lastRagdollImpactVelocity = CVector(0.0f, 0.0f, 0.0f);
    ragdollHappened = 0;
    deadState = 0;
    headingRateLimit = 0.0f;
    previousPosition = CVector(0.0f, 0.0f, 0.0f);
    laggedMovementRequest = aimRequest = movementRequest = CVector(0.0f, 0.0f, 0.0f);
    controlFlags = 0;
    localPlayerIndex = -1;
    scriptAnimation = -1;
    scriptTimer = -1.0f;
    scriptControlMode = 0;
    skeletonExitFlag = 0;
    lookAtTarget = HActor();
    lookAtTimer = 0.0f;
    cameraPath = nullptr;
    // The node is forgotten without releaseNode, so it gets no completion or release call from
    // here.
    aiNode = HActor();
    aiNodeValue = 0;
    aiNodeTime = 0.0f;
    hurtTimer = accumulatedHurt = 0.0f;
    splineRate = 0.5f;
    ragdollHurtSpeed = 4.0f;
    talkTime = 0.0f;
    // Only the countdown is reset; cacheCue keeps its value, because setup calls init before it
    // reads those flags.
    for (SVoiceSituation& s : voiceSituations)
        s.countdown = 0.0f;
    aimMode = false;
    viewPosition = CVector(0.0f, 0.0f, 0.0f);
    viewDirection = aimDirection = CVector(0.0f, 0.0f, 1.0f);
    // Each init draws a new speed from 0.8 upwards: a draw of 0 gives 0.8, and a draw of
    // 1073741824, half the divisor, gives 0.9. Characters in the same animation therefore do not
    // move in step.
    animationSpeedFactor = 0.8f + 0.19999999f * (float)randomStep() / 2147483648.0f;
    setPhysicsMode(ePhysicsModeSimulated);
}

void CCharacter::stopProcessing(EStopProcessingReason reason)
{
    CActorBase::stopProcessing(reason);
    if (softBody)
        softBody->stopSBS();
    talkSound.stop(false);
    // The handle and the talk time go together with the sound, so that the character does not
    // count as still talking.
    talkSound = HSoundInstance::kInvalidHandle;
    talkTime = 0.0f;
    processRadius = kStoppedProcessRadius;
}

void CCharacter::initPartInfo()
{
    for (SPartInfo& part : partInfo)
        part = SPartInfo{ -1, -1, 0, 0 };
}

void CCharacter::setupPartInfo(int part, int parentPart, int bleedType, int fxType)
{
    if (part < 0 || part >= kMaxParts)
        return;
    // The part must fit both the table of 200 records and the model's own parts; otherwise its
    // record stays as it was.
    CDeformableModel* model = modelInstance.getModelPtr();
    if (!model || part >= model->getPartCount())
        return;
    // A part "arm" looks for "arm_nub". Names are cut to 63 characters, so a very long part name
    // would not find its nub.
    char nubName[64];
    snprintf(nubName, sizeof nubName, "%s_nub", model->part(part).name);
    partInfo[part] = SPartInfo{ model->findPartByName(nubName, nullptr), parentPart, bleedType, fxType };
}

int CCharacter::boneForPart(int part) const
{
    const CDeformableModel* model = modelInstance.getModelPtr();
    if (!model || part < 0 || part >= model->getPartCount())
        return -1;
    return model->part(part).bone;
}

const char* CCharacter::getVoiceSituationName(EVoice situation)
{
    // The unsigned cast lets one comparison refuse negative values too: -1 becomes 4294967295. The
    // second test catches numbers in range that have no text.
    if ((unsigned)situation < (unsigned)eVoiceCount && kVoiceSituationNames[situation])
        return kVoiceSituationNames[situation];
    debugPrintf("Don't know how to handle situation: %d\n", (int)situation);
    return "unknownSituation";
}

const char* CCharacter::getFootstepBaseName()
{
    return variant ? variant->getVoiceName() : "none";
}

// Only the event runs here; deadState does not change, and callers set it through setDeadState.
void CCharacter::dieNow()
{
    callEventCommandPassingThis(deathEvent);
}

void CCharacter::callEventCommandPassingThisAndDestName(const CEventCommand& command, const char* destName)
{
    if (command.getKind() == eEventNothing)
        return;
    u8 block[CEventBase::kNativeBufferBytes] = {};
    // The frame must hold both four-byte arguments and fit the local buffer; any other size drops
    // the call without a message.
    const int size = command.getFrameSize();
    if (size < kCharacterAndNameArgs || size > (int)sizeof block)
        return;
    CScriptArgs args(block);
    args.setPointer(0, this);
    // A null name reaches the script as an empty string. If the string cannot be made, the call is
    // not run.
    if (!args.setString(1, destName ? destName : ""))
        return;
    command.call(block, size, nullptr);
    // The string was made for this frame, so it is released after the call has returned, while the
    // block still holds its slot.
    scriptStringRelease(args.slotAddress(1));
}

void CCharacter::findAniRanges()
{
    CSkeleton* skeleton = modelInstance.getSkeletonPtr();
    for (int i = 0; i < eRangeCount; i++)
        aniRanges[i] = skeleton ? skeleton->findRangeByName(kRangeNames[i], nullptr) : -1;
}

// The range indexes aniRanges unchecked, so eRangeCount itself must not be passed. The test for -1
// keeps a missing range from reaching the model instance.
bool CCharacter::isInRange(EAniRange range) const
{
    if (!modelInstance.getModelName()[0] || aniRanges[range] < 0)
        return false;
    return modelInstance.isInRange(aniRanges[range], 0) != nullptr;
}

bool CCharacter::isPlayingHurtAni() const
{
    if (isInRange(eRangeHurt))
        return true;
    // Checked again because a false from isInRange does not tell whether the range is missing or
    // just not playing. With secondaryChannel at its starting 0, the test below asks about channel
    // 0 once more and changes nothing.
    if (!modelInstance.getModelName()[0] || aniRanges[eRangeHurt] < 0)
        return false;
    return modelInstance.channel(secondaryChannel).isActive() &&
           modelInstance.isInRange(aniRanges[eRangeHurt], secondaryChannel) != nullptr;
}

bool CCharacter::isPlayingWeaponHandlingAni() const
{
    if (isInRange(eRangeWeapon))
        return true;
    const int range = aniRanges[eRangeWeapon];
    if (!modelInstance.getModelName()[0] || range < 0)
        return false;
    const CBlendChannel& secondary = modelInstance.channel(secondaryChannel);
    if (!secondary.isActive())
        return false;
    if (modelInstance.isInRange(range, secondaryChannel))
        return true;
    // While a tween runs, the pose still holds part of the animation it left, so a weapon
    // animation being blended out counts at the frame where it was left. A previous animation
    // below 1 is not considered.
    return secondary.tween > 0.0f && secondary.prevAnimation >= 1 &&
           modelInstance.isInRange(secondary.prevAnimation, secondary.prevFrame, range) != nullptr;
}

bool CCharacter::okToSyncMe()
{
    if (syncMaster || syncSlave)
        return false;
    // isInRange already answers false for a missing range; the index tests spare both calls on
    // skeletons without sync ranges.
    if ((aniRanges[eRangeMasterSync] >= 0 || aniRanges[eRangeSlaveSync] >= 0) &&
        (isInRange(eRangeMasterSync) || isInRange(eRangeSlaveSync)))
        return false;
    // A ragdoll that still moves or is tweening back; one at rest may sync.
    if (softBody && ((softBody->isSBSActive() && !softBody->isSBSAtRest()) || softBody->isTweeningActive()))
        return false;
    return !isPlayingGetUpAni();
}
