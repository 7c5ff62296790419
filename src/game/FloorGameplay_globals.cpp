// The script functions of the hall and entrance levels.

#include "core/script_binding.h"
#include "core/script_checks.h"
#include "framework/dromel.h"
#include "game/FloorGameplay.h"

namespace {

// A string argument; null, with the script error raised, for a forged one.
const char* stringArgument(const CScriptArgs& args, int slot, const char* function)
{
    // The shared check gets the script class and function name as well as the slot, so each proxy
    // must pass its own exported name.
    return scriptStringArgument(args, slot, "FloorGameplayGlobals", function);
}

void FloorGameplayGlobals_npcInteract_proxy(void* block)
{
    CScriptArgs args(block);
    // Slot 0 holds the result of a function that returns a value, so its arguments start at slot
    // 1; a void function's start at slot 0.
    const char* npc = stringArgument(args, 1, "npcInteract");
    // The path is read only once the name has passed, so a call with two bad strings raises one
    // error, not two.
    const char* path = npc ? stringArgument(args, 2, "npcInteract") : nullptr;
    // With either string null the floor is not called and the result slot stays unwritten.
    if (npc && path)
        args.setBool(0, gFloorGame->npcInteract(npc, path));
}

void FloorGameplayGlobals_Interact_proxy(void* block)
{
    CScriptArgs args(block);
    if (const char* trigger = stringArgument(args, 0, "Interact"))
        gFloorGame->Interact(trigger);
}

void FloorGameplayGlobals_addToDoorList_proxy(void* block)
{
    CScriptArgs args(block);
    // No result slot here: the door name is slot 0 and the two key items are slots 1 and 2, passed
    // on without a range check.
    if (const char* door = stringArgument(args, 0, "addToDoorList"))
        gFloorGame->addToDoorList(door, args.getInt(1), args.getInt(2));
}

void FloorGameplayGlobals_isRoomEntered_proxy(void* block)
{
    CScriptArgs args(block);
    if (const char* door = stringArgument(args, 1, "isRoomEntered"))
        args.setBool(0, gFloorGame->isRoomEntered(door));
}

void FloorGameplayGlobals_setResumeFollower_proxy(void*)
{
    gFloorGame->setResumeFollower();
}

void FloorGameplayGlobals_IntroDialogues_proxy(void*)
{
    // Scripts may repeat this call: the lists are emptied before they are filled, so no line is
    // doubled.
    gFloorGame->IntroDialogues();
}

// Whether a line of the floor's people is being spoken: its voice runs.
void FloorGameplayGlobals_isSpeaking_proxy(void* block)
{
    CScriptArgs args(block);
    // The timer is tested, not the sound. The entrance sets it to the voice's length plus one
    // second, so a 3.0 s line counts as spoken for 4.0 s unless A cuts it short.
    args.setBool(0, gFloorGame->voiceTimer > 0.0f);
}

void FloorGameplayGlobals_setPathKeys_proxy(void*)
{
    gFloorGame->setPathKeys();
}

} // namespace

void FloorGameplayGlobals::initClass()
{
    static const struct {
        const char* declaration;
        ScriptNativeFunction proxy;
    } kFunctions[] = {
        { "bool npcInteract(string npcName, string splinePathName)", FloorGameplayGlobals_npcInteract_proxy },
        { "void Interact(string triggerName)", FloorGameplayGlobals_Interact_proxy },
        { "void addToDoorList(string doorName, int playerKeyItem, int guideKeyItem)",
          FloorGameplayGlobals_addToDoorList_proxy },
        { "bool isRoomEntered(string doorName)", FloorGameplayGlobals_isRoomEntered_proxy },
        { "void setResumeFollower()", FloorGameplayGlobals_setResumeFollower_proxy },
        { "void IntroDialogues()", FloorGameplayGlobals_IntroDialogues_proxy },
        { "void setPathKeys()", FloorGameplayGlobals_setPathKeys_proxy },
        { "bool isSpeaking()", FloorGameplayGlobals_isSpeaking_proxy },
    };
    // The declaration fixes the slots its proxy reads, so a changed parameter list or return type
    // needs the proxy changed with it.
    for (const auto& f : kFunctions)
        DromelVirtualMachine::exportNativeFunction(nullptr, f.declaration, f.proxy);
}
