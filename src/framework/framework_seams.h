// What the object model and the script machine install in the seams of the
// core below them: the script machine's declaring functions
// (core/script_binding.h). The program installs it at start-up
// (installSeams, game/game_seams.h).
#pragma once

void installFrameworkSeams();
