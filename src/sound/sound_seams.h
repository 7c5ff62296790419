// What the sound engine installs in the seams of the platform below it: the
// pause of the disc-error screens and the HOME menu, and the stop before a
// restart or power-off (platform/sound_control.h). The program installs it
// at start-up (installSeams, game/game_seams.h).
#pragma once

void installSoundSeams();
