// The face filter the walks of the triangle trees share, and its switches.
#include "world/portal_set.h"
#include "world/portbrek.h"
#include "world/portbvt.h"

const int ignoreRoomPartFlagsForPurposeTable[16] = {
    0x5004, 0x1204, 0x5004,   0x1001002, 0x1084, 0x1404, 0x1804,     0x1000,
    0x5004, 0x5004, 0x5004, 0x20005004, 0x401004, 0x5004, 0x1404, 0x401004,
};

static int roomPartFlagsToIgnore;
static bool damageWorldFlag;

void bvt_setRoomPartFlagsToIgnore(int mask)
{
    roomPartFlagsToIgnore = mask;
}

void bvt_setDamageWorldFlag(bool on)
{
    damageWorldFlag = on;
}

bool bvt_keepFace(const CRoom* room, u32 faceWord, bool skipBreakers)
{
    // With no room there is no part and so no breaker to look up, which is why damage-world mode
    // drops a model's faces.
    if (!room)
        return !damageWorldFlag;
    // The shift leaves 11 bits, so the index runs from 0 to 2047 and only its upper bound needs a
    // test. A face word of 0x00600000 names part 3.
    const int partIndex = (int)(faceWord >> 21);
    if (partIndex >= room->collisionPartCount || !room->collisionParts)
        return false;
    const CCollisionPart& part = room->collisionParts[partIndex];
    CBreaker* breaker = part.breakerIndex >= 0 && part.breakerIndex < gPortalSet->getBreakerCount()
                            ? gPortalSet->getBreaker(part.breakerIndex)
                            : nullptr;
    if (damageWorldFlag)
        return breaker && breaker->masterEnableSwitch;
    // A part with a breaker index is decided by skipBreakers alone; its flags are not compared
    // with the mask.
    if (part.breakerIndex >= 0)
        return !skipBreakers;
    return (part.flags & (u32)roomPartFlagsToIgnore) == 0;
}
