// The human character's small math: so far the clamp its leg adjustment and
// the navigation mesh share.
#pragma once

// value kept within [low, high]: min(max(value, low), high).
inline float limit(float value, float low, float high)
{
    const float above = value > low ? value : low;
    return above < high ? above : high;
}
