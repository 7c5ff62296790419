// What the parts of the floor logic share besides the object: the buttons
// and keys they read, and small helpers over the HUD, the voice and the
// controller.
#pragma once

#include <initializer_list>

#include "game/hud/RuvuHUD.h"

class CActor;

enum {
    // Buttons of the controller record.
    kButtonA = 0,
    kButtonB = 1,
    kButtonLeft = 6,
    kButtonRight = 7,
    // The developer's keys in a hall (scan codes): both riders to the next
    // or the previous key of their paths, every dialogue again.
    kKeyNextKey = 0x48,
    kKeyPrevKey = 0x50,
    kKeyResetDialogues = 0x2D,
    // Items of a guide's list.
    kGuideGreetingItem = 0,
    kGuideQuestionItem = 1,
    kGuideYesItem = 2,
    kGuideNoItem = 3,
    kGuideModelItem = 4,
    kGuideLetterItem = 5,
};

const char* floorLevelName();
// Case-insensitive search of the level's name.
bool levelNameHas(const char* word);
// Player 0's pressed flags; consumeButton reads and clears one's, so that
// a press counts once however long it is held, and consumeA A's.
bool pressedA();
bool pressedButton(int button);
bool consumeButton(int button);
bool consumeA();
// Caches the cues of the entrance's lines: the host's and every guide's.
void cacheEntranceLines();
// The dialogue voice stopped (at once or with its fade-out); with the timers.
void stopVoice(bool immediate);
void stopVoiceAndTimers();
// The HUD's window with texts as they are, or with the translations of tags.
void showMessage(ERuvuMSGType type, std::initializer_list<const char*> texts, bool showA);
void showTags(ERuvuMSGType type, std::initializer_list<const char*> tags, bool showA);
void hideMessage();
// The HUD's selected option, -1 for none.
int selectedOption();
void setCursorIcon(int icon);
// Enabling or disabling a missing actor does nothing.
void enableActor(CActor* actor, bool on);
