// The game's logical controls: what a player's buttons and sticks mean to
// the characters and the game, whatever controller they come from (the
// script enumeration ELogicalControl). The characters read them first; the
// game assigns them and exports them to the scripts.
#pragma once

enum ELogicalControl {
    eControlFireWeapon, eControlAltFireWeapon, eControlPrecisionMode, eControlStrafe,
    eControlAction1, eControlAction2, eControlAction3, eControlAction4, eControlAction5, eControlAction6,
    eControlActionLeft, eControlActionDown, eControlActionRight, eControlActionUp,
    eControlCenterView, eControlStart,
    eControlCharacterTurn, eControlCharacterX, eControlCharacterZ,
    eControlCameraH, eControlCameraP, eControlCameraAimModeH, eControlCameraAimModeP,
    eControlWiiMoteAccelX, eControlWiiMoteAccelY, eControlWiiMoteAccelZ, eControlWiiMoteAccel,
    eControlDebug, eControlOk, eControlCancel, eControlTag, eControlOK2, eControlOK3,
    eControlReset, eControlIncrease, eControlDecrease, eControlAxisMajor, eControlAxisMinor,
    eControlEvadeTop, eControlEvadeRight, eControlEvadeBottom, eControlEvadeLeft,
    kGameControlCount,
};
