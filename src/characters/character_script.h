// The script face of the characters beyond the class "CCharacter" itself:
// the one-slot inventory's enumeration and the global functions that pair
// two characters in one animation. The class's own member functions are
// CCharacter::initClass_IMPL's (character_script.cpp).
#pragma once

// The inventory items a script names (the enumeration "EInventoryItem").
enum EInventoryItem : int {
    eInventoryInvalid = -1,
    eInventoryNothing = 0,
    kMaxInventoryItems = 1,   // the number of slots, not an item
};

class CharacterTypesGlobals {
public:
    // Exports "EInventoryItem" and its three values.
    static void initClass();
};

class CharacterGlobals {
public:
    // Exports "startSyncingAnimation" and "stopSyncingAnimation".
    static void initClass();
};
