// The human character's small math: the clamp its leg adjustment and the
// navigation mesh share.
#pragma once

// value kept within [lo, hi]: min(max(lo, value), hi), so hi wins when the
// bounds cross.
inline float limit(float lo, float value, float hi)
{
    const float above = value > lo ? value : lo;
    return above < hi ? above : hi;
}
