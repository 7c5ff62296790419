/*
 * Each getter reads the host options at every call, keeping no copy.
 */
#include "console/sc.h"

#include "console/host.h"

u8 SCGetLanguage()        { return (u8)hostOptions().language; }
u8 SCGetSoundMode()       { return (u8)hostOptions().soundMode; }
u8 SCGetProgressiveMode() { return (u8)hostOptions().progressive; }
