// The skeletal animation system's life, and the manager of character
// definitions (".cib").
#pragma once

void initSkeletalSystem();
void killSkeletalSystem();
bool isSkeletalSystemInitialised();

class CCharacterInfoManager {
public:
    // Drops every character definition.
    static void kill();
    // Drops the definitions no one holds.
    static void reset();
};
