// What the actor base installs in the seams of the libraries before it: the
// text forms of the property types of later libraries that actors keep
// (gPropertyTypeText, framework/framework_hooks.h). The program installs it at
// start-up (installSeams, game/game_seams.h).
#pragma once

void installActorBaseSeams();
