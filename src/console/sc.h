// System configuration: the settings the player made in the console's menu.
// On the host they come from the command line (see host.h).
#pragma once

#include "console/types.h"

enum {
    SC_LANG_JAPANESE = 0,
    SC_LANG_ENGLISH  = 1,
    SC_LANG_GERMAN   = 2,
    SC_LANG_FRENCH   = 3,
    SC_LANG_SPANISH  = 4,
    SC_LANG_ITALIAN  = 5,
    SC_LANG_DUTCH    = 6,
};

enum {
    SC_SOUND_MODE_MONO     = 0,
    SC_SOUND_MODE_STEREO   = 1,
    SC_SOUND_MODE_SURROUND = 2,
};

u8 SCGetLanguage();
u8 SCGetSoundMode();
u8 SCGetProgressiveMode();   // 1 when progressive scan is on
