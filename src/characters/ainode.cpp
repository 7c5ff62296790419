/*
 * Implements a node in the level that characters go to and use, with filters on who may use it and
 * script events to report that use. A node is usable while it is free and no other listed
 * character stands close to it. After a use it may rest for a while, and the per-frame update
 * counts that rest down before it looks for heroes nearby. Set-up must run before the events are
 * called or the context text is looked for, and the animation names travel in their own block of
 * the level text.
 */
#include "characters/ainode.h"

#include <stdio.h>

#include "characters/character.h"
#include "core/script_binding.h"
#include "core/text/reader_writer.h"
#include "core/text/strlist.h"
#include "core/text/strutil.h"
#include "framework/dromel.h"
#include "gamebase/gamebase.h"
#include "render/scene/editor_tools.h"

int CAINode::fileVersion = CAINode::kFileVersion;
CEntityClassType CAINode::classType("CAINode", &CAINode::CreateFunc, &CAINode::fileVersion, CAINode::kFileVersion,
                                    &CActor::classType, sizeof(CAINode));

#define OFFSET(field) ENTITY_MEMBER_OFFSET(CAINode, field)

namespace {

// Argument block sizes in bytes, four for each argument: two make 8 and three make 12. They must
// agree with the event signatures in the constructor.
const int kNodeAndCharacterArgs = 8;
const int kNodeCharacterAndTextArgs = 12;
// The mark over a node a hero may use: yellow, at 60 % opacity.
const u32 kMarkColour = (153u << 24) | (255u << 16) | (255u << 8) | 0u;
const char* const kBlockName = "Animation_list";

// The game's AI characters: at most the slots there are, ending at the
// first empty one.
template <typename Visit>
void forEachListedCharacter(Visit visit)
{
    // With no game running nothing is visited, so a crowding check then finds nobody. The visitor
    // has no way to end the walk early.
    if (!gGameBase)
        return;
    for (int i = 0; i < CGameBase::kMaxCharacterProcessSlots; i++) {
        CCharacter* character = static_cast<CCharacter*>(gGameBase->characterSlots[i].character);
        if (!character)
            return;
        visit(character);
    }
}

} // namespace

// Each event takes its script signature and the size of its argument block, and the notify methods
// must pass that same size when they call it. The default filters admit a CCharacter of whatever
// name, and -1 fills the animation indices until something sets them.
CAINode::CAINode()
    : idleTime(5.0f), heroCanUseMeFlag(0),
      arrivalEvent("void <actor>_onArrival(@CAINode aiNode, @CCharacter triggerActor)", kNodeAndCharacterArgs),
      completionEvent("void <actor>_onCompletion(@CAINode aiNode, @CCharacter triggerActor)", kNodeAndCharacterArgs),
      enRouteEvent("void <actor>_enRoute(@CAINode aiNode, @CCharacter triggerActor)", kNodeAndCharacterArgs),
      animationSignalEvent("void <actor>_animationSignal(@CAINode aiNode, @CCharacter triggerActor, String text)",
                           kNodeCharacterAndTextArgs),
      animationCursor(0), numAnis(0), state(eStateFree), restTimer(0.0f), contextEntry(nullptr),
      showingContext(false)
{
    allowedClasses = "CCharacter";
    filterBaseName = "*";
    for (s32& index : animationIndices)
        index = -1;
}

CAINode::~CAINode() {}

void CAINode::initClass(CEntityClassTypeRegistry* registry)
{
    registry->registerEntityClassType(&classType);
    // The parent's properties are taken over first, then the node's own are added, each with its
    // offset and size inside CAINode. A field whose type changes needs its entry here changed too.
    classType.inheritParentProperties();
    classType.add(CEntityProperty::eFloat, "Idle time", "idleTime", OFFSET(idleTime), true, 4);
    classType.add(CEntityProperty::eString, "Allowed classes", "allowedClasses", OFFSET(allowedClasses), true,
                  sizeof(DynamicString));
    classType.add(CEntityProperty::eString, "Actor name wildcard", "filterBaseName", OFFSET(filterBaseName), true,
                  sizeof(DynamicString));
    classType.add(CEntityProperty::eInt, "Hero can use me", "heroCanUseMeFlag", OFFSET(heroCanUseMeFlag), true, 4);
    classType.add(CEntityProperty::eString, "Context text display", "contextDisplayTag", OFFSET(contextDisplayTag),
                  true, sizeof(DynamicString));
    classType.add(CEntityProperty::eCEventCommand, "Arrival Event", "arrivalEvent", OFFSET(arrivalEvent), true,
                  sizeof(CEventCommand));
    classType.add(CEntityProperty::eCEventCommand, "Completion Event", "completionEvent", OFFSET(completionEvent),
                  true, sizeof(CEventCommand));
    classType.add(CEntityProperty::eCEventCommand, "En Route Event", "enRouteEvent", OFFSET(enRouteEvent), true,
                  sizeof(CEventCommand));
    classType.add(CEntityProperty::eCEventCommand, "Animation Signal Event", "animationSignalEvent",
                  OFFSET(animationSignalEvent), true, sizeof(CEventCommand));
#undef OFFSET
    if (DromelVirtualMachine::isInitialised())
        DromelVirtualMachine::exportClass("CAINode", "CActor", -1);
}

// ---- Level text ------------------------------------------------------------------------------

bool CAINode::writeText(CWriter& writer, String& error)
{
    if (!CActor::writeText(writer, error) || !writer.beginBlock(kBlockName, error))
        return false;
    int count = numAnis;
    if (!writer.write_int("numAnis", &count, error))
        return false;
    // Every slot is written, whatever numAnis says, so the block has a fixed shape. Keys run row
    // by row: animationNames_0_0, animationNames_0_1 and so on. The reader asks for them in this
    // same order, so the two loops must change together.
    for (int i = 0; i < kMaxAnimations; i++) {
        for (int j = 0; j < kNamesPerAnimation; j++) {
            char key[32];
            snprintf(key, sizeof key, "animationNames_%d_%d", i, j);
            if (!writer.write_String(key, &animationNames[i][j], error))
                return false;
        }
    }
    return writer.endBlock(error);
}

bool CAINode::readBlockText(const char* name, CReader& reader, String& error)
{
    // Blocks with another name belong to the parent class, which must get the chance to read them.
    if (__zevi_stricmp(name, kBlockName) != 0)
        return CActor::readBlockText(name, reader, error);
    if (!reader.beginBlock(nullptr, error))
        return false;
    // The count goes through a local, so a failed read leaves numAnis as it was. A failure later
    // in the block can leave some of the names already replaced.
    int count = 0;
    if (!reader.read_int("numAnis", &count, error))
        return false;
    numAnis = count;
    for (int i = 0; i < kMaxAnimations; i++) {
        for (int j = 0; j < kNamesPerAnimation; j++) {
            char key[32];
            snprintf(key, sizeof key, "animationNames_%d_%d", i, j);
            if (!reader.read_String(key, &animationNames[i][j], error))
                return false;
        }
    }
    return reader.endBlock(error);
}

// ---- Set-up and frames -----------------------------------------------------------------------

bool CAINode::setup(String& error, CStrList& warnings)
{
    if (!CActor::setup(error, warnings))
        return false;
    flags &= ~(u32)(kActorFlag_Drawn | kActorFlag_Collides);
    // A box one unit on each side, centred on the node in x and z and standing on its origin.
    setBoundingBox(CBoundingBox3D(CVector(-0.5f, 0.0f, -0.5f), CVector(0.5f, 1.0f, 0.5f)));
    for (CEventCommand* event : { &arrivalEvent, &completionEvent, &enRouteEvent, &animationSignalEvent })
        if (!event->setup(error))
            return false;
    // Cleared first so that a repeated set-up can't keep the entry of an earlier tag. An unknown
    // tag gives a warning and leaves the entry null, but set-up still succeeds.
    contextEntry = nullptr;
    if (!contextDisplayTag.isEmpty()) {
        contextEntry = DromelVirtualMachine::findDialogEntryByTag(contextDisplayTag);
        if (!contextEntry)
            warnings.addf("%s - Undefined context display tag '%s'", getName(), contextDisplayTag.text);
    }
    return true;
}

void CAINode::process(float dt)
{
    // Counts the rest down by the frame time. With an idle time of 5 and frames of 0.5, the tenth
    // frame frees the node, and the proximity check below already sees it as free in that frame.
    if (state == eStateResting) {
        restTimer -= dt;
        if (restTimer <= 0.0f) {
            restTimer = 0.0f;
            state = eStateFree;
        }
    }
    processProximity();
}

void CAINode::processProximity()
{
    // Worked out afresh each frame, so the flag drops as soon as no hero qualifies.
    showingContext = false;
    if (!heroCanUseMeFlag)
        return;
    forEachListedCharacter([this](CCharacter* character) {
        if (!isHero(character) || !isAvailable(character))
            return;
        // Squared distances are compared with squared limits, which saves a square root. The
        // mark's limit is tested first, so the context distance counts only inside it.
        const float distanceSq = (character->getPos() - pos).lengthSq();
        if (distanceSq > kMarkDistanceSq)
            return;
        // The overlay of this game shows no context texts: the hero is
        // only noted as able to read it.
        if (distanceSq <= kContextDistanceSq && contextEntry)
            showingContext = true;
        // The mark is queued only while gEd exists. It floats four units above the node, the same
        // height as the look-at point.
        if (gEd)
            gEd->queueSphere(CVector(pos.x, pos.y + 4.0f, pos.z), 1.0f, 8, kMarkColour, 1, getName());
    });
}

CVector CAINode::getLookAtPoint()
{
    // Two units ahead along the node's own z axis and four up. A node at (10, 0, 10) facing along
    // +z gives (10, 4, 12).
    return pos + dirMat.getBodyZAxisInInertialSpace() * 2.0f + CVector(0.0f, 4.0f, 0.0f);
}

// ---- Use by characters -----------------------------------------------------------------------

bool CAINode::isAvailable(const CCharacter* character) const
{
    if (!character || state != eStateFree)
        return false;
    // A hero skips both filters when the node is open to heroes. Everyone else, including a hero
    // at a node without that flag, must pass the class and the name filter, where "*" admits all.
    if (!(heroCanUseMeFlag && isHero(character))) {
        const bool classPasses =
            __zevi_stricmp(allowedClasses, "*") == 0 || character->isOfType(allowedClasses);
        const bool namePasses = __zevi_stricmp(filterBaseName, "*") == 0 ||
                                simplePatternMatch(filterBaseName, character->getName(), false);
        if (!classPasses || !namePasses)
            return false;
    }
    // The asking character is left out, or its own presence would block the node as it arrives.
    // Another one exactly at the limit still counts as crowding.
    bool crowded = false;
    forEachListedCharacter([&](CCharacter* other) {
        if (other != character && (other->getPos() - pos).lengthSq() <= kCrowdedDistanceSq)
            crowded = true;
    });
    return !crowded;
}

void CAINode::completionNotify(CCharacter* character)
{
    if (completionEvent.isEmpty())
        return;
    // The slots follow the event's signature: the node first, then the character. The block starts
    // zeroed and is filled before the call.
    u8 block[CEventBase::kNativeBufferBytes] = {};
    CScriptArgs args(block);
    args.setPointer(0, this);
    args.setPointer(1, character);
    completionEvent.call(block, kNodeAndCharacterArgs, nullptr);
}

void CAINode::animationSignalNotify(CCharacter* character, const char* text)
{
    if (animationSignalEvent.isEmpty() || !text)
        return;
    u8 block[CEventBase::kNativeBufferBytes] = {};
    CScriptArgs args(block);
    args.setPointer(0, this);
    args.setPointer(1, character);
    // If the string can't be placed in its slot, the event isn't called.
    if (!args.setString(2, text))
        return;
    animationSignalEvent.call(block, kNodeCharacterAndTextArgs, nullptr);
    // The string slot is released only after the call, since the script reads the text during it.
    scriptStringRelease(args.slotAddress(2));
}

void CAINode::release(bool resting)
{
    if (state == eStateHeld)
        return;
    if (resting) {
        // The rest starts from the full idle time. With an idle time of zero the node still rests
        // until its next process call, which then frees it.
        restTimer = idleTime;
        state = eStateResting;
    } else {
        state = eStateFree;
    }
}

int CAINode::getNextAni()
{
    // Returns the entry under the cursor and then moves on, wrapping from the last slot to 0. The
    // cycle covers all kMaxAnimations slots and doesn't consult numAnis, so a caller must expect
    // -1 from a slot that was never set.
    const int index = animationIndices[animationCursor];
    animationCursor = (animationCursor + 1) % kMaxAnimations;
    return index;
}
