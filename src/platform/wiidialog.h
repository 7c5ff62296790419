// The platform's modal message dialog: a full-screen text with up to three
// choices under it. The player moves a highlight with the direction buttons
// of the remote or the classic controller and confirms with A (or a); the
// game's frame loop does not run meanwhile.
#pragma once

// Shows text (wrapped to the screen) with the choices (null for none) and
// answers the highlighted choice when the player confirms. controller is the
// record to read (0 to 7) or -1 for any (as is any other number); selection
// the first highlight.
// Choices are shown as given: callers pass texts already looked up.
int wiiRunDialog(const char* text, const char* choice1, const char* choice2, const char* choice3,
                 int controller, int selection);

enum {
    kDialogChoiceColour = 0xFFAAAAAA,      // grey
    kDialogHighlightColour = 0xFFFFD700,   // gold
};
