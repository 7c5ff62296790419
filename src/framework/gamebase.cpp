#include "framework/gamebase.h"

CGameBase* gGameBase;
std::atomic<bool> gQuitFlag;

int clipDeltaT = 4096;   // 1/16 s
int prevDeltaT = clipDeltaT;
