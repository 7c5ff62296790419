#include "render/scene/beam.h"

namespace {

int channel(u32 colour, int shift)
{
    return (int)((colour >> shift) & 0xFF);
}

u32 clampChannel(int value, int shift)
{
    if (value < 0)
        value = 0;
    if (value > 255)
        value = 255;
    return (u32)value << shift;
}

const int kShifts[4] = { 24, 16, 8, 0 };

} // namespace

u32 lerpARGB(u32 a, u32 b, float t)
{
    u32 out = 0;
    for (int shift : kShifts) {
        const float ca = (float)channel(a, shift);
        const float value = ca + t * ((float)channel(b, shift) - ca);
        // Clamped before the conversion, which a value far outside an int
        // (or not a number) would not survive.
        out |= clampChannel(value >= 255.0f ? 255 : value > 0.0f ? (int)value : 0, shift);
    }
    return out;
}

u32 modifyARGB(u32 a, u32 b, bool add)
{
    u32 out = 0;
    for (int shift : kShifts)
        out |= clampChannel(add ? channel(a, shift) + channel(b, shift) : channel(a, shift) - channel(b, shift), shift);
    return out;
}
