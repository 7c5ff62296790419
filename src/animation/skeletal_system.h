// The skeletal animation system's life, and the manager of character
// definitions (".cib").
#pragma once

class COutStream;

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

// The skeletons, skinned models and animation files cached: a line of
// totals, or one per kind when detailed.
void skeletalModelMemoryUsageReport(COutStream& out, bool detailed);
