#include "ui/ui_fonts.h"

#include "ui/menu_game.h"

ITextFont* gHudFont;
ITextFont* gMediumFont;
ITextFont* gSmallFont;
ITextFont* gDebugFont;
ITextFont* gRuvuFont;

TSeam<const SMenuGame> gMenuGame("gMenuGame", "game");
