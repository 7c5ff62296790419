/*
 * Binds scripts to the running game. The two init functions register enum values and native
 * functions with the script system, the functions from a table that pairs a script declaration
 * with a proxy. When a script makes a call, the proxy that needs arguments wraps the raw block in
 * CScriptArgs, reads them by position and passes them on to gGame or gPhysics, which must exist by
 * then. The proxies keep no state of their own: what they change lives in those two objects.
 */
#include "game/game_globals.h"

#include "actorbase/damage_info.h"
#include "core/memory/debug_print.h"
#include "core/script_binding.h"
#include "core/script_checks.h"
#include "game/game.h"
#include "physics/world/physics.h"

namespace {

// The bits the debug-display functions set.
enum {
    // Each value is a bit of its own, so the displays combine: goal and then team turn an empty
    // mask into 4 | 128 = 132.
    kDebugDisplayGoal = 4,
    kDebugDisplayChannels = 32,
    kDebugDisplayAnimation = 64,
    kDebugDisplayTeam = 128,
};

// A string argument; null, with the script error raised, for a forged one.
const char* stringArgument(const CScriptArgs& args, int slot, const char* function)
{
    // The error has already been raised when this gives null, so a caller only has to return
    // without using the text.
    return scriptStringArgument(args, slot, "GameGlobals", function);
}

// The four switches OR their bit in, so each leaves the other displays on, and calling one twice
// changes nothing.
void GameGlobals_animation_proxy(void*) { gGame->debugDisplayMask |= kDebugDisplayAnimation; }
void GameGlobals_goal_proxy(void*) { gGame->debugDisplayMask |= kDebugDisplayGoal; }
void GameGlobals_channels_proxy(void*) { gGame->debugDisplayMask |= kDebugDisplayChannels; }
void GameGlobals_team_proxy(void*) { gGame->debugDisplayMask |= kDebugDisplayTeam; }
// Zeroes the whole mask, so bits set by other code go along with the four named above.
void GameGlobals_clearDebug_proxy(void*) { gGame->debugDisplayMask = 0; }

// Shows a message in the default look: displayMessage replaces the slot's colour, place,
// alignment, box, font and scale but leaves its maxWidth. The position -1, -1 makes renderMessages
// centre the text, three quarters of the way down the safe area. The default duration of -1.0 is
// worked out from the length: 20 characters stay 20 / 20 + 1 = 2 seconds. An empty text ends the
// slot's message instead.
void GameGlobals_display_proxy(void* block)
{
    CScriptArgs args(block);
    const char* text = stringArgument(args, 0, "display");
    if (!text)
        return;
    // The slot is checked by displayMessage: below 0 refused, above 5 slot 0.
    gGame->displayMessage(text, args.getFloat(1), args.getInt(2), -1, -1, eTextAlignX_Center, false, 0xFFFFFFFF,
                          nullptr, 1.0f);
}

void GameGlobals_setDisplayColor_proxy(void* block)
{
    CScriptArgs args(block);
    gGame->setMessageColor(args.getInt(0), args.getFloat(1), args.getFloat(2), args.getFloat(3));
}

void GameGlobals_setDisplayPosition_proxy(void* block)
{
    CScriptArgs args(block);
    // An alignment that names none of the three centres the text.
    s32 align = args.getInt(3);
    // The script's value arrives as a plain integer, so it is tested before the cast. The test
    // holds only while Left is the lowest and Right the highest value of ETextAlignX.
    if (align < eTextAlignX_Left || align > eTextAlignX_Right)
        align = eTextAlignX_Center;
    gGame->setMessagePosition(args.getInt(0), args.getInt(1), args.getInt(2), (ETextAlignX)align);
}

void GameGlobals_setDisplaySize_proxy(void* block)
{
    CScriptArgs args(block);
    gGame->setMessageSize(args.getInt(0), args.getFloat(1));
}

void GameGlobals_setDisplayBoxed_proxy(void* block)
{
    CScriptArgs args(block);
    gGame->setMessageBoxed(args.getInt(0), args.getBool(1));
}

// The declaration's default of -1.0 is also what SMessageSlot::reset gives. renderMessages wraps
// at a slot's own maxWidth only when it is above 0 and the message has a position; otherwise it
// wraps by the safe area.
void GameGlobals_setDisplayMaxWidth_proxy(void* block)
{
    CScriptArgs args(block);
    gGame->setMessageMaxWidth(args.getInt(0), args.getFloat(1));
}

void GameGlobals_dromel_awardAchievement_proxy(void*) {}

void GameGlobals_enableHUD_proxy(void* block)
{
    CScriptArgs args(block);
    gGame->enableHUD(args.getInt(0));
}

void GameGlobals_dromel_quitLevel_proxy(void*) { gGame->quitLevel(); }
void GameGlobals_dromel_restartLevel_proxy(void*) { gGame->restartLevel(); }

void GameGlobals_chainToLevel_proxy(void* block)
{
    CScriptArgs args(block);
    const char* name = stringArgument(args, 0, "chainToLevel");
    if (name)
        gGame->chainToNextLevel(name);
}

// The characters' walk queues arrive with the character classes; until
// then a level has no character to stop.
void GameGlobals_cancelWalkToOnAllCharacters_proxy(void*) {}

// Light flashes arrive with the dynamic lights of the level's rendering.
void GameGlobals_addLight_proxy(void*) {}

// Replaces the whole vector, direction as well as strength: (0, -16, 0) is half the pull that
// resetGravity sets.
void GameGlobals_setGravity_proxy(void* block)
{
    CScriptArgs args(block);
    gPhysics->setGravity(args.getVector(0));
}

// Goes back to this fixed vector, not to the gravity that was in force before setGravity.
void GameGlobals_resetGravity_proxy(void*) { gPhysics->setGravity(CVector(0.0f, -32.0f, 0.0f)); }

void GameGlobals_fade_proxy(void* block)
{
    CScriptArgs args(block);
    gGame->fade(args.getFloat(0), args.getFloat(1), args.getFloat(2), args.getFloat(3), args.getFloat(4));
}

void GameGlobals_addHotKeyEvent_proxy(void*) {}
void GameGlobals_setWorkerThreadCount_proxy(void*) {}

// The function takes no arguments; its result goes back to the script through slot 0 of the same
// block.
void GameGlobals_getFPS_proxy(void* block)
{
    CScriptArgs args(block);
    args.setFloat(0, gGame->getFPS());
}

// A name's position is the value scripts get for it, eControlAction1 being 4, so the order has to
// follow the game's control numbers. A new control needs its name at the matching place: a short
// list still compiles and leaves null names at the end.
const char* const kLogicalControlNames[kGameControlCount] = {
    "eControlFireWeapon", "eControlAltFireWeapon", "eControlPrecisionMode", "eControlStrafe",
    "eControlAction1", "eControlAction2", "eControlAction3", "eControlAction4", "eControlAction5",
    "eControlAction6", "eControlActionLeft", "eControlActionDown", "eControlActionRight", "eControlActionUp",
    "eControlCenterView", "eControlStart", "eControlCharacterTurn", "eControlCharacterX", "eControlCharacterZ",
    "eControlCameraH", "eControlCameraP", "eControlCameraAimModeH", "eControlCameraAimModeP",
    "eControlWiiMoteAccelX", "eControlWiiMoteAccelY", "eControlWiiMoteAccelZ", "eControlWiiMoteAccel",
    "eControlDebug", "eControlOk", "eControlCancel", "eControlTag", "eControlOK2", "eControlOK3",
    "eControlReset", "eControlIncrease", "eControlDecrease", "eControlAxisMajor", "eControlAxisMinor",
    "eControlEvadeTop", "eControlEvadeRight", "eControlEvadeBottom", "eControlEvadeLeft",
};

// The declaration tells the script side which arguments to pass, and the proxy reads them by
// position. The compiler cannot check one against the other, so change both together.
struct SGameFunction {
    const char* declaration;
    ScriptNativeFunction proxy;
};

// The script sees the name in the declaration, not the proxy's. A new row is all the loop in
// initClass_IMPL needs to register another function.
const SGameFunction kGameFunctions[] = {
    { "void animation()", GameGlobals_animation_proxy },
    { "void goal()", GameGlobals_goal_proxy },
    { "void channels()", GameGlobals_channels_proxy },
    { "void team()", GameGlobals_team_proxy },
    { "void clearDebug()", GameGlobals_clearDebug_proxy },
    { "void display(string text, float duration = -1.0, int slot = 0)", GameGlobals_display_proxy },
    { "void setDisplayColor(int slot, float red, float green, float blue)", GameGlobals_setDisplayColor_proxy },
    { "void setDisplayPosition(int slot, int xPosition, int yPosition, ETextAlignX alignment)",
      GameGlobals_setDisplayPosition_proxy },
    { "void setDisplaySize(int slot, float size)", GameGlobals_setDisplaySize_proxy },
    { "void setDisplayBoxed(int slot, bool boxed = true)", GameGlobals_setDisplayBoxed_proxy },
    { "void setDisplayMaxWidth(int slot, float maxWidth = -1.0)", GameGlobals_setDisplayMaxWidth_proxy },
    { "void awardAchievement(int achievementId)", GameGlobals_dromel_awardAchievement_proxy },
    { "void enableHUD(int flag)", GameGlobals_enableHUD_proxy },
    { "void quitLevel()", GameGlobals_dromel_quitLevel_proxy },
    { "void restartLevel()", GameGlobals_dromel_restartLevel_proxy },
    { "void chainToLevel(String levelName, String descriptionTag = \"description\")",
      GameGlobals_chainToLevel_proxy },
    { "void cancelWalkToOnAllCharacters()", GameGlobals_cancelWalkToOnAllCharacters_proxy },
    { "void addLight(vector pos, float radius, vector rgb, float intensity, float duration, float rampUp = 0.0, "
      "float rampDown = 0.0)",
      GameGlobals_addLight_proxy },
    { "void setGravity(vector v)", GameGlobals_setGravity_proxy },
    { "void resetGravity()", GameGlobals_resetGravity_proxy },
    { "void fade(float opacity, float r, float g, float b, float duration)", GameGlobals_fade_proxy },
    { "void addHotKeyEvent((void()) eventFunction, String keyName)", GameGlobals_addHotKeyEvent_proxy },
    { "void setWorkerThreadCount(int threadCount)", GameGlobals_setWorkerThreadCount_proxy },
    { "float getFPS()", GameGlobals_getFPS_proxy },
};

} // namespace

void GameGlobals::initClass_IMPL()
{
    scriptExportEnum("ELogicalControl");
    for (int i = 0; i < kGameControlCount; i++)
        scriptExportEnumValue("ELogicalControl", kLogicalControlNames[i], i);
    // The count is one past the last control, so a script can loop from 0 up to it.
    scriptExportEnumValue("ELogicalControl", "kGameControlCount", kGameControlCount);
    for (const SGameFunction& f : kGameFunctions)
        scriptExportNativeFunction(nullptr, f.declaration, f.proxy);
}

void GamesysGlobals::initClass()
{
    // Each row carries its enum value, so unlike the control names these may stand in any order. A
    // new damage type is unknown to this export until it gets a row.
    static const struct {
        const char* name;
        EDamageType value;
    } kDamageTypes[] = {
        { "eDeathGeneric", eDeathGeneric },     { "eDeathCrushed", eDeathCrushed },
        { "eDeathFallApart", eDeathFallApart }, { "eDeathElectrocute", eDeathElectrocute },
        { "eDamageGeneric", eDamageGeneric },   { "eDamageBullet", eDamageBullet },
        { "eDamageFire", eDamageFire },         { "eDamageExplosion", eDamageExplosion },
        { "eDamageBlunt", eDamageBlunt },       { "eDamageWater", eDamageWater },
        { "eDamageCrush", eDamageCrush },       { "eDamageSilent", eDamageSilent },
        { "eDamageNone", eDamageNone },
    };
    scriptExportEnum("EDamageType");
    for (const auto& t : kDamageTypes)
        scriptExportEnumValue("EDamageType", t.name, t.value);
}
