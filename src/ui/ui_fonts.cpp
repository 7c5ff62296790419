/*
 * Defines the shared font pointers, which as globals start out null.
 */
#include "ui/ui_fonts.h"

ITextFont* gHudFont;
ITextFont* gMediumFont;
ITextFont* gSmallFont;
ITextFont* gDebugFont;
ITextFont* gRuvuFont;
