/*
 * Gives level scripts their native functions for actors, animations, tweak variables, videos,
 * cinematics and material animation. A table pairs script declarations with proxies, and
 * initialization registers each pair with the script machine. When a script makes a call, the
 * proxy gets a raw argument block, reads its slots through CScriptArgs, checks strings and
 * addresses, and passes the work on, mostly to gGameBase. A function that returns a value has its
 * result in slot 0 and its arguments from slot 1; a global function without a result has its
 * arguments from slot 0. Member functions have the object in slot 0.
 */
#include "gamebase/gamebase_globals.h"

#include <stdio.h>
#include <string.h>

#include "animation/skeletal_system.h"
#include "actorbase/actor_base.h"
#include "core/memory/debug_print.h"
#include "core/memory/gtfo.h"
#include "core/script_binding.h"
#include "core/script_checks.h"
#include "core/text/strlist.h"
#include "core/text/woxstring.h"
#include "core/vartable.h"
#include "framework/dromel.h"
#include "gamebase/actor_group.h"
#include "gamebase/gamebase.h"
#include "render/resources/material_cache.h"
#include "render/resources/wavectrl.h"

// Scripts reach this object by address, through the export in GameBaseGlobals::initClass, so it
// has to be a global that lives as long as the script machine may use it.
CMaterialSystem gMaterialSystem;

namespace {

// A string argument; null, with the script error raised, for a forged one.
const char* stringArgument(const CScriptArgs& args, int slot, const char* function)
{
    return scriptStringArgument(args, slot, "GameBaseGlobals", function);
}

// A script variable's address for the tweak table: it must be memory the
// script machine lets scripts reach.
void* variableArgument(const CScriptArgs& args, int slot, int size, const char* function)
{
    // Script pointers are 32-bit words. The size passed in must cover everything later accessed
    // through the pointer: 4 bytes for an int or float, 1 for a bool.
    const u32 address = args.getWord(slot);
    if (address == 0 || !scriptIsKnownAddress(address, size)) {
        scriptRaise("GameBaseGlobals", function, "invalid variable");
        return nullptr;
    }
    return (void*)(uintptr_t)address;
}

// ---- Actors, groups and sections -------------------------------------------------------

bool isLevelGroup(const CActorGroup* group)
{
    // Compares addresses only and never reads through group, so it can be asked about any word a
    // script passes.
    for (int i = 0; i < gGameBase->actorGroups.n(); i++)
        if (gGameBase->actorGroups[i] == group)
            return true;
    return false;
}

void GameBaseGlobals_dromel_getPlayerControllerType_proxy(void* block)
{
    CScriptArgs(block).setInt(0, gGameBase->getPlayerControllerType(0));
}

void GameBaseGlobals_findActorByName_proxy(void* block)
{
    CScriptArgs args(block);
    // The null result is stored before the name is checked, so a refused name leaves the script
    // with null rather than whatever the slot held.
    args.setPointer(0, nullptr);
    if (const char* name = stringArgument(args, 1, "findActorByName"))
        args.setPointer(0, gGameBase->findActorByName(name));
}

// Does the same lookup as findActorByName; only the function name reported for a refused argument
// differs.
void GameBaseGlobals_tryFindActorByName_proxy(void* block)
{
    CScriptArgs args(block);
    args.setPointer(0, nullptr);
    if (const char* name = stringArgument(args, 1, "tryFindActorByName"))
        args.setPointer(0, gGameBase->findActorByName(name));
}

void GameBaseGlobals_findActorsByWildcard_proxy(void* block)
{
    CScriptArgs args(block);
    args.setInt(0, 0);
    // Only the level's own groups are filled: any other address is no group.
    CActorGroup* group = (CActorGroup*)args.getPointer(1);
    // A null group is let through to findActorsByWildcard; only a non-null address that isn't in
    // the level's list raises an error. The result is already 0 by then.
    if (group && !isLevelGroup(group)) {
        scriptRaise("GameBaseGlobals", "findActorsByWildcard", "invalid group");
        return;
    }
    if (const char* wildcard = stringArgument(args, 2, "findActorsByWildcard"))
        args.setInt(0, gGameBase->findActorsByWildcard(group, wildcard));
}

void GameBaseGlobals_findActorGroupByName_proxy(void* block)
{
    CScriptArgs args(block);
    args.setPointer(0, nullptr);
    if (const char* name = stringArgument(args, 1, "findActorGroupByName"))
        args.setPointer(0, findActorGroupByName(name));
}

void GameBaseGlobals_enableActorsInLevelSection_proxy(void* block)
{
    CScriptArgs args(block);
    if (const char* section = stringArgument(args, 0, "enableActorsInLevelSection"))
        gGameBase->enableActorsInLevelSection(section, args.getBool(1));
}

// ---- Animations ----------------------------------------------------------------------------

void GameBaseGlobals_cacheSkeletalAnimation_proxy(void* block)
{
    CScriptArgs args(block);
    const char* name = stringArgument(args, 0, "cacheSkeletalAnimation");
    if (!name)
        return;
    DynamicString error;
    // A failed load becomes a script exception carrying the loader's own message. snprintf cuts
    // the text to fit the 512 bytes, terminator included.
    if (!gSkeletalAnimationCaching.cacheFile(name, error)) {
        char message[512];
        snprintf(message, sizeof message, "Error in cacheSkeletalAnimation_proxy: %s", (const char*)error);
        scriptNativeFunctionException(message, kScriptNativeExceptionCode);
    }
}

void GameBaseGlobals_cacheSkeletalAnimationByName_proxy(void* block)
{
    CScriptArgs args(block);
    const char* name = stringArgument(args, 0, "cacheSkeletalAnimationByName");
    if (!name)
        return;
    char message[512];
    // Scripts give an animation's name here, not its file. The lookup yields the file, which is
    // then cached just as in cacheSkeletalAnimation; a name without a file raises an exception
    // before any load is tried.
    const char* file = gSkeletalAnimationCaching.findAnimationFile(name);
    if (!file) {
        snprintf(message, sizeof message, "cacheSkeletalAnimationByName: %s not found in any skeleton", name);
        scriptNativeFunctionException(message, kScriptNativeExceptionCode);
        return;
    }
    DynamicString error;
    if (!gSkeletalAnimationCaching.cacheFile(file, error)) {
        // This message names the file that failed to load, while the one above names the animation
        // that could not be found.
        snprintf(message, sizeof message, "cacheSkeletalAnimationByName: %s", file);
        scriptNativeFunctionException(message, kScriptNativeExceptionCode);
    }
}

// ---- Screen, profile and tweak variables ------------------------------------------------------

void GameBaseGlobals_letterbox_proxy(void* block)
{
    // Only the level's main script owns the scene's framing.
    if (DromelVirtualMachine::getCurrentThreadIndex() != 0) {
        debugPrint("ERROR: letterBox() can only be called from the main thread.\n");
        return;
    }
    gGameBase->setLetterboxMode(CScriptArgs(block).getBool(0) ? 1 : 0);
}

void GameBaseGlobals_snapProfile_proxy(void*)
{
    // Only sets the request flag. gameLoopGo clears it, so a request made during setupLevel()
    // doesn't last into play if the loop is started before it is let go.
    gGameBase->profileRequest = true;
    debugPrint("******* snapProfile requested - PROFILE TAKEN\n");
}

// Scripts can call this, but it has no effect and its string is not read.
void GameBaseGlobals_pauseEditor_proxy(void*) {}

void GameBaseGlobals_insertTweakVarInt_proxy(void* block)
{
    CScriptArgs args(block);
    const char* label = stringArgument(args, 0, "insertTweakVarInt");
    // The address is looked at only once the label has passed, so a call with both wrong raises
    // one error, not two. The table is handed the variable's address rather than its value, along
    // with the minimum, maximum and increment.
    int* variable = label ? (int*)variableArgument(args, 1, 4, "insertTweakVarInt") : nullptr;
    if (variable)
        gGVars->insertInt(kScriptTweakCategory, label, variable, args.getInt(2), args.getInt(3), args.getInt(4));
}

void GameBaseGlobals_insertTweakVarFloat_proxy(void* block)
{
    CScriptArgs args(block);
    const char* label = stringArgument(args, 0, "insertTweakVarFloat");
    float* variable = label ? (float*)variableArgument(args, 1, 4, "insertTweakVarFloat") : nullptr;
    if (variable)
        gGVars->insertFloat(kScriptTweakCategory, label, variable, args.getFloat(2), args.getFloat(3),
                            args.getFloat(4));
}

void GameBaseGlobals_insertTweakVarBool_proxy(void* block)
{
    CScriptArgs args(block);
    const char* label = stringArgument(args, 0, "insertTweakVarBool");
    // A script bool is checked as one byte, unlike the four of the int and float versions, and it
    // has no range to pass on.
    bool* variable = label ? (bool*)variableArgument(args, 1, 1, "insertTweakVarBool") : nullptr;
    if (variable)
        gGVars->insert(kScriptTweakCategory, label, variable);
}

void GameBaseGlobals_removeTweakVar_proxy(void* block)
{
    CScriptArgs args(block);
    // Entries are found by category and label, so a script must give the same label it used when
    // inserting the variable.
    if (const char* label = stringArgument(args, 0, "removeTweakVar"))
        gGVars->remove(kScriptTweakCategory, label);
}

void GameBaseGlobals_setLevelDescription_proxy(void* block)
{
    CScriptArgs args(block);
    const char* text = stringArgument(args, 0, "setLevelDescription");
    if (!text)
        return;
    char* description = gGameBase->levelDescription;
    // strncpy writes no terminator when the text fills the space it is given, so the last byte is
    // set by hand. Longer descriptions are cut to kNameLength - 1 characters.
    strncpy(description, text, CGameBase::kNameLength - 1);
    description[CGameBase::kNameLength - 1] = 0;
}

// ---- Videos, flags and cinematics -----------------------------------------------------------

void GameBaseGlobals_queueVideo_proxy(void* block)
{
    CScriptArgs args(block);
    if (const char* name = stringArgument(args, 0, "queueVideo"))
        gGameBase->queueVideo(name);
}

void GameBaseGlobals_dromel_rollCredits_proxy(void*)
{
    gGameBase->queueCredits();
}

void GameBaseGlobals_allowEnemyAttack_proxy(void* block)
{
    gGameBase->setAllowEnemyAttackEnable(CScriptArgs(block).getBool(0));
}

void GameBaseGlobals_allowHeroControls_proxy(void* block)
{
    gGameBase->setAllowHeroControlsEnable(CScriptArgs(block).getBool(0));
}

void GameBaseGlobals_allowHeroDamage_proxy(void* block)
{
    gGameBase->setAllowHeroDamageEnable(CScriptArgs(block).getBool(0));
}

// Starts or ends the cinematic the script names; a failure is only printed.
void callCinemat(void* block, const char* function, bool (CGameBase::*call)(const char*, String&))
{
    CScriptArgs args(block);
    const char* name = stringArgument(args, 0, function);
    DynamicString error;
    if (name && !(gGameBase->*call)(name, error))
        debugPrintf("%s\n", (const char*)error);
}

void GameBaseGlobals_beginCinemat_proxy(void* block)
{
    callCinemat(block, "beginCinemat", &CGameBase::playCinemat);
}

void GameBaseGlobals_endCinemat_proxy(void* block)
{
    callCinemat(block, "endCinemat", &CGameBase::stopCinemat);
}

void GameBaseGlobals_isRunningOnGen3Platform_proxy(void* block)
{
    CScriptArgs(block).setBool(0, false);
}

void GameBaseGlobals_setMovieCaptureEnable_proxy(void* block)
{
    gGameBase->setMovieCaptureEnable(CScriptArgs(block).getBool(0));
}

void GameBaseGlobals_isDemoBuild_proxy(void* block)
{
    CScriptArgs(block).setBool(0, false);
}

// The declaration fixes the order and types of the arguments, and the proxy reads them by slot
// number. Changing one means changing the other: adding a return value, for example, moves the
// first argument from slot 0 to slot 1.
struct SNative {
    const char* declaration;
    ScriptNativeFunction proxy;
};

// initClass_IMPL walks the whole table, so a new global function needs only its proxy and an entry
// here. Any enum a declaration uses must be exported before that walk.
const SNative kGameBaseNatives[] = {
    { "EGameControl getPlayerControllerType()", GameBaseGlobals_dromel_getPlayerControllerType_proxy },
    { "@CActor findActorByName(string actorName)", GameBaseGlobals_findActorByName_proxy },
    { "@CActor tryFindActorByName(string actorName)", GameBaseGlobals_tryFindActorByName_proxy },
    { "int findActorsByWildcard(@CActorGroup groupName, string wildcard)", GameBaseGlobals_findActorsByWildcard_proxy },
    { "@CActorGroup findActorGroupByName(string groupName)", GameBaseGlobals_findActorGroupByName_proxy },
    { "void enableActorsInLevelSection(string levelSection, bool flag)",
      GameBaseGlobals_enableActorsInLevelSection_proxy },
    { "void cacheSkeletalAnimation(string animationName)", GameBaseGlobals_cacheSkeletalAnimation_proxy },
    { "void cacheSkeletalAnimationByName(string animationName)", GameBaseGlobals_cacheSkeletalAnimationByName_proxy },
    { "void letterbox(bool flag)", GameBaseGlobals_letterbox_proxy },
    { "void snapProfile()", GameBaseGlobals_snapProfile_proxy },
    { "void pauseEditor(string msg)", GameBaseGlobals_pauseEditor_proxy },
    { "void insertTweakVarInt(string label, @int variablePtr, int minVal, int maxVal, int increment)",
      GameBaseGlobals_insertTweakVarInt_proxy },
    { "void insertTweakVarFloat(string label, @float variablePtr, float minVal, float maxVal, float increment)",
      GameBaseGlobals_insertTweakVarFloat_proxy },
    { "void insertTweakVarBool(string label, @bool variablePtr)", GameBaseGlobals_insertTweakVarBool_proxy },
    { "void removeTweakVar(string label)", GameBaseGlobals_removeTweakVar_proxy },
    { "void setLevelDescription(string name)", GameBaseGlobals_setLevelDescription_proxy },
    { "void queueVideo(string name)", GameBaseGlobals_queueVideo_proxy },
    { "void rollCredits()", GameBaseGlobals_dromel_rollCredits_proxy },
    { "void allowEnemyAttack(bool flag)", GameBaseGlobals_allowEnemyAttack_proxy },
    { "void allowHeroControls(bool flag)", GameBaseGlobals_allowHeroControls_proxy },
    { "void allowHeroDamage(bool flag)", GameBaseGlobals_allowHeroDamage_proxy },
    { "void beginCinemat(string name)", GameBaseGlobals_beginCinemat_proxy },
    { "void endCinemat(string name)", GameBaseGlobals_endCinemat_proxy },
    { "bool isRunningOnGen3Platform()", GameBaseGlobals_isRunningOnGen3Platform_proxy },
    { "void setMovieCaptureEnable(bool flag)", GameBaseGlobals_setMovieCaptureEnable_proxy },
    { "bool isDemoBuild()", GameBaseGlobals_isDemoBuild_proxy },
};

// ---- CMaterialSystem --------------------------------------------------------------------------

// The member block: [0] the object, [1] the material's name, [2] the
// transform slot, [3] the script's SWaveformControl. The object has no data:
// only null is refused.
SWaveformControl* materialAnimationArguments(const CScriptArgs& args, const char* function, const char** name)
{
    // The checks run in order and stop at the first failure, so a null return means the script
    // error has been raised and the caller has only to leave. The name is valid for the caller
    // only when the returned wave is not null.
    if (!scriptObjectAddress(args, 0, "CMaterialSystem", function, [](u32) { return true; }))
        return nullptr;
    *name = scriptStringArgument(args, 1, "CMaterialSystem", function);
    if (!*name)
        return nullptr;
    const u32 wave = args.getWord(3);
    // The full size of SWaveformControl is checked, not just its first byte, because the copy that
    // follows works on the whole structure.
    if (wave == 0 || !scriptIsKnownAddress(wave, sizeof(SWaveformControl))) {
        scriptRaise("CMaterialSystem", function, "invalid wave");
        return nullptr;
    }
    return (SWaveformControl*)(uintptr_t)wave;
}

// Loads the material by name for the member function and copies between
// the slot of its texture transform and the script's wave; the material is
// let go again.
void copyMaterialAnimation(void* block, const char* function, const char* failure, bool intoMaterial)
{
    // Two names come in: function goes into errors raised for bad arguments, while failure goes
    // into the line printed when the material can't be loaded. The second case raises no script
    // error, so the script carries on.
    CScriptArgs args(block);
    const char* name = nullptr;
    SWaveformControl* wave = materialAnimationArguments(args, function, &name);
    if (!wave)
        return;
    DynamicString error;
    // A successful load holds a reference, which removeReference gives back at the end. Any new
    // return added between the two must release it as well; the return for a null material has
    // nothing to release.
    CMaterial* material = CMaterialCache::loadByName(name, 0, error);
    if (!material) {
        debugPrintf("ERROR: %s: %s\n", failure, (const char*)error);
        return;
    }
    // Setting reads the script's wave and writes the material's slot; getting goes the other way
    // and overwrites the script's structure. Slot 2 of the block picks the transform slot in both.
    if (intoMaterial)
        setTransformSlot(&material->transform, args.getInt(2), wave);
    else
        getTransformSlot(&material->transform, args.getInt(2), wave);
    CMaterialCache::removeReference(material);
}

void CMaterialSystem_setMaterialAnimation_proxy(void* block)
{
    copyMaterialAnimation(block, "setMaterialAnimation", "setMaterialAnimationWave", true);
}

void CMaterialSystem_getMaterialAnimation_proxy(void* block)
{
    copyMaterialAnimation(block, "getMaterialAnimation", "getMaterialAnimationWave", false);
}

} // namespace

void GameBaseGlobals::initClass()
{
    // Starts as an empty string, so the GTFO message stays printable even if the export fails
    // without filling it in.
    char why[256] = "";
    // The declaration names the script class CMaterialSystem, which CMaterialSystem::initClass
    // registers; the two names must stay the same.
    if (!DromelVirtualMachine::exportGlobalVariable("CMaterialSystem gMaterialSystem", &gMaterialSystem, nullptr, why))
        GTFO("Can't export gMaterialSystem: %s", why);
    initClass_IMPL();
}

void GameBaseGlobals::initClass_IMPL()
{
    // The enum goes in ahead of the functions because the declaration of getPlayerControllerType
    // uses it as its return type.
    scriptExportEnum("EGameControl");
    // The values come from the C++ enum itself, so the number that getPlayerControllerType stores
    // matches the name a script compares it with.
    scriptExportEnumValue("EGameControl", "eMouseAndKeyboard", eMouseAndKeyboard);
    scriptExportEnumValue("EGameControl", "eGamepad", eGamepad);
    // A null class name registers a global function; the member functions of CMaterialSystem pass
    // their class name in that place.
    for (const SNative& n : kGameBaseNatives)
        scriptExportNativeFunction(nullptr, n.declaration, n.proxy);
}

void CMaterialSystem::initClass()
{
    // The class is exported before its member functions, which refer to it by name. Their three
    // parameters land in slots 1 to 3 of the block, after the object, which is where
    // materialAnimationArguments and copyMaterialAnimation read them.
    scriptExportClass("CMaterialSystem", nullptr, (int)sizeof(CMaterialSystem));
    scriptExportNativeFunction("CMaterialSystem",
                               "void setMaterialAnimation(string name, E2DTransformControllerSlot transformSlot, "
                               "@SWaveformControl wave)",
                               CMaterialSystem_setMaterialAnimation_proxy);
    scriptExportNativeFunction("CMaterialSystem",
                               "void getMaterialAnimation(string name, E2DTransformControllerSlot transformSlot, "
                               "@SWaveformControl wave)",
                               CMaterialSystem_getMaterialAnimation_proxy);
}
