// The fonts the menus, the widgets and the HUD overlay draw with: the game's
// fonts, which the game sets as it caches them (game/game.h) and which stay
// null until then. (gTitleFont, the default of laid-out text, is
// core/text/text_font.h's.)
#pragma once

class ITextFont;

extern ITextFont* gHudFont;
extern ITextFont* gMediumFont;
extern ITextFont* gSmallFont;
extern ITextFont* gDebugFont;
extern ITextFont* gRuvuFont;
