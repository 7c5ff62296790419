// The game's logical controls: the table of 42 controls, each player's
// mapping onto its controller record, the lookups by parser tag, and the
// per-frame handling of the players' controls and the remote's pointer.

#include <string.h>
#include <strings.h>

#include "actorbase/actor_base.h"
#include "game/game.h"
#include "ui/menu.h"
#include "ui/overlay.h"

int heroLocalPlayerIndex(int hero)
{
    // The range tests stand before the list is read, so gHeroList is never indexed outside its
    // count. The limit of 2 holds however many heroes the level has: with three heroes, hero 2
    // still answers -1.
    if (hero < 0 || hero >= gHeroCount || hero >= 2 || !gHeroList[hero])
        return -1;
    return gHeroList[hero]->getLocalPlayerIndex();
}

static int heroPlayer(int hero)
{
    return heroLocalPlayerIndex(hero);
}

namespace {

// One row of the default mapping. The kind says what index counts, buttons or axes, and a row of
// kind eMappingNone carries -1. An invert of 0 or 1 picks the entry of the player's invert flags
// that the axis follows; -1 stands for no flag.
struct SControlDefault {
    const char* displayName;
    const char* parserTag;
    s32 kind;
    s32 index;
    s32 invert;
};

// A row's position is the logical control's number, since logicalControls and each player's
// mappings are filled with the same index; moving a row changes what every lookup by number reads.
// One physical input may serve several controls: button 8 is Action4, Up Action and the first
// Evade. Display names repeat too, so only the parser tag tells the four Evade rows apart.
const SControlDefault kControls[kGameControlCount] = {
    { "Fire Weapon", "FireWeaponButtonName", eMappingButton, 1, -1 },
    { "Alt Fire Weapon", "AltFireWeaponButtonName", eMappingButton, 0, -1 },
    { "Precision Mode", "PrecisionModeButtonName", eMappingButton, 10, -1 },
    { "Strafe", "StrafeButtonName", eMappingNone, -1, -1 },
    { "Action1", "Action1ButtonName", eMappingButton, 2, -1 },
    { "Action2", "Action2ButtonName", eMappingButton, 3, -1 },
    { "Action3", "Action3ButtonName", eMappingNone, -1, -1 },
    { "Action4", "Action4ButtonName", eMappingButton, 8, -1 },
    { "Action5", "Action5ButtonName", eMappingButton, 11, -1 },
    { "Action6", "Action6ButtonName", eMappingButton, 10, -1 },
    { "Left Action", "LeftActionButtonName", eMappingButton, 6, -1 },
    { "Down Action", "DownActionButtonName", eMappingButton, 9, -1 },
    { "Right Action", "RightActionButtonName", eMappingButton, 7, -1 },
    { "Up Action", "UpActionButtonName", eMappingButton, 8, -1 },
    { "Center View", "CenterViewButtonName", eMappingButton, 30, -1 },
    { "Start", "StartButtonName", eMappingButton, 4, -1 },
    { "Axis Turn", "TurnAxisName", eMappingAxis, 8, -1 },
    { "Axis Move", "MoveAxisName", eMappingAxis, 11, -1 },
    { "Axis Strafe", "StrafeAxisName", eMappingAxis, 12, -1 },
    { "Axis Camera H", "CameraHAxisName", eMappingAxis, 8, -1 },
    { "Axis Camera P", "CameraPAxisName", eMappingAxis, 9, -1 },
    { "Axis Aim H", "AimHAxisName", eMappingAxis, 11, 1 },
    { "Axis Aim P", "AimPAxisName", eMappingAxis, 12, 0 },
    // The remote's accelerometer: no name, no tag.
    { nullptr, nullptr, eMappingAxis, 15, -1 },
    { nullptr, nullptr, eMappingAxis, 16, -1 },
    { nullptr, nullptr, eMappingAxis, 17, -1 },
    { nullptr, nullptr, eMappingAxis, 14, -1 },
    { "Debug Button", "Dummy8ButtonName", eMappingNone, -1, -1 },
    { "OK", "OkButtonName", eMappingButton, 28, -1 },
    { "Cancel", "CancelButtonName", eMappingButton, 31, -1 },
    { "Tag", "TagButtonName", eMappingButton, 5, -1 },
    { "OK2", "Ok2ButtonName", eMappingButton, 29, -1 },
    { "OK3", "Ok3ButtonName", eMappingButton, 30, -1 },
    { "Reset", "ResetButtonName", eMappingButton, 2, -1 },
    { "Increase", "IncreaseButtonName", eMappingButton, 4, -1 },
    { "Decrease", "DecreaseButtonName", eMappingButton, 5, -1 },
    { "Axis Major", "AxisMajorButtonName", eMappingAxis, 2, -1 },
    { "Axis Minor", "AxisMinorButtonName", eMappingAxis, 11, -1 },
    { "Evade", "EvadeTopButtonName", eMappingButton, 8, -1 },
    { "Evade", "EvadeRightButtonName", eMappingButton, 7, -1 },
    { "Evade", "EvadeBottomButtonName", eMappingButton, 9, -1 },
    { "Evade", "EvadeLeftButtonName", eMappingButton, 6, -1 },
};

// The -1 that heroPlayer answers for a missing hero or player fails here as well, so its result
// can be tested directly before it indexes controlInstances.
bool validPlayer(int player)
{
    return player >= 0 && player < kMaxLocalPlayers;
}

} // namespace

void CGame::setDefaultControlMapping(SControlInstance* instance)
{
    // The second bound keeps the writes inside the player's list, which is not resized here: an
    // empty list receives nothing.
    for (int i = 0; i < kGameControlCount && i < instance->mappings.n(); i++) {
        SControlMapping& m = instance->mappings[i];
        m.kind = kControls[i].kind;
        m.index = kControls[i].index;
        m.invert = kControls[i].invert;
    }
}

void CGame::defaultControls()
{
    for (int i = 0; i < kGameControlCount; i++) {
        logicalControls[i].displayName = kControls[i].displayName;
        logicalControls[i].parserTag = kControls[i].parserTag;
    }
    for (SControlInstance& in : controlInstances) {
        // The list must have its full size before setDefaultControlMapping runs, because that call
        // stops at the list's current length. The player's controller port is left as it was.
        in.mappings.n(kGameControlCount);
        for (int i = 0; i < kGameControlCount; i++)
            in.mappings[i] = SControlMapping{ -1, eMappingNone, -1 };
        setDefaultControlMapping(&in);
        in.invert[0] = in.invert[1] = false;
    }
}

void CGame::debounceControls(bool keepControllerState)
{
    // Only the buttons are zeroed; the other fields of the controller records keep their values.
    if (!keepControllerState)
        for (SController& c : gController)
            memset(c.buttons, 0, sizeof c.buttons);
    for (int hero = 0; hero < 2; hero++) {
        int player = heroPlayer(hero);
        if (validPlayer(player))
            controlInstances[player].debounceAll();
    }
}

void CGame::resetControls()
{
    // The way goes from hero to player to port, so a controller that no hero's player holds keeps
    // its state. A hero without a player is skipped, not the end of the loop, since the other may
    // still have one.
    for (int hero = 0; hero < 2; hero++) {
        int player = heroPlayer(hero);
        if (!validPlayer(player))
            continue;
        int port = controlInstances[player].controller;
        if (port >= 0 && port < kMaxControllers)
            gController[port].resetState();
    }
}

int CGame::getPlayerPhysicalControllerPort(int player)
{
    return validPlayer(player) ? controlInstances[player].controller : -1;
}

void CGame::setPlayerPhysicalControllerPort(int player, int port)
{
    // The port is stored unchecked. The range is tested where the port is used, so a value outside
    // the controller table acts as no controller there.
    if (validPlayer(player))
        controlInstances[player].controller = port;
}

SController* CGame::getPlayerPhysicalController(int player)
{
    if (!validPlayer(player))
        return nullptr;
    int port = controlInstances[player].controller;
    return port >= 0 && port < kMaxControllers ? &gController[port] : nullptr;
}

const char* CGame::getLogicalControlDisplayName(int control) const
{
    return control >= 0 && control < kGameControlCount ? logicalControls[control].displayName : nullptr;
}

const char* CGame::getLogicalControlParserTag(int control) const
{
    return control >= 0 && control < kGameControlCount ? logicalControls[control].parserTag : nullptr;
}

int CGame::findLogicalControlByTag(const char* tag) const
{
    if (!tag)
        return -1;
    char name[128];
    const char* wanted = tag;
    if (tag[0] == '@') {
        // "@@name@@": the text between the marks.
        const char* start = tag;
        while (*start == '@')
            start++;
        // For "@@FireWeaponButtonName@@" the start lies after the first two marks and the end at
        // the closing pair, which gives 20 characters and control 0. Without a closing pair the
        // whole rest is taken.
        const char* end = strstr(start, "@@");
        size_t n = end ? (size_t)(end - start) : strlen(start);
        // At most 127 characters fit beside the terminator; a longer name is refused, not cut, as
        // a cut one might match the wrong tag.
        if (n >= sizeof name)
            return -1;
        memcpy(name, start, n);
        name[n] = 0;
        wanted = name;
    }
    // The null test keeps the accelerometer rows, which have no tag, away from strcasecmp.
    for (int i = 0; i < kGameControlCount; i++)
        if (logicalControls[i].parserTag && !strcasecmp(logicalControls[i].parserTag, wanted))
            return i;
    return -1;
}

// One answer, -1, covers an unknown tag, a player out of range and a control mapped to another
// kind. With the default mapping "TurnAxisName" gives 8 when asked for as an axis and -1 as a
// button.
static int mappingOfKind(const CGame& game, const char* tag, int player, int kind)
{
    int control = game.findLogicalControlByTag(tag);
    if (control < 0 || !validPlayer(player))
        return -1;
    const SControlInstance& in = game.controlInstances[player];
    if (control >= in.mappings.n())
        return -1;
    const SControlMapping& m = in.mappings[control];
    return m.kind == kind ? m.index : -1;
}

int CGame::getAxisMappingForLogicalControl(const char* tag, int player) const
{
    return mappingOfKind(*this, tag, player, eMappingAxis);
}

int CGame::getButtonMappingForLogicalControl(const char* tag, int player) const
{
    return mappingOfKind(*this, tag, player, eMappingButton);
}

// No row of the default table has the key kind, so this answers -1 until a mapping is changed.
int CGame::getKeyMappingForLogicalControl(const char* tag, int player) const
{
    return mappingOfKind(*this, tag, player, eMappingKey);
}

void* CGame::getControlInstance(int player)
{
    return validPlayer(player) ? &controlInstances[player] : nullptr;
}

void CGame::processPlayerControls()
{
    // The aiming axes name the invert flag they follow: 0 the pitch, 1 the heading.
    for (SControlInstance& in : controlInstances) {
        // The flags are copied ahead of the early returns below, so a changed option reaches every
        // player even while a menu is open.
        in.invert[0] = invertYAxis != 0;
        in.invert[1] = invertXAxis != 0;
    }
    if (gMenuController->isMenuActive()) {
        // True leaves the controllers' buttons as they are and clears only the heroes' latches.
        debounceControls(true);
        return;
    }
    for (int hero = 0; hero < 2; hero++) {
        if (heroPlayer(hero) < 0)
            return;
        if (!allowHeroControls) {
            // resetControls goes through both heroes itself, so one call is enough and the loop
            // ends.
            resetControls();
            return;
        }
    }
}

void CGame::processPointer()
{
    int player = heroPlayer(0);
    if (player < 0)
        return;
    // A player without a controller record has nothing to point with.
    const SController* c = getPlayerPhysicalController(player);
    // A null record also stands for a player above 3, so the index into controlInstances below
    // stays in range. A pointerValid of 0 or 1 hides the pointer.
    if (!c || c->pointerValid < 2) {
        gOverlay->showPointer(false);
        return;
    }
    const SControlInstance& in = controlInstances[player];
    auto clampUnit = [](float v) { return v < -1.0f ? -1.0f : v > 1.0f ? 1.0f : v; };
    gOverlay->showPointer(true);
    // The position is read through the player's logical controls, not from the record, so it
    // follows that player's mapping. Each value is held within -1 to 1: 1.3 becomes 1.
    gOverlay->setPointer(clampUnit(in.getControlState(eControlCharacterTurn)),
                         clampUnit(in.getControlState(eControlCameraP)));
}
